/*
 * Clamps a level, remembers it and hands it to the mixer.
 */
#include "mixeroutputlevel.h"

#include "audio.h"
#include "levels.h"

#include <algorithm>

void MixerOutputLevel::set(int left, int right)
{
    left = std::clamp(left, 0, 100);
    right = std::clamp(right, 0, 100);
    // Kept even when no mixer is there to take it.
    last = std::pair{left, right};
    if (TMixerSettings *mixer = audio ? audio->Mixer() : nullptr)
        mixer->SetControl(0, 0, LevelToMixer(left), LevelToMixer(right), false);
}
