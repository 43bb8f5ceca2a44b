#include "cueeditor.h"
#include "mediaplayer.h"
#include "showengine.h"
#include "showruntime.h"
#include "mediadevice.h"
#include "showfixture.h"
#include "testenv.h"
#include "threadtimer.h"
#include "mainwindow.h"
#include "windowcontrols.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int PlayTimeoutMs = 8000;
// Goals of a show left running.
constexpr double GrowthGoalMb = 5;
constexpr double StallGoalMs = 50;
// A timed test on a shared machine cannot hold the stall goal itself (the
// benchmarks measure against goals); what it must never see is a freeze.
constexpr double FreezeLimitMs = 1000;
constexpr double TickMs = 100;
constexpr double TickMeanToleranceMs = 2;
// A timer that waits a whole period after each tick slips by its handling
// time at every tick; one kept to a grid does not slip at all.
constexpr double DriftGoalMsPerMinute = 10;
// The event-loop probe's period; a gap beyond it is a stall.
constexpr int ProbeMs = 5;
// Under AddressSanitizer freed memory is held back and every step is slower:
// the run still looks for memory errors, but its figures mean nothing.
#if defined(TARNWICK_SANITIZED)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

int SoakSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("TARNWICK_SOAK_SECONDS", &ok);
    return ok && s > 0 ? s : 60;
}

// QtTest's watchdog ends a test function after five minutes unless told
// otherwise; a long soak asks for its own length and some room.
const bool WatchdogSet = [] {
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((SoakSeconds() + 120) * 1000));
    return true;
}();

double ResidentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Milliseconds the calling thread has spent waiting for a processor while
// ready to run (the kernel's run-queue delay); -1 when not available.
double RunQueueWaitMs()
{
    char buf[128];
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buf[n] = 0;
    unsigned long long running = 0, waiting = 0;
    if (std::sscanf(buf, "%llu %llu", &running, &waiting) != 2)
        return -1;
    return double(waiting) / 1e6;
}

// The slip of a timer a tick, from the floor of each run of ticks. A tick
// can come late but never early, so on a busy machine the late ones scatter
// above the grid while the earliest show where it is: the earliest tick of a
// run's last quarter against the earliest of its first quarter gives the
// run's slip. (A fitted line leaned on the late ones: a few late ticks at
// one end of a run tilted it past the goal on a loaded machine.) Storage is
// taken once.
class FloorDrift {
public:
    FloorDrift() { FOffsets.reserve(4096); }
    // The distance from the run's grid of its next tick, the run's first
    // being 0.
    void Add(double offset)
    {
        if (FOffsets.size() < FOffsets.capacity())
            FOffsets.push_back(offset);
    }
    void EndRun()
    {
        const size_t n = FOffsets.size();
        if (n >= 8) {
            const size_t q = n / 4;
            const double early = *std::min_element(FOffsets.begin(), FOffsets.begin() + q);
            const double late = *std::min_element(FOffsets.end() - q, FOffsets.end());
            // A steady slip puts the two floors at ticks 0 and n - q.
            FSlip += late - early;
            FTicks += double(n - q);
        }
        FOffsets.clear();
    }
    double MsPerTick() const { return FTicks > 0 ? FSlip / FTicks : 0; }

private:
    std::vector<double> FOffsets;
    double FSlip = 0;
    double FTicks = 0;
};

// Durations in steps of a tenth of a millisecond, in storage taken once, so
// that measuring adds nothing to the memory being measured.
class Histogram {
public:
    Histogram() : FBins(MaxMs * 10 + 1, 0) {}
    void Add(double ms)
    {
        ++FBins[size_t(std::clamp(ms, 0.0, double(MaxMs)) * 10)];
        ++FCount;
        FMax = std::max(FMax, ms);
    }
    long Count() const { return FCount; }
    double Max() const { return FMax; }
    double Percentile(double p) const
    {
        const long wanted = std::max(1L, long(std::ceil(p * double(FCount))));
        long seen = 0;
        for (size_t i = 0; i < FBins.size(); ++i) {
            seen += FBins[i];
            if (seen >= wanted)
                return double(i) / 10;
        }
        return FMax;
    }

private:
    static constexpr int MaxMs = 5000;
    std::vector<long> FBins;
    long FCount = 0;
    double FMax = 0;
};
} // namespace

// A looping cue with a programmed fade left running for a long time, with
// the run timer ticking and the window on screen: memory must level off,
// the user-interface thread must never stall and the run timer must keep
// its period. TARNWICK_SOAK_SECONDS sets the length (60 by default).
class TestSoak : public QObject {
    Q_OBJECT

private slots:
    void loopingFadingCueRunsSteadily()
    {
        const int seconds = SoakSeconds();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString show = dir.filePath(QStringLiteral("soak.cue"));
        // The fade outlasts the run, so it steps the output at every tick
        // to the end.
        const int fadeTenths = seconds * 10 + 600;
        WriteCueFile(show, {MakeCue(QStringLiteral("Soak"), TestData(QStringLiteral("tone5s.wav")), 100, 100, 0, 0,
                                    fadeTenths, true)});

        ShowFixture fx(QByteArray(), false);
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        f->show();
        f->openCueFileFromCommandLine(show);
        QVERIFY(fx.Dialogs->Messages.isEmpty());

        QElapsedTimer clock;
        clock.start();
        // Every restart of the looping sound is counted.
        int reports = 0;

        // Each tick of the run timer is timed against the one before and
        // against the grid of its run. A tick that finds the sound ended
        // turns the timer off and ends a run of ticks; the loop's restart
        // begins the next.
        Histogram periods;
        int ticks = 0;
        double runStart = -1;
        double lastTick = -1;
        int runTicks = 0;
        double spanMs = 0;
        double lateness = 0;
        FloorDrift drift;
        const auto onTick = connect(f->engine(), &ShowEngine::positionUpdated, this, [&] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            ++ticks;
            if (runStart < 0) {
                runStart = now;
                runTicks = 0;
                drift.Add(0);
            } else {
                periods.Add(now - lastTick);
                spanMs += now - lastTick;
                ++runTicks;
                // Against the run's own grid, so a timer that drifts shows.
                const double offset = now - runStart - runTicks * TickMs;
                lateness = std::max(lateness, std::abs(offset));
                drift.Add(offset);
            }
            lastTick = now;
        });
        const auto onRestart = connect(f->engine(), &ShowEngine::loopRestarted, this, [&] {
            ++reports;
            runStart = -1;
            drift.EndRun();
        });

        // The probe runs every few milliseconds on the user-interface thread.
        // A gap between two of its turns is a stall of the program, less the
        // time the thread stood ready while another process had the
        // processor: that part is the machine's, not the program's.
        double lastProbe = -1;
        double lastWait = -1;
        Histogram gaps;
        double longestGap = 0;
        double waited = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(ProbeMs);
        connect(&probe, &QTimer::timeout, this, [&] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            const double wait = RunQueueWaitMs();
            if (lastProbe >= 0) {
                const double queued = wait >= 0 && lastWait >= 0 ? wait - lastWait : 0;
                gaps.Add(now - lastProbe - queued);
                longestGap = std::max(longestGap, now - lastProbe);
                waited += queued;
            }
            lastProbe = now;
            lastWait = wait;
        });

        ui.playButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(f->runtime()->device()->mode(), DeviceMode::Playing, PlayTimeoutMs);
        probe.start();

        // The length of the run is what is measured here.
        double rssEarly = -1;
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000 / 6, this, [&] { rssEarly = ResidentMb(); });
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double rssEnd = ResidentMb();
        probe.stop();
        disconnect(onTick);
        disconnect(onRestart);

        // Still doing what it was asked to: looping and fading.
        const bool fading = f->engine()->fadeArmed() && f->engine()->programmedFadeRunning();
        const int sliderAtEnd = ui.leftLevelSlider->value();
        ui.stopButton->click();

        drift.EndRun();
        const double tickMean = periods.Count() == 0 ? 0 : spanMs / double(periods.Count());
        const double driftPerMinute = drift.MsPerTick() * (60000 / TickMs);
        const double stall = gaps.Max();
        const double growth = rssEnd - rssEarly;

        qInfo("soak: %d s, %d ends of a looping 5 s cue, fade at %d%%", seconds, reports, sliderAtEnd);
        qInfo("soak growth: %.2f MB (resident %.1f MB after %d s, %.1f MB at the end; goal < %.0f MB)", growth, rssEarly,
              seconds / 6, rssEnd, GrowthGoalMb);
        qInfo("longest stall: %.1f ms between event-loop turns, less waits for a processor (probe every %d ms, "
              "p99 %.1f ms; goal < %.0f ms); longest gap as the clock saw it %.1f ms, %.0f ms waited for a "
              "processor in all",
              stall, ProbeMs, gaps.Percentile(0.99), StallGoalMs, longestGap, waited);
        qInfo("run timer ticks: %d, mean %.2f ms, p99 %.1f ms, max %.1f ms, drift %.2f ms a minute, furthest from "
              "its grid %.1f ms (goal mean %.0f +/- %.0f ms, drift under %.0f ms a minute)",
              ticks, tickMean, periods.Percentile(0.99), periods.Max(), driftPerMinute, lateness, TickMs,
              TickMeanToleranceMs, DriftGoalMsPerMinute);

        QVERIFY2(reports >= seconds / 5 - 1, "the cue did not keep looping");
        QVERIFY2(fading && sliderAtEnd > 0 && sliderAtEnd < 100, "the fade did not keep running");
        QVERIFY(rssEarly > 0 && rssEnd > 0);
        if (Sanitized) {
            qInfo("built with sanitizers: the figures are not held to their goals");
            return;
        }
        QVERIFY2(growth < GrowthGoalMb, "memory kept growing");
        qInfo("stall goal of %.0f ms %s", StallGoalMs, stall < StallGoalMs ? "met" : "missed");
        QVERIFY2(stall < FreezeLimitMs, "the user-interface thread froze");
        QVERIFY2(std::abs(tickMean - TickMs) <= TickMeanToleranceMs, "the run timer's period is off");
        QVERIFY2(std::abs(driftPerMinute) < DriftGoalMsPerMinute, "the run timer drifted from its grid");
    }
};

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
