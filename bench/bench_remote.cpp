// The remote control as a theatre meets it.
//
// Go over OSC: from the datagram leaving a desk's socket until the first
// sound reaches the null sink, beside the operator's Space key in the same
// program, the plays taking turns (the sink's monitor read in 2 ms blocks, as
// bench_golatency_sink does).
//
// A flood: 10,000 datagrams a second for 10 seconds (garbage, unknown
// addresses, wrong arguments, cues out of range, a sender not allowed, and
// valid commands that leave a playing cue as it is) while a cue plays. The
// user-interface thread's longest stall is measured by a 5 ms probe (as the
// soak test does, with and without the time it waited for a processor), and
// the sink's monitor says whether the sound went on; the same cue watched as
// long without the flood shows what the machine does on its own.
//
//   bench_remote [--plays N] [--flood-seconds S]
//
// Needs PULSE_SERVER naming a server with the sink "tarnwick_null". Prints its
// figures, then the table rows as "row<TAB>...".
#include "benchapp.h"
#include "benchtable.h"
#include "countingdialogs.h"
#include "benchinput.h"
#include "benchshow.h"
#include "cuerecord.h"
#include "mainwindow.h"
#include "showprogram.h"

#include <memory>
#include "mediadevice.h"
#include "oscpeer.h"
#include "remotecontrol.h"
#include "settings.h"
#include "showengine.h"
#include "showruntime.h"
#include "sinkmonitor.h"
#include "windowcontrols.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <clocale>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

using namespace sinkmonitor;
using oscpeer::Message;

namespace {

constexpr double GoWithinMs = 2.0;
constexpr double StallGoalMs = 50.0;
constexpr int FloodRate = 10000;      // datagrams a second
constexpr int FloodSliceMs = 1;       // sent in bursts this far apart
constexpr int ProbeMs = 5;
constexpr int SoundGoneAfterMs = 50;  // a longer silence at the sink is a break in the sound
constexpr int SoundSeconds = 30;

// The thread's time spent ready to run but waiting for a processor (ms).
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
    return std::sscanf(buf, "%llu %llu", &running, &waiting) == 2 ? double(waiting) / 1e6 : -1;
}

// The flood's datagrams, taken in turn; each changes nothing in a playing show.
std::vector<std::string> FloodMix()
{
    return {
        std::string("\xde\xad\xbe\xef garbage  ", 16),
        Message("/tarnwick/explode"),
        Message("/tarnwick/select").s("two"),
        Message("/tarnwick/select").i(99),
        Message("/tarnwick/levels").i(80),
        Message("/tarnwick/levels").i(80).i(80),  // where the cue already is
        Message("/tarnwick/resume"),              // a playing cue goes on
        Message("/tarnwick/go").s(std::string(3000, 'x')),
        oscpeer::Bundle({Message("/tarnwick/resume"), Message("/tarnwick/select").f(1.5f)}),
    };
}

// What a stretch of a playing cue looked like from the user-interface thread
// and at the sink.
struct Watch {
    double longestGap = 0, longestLessWait = 0, p99 = NAN, silenceMs = NAN;
    bool stillPlaying = false;
};

// Watches the playing cue for the given time, with work (when given) running
// on a thread of its own meanwhile; a 5 ms probe on this thread times the
// event loop's turns, as the soak test does.
Watch WatchPlaying(MainWindow *window, MonitorRecorder &rec, int seconds, const std::function<void(const std::atomic<bool> &)> &work)
{
    Watch w;
    QElapsedTimer clock;
    clock.start();
    double lastProbe = -1, lastWait = -1;
    std::vector<double> gaps;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(ProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        const double wait = RunQueueWaitMs();
        if (lastProbe >= 0) {
            const double gap = now - lastProbe;
            const double queued = wait >= 0 && lastWait >= 0 ? wait - lastWait : 0;
            w.longestGap = std::max(w.longestGap, gap);
            w.longestLessWait = std::max(w.longestLessWait, gap - queued);
            gaps.push_back(gap);
        }
        lastProbe = now;
        lastWait = wait;
    });
    rec.TakeLongestSilence();
    std::atomic<bool> stop{false};
    std::thread worker;
    if (work)
        worker = std::thread([&] { work(stop); });
    probe.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    stop = true;
    if (worker.joinable())
        worker.join();
    w.silenceMs = double(std::max(rec.TakeLongestSilence(), Now() - rec.LastSound())) / 1e6;
    w.stillPlaying = window->engine()->state() == ShowState::Playing
                     && window->runtime()->device()->mode() == DeviceMode::Playing;
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty())
        w.p99 = gaps[std::min(gaps.size() - 1, size_t(0.99 * double(gaps.size())))];
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    int plays = 15, floodSeconds = 10;
    ReadPlaysAndFloodSeconds(app.arguments(), plays, floodSeconds);

    QTemporaryDir dir;
    const QString show = dir.isValid() ? WriteToneShow(dir.path(), QStringLiteral("tone.wav"), SoundSeconds) : QString();
    if (show.isEmpty()) {
        std::fprintf(stderr, "bench_remote: cannot make the test sound with sox\n");
        return 1;
    }

    // The program's settings: the remote control on a free loopback port,
    // and only 127.0.0.1 allowed, so the flood's 127.0.0.2 is a stranger.
    const uint16_t port = oscpeer::FreePort();
    oscpeer::WriteRemoteSettings(SettingsFileName(), port);

    MonitorRecorder rec;
    if (!rec.Start())
        return 1;
    Dialogs::Install(std::make_unique<CountingDialogs>());
    auto program = std::make_unique<ShowProgram>();
    program->makeWindows();
    MainWindow *window = program->window();
    const MainWindowControls ui(window);
    QFile::remove(SettingsFileName());
    window->show();
    QApplication::processEvents();
    auto *remote = window->findChild<RemoteControl *>();
    if (!remote || !remote->isOn()) {
        std::fprintf(stderr, "bench_remote: the remote control did not start: %s\n",
                     remote ? qPrintable(remote->statusText()) : "none");
        return 1;
    }

    // Between events the thread sleeps in its event loop, as the program's
    // does; the timer only bounds each wait.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(1);

    oscpeer::Peer desk;
    std::vector<double> overOsc, fromKey;
    window->openCueFileFromCommandLine(show);
    // The first round is not counted: the first sound on a fresh null sink
    // comes late whoever plays it.
    for (int i = -1; i < plays; ++i) {
        if (i == 0) {
            overOsc.clear();
            fromKey.clear();
        }
        for (int way = 0; way < 2; ++way) {
            ui.cueList->selectRowQuietly(0);
            window->cueListClicked();
            if (!rec.WaitQuiet())
                continue;
            const int64_t from = Now();
            rec.Arm(from);
            if (way == 0) {
                desk.send(port, Message("/tarnwick/go"));
                overOsc.push_back(AwaitSound(rec, from, WaitForEvents));
            } else {
                PressSpace(window);
                fromKey.push_back(AwaitSound(rec, from, WaitForEvents));
            }
            ui.stopButton->click();
        }
    }
    wake.stop();

    // The flood, while the cue plays.
    ui.cueList->selectRowQuietly(0);
    window->cueListClicked();
    ui.playButton->click();
    const int64_t playFrom = Now();
    while (window->runtime()->device()->mode() != DeviceMode::Playing && Now() - playFrom < 5'000'000'000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // The same watch twice: the cue playing alone (the machine's own noise),
    // then under the flood.
    const Watch quiet = WatchPlaying(window, rec, floodSeconds, nullptr);
    const auto before = remote->remoteServer().status();
    const quint64 runBefore = remote->commandsRun();
    std::atomic<long> sent{0};
    const Watch flooded = WatchPlaying(window, rec, floodSeconds, [&](const std::atomic<bool> &stop) {
        oscpeer::Peer allowed, stranger("127.0.0.2");
        const std::vector<std::string> mix = FloodMix();
        const std::string strangers = Message("/tarnwick/stop");
        const int perSlice = FloodRate * FloodSliceMs / 1000;
        const auto start = Clock::now();
        const long total = long(FloodRate) * floodSeconds;
        size_t k = 0;
        for (long slice = 0; sent < total && !stop; ++slice) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(slice * FloodSliceMs));
            for (int j = 0; j < perSlice && sent < total; ++j, ++k) {
                // One in ten from a sender that is not allowed, asking to stop.
                if (k % 10 == 9)
                    stranger.send(port, strangers);
                else
                    allowed.send(port, mix[k % mix.size()]);
                ++sent;
            }
        }
    });
    // Let the last packets be read before the counters are taken.
    const int64_t settleFrom = Now();
    while (Now() - settleFrom < 300'000'000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto after = remote->remoteServer().status();
    const quint64 runs = remote->commandsRun() - runBefore;
    ui.stopButton->click();
    program.reset();

    const Stats o = StatsOf(overOsc), k = StatsOf(fromKey);
    std::printf("go, until the first sound at the sink monitor (2 ms blocks), %d plays each:\n", plays);
    std::printf("  over OSC (datagram sent on loopback): median %.2f ms, p95 %.2f ms\n", o.median, o.p95);
    std::printf("  Space key in the same program:        median %.2f ms, p95 %.2f ms\n", k.median, k.p95);
    std::printf("flood: %ld datagrams in %d s (%d a second) while a cue played; the program read %ld, refused %llu, "
                "accepted %llu, ran %llu commands in the window's turns\n",
                long(sent), floodSeconds, FloodRate, long(after.packets - before.packets),
                (unsigned long long)(after.refused - before.refused), (unsigned long long)(after.accepted - before.accepted),
                (unsigned long long)runs);
    for (const auto &[name, w] : {std::pair{"without the flood", quiet}, std::pair{"under the flood   ", flooded}})
        std::printf("  %s: event loop (probe every %d ms) longest gap %.1f ms (%.1f ms less waits for a processor), "
                    "p99 %.1f ms; longest silence at the sink %.1f ms; still playing at the end: %s\n",
                    name, ProbeMs, w.longestGap, w.longestLessWait, w.p99, w.silenceMs, w.stillPlaying ? "yes" : "no");
    if (!CountingDialogs::Shown.isEmpty())
        std::printf("message boxes came up: %s\n", qPrintable(CountingDialogs::Shown.join(QStringLiteral(" | "))));

    const double difference = o.median - k.median;
    const bool goMet = !std::isnan(difference) && difference < GoWithinMs && overOsc.size() == size_t(plays)
                       && std::none_of(overOsc.begin(), overOsc.end(), [](double v) { return std::isnan(v); });
    Row({QStringLiteral("go over OSC: datagram sent until sound at the sink (ms)"), Num(o.median, 2), Num(o.p95, 2),
         QStringLiteral("Space key, same program"), Num(k.median, 2), Num(o.median / k.median, 2),
         QStringLiteral("within %1 ms of the key").arg(GoWithinMs),
         QStringLiteral("%1 (%2%3 ms)")
             .arg(goMet ? QStringLiteral("met") : QStringLiteral("MISSED"), difference >= 0 ? QStringLiteral("+") : QString(),
                  Num(difference, 2))});
    const bool soundOn = flooded.stillPlaying && flooded.silenceMs < SoundGoneAfterMs;
    const bool stallMet = flooded.longestGap < StallGoalMs;
    QString verdict = stallMet && soundOn ? QStringLiteral("met") : QStringLiteral("MISSED");
    verdict += QStringLiteral("; %1 ms less processor waits; sound %2 (longest silence %3 ms, %4 ms without the flood)")
                   .arg(Num(flooded.longestLessWait), soundOn ? QStringLiteral("played on") : QStringLiteral("broke"),
                        Num(flooded.silenceMs), Num(quiet.silenceMs));
    Row({QStringLiteral("OSC flood, %1/s for %2 s while a cue plays: longest event-loop stall (ms)").arg(FloodRate).arg(floodSeconds),
         Num(flooded.longestGap), Num(flooded.p99), QStringLiteral("the same cue, no flood"), Num(quiet.longestGap),
         Num(flooded.longestGap / quiet.longestGap, 2), QStringLiteral("under %1 ms, sound plays on").arg(StallGoalMs),
         verdict});
    return 0;
}
