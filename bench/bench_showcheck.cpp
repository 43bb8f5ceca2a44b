// Check Show on a 1,000-cue show of real short sound files, in the real main
// window: cues checked per second from the menu command to the report, and
// the longest the window's event loop went without running while the check
// worked (a timer asking to run every 2 ms).
//
//   bench_showcheck [--runs N] [--cues N] [--ao NAME]
//
// The check's media device takes mpv's automatic audio output, as the
// program does, unless --ao names one. Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise. Prints its figures, then the table rows as
// "row<TAB>figure<TAB>median<TAB>p95<TAB>peer<TAB>peer figure<TAB>ratio<TAB>goal<TAB>met".
#include "benchapp.h"
#include "benchshow.h"
#include "benchtable.h"
#include "countingdialogs.h"
#include "cuerecord.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "showprogram.h"

#include <memory>
#include "mediaplayer.h"
#include "settings.h"
#include "showcheckdialog.h"
#include "showchecker.h"
#include "windowcontrols.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {

constexpr double CuesPerSecondGoal = 200.0;
constexpr double StallGoalMs = 50.0;
constexpr int ProbeMs = 2;
constexpr int CheckLimitMs = 120000;

double MsSince(const QElapsedTimer &clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

bool Run(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(args.first(), args.mid(1));
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void Settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Milliseconds the calling thread has stood ready to run while another
// thread or process had the processor; -1 when the kernel does not say.
double RunQueueWaitMs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() >= 2 ? fields[1].toDouble() / 1e6 : -1;
}

// Processor time of the whole process so far, every thread included.
double ProcessCpuSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct CheckRun {
    double seconds = NAN;
    double cpuSeconds = NAN;
    double longestGapMs = NAN; // as the clock saw it, the machine's other work included
    double longestStallMs = NAN;
    double longestStallAtMs = NAN; // from the command
    QString summary;
};

// One Check Show from the menu to its report, the event loop probed all along.
CheckRun CheckOnce(MainWindow *window)
{
    CheckRun run;
    ShowChecker *checker = window->showChecker;
    QElapsedTimer sinceTick;
    // A gap between two turns of the probe is a stall of the window, less
    // the time its thread stood ready while others had the processor: on a
    // shared machine that part is the machine's, not the program's.
    double longest = 0;
    double longestAt = 0;
    double longestGap = 0;
    double lastWait = RunQueueWaitMs();
    QElapsedTimer clock;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double wait = RunQueueWaitMs();
        const double queued = wait >= 0 && lastWait >= 0 ? wait - lastWait : 0;
        lastWait = wait;
        const double gap = MsSince(sinceTick) - ProbeMs;
        longestGap = std::max(longestGap, gap);
        if (gap - queued > longest) {
            longest = gap - queued;
            longestAt = MsSince(clock);
        }
        sinceTick.restart();
    });
    const double cpuBefore = ProcessCpuSeconds();
    clock.start();
    sinceTick.start();
    probe.start(ProbeMs);
    MainWindowControls(window).checkShowAction->trigger();
    // An event loop that sleeps between events, as the program's does.
    QEventLoop loop;
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (!checker->isChecking() || clock.elapsed() > CheckLimitMs)
            loop.quit();
    });
    done.start(10);
    loop.exec();
    run.seconds = MsSince(clock) / 1000.0;
    run.cpuSeconds = ProcessCpuSeconds() - cpuBefore;
    run.longestGapMs = longestGap;
    probe.stop();
    run.longestStallMs = std::max(0.0, longest);
    run.longestStallAtMs = longestAt;
    if (checker->reportDialog())
        run.summary = control<QLabel>(checker->reportDialog(), "summaryLabel")->text();
    if (checker->isChecking())
        run.seconds = NAN;
    return run;
}

// A show of `cues` cues, each with a sound file of its own.
QString MakeShow(QTemporaryDir &dir, const QString &kind, int cues)
{
    const QString first = dir.filePath(QStringLiteral("%1/sound0.%1").arg(kind));
    if (!QDir().mkpath(dir.filePath(kind)))
        return QString();
    if (!Run({"sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", first, "synth", "0.5", "sine", "440", "vol", "0.5"}))
        return QString();
    std::vector<CueRecord> records;
    for (int i = 0; i < cues; ++i) {
        const QString name = QStringLiteral("%1/sound%2.%1").arg(kind).arg(i);
        if (i > 0 && !QFile::copy(first, dir.filePath(name)))
            return QString();
        CueRecord r;
        r.Prompt = QStringLiteral("Cue %1: after the line \"and so it ends\"").arg(i + 1);
        r.SoundFile = name;
        r.StartLeft = r.StartRight = 80;
        records.push_back(r);
    }
    const QString show = dir.filePath(QStringLiteral("%1 show.cue").arg(kind));
    WriteCueFile(show, records);
    return show;
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    int runs = 3;
    int cues = 1000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--cues"))
            cues = std::max(10, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--ao"))
            TMediaPlayer::SetAudioOutput(args[i + 1]);

    QTemporaryDir dir;
    const QString wavShow = dir.isValid() ? MakeShow(dir, QStringLiteral("wav"), cues) : QString();
    const QString mp3Show = dir.isValid() ? MakeShow(dir, QStringLiteral("mp3"), cues) : QString();
    if (wavShow.isEmpty() || mp3Show.isEmpty()) {
        std::fprintf(stderr, "bench_showcheck: cannot make the show's sounds with sox\n");
        return 1;
    }

    Dialogs::Install(std::make_unique<CountingDialogs>());
    QFile::remove(SettingsFileName());
    auto program = std::make_unique<ShowProgram>();
    program->makeWindows();
    MainWindow *window = program->window();
    window->show();
    Settle(100);

    auto measure = [&](const QString &show) {
        std::vector<CheckRun> results;
        window->openCueFileFromCommandLine(show);
        Settle(300);
        for (int i = 0; i < runs; ++i) {
            results.push_back(CheckOnce(window));
            Settle(200);
        }
        return results;
    };
    const std::vector<CheckRun> wav = measure(wavShow);
    const std::vector<CheckRun> mp3 = measure(mp3Show);
    program.reset();
    QFile::remove(SettingsFileName());

    auto rates = [&](const std::vector<CheckRun> &r) {
        std::vector<double> v;
        for (const CheckRun &c : r)
            v.push_back(cues / c.seconds);
        return v;
    };
    auto stalls = [](const std::vector<CheckRun> &r) {
        std::vector<double> v;
        for (const CheckRun &c : r)
            v.push_back(c.longestStallMs);
        return v;
    };
    const Stats wavRate = StatsOf(rates(wav)), mp3Rate = StatsOf(rates(mp3));
    std::vector<double> allStalls = stalls(wav);
    for (double s : stalls(mp3))
        allStalls.push_back(s);
    const double worstStall = *std::max_element(allStalls.begin(), allStalls.end());
    const Stats stall = StatsOf(allStalls);

    std::printf("Check Show on %d cues, each a 0.5 s sound file of its own, %d run(s) each:\n", cues, runs);
    for (const CheckRun &c : wav)
        std::printf("  WAV: %.2f s, %.0f cues/s (processor time %.1f s, %.1f ms a cue); longest stall %.1f ms (%.0f ms "
                    "in), %.1f ms as the clock saw it; report: %s\n",
                    c.seconds, cues / c.seconds, c.cpuSeconds, c.cpuSeconds * 1000 / cues, c.longestStallMs,
                    c.longestStallAtMs, c.longestGapMs, qPrintable(c.summary));
    for (const CheckRun &c : mp3)
        std::printf("  MP3: %.2f s, %.0f cues/s (processor time %.1f s, %.1f ms a cue); longest stall %.1f ms (%.0f ms "
                    "in), %.1f ms as the clock saw it; report: %s\n",
                    c.seconds, cues / c.seconds, c.cpuSeconds, c.cpuSeconds * 1000 / cues, c.longestStallMs,
                    c.longestStallAtMs, c.longestGapMs, qPrintable(c.summary));
    {
        // The machine is shared: its other work is part of every figure.
        QFile load(QStringLiteral("/proc/loadavg"));
        if (load.open(QIODevice::ReadOnly))
            std::printf("load average after the runs: %s", load.readAll().constData());
    }
    if (!CountingDialogs::Shown.isEmpty())
        std::printf("message boxes came up: %s\n", qPrintable(CountingDialogs::Shown.join(QStringLiteral(" | "))));

    const QString expected = QStringLiteral("%1 cues, no problems").arg(cues);
    bool complete = CountingDialogs::Shown.isEmpty();
    for (const std::vector<CheckRun> *r : {&wav, &mp3})
        for (const CheckRun &c : *r)
            complete = complete && c.summary.startsWith(expected);
    const QString incomplete = QStringLiteral("MISSED: a check did not report all %1 cues as good").arg(cues);
    // Where the time goes: processor time a cue, beside the same check of
    // MP3 files, on a machine whose cores are shared.
    auto cpuPerCue = [&](const std::vector<CheckRun> &r) {
        std::vector<double> v;
        for (const CheckRun &c : r)
            v.push_back(c.cpuSeconds * 1000 / cues);
        return StatsOf(v).median;
    };
    QString loadAverage = QStringLiteral("-");
    {
        QFile load(QStringLiteral("/proc/loadavg"));
        if (load.open(QIODevice::ReadOnly))
            loadAverage = QString::fromLatin1(load.readAll().split(' ').value(0));
    }
    const QString missedWhy = QStringLiteral("MISSED; processor time %1 ms a WAV cue (MP3 %2 ms) on %3 cores, load average %4")
                                  .arg(Num(cpuPerCue(wav)), Num(cpuPerCue(mp3)))
                                  .arg(QThread::idealThreadCount())
                                  .arg(loadAverage);
    // For a rate the bad end is the low one: the slowest run stands in the p95 column.
    Row({QStringLiteral("Check Show, %1 cues of 0.5 s WAV files, menu to report (cues/s)").arg(cues), Num(wavRate.median),
         Num([&] { const auto v = rates(wav); return *std::min_element(v.begin(), v.end()); }()),
         QStringLiteral("none"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("at least %1 cues/s").arg(CuesPerSecondGoal),
         !complete ? incomplete : wavRate.median >= CuesPerSecondGoal ? QStringLiteral("met") : missedWhy});
    Row({QStringLiteral("  the same with 0.5 s MP3 files (cues/s)"), Num(mp3Rate.median), QStringLiteral("-"), QStringLiteral("none"),
         QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("for scale only"), QStringLiteral("-")});
    Row({QStringLiteral("longest event-loop stall of the main window during Check Show, less waits for a processor (ms)"), Num(stall.median),
         Num(worstStall), QStringLiteral("none"), QStringLiteral("-"), QStringLiteral("-"),
         QStringLiteral("under %1 ms").arg(StallGoalMs), worstStall < StallGoalMs ? QStringLiteral("met") : QStringLiteral("MISSED")});
    return 0;
}
