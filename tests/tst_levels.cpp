/*
 * Checks the fade arithmetic and the level conversions without a sound device or a running clock.
 * A test arms a FadeState, RunFade then calls the tick function by hand until it reports Finished,
 * and the collected mixer values are compared with an ideal straight line from Ramp. That line
 * goes through LevelToMixer as well, so it is the levelToMixer table that ties the conversion to
 * fixed numbers.
 */
#include "levels.h"

#include <QtTest>

#include <limits>

namespace {

// What a fade put out: Left and Right hold one mixer value per tick, in order, and Last is the
// complete result of the final tick.
struct Sent {
    QList<int> Left;
    QList<int> Right;
    int Ticks = 0;
    FadeTickResult Last;
};

// Runs a fade to its end, with a bound so that a fade that never ends fails
// instead of hanging.
template <typename Tick>
Sent RunFade(FadeState &s, int maxTicks, Tick tick)
{
    Sent sent;
    // Callers pass the expected count plus 5, so a fade that ends late shows up as a wrong tick
    // count.
    while (sent.Ticks < maxTicks) {
        const FadeTickResult r = tick(s);
        ++sent.Ticks;
        sent.Left.append(r.MixerLeft);
        sent.Right.append(r.MixerRight);
        sent.Last = r;
        // Checked after the values are stored, so the finishing tick counts and its output is in
        // the lists.
        if (r.Finished)
            break;
    }
    return sent;
}

// Uses the same conversion as the code under test, so both sides round alike and only the course
// of the levels is compared.
QList<int> MixerValues(const QList<double> &levels)
{
    QList<int> v;
    for (double l : levels)
        v.append(LevelToMixer(l));
    return v;
}

// start, start - step, ..., end over the given number of ticks.
QList<double> Ramp(double from, double to, int ticks, bool includeFrom)
{
    QList<double> v;
    // Ramp(100, 0, 10, false) gives 90, 80 and so on down to 0, ten values; with includeFrom it
    // starts at 100 and has eleven. Each value is worked out from the start level instead of by
    // adding steps, so no error builds up. ticks must be at least 1, as it is the divisor.
    for (int k = includeFrom ? 0 : 1; k <= ticks; ++k)
        v.append(from + (to - from) * k / ticks);
    return v;
}

} // namespace

class TstLevels : public QObject {
    Q_OBJECT
private slots:
    void levelToMixer_data();
    void levelToMixer();
    void levelToSlider_data();
    void levelToSlider();
    void programmedFade_data();
    void programmedFade();
    void testFade_data();
    void testFade();
    void quickFade_data();
    void quickFade();
    void armingWithoutFadeTimeKeepsFields_data();
    void armingWithoutFadeTimeKeepsFields();
    void hugeFadeTimeDoesNotWrap();
};

// The scale is 655.35 mixer units per level, rounded to nearest: 25 gives 16383.75 and so 16384,
// while 1 gives 655.35 and so 655. Levels outside 0 to 100 are held at the ends.
void TstLevels::levelToMixer_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("mixer");
    QTest::newRow("silence") << 0.0 << 0;
    QTest::newRow("one") << 1.0 << 655;
    QTest::newRow("quarter rounds up from .75") << 25.0 << 16384;
    QTest::newRow("forty") << 40.0 << 26214;
    QTest::newRow("full") << 100.0 << 65535;
    QTest::newRow("below range") << -3.0 << 0;
    QTest::newRow("just below zero") << -0.0001 << 0;
    QTest::newRow("above range") << 140.0 << 65535;
    QTest::newRow("just above full") << 100.0001 << 65535;
    // Comparisons with a NaN are false, so plain range checks would let it through to the integer
    // conversion; 0 is required.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
    // 4.5 * 655.35 = 2949.075; 0.5 * 655.35 = 327.675
    QTest::newRow("fractional level") << 4.5 << 2949;
    QTest::newRow("half level") << 0.5 << 328;
}

void TstLevels::levelToMixer()
{
    // LevelToMixer's result is cast to int in these tests because QCOMPARE wants the same type on
    // both sides.
    QFETCH(double, level);
    QFETCH(int, mixer);
    QCOMPARE(int(LevelToMixer(level)), mixer);
}

void TstLevels::levelToSlider_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("slider");
    QTest::newRow("whole") << 37.0 << 37;
    // Exact halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4, where ordinary
    // rounding up would give 3 and 4.
    QTest::newRow("half to even below") << 2.5 << 2;
    QTest::newRow("half to even above") << 3.5 << 4;
    QTest::newRow("nearest down") << 71.49 << 71;
    QTest::newRow("nearest up") << 71.51 << 72;
    QTest::newRow("a little below zero") << -0.3 << 0;
    QTest::newRow("far below zero") << -250.0 << 0;
    QTest::newRow("above full") << 100.6 << 100;
    // Too large for an int, so the level has to be limited before it is converted.
    QTest::newRow("far above full") << 1e12 << 100;
}

void TstLevels::levelToSlider()
{
    QFETCH(double, level);
    QFETCH(int, slider);
    QCOMPARE(LevelToSlider(level), slider);
}

// One tick stands for a tenth of a second, so the last column is also the number of ticks: 10 is a
// fade of 1000 ms.
void TstLevels::programmedFade_data()
{
    QTest::addColumn<int>("startLeft");
    QTest::addColumn<int>("startRight");
    QTest::addColumn<int>("endLeft");
    QTest::addColumn<int>("endRight");
    QTest::addColumn<int>("tenths");
    QTest::newRow("falling over a second") << 100 << 100 << 0 << 0 << 10;
    QTest::newRow("single tick") << 37 << 90 << 80 << 5 << 1;
    QTest::newRow("rising") << 20 << 30 << 80 << 90 << 6;
    // Neither step is a whole level: the left side falls by 33.33 a tick and the right side rises
    // by 9.67, so rounding must not spoil the end levels.
    QTest::newRow("uneven steps") << 100 << 64 << 0 << 93 << 3;
    QTest::newRow("one side still") << 50 << 70 << 50 << 0 << 7;
    QTest::newRow("longest the editor allows") << 64 << 3 << 93 << 100 << 999;
}

// Arms a fade as a cue does and checks its length, its end levels and the state it leaves behind.
void TstLevels::programmedFade()
{
    QFETCH(int, startLeft);
    QFETCH(int, startRight);
    QFETCH(int, endLeft);
    QFETCH(int, endRight);
    QFETCH(int, tenths);
    FadeState s;
    ArmProgrammedFade(s, startLeft, startRight, endLeft, endRight, tenths);
    QVERIFY(s.FadeArmed);
    QCOMPARE(s.FadeTotalMs, tenths * 100);

    const Sent sent = RunFade(s, tenths + 5, [](FadeState &st) { return ProgrammedFadeTick(st); });
    QCOMPARE(sent.Ticks, tenths);
    QVERIFY(sent.Last.Finished);
    // The last tick lands exactly on the end levels, however long the fade.
    QCOMPARE(sent.Left.last(), int(LevelToMixer(endLeft)));
    QCOMPARE(sent.Right.last(), int(LevelToMixer(endRight)));
    QCOMPARE(sent.Last.SliderLeft, endLeft);
    QCOMPARE(sent.Last.SliderRight, endRight);
    // Finishing must clear the flag and the elapsed time, so the state is ready for the next fade.
    QVERIFY(!s.FadeArmed);
    QCOMPARE(s.FadeElapsedMs, 0);
    // Short fades are compared tick by tick. The first tick already moves one step, so 20 to 80
    // over 6 sends 30, 40 and so on up to 80, and the start level is not in the list. For long
    // fades only the end is exact.
    if (tenths <= 10) {
        QCOMPARE(sent.Left, MixerValues(Ramp(startLeft, endLeft, tenths, false)));
        QCOMPARE(sent.Right, MixerValues(Ramp(startRight, endRight, tenths, false)));
    }
}

// Here the fade time counts whole seconds, although the field is the same: 5 means 5000 ms and 50
// ticks, ten times as long as in a programmed fade.
void TstLevels::testFade_data()
{
    QTest::addColumn<int>("startLevel");
    QTest::addColumn<int>("endLevel");
    QTest::addColumn<int>("tenths");
    QTest::addColumn<bool>("armedBefore");
    // Fade time 5 in the editor: 50 ticks over 5 s, 2 levels a tick.
    QTest::newRow("five seconds") << 100 << 0 << 5 << false;
    QTest::newRow("over an armed show fade") << 100 << 0 << 5 << true;
    // 9990 single-precision steps: the level drifts by hundredths.
    QTest::newRow("longest the editor allows") << 64 << 93 << 999 << false;
}

void TstLevels::testFade()
{
    QFETCH(int, startLevel);
    QFETCH(int, endLevel);
    QFETCH(int, tenths);
    QFETCH(bool, armedBefore);
    FadeState s;
    // Set beforehand because arming a test fade must leave this flag as it finds it, on or off.
    // The ticks run in either case, and the end of the fade clears it.
    s.FadeArmed = armedBefore;
    ArmTestFade(s, startLevel, startLevel, endLevel, endLevel, tenths);
    QCOMPARE(s.FadeArmed, armedBefore);
    QCOMPARE(s.FadeTenths, tenths);
    QCOMPARE(s.FadeTotalMs, tenths * 1000);

    const Sent sent = RunFade(s, tenths * 10 + 5, [](FadeState &st) { return ProgrammedFadeTick(st); });
    QCOMPARE(sent.Ticks, tenths * 10);
    // Both sides get the same start and end level, so they have to stay identical throughout.
    QCOMPARE(sent.Right, sent.Left);
    QCOMPARE(sent.Left.last(), int(LevelToMixer(endLevel)));
    QCOMPARE(sent.Last.SliderLeft, endLevel);
    QVERIFY(!s.FadeArmed);
    if (tenths <= 10)
        QCOMPARE(sent.Left, MixerValues(Ramp(startLevel, endLevel, tenths * 10, false)));
}

// A quick fade sends the start level on its first tick, so it takes one tick more than the
// setting: 80 over 10 sends 80, 72 and so on down to 0, eleven values. If both sides are silent
// already, the first tick ends it.
void TstLevels::quickFade_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("ticks"); // QuickFadeTicks
    QTest::addColumn<int>("expectedTicks");
    QTest::newRow("80/40 over 10") << 80 << 40 << 10 << 11;
    QTest::newRow("already silent") << 0 << 0 << 10 << 1;
    QTest::newRow("one side silent") << 0 << 55 << 4 << 5;
    QTest::newRow("setting 0 counts as 1") << 60 << 30 << 0 << 2;
    QTest::newRow("negative setting counts as 1") << 60 << 30 << -5 << 2;
    QTest::newRow("long fade still ends") << 100 << 37 << 500 << 501;
    // Without care the last steps leave a thousandth, which the output hears
    // as 1 and the fade as not yet silent.
    QTest::newRow("long fade, drifting steps") << 91 << 75 << 999 << 1000;
}

void TstLevels::quickFade()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, ticks);
    QFETCH(int, expectedTicks);
    FadeState s;
    // A quick fade takes over from a programmed one, so arming it must clear this flag.
    s.FadeArmed = true;
    s.QuickFadeTicks = ticks;
    ArmQuickFade(s, left, right);
    QVERIFY(!s.FadeArmed);

    QList<int> slidersLeft;
    // Sent keeps the mixer values only, so the wrapper around the tick collects the slider
    // positions on the side.
    const Sent sent = RunFade(s, expectedTicks + 5, [&](FadeState &st) {
        const FadeTickResult r = QuickFadeTick(st);
        slidersLeft.append(r.SliderLeft);
        return r;
    });
    QCOMPARE(sent.Ticks, expectedTicks);
    QCOMPARE(sent.Left.last(), 0);
    QCOMPARE(sent.Right.last(), 0);
    // The sliders are one tick ahead of the output.
    QCOMPARE(slidersLeft.last(), 0);
    // On the last tick but one the slider already stands at 0 while the output has one step to go.
    // A fade of a single tick has no such entry to look at.
    if (expectedTicks > 1)
        QCOMPARE(slidersLeft[slidersLeft.size() - 2], 0);

    // Settings of 0 and below count as 1, which gives the two values start level and 0.
    const int q = qMax(ticks, 1);
    if (q <= 10) {
        // The list is cut to the expected length for the case where both sides are silent: the
        // ramp then holds eleven zeros, but the fade sends just one.
        QCOMPARE(sent.Left, MixerValues(Ramp(left, 0, q, true)).first(expectedTicks));
        QCOMPARE(sent.Right, MixerValues(Ramp(right, 0, q, true)).first(expectedTicks));
    }
}

void TstLevels::armingWithoutFadeTimeKeepsFields_data()
{
    QTest::addColumn<bool>("testFade");
    QTest::addColumn<int>("tenths");
    QTest::newRow("cue with fade time 0") << false << 0;
    QTest::newRow("cue with negative fade time") << false << -4;
    QTest::newRow("editor test with fade time 0") << true << 0;
}

// A fade time of 0 or less starts no new fade, so the levels, steps and times of the earlier fade
// must survive the call untouched.
void TstLevels::armingWithoutFadeTimeKeepsFields()
{
    QFETCH(bool, testFade);
    QFETCH(int, tenths);
    FadeState s;
    // Arms a real fade and runs one tick, so the fields hold values that a reset or a new
    // calculation would visibly change.
    ArmProgrammedFade(s, 70, 30, 10, 90, 6);
    ProgrammedFadeTick(s);
    const FadeState before = s;

    if (testFade)
        ArmTestFade(s, 5, 5, 100, 100, tenths);
    else
        ArmProgrammedFade(s, 5, 5, 100, 100, tenths);

    QCOMPARE(s.FadeTenths, tenths);
    // The two ways of arming differ here: a cue without fade time disarms, while the editor's test
    // leaves the flag alone.
    QCOMPARE(s.FadeArmed, testFade ? before.FadeArmed : false);
    QCOMPARE(s.FadeLeft, before.FadeLeft);
    QCOMPARE(s.FadeRight, before.FadeRight);
    QCOMPARE(s.FadeStepLeft, before.FadeStepLeft);
    QCOMPARE(s.FadeStepRight, before.FadeStepRight);
    QCOMPARE(s.FadeElapsedMs, before.FadeElapsedMs);
    QCOMPARE(s.FadeTotalMs, before.FadeTotalMs);
}

// Any 32-bit fade time can stand in a cue file.
void TstLevels::hugeFadeTimeDoesNotWrap()
{
    FadeState s;
    // At 100 ms per tenth this comes to about 214 thousand million ms, far beyond a 32-bit int.
    // The total must stay positive.
    ArmProgrammedFade(s, 100, 100, 0, 0, std::numeric_limits<int32_t>::max());
    QVERIFY(s.FadeTotalMs > 0);
    // A total that wrapped to a negative number would count as reached on the very first tick.
    QVERIFY(!ProgrammedFadeTick(s).Finished);
    // A test fade multiplies by 1000, so 3,000,000 is enough to pass the 32-bit limit of
    // 2,147,483,647.
    ArmTestFade(s, 100, 100, 0, 0, 3'000'000);
    QVERIFY(s.FadeTotalMs > 0);
    QVERIFY(!ProgrammedFadeTick(s).Finished);
}

// These tests use no widgets, so a QCoreApplication will do and no display is needed.
QTEST_GUILESS_MAIN(TstLevels)
#include "tst_levels.moc"
