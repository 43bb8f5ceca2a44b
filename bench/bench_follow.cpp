// A backup machine following the main one, on one computer: the main is this
// process (its window offscreen, its remote control on a loopback port, its
// sound on the sink PULSE_SERVER names); the follower is the built program
// started here with Follow pointing at it, on a second private sound server
// of its own. The operator's Space on the main starts the cue; the time until
// the first sound reaches each null sink (their monitors read in 2 ms blocks,
// as bench_golatency_sink does) gives the main's own go latency and the
// follower's, from the same moment.
//
//   bench_follow --exe TARNWICK --follower-pulse DIR [--plays N]
//
// DIR is a folder scripts/pulse-server.sh started a server in. Prints its
// figures, then the table row as "row<TAB>...".
#include "benchapp.h"
#include "benchtable.h"
#include "countingdialogs.h"
#include "benchinput.h"
#include "benchshow.h"
#include "cuerecord.h"
#include "mainwindow.h"
#include "showprogram.h"

#include <memory>
#include "oscpeer.h"
#include "remotecontrol.h"
#include "settings.h"
#include "sinkmonitor.h"
#include "windowcontrols.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <clocale>

using namespace sinkmonitor;

namespace {

constexpr double WithinMs = 10.0;
constexpr int SoundSeconds = 10;
constexpr int FollowTimeoutMs = 2000;
constexpr int FollowerStartMs = 20000;

void PumpFor(int ms)
{
    const int64_t until = Now() + int64_t(ms) * 1'000'000;
    while (Now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    int plays = 15;
    QString exe, followerPulse;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--plays"))
            plays = std::max(3, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--exe"))
            exe = args[i + 1];
        else if (args[i] == QLatin1String("--follower-pulse"))
            followerPulse = QDir(args[i + 1]).absolutePath();
    }
    if (exe.isEmpty() || followerPulse.isEmpty()) {
        std::fprintf(stderr, "usage: bench_follow --exe TARNWICK --follower-pulse DIR [--plays N]\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString show = dir.isValid() ? WriteToneShow(dir.path(), QStringLiteral("tone.wav"), SoundSeconds) : QString();
    if (show.isEmpty()) {
        std::fprintf(stderr, "bench_follow: cannot make the test sound with sox\n");
        return 1;
    }

    // The main: this process, its remote control on a free loopback port.
    const uint16_t port = oscpeer::FreePort();
    oscpeer::WriteRemoteSettings(SettingsFileName(), port);
    MonitorRecorder mainSink, followerSink;
    const QByteArray followerServer = "unix:" + followerPulse.toUtf8() + "/native";
    if (!mainSink.Start() || !followerSink.Start(followerServer.constData()))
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
        std::fprintf(stderr, "bench_follow: the main's remote control did not start\n");
        return 1;
    }
    window->openCueFileFromCommandLine(show);

    // The follower: the real program, a copy with its settings beside it.
    const QString followerDir = dir.filePath(QStringLiteral("follower"));
    QDir().mkpath(followerDir);
    const QString followerExe = followerDir + QStringLiteral("/tarnwick");
    if (!QFile::copy(exe, followerExe)) {
        std::fprintf(stderr, "bench_follow: cannot copy %s\n", qPrintable(exe));
        return 1;
    }
    {
        QFile ini(followerDir + QStringLiteral("/tarnwick.ini"));
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write(QStringLiteral("[Settings]\nAutoOpen=1\nKeepAlive=0\n[CueFile]\nLast=%1\n[Remote]\nFollow=127.0.0.1:%2\n"
                                 "FollowTimeout=%3\n")
                      .arg(show)
                      .arg(port)
                      .arg(FollowTimeoutMs)
                      .toUtf8());
    }
    QProcess follower;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(followerServer));
    env.insert(QStringLiteral("HOME"), followerPulse + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), followerPulse);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    follower.setProcessEnvironment(env);
    follower.setWorkingDirectory(followerDir);
    follower.setStandardOutputFile(dir.filePath(QStringLiteral("follower.log")));
    follower.setStandardErrorFile(dir.filePath(QStringLiteral("follower.log")));
    follower.start(followerExe, {});
    if (!follower.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_follow: the follower did not start\n");
        return 1;
    }
    const int64_t startedAt = Now();
    while (remote->remoteServer().status().subscribers == 0 && Now() - startedAt < int64_t(FollowerStartMs) * 1'000'000)
        PumpFor(20);
    if (remote->remoteServer().status().subscribers == 0) {
        std::fprintf(stderr, "bench_follow: the follower never subscribed\n");
        return 1;
    }

    // Between events the thread sleeps in its event loop, as the program's
    // does; the timer only bounds each wait.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(1);

    std::vector<double> onMain, onFollower, apart;
    int missed = 0;
    // The first round is not counted: the first sound on a fresh null sink
    // comes late whoever plays it.
    for (int i = -1; i < plays; ++i) {
        ui.cueList->selectRowQuietly(0);
        window->cueListClicked();
        // Both quiet, and the follower has had the main's Stop and load.
        if (!mainSink.WaitQuiet() || !followerSink.WaitQuiet()) {
            ++missed;
            continue;
        }
        PumpFor(100);
        const int64_t from = Now();
        mainSink.Arm(from);
        followerSink.Arm(from);
        PressSpace(window);
        const double m = AwaitSound(mainSink, from, WaitForEvents);
        const double f = AwaitSound(followerSink, from, WaitForEvents);
        ui.stopButton->click();
        if (i < 0)
            continue;
        if (std::isnan(m) || std::isnan(f)) {
            ++missed;
            continue;
        }
        onMain.push_back(m);
        onFollower.push_back(f);
        apart.push_back(f - m);
    }
    wake.stop();
    program.reset();
    follower.kill();
    follower.waitForFinished(5000);

    const Stats m = StatsOf(onMain), f = StatsOf(onFollower), d = StatsOf(apart);
    std::printf("GO on the main (Space), until the first sound at each null sink (2 ms blocks), %d plays:\n", plays);
    std::printf("  the main's own sink:     median %.2f ms, p95 %.2f ms\n", m.median, m.p95);
    std::printf("  the follower's sink:     median %.2f ms, p95 %.2f ms\n", f.median, f.p95);
    std::printf("  follower after the main: median %.2f ms, p95 %.2f ms; %d plays without sound on a sink\n", d.median,
                d.p95, missed);
    if (!CountingDialogs::Shown.isEmpty())
        std::printf("message boxes came up: %s\n", qPrintable(CountingDialogs::Shown.join(QStringLiteral(" | "))));

    const double difference = f.median - m.median;
    const bool met = !std::isnan(difference) && difference < WithinMs && missed == 0;
    Row({QStringLiteral("backup machine: GO on the main until sound at the follower's sink (ms)"), Num(f.median, 2),
         Num(f.p95, 2), QStringLiteral("the main's own go, Space until its sink"), Num(m.median, 2),
         Num(f.median / m.median, 2), QStringLiteral("within %1 ms of the main's").arg(WithinMs),
         QStringLiteral("%1 (+%2 ms median, p95 of the gap %3 ms%4)")
             .arg(met ? QStringLiteral("met") : QStringLiteral("MISSED"), Num(difference, 2), Num(d.p95, 2),
                  missed ? QStringLiteral("; %1 plays unheard").arg(missed) : QString())});
    return 0;
}
