#pragma once

#include <mpv/client.h>

// libmpv is opened at run time rather than linked: loading it and the two
// hundred libraries behind it costs more than the rest of the program's start,
// and done on a thread of its own it overlaps the making of the main window.
namespace MpvLib {

struct Api {
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&::mpv_set_option_string) set_option_string = nullptr;
    decltype(&::mpv_observe_property) observe_property = nullptr;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
    decltype(&::mpv_wait_event) wait_event = nullptr;
    decltype(&::mpv_command_async) command_async = nullptr;
    decltype(&::mpv_set_property_async) set_property_async = nullptr;
    decltype(&::mpv_get_property) get_property = nullptr;
    decltype(&::mpv_get_property_string) get_property_string = nullptr;
    decltype(&::mpv_error_string) error_string = nullptr;
    decltype(&::mpv_free) free = nullptr;
};

// The library's functions, loading it first when that has not been done; a
// load under way on another thread is waited for. nullptr when libmpv cannot
// be loaded (not installed, or too old).
const Api *Get();

} // namespace MpvLib
