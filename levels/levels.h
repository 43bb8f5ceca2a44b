#pragma once

#include <cstdint>

// The arithmetic of the running fade: the programmed, test and quick fades
// step the same levels, so one fade ends another.
struct FadeState {
    bool FadeArmed = false;
    float FadeLeft = 0;
    float FadeRight = 0;
    float FadeStepLeft = 0;
    float FadeStepRight = 0;
    int32_t FadeElapsedMs = 0;
    int32_t FadeTotalMs = 0;
    int32_t FadeTenths = 0;
    int32_t QuickFadeTicks = 10;
};

// A level (0..100) on the mixer's 0..65535 scale: clamped to 0..100 first, then
// level * 655.35 rounded half to even, so nothing can wrap.
uint16_t LevelToMixer(double level);
// A fade level back to a slider position: rounded half to even, clamped 0..100.
int LevelToSlider(double level);

// Arms a cue's programmed fade from the slider levels toward the end levels
// over tenths * 100 ms (ticks of 100 ms).
void ArmProgrammedFade(FadeState &s, int sliderLeft, int sliderRight, double endLeft, double endRight, int32_t tenths);
// The editor's test fade: the fade time counts whole seconds.
void ArmTestFade(FadeState &s, int startLeft, int startRight, int endLeft, int endRight, int32_t tenths);
// Restarts an armed fade from the levels the output holds now, so that it
// still reaches the end levels when its time is up (the operator may have
// trimmed a slider since the fade was armed).
void RearmFromLevels(FadeState &s, int left, int right, double endLeft, double endRight, int intervalMs = 100);
// The quick fade to silence over QuickFadeTicks (below 1 counts as 1).
void ArmQuickFade(FadeState &s, int sliderLeft, int sliderRight);

struct FadeTickResult {
    uint16_t MixerLeft = 0;   // what this tick sends to the output
    uint16_t MixerRight = 0;
    int SliderLeft = 0;       // where the sliders go
    int SliderRight = 0;
    bool Finished = false;    // the fade ended with this tick
};
// One tick of the programmed or test fade (the editor's FadeT, interval ms).
FadeTickResult ProgrammedFadeTick(FadeState &s, int intervalMs = 100);
// One tick of the quick fade (every 100 ms while it runs). Finished when both
// values sent this tick are 0.
FadeTickResult QuickFadeTick(FadeState &s);
