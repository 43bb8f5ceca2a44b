#pragma once

#include <cstdint>

struct PlaybackState;

// A level (0..100) on the mixer's 0..65535 scale: clamped to 0..100 first, then
// level * 655.35 rounded half to even, so nothing can wrap.
uint16_t LevelToMixer(double level);
// A fade level back to a slider position: rounded half to even, clamped 0..100.
int LevelToSlider(double level);

// Arms a cue's programmed fade from the slider levels toward the end levels
// over tenths * 100 ms (ticks of 100 ms).
void ArmProgrammedFade(PlaybackState &s, int sliderLeft, int sliderRight, double endLeft, double endRight, int32_t tenths);
// The editor's test fade: the fade time counts whole seconds.
void ArmTestFade(PlaybackState &s, int startLeft, int startRight, int endLeft, int endRight, int32_t tenths);
// The quick fade to silence over QuickFadeTicks (below 1 counts as 1).
void ArmQuickFade(PlaybackState &s, int sliderLeft, int sliderRight);

struct FadeTickResult {
    uint16_t MixerLeft = 0;   // what this tick sends to the output
    uint16_t MixerRight = 0;
    int SliderLeft = 0;       // where the sliders go
    int SliderRight = 0;
    bool Finished = false;    // the fade ended with this tick
};
// One tick of the programmed or test fade (the editor's FadeT, interval ms).
FadeTickResult ProgrammedFadeTick(PlaybackState &s, int intervalMs = 100);
// One tick of the quick fade (the main window's FadeTime). Finished when both
// values sent this tick are 0.
FadeTickResult QuickFadeTick(PlaybackState &s);
