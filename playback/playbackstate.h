#pragma once

#include <cstdint>

// The process-wide playback, fade and editor variables. Only the
// user-interface thread touches them.
struct PlaybackState {
    int32_t CurrentRow = 0;
    bool LoopArmed = false;
    bool Held = false;
    bool FadeArmed = false;
    float FadeLeft = 0;
    float FadeRight = 0;
    float FadeStepLeft = 0;
    float FadeStepRight = 0;
    int32_t FadeElapsedMs = 0;
    int32_t FadeTotalMs = 0;
    int32_t FadeTenths = 0;
    int32_t QuickFadeTicks = 0;
    bool AutoAdvance = false;
    bool CountDown = false;
    int32_t PauseBlinkStep = 0;
    uint8_t CdTrack = 0;
    bool SliderSync = false;
    bool SpaceHeld = false;
    bool CueDirty = false;
    bool CueFileLoaded = false;

    static PlaybackState &Get();
    // Back to the all-zero start; for tests.
    static void Reset();
};

// Sets SliderSync for as long as code moves level sliders, so that their
// change handlers do not apply the move again; cleared however the block is
// left.
struct SliderSyncScope {
    SliderSyncScope() { PlaybackState::Get().SliderSync = true; }
    ~SliderSyncScope() { PlaybackState::Get().SliderSync = false; }
    SliderSyncScope(const SliderSyncScope &) = delete;
    SliderSyncScope &operator=(const SliderSyncScope &) = delete;
};
