/*
 * Builds one shared state on first Get; Reset overwrites it in place.
 */
#include "playbackstate.h"

PlaybackState &PlaybackState::Get()
{
    static PlaybackState state;
    return state;
}

void PlaybackState::Reset()
{
    Get() = PlaybackState{};
}
