#include "levels.h"


#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Half-way cases go to the even neighbour whatever rounding mode the process
// happens to run in.
double RoundHalfEven(double x)
{
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction > 0.5)
        return below + 1;
    if (fraction < 0.5)
        return below;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

// Fade times come from cue files, where any 32-bit number can stand; the
// millisecond totals must not wrap into a negative (already finished) fade.
int32_t Saturated(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// End levels are whole numbers (the cue file stores integers), but a level
// reached by many single-precision subtractions drifts by a few thousandths:
// on the finishing tick it is put back on the whole number it stands for, so
// the output ends exactly at the end level. A long test fade (999 tenths,
// 9990 ticks) drifts by less than 0.04 in the worst case.
constexpr double kEndSnap = 0.05;

float SnapToEnd(float level)
{
    const double whole = std::round(static_cast<double>(level));
    return std::fabs(static_cast<double>(level) - whole) <= kEndSnap ? static_cast<float>(whole) : level;
}

float StepBy(float level, float step)
{
    return static_cast<float>(static_cast<double>(level) - static_cast<double>(step));
}

// The quick fade only ever heads for silence: a level that comes within half
// a step of 0, or passes it, is silence, so the last step lands on 0 however
// the single-precision steps add up.
float StepTowardSilence(float level, float step)
{
    const float next = StepBy(level, step);
    if (next < 0 || std::fabs(static_cast<double>(next)) <= std::fabs(static_cast<double>(step)) / 2)
        return 0;
    return next;
}

} // namespace

uint16_t LevelToMixer(double level)
{
    if (std::isnan(level) || level <= 0)
        return 0;
    if (level >= 100)
        return 65535;
    return static_cast<uint16_t>(RoundHalfEven(level * 655.35));
}

int LevelToSlider(double level)
{
    if (std::isnan(level) || level <= 0)
        return 0;
    if (level >= 100)
        return 100;
    return static_cast<int>(RoundHalfEven(level));
}

void ArmProgrammedFade(FadeState &s, int sliderLeft, int sliderRight, double endLeft, double endRight, int32_t tenths)
{
    s.FadeTenths = tenths;
    if (tenths <= 0) {
        s.FadeArmed = false;
        return;
    }
    s.FadeArmed = true;
    s.FadeLeft = static_cast<float>(sliderLeft);
    s.FadeRight = static_cast<float>(sliderRight);
    s.FadeStepLeft = static_cast<float>((static_cast<double>(s.FadeLeft) - endLeft) / tenths);
    s.FadeStepRight = static_cast<float>((static_cast<double>(s.FadeRight) - endRight) / tenths);
    s.FadeElapsedMs = 0;
    s.FadeTotalMs = Saturated(static_cast<int64_t>(tenths) * 100);
}

void ArmTestFade(FadeState &s, int startLeft, int startRight, int endLeft, int endRight, int32_t tenths)
{
    s.FadeTenths = tenths;
    if (tenths <= 0)
        return;
    // The test counts the fade time in whole seconds: ten ticks per tenth.
    const double ticks = static_cast<double>(tenths) * 10;
    s.FadeLeft = static_cast<float>(startLeft);
    s.FadeRight = static_cast<float>(startRight);
    s.FadeStepLeft = static_cast<float>((static_cast<double>(startLeft) - endLeft) / ticks);
    s.FadeStepRight = static_cast<float>((static_cast<double>(startRight) - endRight) / ticks);
    s.FadeElapsedMs = 0;
    s.FadeTotalMs = Saturated(static_cast<int64_t>(tenths) * 1000);
}

void RearmFromLevels(FadeState &s, int left, int right, double endLeft, double endRight, int intervalMs)
{
    if (!s.FadeArmed || intervalMs <= 0)
        return;
    const int64_t leftMs = static_cast<int64_t>(s.FadeTotalMs) - s.FadeElapsedMs;
    const double ticks = leftMs <= 0 ? 1.0 : std::ceil(static_cast<double>(leftMs) / intervalMs);
    s.FadeLeft = static_cast<float>(left);
    s.FadeRight = static_cast<float>(right);
    s.FadeStepLeft = static_cast<float>((left - endLeft) / ticks);
    s.FadeStepRight = static_cast<float>((right - endRight) / ticks);
}

void ArmQuickFade(FadeState &s, int sliderLeft, int sliderRight)
{
    s.FadeArmed = false;
    // A setting of 0 or below would divide by zero or fade upward; it fades
    // in a single step instead.
    const double ticks = s.QuickFadeTicks < 1 ? 1.0 : static_cast<double>(s.QuickFadeTicks);
    s.FadeLeft = static_cast<float>(sliderLeft);
    s.FadeRight = static_cast<float>(sliderRight);
    s.FadeStepLeft = static_cast<float>(sliderLeft / ticks);
    s.FadeStepRight = static_cast<float>(sliderRight / ticks);
}

FadeTickResult ProgrammedFadeTick(FadeState &s, int intervalMs)
{
    FadeTickResult r;
    s.FadeLeft = StepBy(s.FadeLeft, s.FadeStepLeft);
    s.FadeRight = StepBy(s.FadeRight, s.FadeStepRight);
    s.FadeElapsedMs = Saturated(static_cast<int64_t>(s.FadeElapsedMs) + intervalMs);
    if (s.FadeElapsedMs >= s.FadeTotalMs) {
        r.Finished = true;
        s.FadeElapsedMs = 0;
        s.FadeArmed = false;
        s.FadeLeft = SnapToEnd(s.FadeLeft);
        s.FadeRight = SnapToEnd(s.FadeRight);
    }
    r.MixerLeft = LevelToMixer(s.FadeLeft);
    r.MixerRight = LevelToMixer(s.FadeRight);
    r.SliderLeft = LevelToSlider(s.FadeLeft);
    r.SliderRight = LevelToSlider(s.FadeRight);
    return r;
}

FadeTickResult QuickFadeTick(FadeState &s)
{
    FadeTickResult r;
    r.MixerLeft = LevelToMixer(s.FadeLeft);
    r.MixerRight = LevelToMixer(s.FadeRight);
    s.FadeLeft = StepTowardSilence(s.FadeLeft, s.FadeStepLeft);
    s.FadeRight = StepTowardSilence(s.FadeRight, s.FadeStepRight);
    r.SliderLeft = LevelToSlider(s.FadeLeft);
    r.SliderRight = LevelToSlider(s.FadeRight);
    r.Finished = r.MixerLeft == 0 && r.MixerRight == 0;
    return r;
}
