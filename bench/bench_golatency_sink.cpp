// Go latency as the audience hears it: from Play until the sound is at the
// sink. A recorder on the null sink's monitor reads 2 ms blocks; the figure is
// the time from the Play call until the first block that is not silent
// arrives. The same recorder times a bare libmpv handle unpausing the same
// prerolled file and paplay playing it, so the monitor's own delay falls on
// all three alike.
//
// The show's own output is timed the same way: an eight-channel null sink of
// its own, chosen in Options > Output Device with Channels 3 + 4, read on its
// monitor channel by channel. Each round plays on the system default output
// and on the chosen one in turn, so the machine's other load falls on both.
//
//   bench_golatency_sink [--plays N] [--server NAME]
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise; needs
// PULSE_SERVER naming a server with the sink "tarnwick_null" (PulseAudio, or
// PipeWire through its PulseAudio service; NAME goes into the figures' names).
// Prints its figures, then the table rows as "row<TAB>figure<TAB>median<TAB>
// p95<TAB>peer<TAB>peer figure<TAB>ratio<TAB>goal<TAB>met".
#include "benchapp.h"
#include "barempv.h"
#include "sinkmonitor.h"
#include "benchtable.h"
#include "countingdialogs.h"
#include "benchshow.h"
#include "cuerecord.h"
#include "dialogs.h"
#include "settings.h"
#include "mainwindow.h"
#include "showprogram.h"

#include <memory>
#include "outputroute.h"
#include "pulseoutput.h"
#include "windowcontrols.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <mpv/client.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

using namespace sinkmonitor;

namespace {

constexpr double MedianGoalMs = 30.0;
constexpr double RatioGoal = 1.2;
// The monitor is read in 2 ms blocks; a difference of less than half a
// block is below what it can tell.
constexpr double ChosenSlackMs = 1.0;

const char *const Stage = "tarnwick_bench_stage";
const char *const StageMap = "front-left,front-right,rear-left,rear-right,front-center,lfe,side-left,side-right";

QString Pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Options > Output Device, then Channels, as the operator picks them.
bool ChooseInMenu(MainWindow *window, const char *menuName, const QString &actionName)
{
    auto *menu = window->findChild<QMenu *>(QLatin1String(menuName));
    if (!menu)
        return false;
    emit menu->aboutToShow();
    auto *action = menu->findChild<QAction *>(actionName);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

bool ChooseOutput(MainWindow *window, const QString &device, const QString &channels)
{
    if (device.isEmpty())
        return ChooseInMenu(window, "menOutputDevice", QStringLiteral("outputDeviceDefault"));
    return ChooseInMenu(window, "menOutputDevice", QStringLiteral("outputDevice:") + device)
        && ChooseInMenu(window, "menOutputChannels", channels);
}

// A bare libmpv handle on the pulse output; each play starts from a fresh
// paused load, as a cue does after it is selected. With reopenOutput it
// closes its output between sounds as the program's device does
// (gapless-audio=no), so each play starts on a new stream of the server.
class BareMpv {
public:
    explicit BareMpv(bool reopenOutput = false) : FMpv(CreateBareMpv(reopenOutput)) {}
    // On the chosen output's route, as the program opens it.
    explicit BareMpv(const OutputRoute &route)
        : FMpv(CreateBareMpv(true, {{"audio-device", route.device.constData()},
                                    {"audio-channels", route.channels.constData()},
                                    {"af", route.filter.constData()}}))
    {
    }
    ~BareMpv()
    {
        if (FMpv)
            mpv_terminate_destroy(FMpv);
    }

    bool Preroll(const QString &file)
    {
        if (!FMpv)
            return false;
        int paused = 1;
        mpv_set_property(FMpv, "pause", MPV_FORMAT_FLAG, &paused);
        const QByteArray path = QFile::encodeName(file);
        const char *args[] = {"loadfile", path.constData(), "replace", nullptr};
        mpv_command(FMpv, args);
        bool loaded = false;
        for (;;) {
            mpv_event *e = mpv_wait_event(FMpv, 3.0);
            if (e->event_id == MPV_EVENT_FILE_LOADED)
                loaded = true;
            else if (e->event_id == MPV_EVENT_PLAYBACK_RESTART && loaded)
                return true;
            else if (e->event_id == MPV_EVENT_NONE)
                return false;
        }
    }

    void Unpause()
    {
        int flag = 0;
        mpv_set_property_async(FMpv, 0, "pause", MPV_FORMAT_FLAG, &flag);
    }
    void Pump() { mpv_wait_event(FMpv, 0.001); }
    void Pause()
    {
        int flag = 1;
        mpv_set_property(FMpv, "pause", MPV_FORMAT_FLAG, &flag);
    }

private:
    mpv_handle *FMpv = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    int plays = 15;
    QString server;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--plays"))
            plays = std::max(3, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--server"))
            server = args[i + 1];
    }
    // The figures' names on a second sound server say which one it was.
    const QString on = server.isEmpty() ? QString() : QStringLiteral(" on ") + server;

    QTemporaryDir dir;
    const QString show = dir.isValid() ? WriteToneShow(dir.path(), QStringLiteral("tone5s.wav"), 5) : QString();
    if (show.isEmpty()) {
        std::fprintf(stderr, "bench_golatency_sink: cannot make the test sound with sox\n");
        return 1;
    }
    const QString wav = dir.filePath(QStringLiteral("tone5s.wav"));

    MonitorRecorder rec;
    if (!rec.Start())
        return 1;

    const QString stageModule = Pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                       QStringLiteral("sink_name=") + Stage, QStringLiteral("channels=8"),
                                       QStringLiteral("channel_map=") + StageMap,
                                       QStringLiteral("sink_properties=device.description=BenchStage")});
    struct Unload {
        QString module;
        ~Unload()
        {
            if (!module.isEmpty())
                Pactl({QStringLiteral("unload-module"), module});
        }
    } unloadStage{stageModule};
    // A session manager makes a new sink known a moment after it is loaded.
    std::optional<OutputInfo> stage;
    for (int i = 0; i < 50 && !(stage && stage->name == QLatin1String(Stage)); ++i) {
        stage = SoundServerOutputs::Find(QLatin1String(Stage));
        if (!(stage && stage->name == QLatin1String(Stage)))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    QString routeError;
    const OutputRoute stageRoute = stage && stage->name == QLatin1String(Stage)
                                       ? MakeOutputRoute(QLatin1String(Stage), stage->positions, 3, 4, &routeError)
                                       : OutputRoute{};
    if (stageRoute.isEmpty()) {
        std::fprintf(stderr, "bench_golatency_sink: no eight-channel output to choose (%s)\n",
                     qPrintable(stageModule.isEmpty() ? QStringLiteral("pactl could not load it") : routeError));
        return 1;
    }
    MonitorRecorder stageRec;
    if (!stageRec.Start(nullptr, "tarnwick_bench_stage.monitor", StageMap))
        return 1;

    Dialogs::Install(std::make_unique<CountingDialogs>());
    QFile::remove(SettingsFileName());
    auto program = std::make_unique<ShowProgram>();
    program->makeWindows();
    MainWindow *window = program->window();
    const MainWindowControls ui(window);
    window->show();
    QApplication::processEvents();

    const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
    std::vector<double> ours, bare, reopen, pap, playCall, chosen, chosenBare;
    bool chose = true;
    try {
        window->openCueFileFromCommandLine(show);
        BareMpv peer, reopening(true), routed(stageRoute);
        if (!peer.Preroll(wav) || !reopening.Preroll(wav) || !routed.Preroll(wav)) {
            std::fprintf(stderr, "bench_golatency_sink: the bare libmpv handle did not preroll\n");
            return 1;
        }
        // Between events the program's thread sleeps in its event loop; a
        // waiting loop that spun would take a core from the sound path.
        auto pumpQt = [] {
            QApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        };
        // Rounds take the six in turn (the program, bare libmpv twice and
        // paplay on the default output; the program and bare libmpv on the
        // chosen one), so that the machine's other load falls on all alike. The first round is not counted: the
        // first sound on a fresh null sink comes up to a second late whoever
        // plays it, and would fall on whichever went first.
        for (int i = -1; i < plays; ++i) {
            if (i == 0) {
                for (auto *v : {&ours, &bare, &reopen, &pap, &playCall, &chosen, &chosenBare})
                    v->clear();
            }
            chose = ChooseOutput(window, QString(), QString()) && chose;
            // The operator selects the cue, then presses Play.
            ui.cueList->selectRowQuietly(0);
            window->cueListClicked();
            if (rec.WaitQuiet()) {
                const int64_t from = Now();
                rec.Arm(from);
                ui.playButton->click();
                playCall.push_back(static_cast<double>(Now() - from) / 1e6);
                ours.push_back(AwaitSound(rec, from, pumpQt));
            }
            ui.stopButton->click();

            if (peer.Preroll(wav) && rec.WaitQuiet()) {
                const int64_t from = Now();
                rec.Arm(from);
                peer.Unpause();
                bare.push_back(AwaitSound(rec, from, [&] { peer.Pump(); }));
            }
            peer.Pause();

            if (reopening.Preroll(wav) && rec.WaitQuiet()) {
                const int64_t from = Now();
                rec.Arm(from);
                reopening.Unpause();
                reopen.push_back(AwaitSound(rec, from, [&] { reopening.Pump(); }));
            }
            reopening.Pause();

            if (!paplay.isEmpty() && rec.WaitQuiet()) {
                QProcess p;
                const int64_t from = Now();
                rec.Arm(from);
                p.start(paplay, {QStringLiteral("--device=tarnwick_null"), wav});
                pap.push_back(AwaitSound(rec, from, [] { std::this_thread::sleep_for(std::chrono::microseconds(250)); }));
                p.kill();
                p.waitForFinished(3000);
            }

            // The same cue on the show's own output, channels 3 and 4.
            chose = ChooseOutput(window, QLatin1String(Stage), QStringLiteral("outputChannels3_4")) && chose;
            ui.cueList->selectRowQuietly(0);
            window->cueListClicked();
            if (stageRec.WaitQuiet()) {
                const int64_t from = Now();
                stageRec.Arm(from);
                ui.playButton->click();
                chosen.push_back(AwaitSound(stageRec, from, pumpQt));
            }
            ui.stopButton->click();

            if (routed.Preroll(wav) && stageRec.WaitQuiet()) {
                const int64_t from = Now();
                stageRec.Arm(from);
                routed.Unpause();
                chosenBare.push_back(AwaitSound(stageRec, from, [&] { routed.Pump(); }));
            }
            routed.Pause();
        }
        ChooseOutput(window, QString(), QString());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_golatency_sink: %s\n", e.what());
        return 1;
    }
    program.reset();
    QFile::remove(SettingsFileName());

    auto missing = [](const std::vector<double> &v) {
        return std::count_if(v.begin(), v.end(), [](double x) { return std::isnan(x); });
    };
    const Stats o = StatsOf(ours), b = StatsOf(bare), r = StatsOf(reopen), p = StatsOf(pap), c = StatsOf(playCall);
    const Stats ch = StatsOf(chosen), chb = StatsOf(chosenBare);
    std::printf("go latency%s, Play until the first sound at the sink monitor (read in 2 ms blocks), %d plays:\n",
                qPrintable(on), plays);
    std::printf("  program (the Play button): median %.1f ms, p95 %.1f ms; the call itself returns in %.2f ms\n", o.median,
                o.p95, c.median);
    std::printf("  bare libmpv unpause:    median %.1f ms, p95 %.1f ms\n", b.median, b.p95);
    std::printf("  bare libmpv closing its output between sounds as the program does: median %.1f ms, p95 %.1f ms\n",
                r.median, r.p95);
    std::printf("  paplay, process start:  median %.1f ms, p95 %.1f ms\n", p.median, p.p95);
    std::printf("  program on a chosen output (8-channel null sink, channels 3,4): median %.1f ms, p95 %.1f ms\n",
                ch.median, ch.p95);
    std::printf("  bare libmpv on the same output, channels and filter: median %.1f ms, p95 %.1f ms\n", chb.median,
                chb.p95);
    if (missing(ours) || missing(bare) || missing(chosen))
        std::printf("  plays with no sound within %d ms: program %ld, bare libmpv %ld, program on the chosen output %ld\n",
                    GiveUpMs, static_cast<long>(missing(ours)), static_cast<long>(missing(bare)),
                    static_cast<long>(missing(chosen)));
    if (!chose)
        std::printf("  the output could not always be chosen in the menu\n");
    if (!CountingDialogs::Shown.isEmpty())
        std::printf("message boxes came up: %s\n", qPrintable(CountingDialogs::Shown.join(QStringLiteral(" | "))));

    const bool complete = missing(ours) == 0 && static_cast<int>(ours.size()) == plays && CountingDialogs::Shown.isEmpty();
    const double ratio = o.median / b.median;
    const bool medianMet = o.median < MedianGoalMs;
    const bool ratioMet = ratio < RatioGoal;
    QString verdict = !complete ? QStringLiteral("MISSED: not every Play was heard")
                      : medianMet && ratioMet ? QStringLiteral("met")
                      : !medianMet && !ratioMet ? QStringLiteral("MISSED (both)")
                      : !medianMet ? QStringLiteral("MISSED (30 ms)")
                                   : QStringLiteral("MISSED (ratio); bare libmpv closing its output between sounds "
                                                    "as the program does: %1 ms, ratio %2")
                                         .arg(Num(r.median), Num(o.median / r.median, 2));
    Row({QStringLiteral("go latency%1: Play until sound at the sink (ms)").arg(on), Num(o.median), Num(o.p95),
         QStringLiteral("bare libmpv unpause (pulse)"), Num(b.median), Num(ratio, 2),
         QStringLiteral("under %1 ms and under %2 x bare").arg(MedianGoalMs).arg(RatioGoal), verdict});
    Row({QStringLiteral("  the same beside paplay of the file (process start)"), Num(o.median), Num(o.p95),
         QStringLiteral("paplay"), paplay.isEmpty() ? QStringLiteral("peer not measured: paplay missing") : Num(p.median),
         paplay.isEmpty() ? QStringLiteral("-") : Num(o.median / p.median, 2), QStringLiteral("for scale only"),
         QStringLiteral("-")});

    const bool chosenComplete = chose && missing(chosen) == 0 && static_cast<int>(chosen.size()) == plays;
    const double over = ch.median - o.median;
    Row({QStringLiteral("GO latency to a chosen output%1: Device=8-channel null sink, Channels=3,4 (ms)").arg(on),
         Num(ch.median), Num(ch.p95), QStringLiteral("the same program, system default output"), Num(o.median),
         Num(ch.median / o.median, 2), QStringLiteral("no worse than the default (within %1 ms)").arg(ChosenSlackMs),
         !chosenComplete ? QStringLiteral("MISSED: not every Play was heard there")
         : over <= ChosenSlackMs ? QStringLiteral("met (%1%2 ms)").arg(over >= 0 ? "+" : "").arg(Num(over, 2))
                                 : QStringLiteral("MISSED (+%1 ms)").arg(Num(over, 2))});
    Row({QStringLiteral("  the same beside bare libmpv on that output, channels and filter"), Num(ch.median),
         Num(ch.p95), QStringLiteral("bare libmpv, same route"), Num(chb.median), Num(ch.median / chb.median, 2),
         QStringLiteral("for scale only"), QStringLiteral("-")});
    return 0;
}
