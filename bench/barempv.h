#pragma once

#include <mpv/client.h>

#include <initializer_list>
#include <utility>

// A bare libmpv handle on the pulse output, loading paused: the neutral peer
// of the media measurements. With reopenOutput it closes its output between
// sounds as the program's device does (gapless-audio=no); extra options
// (an output device, its channels, a filter) come after the others.
// nullptr on failure.
inline mpv_handle *CreateBareMpv(bool reopenOutput,
                                 std::initializer_list<std::pair<const char *, const char *>> extra = {})
{
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return nullptr;
    for (const auto &[name, value] : {std::pair{"config", "no"}, {"vid", "no"}, {"idle", "yes"},
                                      {"keep-open", "yes"}, {"pause", "yes"}, {"ao", "pulse"}})
        mpv_set_option_string(mpv, name, value);
    if (reopenOutput)
        mpv_set_option_string(mpv, "gapless-audio", "no");
    for (const auto &[name, value] : extra)
        mpv_set_option_string(mpv, name, value);
    if (mpv_initialize(mpv) < 0) {
        mpv_terminate_destroy(mpv);
        return nullptr;
    }
    return mpv;
}
