// The real program as a process on an X display, timed from outside as an
// operator would see it, beside Linux Show Player (the peer show program) and
// a bare Qt window measured the same way in the same run, in turns: start-up
// to the first window mapped, start-up with the last show opened until its
// first cue is loaded and its levels are on the sound server, resident memory
// at rest with and without a show, go latency from a key press until the
// sound is at the sink, and processor time while a cue plays and fades.
//
//   bench_process startup --exe PATH [--runs N] [--bare-qt PATH] [--peer-home DIR]
//   bench_process golatency --exe PATH [--plays N] [--peer-home DIR]
//   bench_process cpu --exe PATH [--seconds N] [--fade TENTHS]
//
// The peer runs in the private home --peer-home names (a fresh folder when
// none) and is left out when it is not installed. The cue of the processor
// figure fades over the whole measurement unless --fade gives its fade time
// (0: no fade), to tell the fade's share.
//
// Needs DISPLAY (an X server of its own, no window manager) and PULSE_SERVER
// (a server whose default sink is "tarnwick_null"). Prints its figures, then
// the table rows as "row<TAB>figure<TAB>median<TAB>p95<TAB>peer<TAB>peer
// figure<TAB>ratio<TAB>goal<TAB>met".
#include "benchshow.h"
#include "benchtable.h"
#include "cuerecord.h"
#include "showplayerpeer.h"
#include "sinkmonitor.h"

using sinkmonitor::MonitorRecorder;
#include "xwatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr char SinkName[] = "tarnwick_null";
constexpr double StartupGoalMs = 900.0;
constexpr double ReadCuesWaitMs = 250.0;
constexpr double FirstCueWaitMs = 500.0;
constexpr double FixedWaitsMs = ReadCuesWaitMs + FirstCueWaitMs;
constexpr double CpuGoalPercent = 3.0;
constexpr int ShowCues = 100;
constexpr int FirstLeft = 45;
constexpr int FirstRight = 70;
constexpr int GiveUpMs = 15000;
// Resident memory is read this long after the window is mapped (or, with a
// show, after the program has become ready and quiet): the clock has ticked,
// the first cue is prerolled, nothing is pending.
constexpr int IdleSettleMs = 3000;
// A process is quiet once it takes at most one clock tick (10 ms) of
// processor time in this long; the peer reads a show's sounds for seconds
// after its window shows.
constexpr int QuietWindowMs = 500;
constexpr int QuietGiveUpMs = 30000;
constexpr double PeerStartupRatioGoal = 0.5;
constexpr double BareQtStartupRatioGoal = 2.0;
constexpr double PeerIdleMemoryRatioGoal = 0.5;
constexpr double PeerShowMemoryRatioGoal = 0.6;
constexpr double GoLatencyGoalMs = 3.0;
constexpr int GoPlays = 15;
constexpr char PeerName[] = "Linux Show Player";
constexpr char PeerMissing[] = "peer not measured: linux-show-player is not installed";

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}


// Runs the Qt event loop until done() holds or the time is up. Other threads
// wake it with Wake().
bool WaitFor(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0)
            return false;
        // Only the timer wakes an otherwise quiet loop when the time is up.
        if (!limit.isActive())
            limit.start(static_cast<int>(left));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void Sleep(int ms)
{
    WaitFor([] { return false; }, ms);
}

void Wake()
{
    QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
}

bool Run(const QString &program, const QStringList &args, int limitMs = 60000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(limitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool MakeTone(const QString &path, int seconds)
{
    return Run(QStringLiteral("sox"), {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth",
                                       QString::number(seconds), "sine", "440", "vol", "0.5"});
}

long StatusKb(qint64 pid, const char *key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// utime + stime of every thread of the process, in clock ticks.
long long CpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = f.readAll();
    // The command name may hold spaces and brackets: fields count from the last ')'.
    const QList<QByteArray> fields = all.mid(all.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

// utime + stime of each thread, by thread id, with the thread's name.
std::map<long, std::pair<QByteArray, long long>> ThreadTicks(qint64 pid)
{
    std::map<long, std::pair<QByteArray, long long>> out;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = stat.readAll();
        const QList<QByteArray> fields = all.mid(all.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 13)
            out[tid.toLong()] = {comm.readAll().trimmed(), fields[11].toLongLong() + fields[12].toLongLong()};
    }
    return out;
}

// Watches the null sink's volume on the sound server: when both channels reach
// the awaited levels, the time is kept.
class SinkWatch {
public:
    ~SinkWatch()
    {
        if (!FLoop)
            return;
        pa_threaded_mainloop_lock(FLoop);
        if (FContext) {
            pa_context_disconnect(FContext);
            pa_context_unref(FContext);
        }
        pa_threaded_mainloop_unlock(FLoop);
        pa_threaded_mainloop_stop(FLoop);
        pa_threaded_mainloop_free(FLoop);
    }

    bool Connect()
    {
        FLoop = pa_threaded_mainloop_new();
        FContext = pa_context_new(pa_threaded_mainloop_get_api(FLoop), "tarnwick-bench");
        pa_context_set_state_callback(FContext, &SinkWatch::StateChanged, this);
        if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        pa_threaded_mainloop_lock(FLoop);
        pa_threaded_mainloop_start(FLoop);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(FContext);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                pa_threaded_mainloop_unlock(FLoop);
                return false;
            }
            pa_threaded_mainloop_wait(FLoop);
        }
        pa_context_set_subscribe_callback(FContext, &SinkWatch::Event, this);
        Finish(pa_context_subscribe(FContext, PA_SUBSCRIPTION_MASK_SINK, &SinkWatch::Done, this));
        pa_threaded_mainloop_unlock(FLoop);
        return true;
    }

    void SetPercent(int left, int right)
    {
        pa_cvolume v;
        pa_cvolume_init(&v);
        v.channels = 2;
        v.values[0] = static_cast<pa_volume_t>(std::lround(left * PA_VOLUME_NORM / 100.0));
        v.values[1] = static_cast<pa_volume_t>(std::lround(right * PA_VOLUME_NORM / 100.0));
        pa_threaded_mainloop_lock(FLoop);
        Finish(pa_context_set_sink_volume_by_name(FContext, SinkName, &v, &SinkWatch::Done, this));
        Finish(pa_context_get_sink_info_by_name(FContext, SinkName, &SinkWatch::Info, this));
        pa_threaded_mainloop_unlock(FLoop);
    }

    std::pair<double, double> Percent()
    {
        pa_threaded_mainloop_lock(FLoop);
        Finish(pa_context_get_sink_info_by_name(FContext, SinkName, &SinkWatch::Info, this));
        pa_threaded_mainloop_unlock(FLoop);
        std::lock_guard<std::mutex> lock(FMutex);
        return FLast;
    }

    void Await(int left, int right)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FWantLeft = left;
        FWantRight = right;
        FReached.reset();
    }

    std::optional<Clock::time_point> Reached()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FReached;
    }

private:
    // Waits, with the main loop locked, for an operation to complete.
    void Finish(pa_operation *op)
    {
        if (!op)
            return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(FLoop);
        pa_operation_unref(op);
    }

    static void StateChanged(pa_context *, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<SinkWatch *>(self)->FLoop, 0);
    }

    static void Done(pa_context *, int, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<SinkWatch *>(self)->FLoop, 0);
    }

    static void Event(pa_context *c, pa_subscription_event_type_t, uint32_t, void *self)
    {
        if (pa_operation *op = pa_context_get_sink_info_by_name(c, SinkName, &SinkWatch::Info, self))
            pa_operation_unref(op);
    }

    static void Info(pa_context *, const pa_sink_info *info, int eol, void *data)
    {
        auto *self = static_cast<SinkWatch *>(data);
        if (eol || !info) {
            pa_threaded_mainloop_signal(self->FLoop, 0);
            return;
        }
        const auto now = Clock::now();
        const double left = info->volume.values[0] * 100.0 / PA_VOLUME_NORM;
        const double right = info->volume.values[info->volume.channels > 1 ? 1 : 0] * 100.0 / PA_VOLUME_NORM;
        bool woke = false;
        {
            std::lock_guard<std::mutex> lock(self->FMutex);
            self->FLast = {left, right};
            if (self->FWantLeft >= 0 && !self->FReached && std::abs(left - self->FWantLeft) < 0.6
                && std::abs(right - self->FWantRight) < 0.6) {
                self->FReached = now;
                woke = true;
            }
        }
        if (woke)
            Wake();
    }

    pa_threaded_mainloop *FLoop = nullptr;
    pa_context *FContext = nullptr;
    std::mutex FMutex;
    int FWantLeft = -1;
    int FWantRight = -1;
    std::optional<Clock::time_point> FReached;
    std::pair<double, double> FLast{NAN, NAN};
};

// One start of the program, with the times of its timing lines as they
// reached us, and the program's own figure (ms since its main window began).
class Launch {
public:
    // The program, its timing lines on.
    Launch(const QString &exe, const QString &folder) : Launch(exe, {}, folder, OwnEnvironment()) {}

    // Any program: a peer or the bare window.
    Launch(const QString &program, const QStringList &args, const QString &folder, const QProcessEnvironment &env)
    {
        FProcess.setProcessEnvironment(env);
        FProcess.setWorkingDirectory(folder);
        FProcess.setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(&FProcess, &QProcess::readyReadStandardError, [this] { ReadLines(); });
        Started = Clock::now();
        FProcess.start(program, args);
    }

    static QProcessEnvironment OwnEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICK_TIMINGS"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    ~Launch()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(3000)) {
                FProcess.kill();
                FProcess.waitForFinished(3000);
            }
        }
    }

    qint64 Pid() const { return FProcess.processId(); }
    bool Running() const { return FProcess.state() == QProcess::Running; }

    std::optional<double> SeenMs(const QByteArray &event) const
    {
        for (const auto &line : FLines)
            if (line.Event == event)
                return Ms(line.Seen - Started);
        return std::nullopt;
    }

    std::optional<double> OwnMs(const QByteArray &event) const
    {
        for (const auto &line : FLines)
            if (line.Event == event)
                return line.OwnMs;
        return std::nullopt;
    }

    Clock::time_point Started;

private:
    struct Line {
        QByteArray Event;
        double OwnMs;
        Clock::time_point Seen;
    };

    void ReadLines()
    {
        const auto now = Clock::now();
        FPending += FProcess.readAllStandardError();
        int end;
        while ((end = FPending.indexOf('\n')) >= 0) {
            const QList<QByteArray> parts = FPending.left(end).trimmed().split(' ');
            FPending.remove(0, end + 1);
            if (parts.size() == 3 && parts[0] == "tarnwick-timing")
                FLines.push_back({parts[1], parts[2].toDouble(), now});
        }
    }

    QProcess FProcess;
    QByteArray FPending;
    std::vector<Line> FLines;
};

struct Bench {
    QString Exe;    // the copy beside which the settings file lives
    QString Ini;
    QString BareQt; // the bare Qt window; empty: not measured
    QTemporaryDir Work;
    SinkWatch Sink;
    XWatch Map;
    ShowPlayerPeer Peer;

    bool Prepare(const QString &exe, const QString &peerHome)
    {
        if (!Work.isValid())
            return false;
        QDir(Work.path()).mkpath(QStringLiteral("app"));
        QDir(Work.path()).mkpath(QStringLiteral("show"));
        Exe = Work.filePath(QStringLiteral("app/tarnwick"));
        Ini = Work.filePath(QStringLiteral("app/tarnwick.ini"));
        if (!QFile::copy(exe, Exe)) {
            std::fprintf(stderr, "bench_process: cannot copy %s\n", qPrintable(exe));
            return false;
        }
        if (!Map.Connect()) {
            std::fprintf(stderr, "bench_process: no X display (DISPLAY=%s)\n", qgetenv("DISPLAY").constData());
            return false;
        }
        if (!Sink.Connect()) {
            std::fprintf(stderr, "bench_process: no sound server (PULSE_SERVER=%s)\n",
                         qgetenv("PULSE_SERVER").constData());
            return false;
        }
        if (!Peer.Prepare(peerHome.isEmpty() ? Work.filePath(QStringLiteral("peer-home")) : peerHome))
            std::printf("%s is not installed: its figures are left out\n", PeerName);
        return true;
    }

    QString ShowPath(const QString &name) const { return Work.filePath(QStringLiteral("show/") + name); }

    void WriteIni(const QString &lastShow)
    {
        QFile f(Ini);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QByteArray text = "[Settings]\nLeft=20\nTop=20\n";
        if (lastShow.isEmpty())
            text += "AutoOpen=0\n";
        else
            text += "AutoOpen=1\n[CueFile]\nLast=" + lastShow.toUtf8() + "\n";
        f.write(text);
    }
};

double ResidentMb(qint64 pid)
{
    const long kb = StatusKb(pid, "VmRSS:");
    return kb < 0 ? NAN : static_cast<double>(kb) / 1024.0;
}

// Where a process's resident memory lies: per mapped file, and the rest
// (heap, thread stacks, other anonymous memory) as one figure.
struct ResidentParts {
    std::map<QString, double> FilesMb;
    double AnonymousMb = 0;

    double Total() const
    {
        double sum = AnonymousMb;
        for (const auto &[path, mb] : FilesMb)
            sum += mb;
        return sum;
    }
};

ResidentParts ReadResidentParts(qint64 pid)
{
    ResidentParts parts;
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return parts;
    QString current;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
            current = fields.size() >= 6 && fields[5].startsWith('/') ? QString::fromUtf8(fields[5]) : QString();
        } else if (fields.size() >= 2 && fields[0] == "Rss:") {
            const double mb = fields[1].toDouble() / 1024.0;
            if (current.isEmpty())
                parts.AnonymousMb += mb;
            else
                parts.FilesMb[current] += mb;
        }
    }
    return parts;
}

// What a show adds to the program at rest without one: the files mapped only
// with the show (libmpv and the libraries it loads) and the change in
// anonymous memory.
QString ShowMemoryCause(const ResidentParts &idle, const ResidentParts &show)
{
    double added = 0;
    int files = 0;
    for (const auto &[path, mb] : show.FilesMb) {
        if (!idle.FilesMb.count(path)) {
            added += mb;
            ++files;
        }
    }
    return QStringLiteral("%1 MB without a show; with it %2 MB in %3 files mapped only then (libmpv and the libraries "
                          "it loads), %4 MB more anonymous memory (heap, thread stacks, the device's buffers)")
        .arg(Num(idle.Total(), 1), Num(added, 1), QString::number(files), Num(show.AnonymousMb - idle.AnonymousMb, 1));
}

QString IdleMemoryCause(const ResidentParts &idle)
{
    QList<std::pair<double, QString>> largest;
    double files = 0;
    for (const auto &[path, mb] : idle.FilesMb) {
        files += mb;
        largest.append({mb, QFileInfo(path).fileName()});
    }
    std::sort(largest.rbegin(), largest.rend());
    QStringList top;
    for (int i = 0; i < std::min<qsizetype>(3, largest.size()); ++i)
        top << QStringLiteral("%1 %2 MB").arg(largest[i].second, Num(largest[i].first, 1));
    return QStringLiteral("%1 MB in %2 mapped files (largest: %3), %4 MB anonymous")
        .arg(Num(files, 1), QString::number(idle.FilesMb.size()), top.join(QStringLiteral(", ")),
             Num(idle.AnonymousMb, 1));
}

// Waits until the process takes next to no processor time, up to a limit.
void WaitQuiet(qint64 pid)
{
    QElapsedTimer clock;
    clock.start();
    long long before = CpuTicks(pid);
    while (before >= 0 && clock.elapsed() < QuietGiveUpMs) {
        Sleep(QuietWindowMs);
        const long long after = CpuTicks(pid);
        if (after < 0 || after - before <= 1)
            return;
        before = after;
    }
}

// A show as an operator keeps one: a hundred cues over a few sounds, some
// with pictures; the first cue's levels differ left and right. The peer gets
// the same hundred sounds in a session of its own.
bool MakeShow(Bench &b, const QString &cueFile, const QString &peerSession)
{
    if (!MakeTone(b.ShowPath(QStringLiteral("tone5s.wav")), 5)
        || !Run(QStringLiteral("sox"), {b.ShowPath("tone5s.wav"), b.ShowPath("tone5s.mp3")}))
        return false;
    for (int p = 0; p < 4; ++p) {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(p * 70, 200, 220));
        QPainter(&image).drawEllipse(40, 40, 240, 160);
        image.save(b.ShowPath(QStringLiteral("scene%1.png").arg(p)));
    }
    std::vector<CueRecord> cues;
    QStringList sounds;
    for (int i = 0; i < ShowCues; ++i) {
        CueRecord r;
        r.Prompt = QStringLiteral("Cue %1: after the line \"and so it ends\"").arg(i + 1);
        r.SoundFile = i % 2 ? QStringLiteral("tone5s.mp3") : QStringLiteral("tone5s.wav");
        if (i % 4 == 3)
            r.PictureFile = QStringLiteral("scene%1.png").arg(i / 4 % 4);
        r.StartLeft = i == 0 ? FirstLeft : 80;
        r.StartRight = i == 0 ? FirstRight : 80;
        r.FadeTenths = i % 3 ? 0 : 50;
        r.EndLeft = r.EndRight = 20;
        cues.push_back(r);
        sounds << b.ShowPath(r.SoundFile);
    }
    WriteCueFile(cueFile, cues);
    return ShowPlayerPeer::WriteSession(peerSession, sounds);
}

struct StartupRun {
    double Mapped = NAN;
    double FirstCue = NAN;   // the timing line reached us
    double Levels = NAN;     // both levels on the sink
    double Created = NAN;    // program's own clock
    double SeenCreated = NAN;
    double OwnFirstCue = NAN;
    double RssMb = NAN;
    ResidentParts Parts;
};

StartupRun StartOnce(Bench &b, bool withShow, const QString &show)
{
    StartupRun r;
    b.WriteIni(withShow ? show : QString());
    b.Sink.SetPercent(100, 100);
    b.Sink.Await(FirstLeft, FirstRight);
    b.Map.Reset();
    Launch launch(b.Exe, b.Work.path());
    const bool done = WaitFor(
        [&] {
            if (!launch.Running() && launch.Pid() == 0)
                return true;
            if (!withShow)
                return b.Map.Mapped().has_value();
            return b.Map.Mapped() && launch.SeenMs("first-cue-loaded") && b.Sink.Reached();
        },
        GiveUpMs);
    if (!done)
        std::fprintf(stderr, "bench_process: the program did not get ready within %d ms\n", GiveUpMs);
    if (auto t = b.Map.Mapped())
        r.Mapped = Ms(*t - launch.Started);
    if (auto t = b.Sink.Reached(); t && withShow)
        r.Levels = Ms(*t - launch.Started);
    r.FirstCue = launch.SeenMs("first-cue-loaded").value_or(NAN);
    r.Created = launch.OwnMs("created").value_or(NAN);
    r.SeenCreated = launch.SeenMs("created").value_or(NAN);
    r.OwnFirstCue = launch.OwnMs("first-cue-loaded").value_or(NAN);
    if (done && launch.Running()) {
        WaitQuiet(launch.Pid());
        Sleep(IdleSettleMs);
        r.RssMb = ResidentMb(launch.Pid());
        r.Parts = ReadResidentParts(launch.Pid());
    }
    return r;
}

// A start of another program: until its first top-level window is mapped,
// and its resident memory once it is quiet.
StartupRun StartOther(Bench &b, const QString &program, const QStringList &args, const QProcessEnvironment &env,
                      QByteArray *windowName = nullptr)
{
    StartupRun r;
    b.Map.Reset();
    Launch launch(program, args, b.Work.path(), env);
    if (!WaitFor([&] { return b.Map.Mapped().has_value() || (!launch.Running() && launch.Pid() == 0); }, GiveUpMs))
        std::fprintf(stderr, "bench_process: %s showed no window within %d ms\n", qPrintable(program), GiveUpMs);
    if (auto t = b.Map.Mapped()) {
        r.Mapped = Ms(*t - launch.Started);
        if (windowName)
            *windowName = b.Map.WindowName();
        WaitQuiet(launch.Pid());
        Sleep(IdleSettleMs);
        r.RssMb = ResidentMb(launch.Pid());
    }
    return r;
}

std::optional<QString> Mpv()
{
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    return mpv.isEmpty() ? std::nullopt : std::optional<QString>(mpv);
}

QStringList MpvArgs()
{
    return {"--no-config", "--no-terminal", "--no-video", "--ao=pulse"};
}

bool Valid(const std::vector<double> &v)
{
    return !v.empty() && std::none_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
}

// A row of ours against a peer's figure with a goal "at most goal x peer".
void RatioRow(const QString &figure, const Stats &ours, const QString &peer, const Stats &theirs, bool measured,
              const QString &missing, double goal, const QString &cause)
{
    const double ratio = ours.median / theirs.median;
    const bool known = measured && !std::isnan(ratio);
    Row({figure, Num(ours.median, 1), Num(ours.p95, 1), peer, known ? Num(theirs.median, 1) : missing,
         known ? Num(ratio, 2) : QStringLiteral("-"), QStringLiteral("at most %1 x peer").arg(goal),
         !known          ? QStringLiteral("cannot be judged: %1").arg(missing)
         : ratio <= goal ? QStringLiteral("met")
                         : QStringLiteral("MISSED: %1").arg(cause)});
}

int Startup(Bench &b, int runs)
{
    const QString show = b.ShowPath(QStringLiteral("Show.cue"));
    const QString peerShow = b.ShowPath(QStringLiteral("Show.lsp"));
    if (!MakeShow(b, show, peerShow)) {
        std::fprintf(stderr, "bench_process: cannot make the show with sox\n");
        return 1;
    }
    const bool peer = b.Peer.Installed();
    const bool bare = !b.BareQt.isEmpty();
    const QProcessEnvironment plainEnv = Launch::OwnEnvironment();
    // One start of each kind first, so that no figure carries the cold disk
    // cache of the first start after a build (or the peer's first start,
    // which writes its configuration).
    StartOnce(b, false, show);
    StartOnce(b, true, show);
    QByteArray peerWindow, bareWindow;
    if (peer)
        StartOther(b, b.Peer.Program, b.Peer.Arguments(), b.Peer.Environment(), &peerWindow);
    if (bare)
        StartOther(b, b.BareQt, {}, plainEnv, &bareWindow);
    std::vector<double> mapped, idleRss, ready, mappedShow, firstCue, levels, created, ownFirst, rss, beforeWindow,
        making, firstLoad, peerMapped, peerIdleRss, peerShowRss, bareMapped, bareRss, bareBefore, bareMaking,
        bareAfter;
    ResidentParts idleParts, showParts; // of the last run
    for (int i = 0; i < runs; ++i) {
        // The order turns each round, so that the machine's other load falls
        // on every program alike.
        StartupRun own, full, peerIdle, peerFull, floor;
        const std::vector<std::function<void()>> starts{
            [&] { own = StartOnce(b, false, show); },
            [&] { full = StartOnce(b, true, show); },
            [&] {
                if (peer)
                    peerIdle = StartOther(b, b.Peer.Program, b.Peer.Arguments(), b.Peer.Environment());
            },
            [&] {
                if (peer)
                    peerFull = StartOther(b, b.Peer.Program, b.Peer.Arguments(peerShow), b.Peer.Environment());
            },
            [&] {
                if (bare)
                    floor = StartOther(b, b.BareQt, {}, plainEnv);
            }};
        for (size_t k = 0; k < starts.size(); ++k)
            starts[(k + static_cast<size_t>(i)) % starts.size()]();
        std::printf("  run %d: no show: mapped %.0f ms, resident %.1f MB | show: mapped %.0f, first cue loaded %.0f, "
                    "levels on sink %.0f ms (program's own clock: created %.0f, first cue %.0f), resident %.1f MB",
                    i + 1, own.Mapped, own.RssMb, full.Mapped, full.FirstCue, full.Levels, full.Created,
                    full.OwnFirstCue, full.RssMb);
        if (peer)
            std::printf(" | %s: mapped %.0f ms, resident %.1f MB; with the show %.1f MB", PeerName, peerIdle.Mapped,
                        peerIdle.RssMb, peerFull.RssMb);
        if (bare)
            std::printf(" | bare Qt window: mapped %.0f ms, resident %.1f MB", floor.Mapped, floor.RssMb);
        std::printf("\n");
        std::fflush(stdout);
        mapped.push_back(own.Mapped);
        idleRss.push_back(own.RssMb);
        mappedShow.push_back(full.Mapped);
        firstCue.push_back(full.FirstCue);
        levels.push_back(full.Levels);
        ready.push_back(std::max(full.FirstCue, full.Levels));
        created.push_back(full.Created);
        ownFirst.push_back(full.OwnFirstCue);
        rss.push_back(full.RssMb);
        // Where the time goes: until the main window's constructor runs, from
        // there to the end of its creation less the cue file's wait, and
        // from the end of the first-cue wait to the first cue loaded.
        beforeWindow.push_back(full.FirstCue - full.OwnFirstCue);
        making.push_back(full.Created - ReadCuesWaitMs);
        firstLoad.push_back(full.OwnFirstCue - full.Created - FirstCueWaitMs);
        // The same without a show, up to the window mapped.
        bareBefore.push_back(own.SeenCreated - own.Created);
        bareMaking.push_back(own.Created);
        bareAfter.push_back(own.Mapped - own.SeenCreated);
        peerMapped.push_back(peerIdle.Mapped);
        peerIdleRss.push_back(peerIdle.RssMb);
        peerShowRss.push_back(peerFull.RssMb);
        bareMapped.push_back(floor.Mapped);
        bareRss.push_back(floor.RssMb);
        idleParts = own.Parts;
        showParts = full.Parts;
    }

    std::vector<double> mpvRss;
    if (auto mpv = Mpv()) {
        for (int i = 0; i < 3; ++i) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.setStandardOutputFile(QProcess::nullDevice());
            QStringList args = MpvArgs();
            args << "--pause" << "--idle=yes" << b.ShowPath(QStringLiteral("tone5s.wav"));
            p.start(*mpv, args);
            if (!p.waitForStarted(5000))
                break;
            Sleep(IdleSettleMs);
            if (p.state() == QProcess::Running)
                mpvRss.push_back(ResidentMb(p.processId()));
            p.terminate();
            if (!p.waitForFinished(3000))
                p.kill();
            p.waitForFinished(3000);
        }
    }

    const Stats m = StatsOf(mapped), im = StatsOf(idleRss), r = StatsOf(ready), ms = StatsOf(mappedShow),
                fc = StatsOf(firstCue), lv = StatsOf(levels), cr = StatsOf(created), of = StatsOf(ownFirst),
                mem = StatsOf(rss), peerMem = StatsOf(mpvRss), bw = StatsOf(beforeWindow), mk = StatsOf(making),
                fl = StatsOf(firstLoad), pm = StatsOf(peerMapped), pim = StatsOf(peerIdleRss),
                psm = StatsOf(peerShowRss), bm = StatsOf(bareMapped), br = StatsOf(bareRss),
                nb = StatsOf(bareBefore), nm = StatsOf(bareMaking), na = StatsOf(bareAfter);
    std::printf("start-up, no show, to the main window mapped: median %.0f ms, p95 %.0f ms; %.0f ms until the main "
                "window's constructor runs (process start, libraries, Qt), %.0f ms making the window, %.0f ms "
                "from then until the X server maps it (the cue editor, showing)\n",
                m.median, m.p95, nb.median, nm.median, na.median);
    if (peer)
        std::printf("  %s (first window \"%s\"): median %.0f ms, p95 %.0f ms\n", PeerName, peerWindow.constData(),
                    pm.median, pm.p95);
    if (bare)
        std::printf("  bare Qt window (\"%s\"): median %.0f ms, p95 %.0f ms\n", bareWindow.constData(), bm.median,
                    bm.p95);
    std::printf("start-up with the last show: mapped %.0f ms, first cue loaded %.0f ms, levels on the sink %.0f ms;\n"
                "  the program's own clock (from its main window's creation): created %.0f ms, first cue %.0f ms;\n"
                "  ready (first cue loaded and levels on the sink): median %.0f ms, p95 %.0f ms, of which %.0f ms are "
                "the fixed waits; goal under %.0f ms\n",
                ms.median, fc.median, lv.median, cr.median, of.median, r.median, r.p95, FixedWaitsMs, StartupGoalMs);
    std::printf("  where the time goes: %.0f ms until the main window is made (process start, libraries, Qt), %.0f ms "
                "making it and reading the show less the %.0f ms wait, %.0f ms from the end of the %.0f ms wait to the "
                "first cue loaded\n",
                bw.median, mk.median, ReadCuesWaitMs, fl.median, FirstCueWaitMs);
    const QString idleCause = IdleMemoryCause(idleParts), showCause = ShowMemoryCause(idleParts, showParts);
    std::printf("  where the memory lies (last run): no show: %s;\n    %s\n", qPrintable(idleCause),
                qPrintable(showCause));
    std::printf("resident memory %d ms after the window is mapped, no show: median %.1f MB", IdleSettleMs, im.median);
    if (peer)
        std::printf("; %s %.1f MB", PeerName, pim.median);
    if (bare)
        std::printf("; bare Qt window %.1f MB", br.median);
    std::printf("\nresident memory at rest with a %d-cue show open, first cue loaded: median %.1f MB", ShowCues,
                mem.median);
    if (peer)
        std::printf("; %s with the same show %.1f MB", PeerName, psm.median);
    std::printf("; bare mpv with the first cue's file loaded and paused: %s MB\n", qPrintable(Num(peerMem.median, 1)));

    const QString startupCause =
        QStringLiteral("%1 ms until the window's constructor, %2 ms making it, %3 ms more until mapped")
            .arg(Num(nb.median, 0), Num(nm.median, 0), Num(na.median, 0));
    if (!Valid(mapped))
        Row({QStringLiteral("start-up to main window mapped, no show (ms)"), Num(m.median, 0), Num(m.p95, 0),
             PeerName, "-", "-", "-", QStringLiteral("MISSED: the window did not appear in every run")});
    else
        RatioRow(QStringLiteral("start-up to main window mapped, no show (ms)"), m, PeerName, pm,
                 peer && Valid(peerMapped), peer ? QStringLiteral("peer showed no window") : PeerMissing,
                 PeerStartupRatioGoal, startupCause);
    RatioRow(QStringLiteral("  the same beside a bare Qt window (QMainWindow with a table)"), m,
             QStringLiteral("bare Qt window"), bm, bare && Valid(bareMapped), QStringLiteral("not measured"),
             BareQtStartupRatioGoal, startupCause);
    const bool readyMet = Valid(ready) && r.median < StartupGoalMs;
    Row({QStringLiteral("start-up with last show: first cue loaded + levels on sink (ms)"), Num(r.median, 0), Num(r.p95, 0),
         QStringLiteral("none"), QStringLiteral("-"), QStringLiteral("-"),
         QStringLiteral("under %1 ms (%2 ms fixed waits)").arg(StartupGoalMs).arg(FixedWaitsMs),
         !Valid(ready) ? QStringLiteral("MISSED: not ready within %1 ms in every run").arg(GiveUpMs)
         : readyMet    ? QStringLiteral("met")
                       : QStringLiteral("MISSED: %1 ms until the main window is made, %2 ms making it, %3 ms loading "
                                        "the first cue")
                             .arg(Num(bw.median, 0), Num(mk.median, 0), Num(fl.median, 0))});
    RatioRow(QStringLiteral("resident memory, idle, no show (MB)"), im, PeerName, pim, peer && Valid(peerIdleRss),
             peer ? QStringLiteral("peer not at rest") : PeerMissing, PeerIdleMemoryRatioGoal, idleCause);
    Row({QStringLiteral("  the same beside a bare Qt window (floor)"), Num(im.median, 1), Num(im.p95, 1),
         QStringLiteral("bare Qt window"), bare ? Num(br.median, 1) : QStringLiteral("not measured"),
         bare ? Num(im.median / br.median, 2) : QStringLiteral("-"), QStringLiteral("for scale only"),
         QStringLiteral("-")});
    RatioRow(QStringLiteral("resident memory, %1-cue show open, first cue loaded (MB)").arg(ShowCues), mem, PeerName,
             psm, peer && Valid(peerShowRss), peer ? QStringLiteral("peer not at rest") : PeerMissing,
             PeerShowMemoryRatioGoal, showCause);
    const QString memPeer = peerMem.median > 0 ? Num(peerMem.median, 1)
                                               : QStringLiteral("peer not measured: mpv is not installed");
    Row({QStringLiteral("  the same beside a bare mpv process (file loaded, paused)"), Num(mem.median, 1),
         Num(mem.p95, 1), QStringLiteral("bare mpv"), memPeer,
         peerMem.median > 0 ? Num(mem.median / peerMem.median, 2) : QStringLiteral("-"), QStringLiteral("for scale only"),
         QStringLiteral("-")});
    return Valid(mapped) && Valid(ready) ? 0 : 1;
}

// Processor time of a running process over consecutive windows, in percent
// of one core.
std::vector<double> CpuWindows(qint64 pid, int windows, int windowMs)
{
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    std::vector<double> out;
    long long before = CpuTicks(pid);
    auto from = Clock::now();
    for (int i = 0; i < windows && before >= 0; ++i) {
        Sleep(windowMs);
        const long long after = CpuTicks(pid);
        const auto to = Clock::now();
        if (after < 0)
            break;
        const double cpuMs = static_cast<double>(after - before) * 1000.0 / static_cast<double>(ticksPerSecond);
        out.push_back(100.0 * cpuMs / Ms(to - from));
        before = after;
        from = to;
    }
    return out;
}

int Cpu(Bench &b, int seconds, int fadeTenths)
{
    const QString sound = b.ShowPath(QStringLiteral("long.wav"));
    const int soundSeconds = seconds + 30;
    if (!MakeTone(sound, soundSeconds)) {
        std::fprintf(stderr, "bench_process: cannot make the long sound with sox\n");
        return 1;
    }
    // One long cue that fades from 80 to 20 over the whole measurement.
    CueRecord cue;
    cue.Prompt = QStringLiteral("Long cue with a fade");
    cue.SoundFile = QStringLiteral("long.wav");
    cue.StartLeft = cue.StartRight = 80;
    cue.EndLeft = cue.EndRight = 20;
    cue.FadeTenths = fadeTenths >= 0 ? fadeTenths : (seconds + 5) * 10;
    const QString show = b.ShowPath(QStringLiteral("Long.cue"));
    WriteCueFile(show, {cue});
    b.WriteIni(show);
    b.Sink.SetPercent(100, 100);
    b.Sink.Await(80, 80);
    b.Map.Reset();

    constexpr int WindowMs = 5000;
    const int windows = std::max(1, seconds * 1000 / WindowMs);
    std::vector<double> ours;
    std::vector<std::pair<double, QByteArray>> busiest;
    std::pair<double, double> fadeFrom{NAN, NAN}, fadeTo{NAN, NAN};
    {
        Launch launch(b.Exe, b.Work.path());
        if (!WaitFor([&] { return b.Map.Mapped() && launch.SeenMs("first-cue-loaded") && b.Sink.Reached(); },
                     GiveUpMs)) {
            std::fprintf(stderr, "bench_process: the program did not load its first cue\n");
            return 1;
        }
        const QString window = QString::number(b.Map.Window());
        // The key goes through the X server's test extension to the focused
        // window, as a key press of the operator would.
        Run(QStringLiteral("xdotool"), {"windowfocus", "--sync", window});
        Run(QStringLiteral("xdotool"), {"key", "space"});
        if (!WaitFor([&] { return launch.SeenMs("play").has_value(); }, 5000)) {
            std::fprintf(stderr, "bench_process: Space did not start the cue\n");
            return 1;
        }
        Sleep(1000);
        fadeFrom = b.Sink.Percent();
        const auto threadsBefore = ThreadTicks(launch.Pid());
        const auto from = Clock::now();
        ours = CpuWindows(launch.Pid(), windows, WindowMs);
        const double spanMs = Ms(Clock::now() - from);
        const auto threadsAfter = ThreadTicks(launch.Pid());
        fadeTo = b.Sink.Percent();
        // Same-named threads are told apart by the order they started in.
        std::map<QByteArray, int> seen;
        for (const auto &[tid, after] : threadsAfter) {
            const QByteArray name = after.first + '#' + QByteArray::number(++seen[after.first]);
            const auto before = threadsBefore.find(tid);
            const long long ticks = after.second - (before == threadsBefore.end() ? 0 : before->second.second);
            const double percent = 100.0 * static_cast<double>(ticks) * 1000.0 / sysconf(_SC_CLK_TCK) / spanMs;
            if (percent >= 0.1)
                busiest.emplace_back(percent, name);
        }
        std::sort(busiest.rbegin(), busiest.rend());
    }

    std::vector<double> peer;
    const auto mpv = Mpv();
    if (mpv) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(*mpv, MpvArgs() << sound);
        if (p.waitForStarted(5000)) {
            Sleep(1000);
            peer = CpuWindows(p.processId(), windows, WindowMs);
            p.terminate();
            if (!p.waitForFinished(3000))
                p.kill();
            p.waitForFinished(3000);
        }
    }

    const Stats o = StatsOf(ours), pm = StatsOf(peer);
    std::printf("processor time while a cue plays with a fade and the run timer, %d windows of %d s:", windows,
                WindowMs / 1000);
    for (double v : ours)
        std::printf(" %.2f", v);
    std::printf(" %% of one core\n  the fade moved the sink from %.0f/%.0f %% to %.0f/%.0f %% meanwhile\n",
                fadeFrom.first, fadeFrom.second, fadeTo.first, fadeTo.second);
    QStringList threads;
    for (const auto &[percent, name] : busiest)
        threads << QStringLiteral("%1 %2 %").arg(QString::fromUtf8(name), Num(percent, 1));
    std::printf("  by thread (#n: the n-th started of that name): %s\n", qPrintable(threads.join(QStringLiteral(", "))));
    if (mpv) {
        std::printf("  bare mpv playing the same file:");
        for (double v : peer)
            std::printf(" %.2f", v);
        std::printf(" %%\n");
    }
    const bool faded = cue.FadeTenths == 0 || fadeTo.first < fadeFrom.first - 5;
    const bool met = static_cast<int>(ours.size()) == windows && o.median < CpuGoalPercent;
    // TARNWICK_NO_METER in the environment measures the program without its
    // level meters and progress band (the launched program sees it too).
    const bool withoutMeter = qEnvironmentVariableIsSet("TARNWICK_NO_METER");
    Row({withoutMeter ? QStringLiteral("  the same without the level meters and progress band")
                      : QStringLiteral("CPU, cue playing with fade + run timer (% of one core)"),
         Num(o.median, 2), Num(o.p95, 2),
         QStringLiteral("bare mpv --no-video --ao=pulse"),
         mpv ? Num(pm.median, 2) : QStringLiteral("peer not measured: mpv is not installed"),
         mpv && pm.median > 0 ? Num(o.median / pm.median, 2) : QStringLiteral("-"),
         QStringLiteral("under %1 %").arg(CpuGoalPercent),
         !faded ? QStringLiteral("MISSED: the fade did not move the sink level")
         : met  ? QStringLiteral("met")
                : QStringLiteral("MISSED; busiest threads: %1").arg(threads.mid(0, 3).join(QStringLiteral(", ")))});
    return 0;
}

// Go latency as the audience hears it, of whole programs driven from the
// keyboard as an operator drives them: from the key press reaching the
// program's window (the X server hands this client the same event) until
// the first sound is at the sink. The program plays its loaded cue with
// Space, and Esc stops it and puts it back to its start, loaded; the peer's
// Space starts its current cue and, pressed again, stops it. Both run side by
// side and take turns.
struct GoTarget {
    QString Name;
    uint32_t Window = 0;
    const char *StopKey = "Escape";
    std::vector<double> Latency;
};

bool Key(uint32_t window, const char *key)
{
    return Run(QStringLiteral("xdotool"), {"windowfocus", "--sync", QString::number(window)}, 5000)
        && Run(QStringLiteral("xdotool"), {"key", key}, 5000);
}

double GoOnce(Bench &b, MonitorRecorder &rec, GoTarget &t)
{
    if (!Run(QStringLiteral("xdotool"), {"windowfocus", "--sync", QString::number(t.Window)}, 5000) || !rec.WaitQuiet())
        return NAN;
    b.Map.ForgetKey();
    rec.Arm(sinkmonitor::Now());
    // The loop keeps running meanwhile, so that the key press is seen the
    // moment it reaches the window.
    QProcess press;
    press.start(QStringLiteral("xdotool"), {"key", "space"});
    WaitFor([&] { return b.Map.KeyPressed() && rec.Heard(); }, sinkmonitor::GiveUpMs);
    press.waitForFinished(5000);
    const auto pressed = b.Map.KeyPressed();
    const int64_t heard = rec.Heard();
    Key(t.Window, t.StopKey);
    if (!pressed || !heard)
        return NAN;
    const int64_t from = std::chrono::duration_cast<std::chrono::nanoseconds>(pressed->time_since_epoch()).count();
    return static_cast<double>(heard - from) / 1e6;
}

int GoLatency(Bench &b, int plays)
{
    const QString sound = b.ShowPath(QStringLiteral("go.wav"));
    if (!MakeTone(sound, 5)) {
        std::fprintf(stderr, "bench_process: cannot make the sound with sox\n");
        return 1;
    }
    CueRecord cue;
    cue.Prompt = QStringLiteral("Thunder");
    cue.SoundFile = QStringLiteral("go.wav");
    cue.StartLeft = cue.StartRight = 80;
    const QString show = b.ShowPath(QStringLiteral("Go.cue"));
    const QString peerShow = b.ShowPath(QStringLiteral("Go.lsp"));
    WriteCueFile(show, {cue});
    const bool peer = b.Peer.Installed() && ShowPlayerPeer::WriteSession(peerShow, {sound});
    b.WriteIni(show);

    MonitorRecorder rec;
    if (!rec.Start())
        return 1;
    b.Map.Reset();
    Launch ours(b.Exe, b.Work.path());
    if (!WaitFor([&] { return b.Map.Mapped() && ours.SeenMs("first-cue-loaded"); }, GiveUpMs)) {
        std::fprintf(stderr, "bench_process: the program did not load its cue\n");
        return 1;
    }
    GoTarget own{QStringLiteral("Tarnwick"), b.Map.Window(), "Escape", {}};
    b.Map.WatchKeys(own.Window);
    std::optional<Launch> theirs;
    GoTarget other{PeerName, 0, "space", {}};
    if (peer) {
        b.Map.Reset();
        theirs.emplace(b.Peer.Program, b.Peer.Arguments(peerShow), b.Work.path(), b.Peer.Environment());
        if (WaitFor([&] { return b.Map.Mapped().has_value(); }, GiveUpMs)) {
            WaitQuiet(theirs->Pid());
            other.Window = b.Map.Window();
            b.Map.WatchKeys(other.Window);
        }
    }
    std::vector<GoTarget *> targets{&own};
    if (other.Window)
        targets.push_back(&other);
    // The first round is not counted: the first sound on a fresh null sink
    // comes late whoever plays it.
    for (int i = -1; i < plays; ++i) {
        for (size_t k = 0; k < targets.size(); ++k) {
            GoTarget &t = *targets[(k + static_cast<size_t>(std::max(i, 0))) % targets.size()];
            const double ms = GoOnce(b, rec, t);
            if (i >= 0)
                t.Latency.push_back(ms);
        }
    }

    auto heardAll = [](const GoTarget &t) {
        return !t.Latency.empty() && std::none_of(t.Latency.begin(), t.Latency.end(), [](double x) { return std::isnan(x); });
    };
    const Stats o = StatsOf(own.Latency), p = StatsOf(other.Latency);
    std::printf("go latency, key press at the window until the first sound at the sink monitor (2 ms blocks), %d "
                "plays each:\n  Tarnwick (Space): median %.1f ms, p95 %.1f ms\n",
                plays, o.median, o.p95);
    if (other.Window)
        std::printf("  %s (Space): median %.1f ms, p95 %.1f ms\n", PeerName, p.median, p.p95);
    const bool met = heardAll(own) && o.median < GoLatencyGoalMs;
    const QString peerFigure = !b.Peer.Installed() ? QString(PeerMissing)
                               : !heardAll(other)  ? QStringLiteral("peer not measured: not every Space was heard")
                                                   : Num(p.median, 1);
    Row({QStringLiteral("go latency: key press until sound at the sink (ms)"), Num(o.median), Num(o.p95), PeerName,
         peerFigure, heardAll(other) ? Num(o.median / p.median, 2) : QStringLiteral("-"),
         QStringLiteral("under %1 ms").arg(GoLatencyGoalMs),
         !heardAll(own) ? QStringLiteral("MISSED: not every Space was heard")
         : met          ? QStringLiteral("met")
                        : QStringLiteral("MISSED")});
    return heardAll(own) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = app.arguments();
    QString mode = args.value(1);
    QString exe, bareQt, peerHome;
    int runs = 5;
    int seconds = 30;
    int fadeTenths = -1;
    int plays = GoPlays;
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--exe"))
            exe = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--seconds"))
            seconds = std::max(5, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--fade"))
            fadeTenths = std::max(0, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--plays"))
            plays = std::max(3, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--bare-qt"))
            bareQt = args[i + 1];
        else if (args[i] == QLatin1String("--peer-home"))
            peerHome = args[i + 1];
    }
    const QStringList modes{QStringLiteral("startup"), QStringLiteral("golatency"), QStringLiteral("cpu")};
    if (!modes.contains(mode) || exe.isEmpty()) {
        std::fprintf(stderr, "usage: bench_process startup|golatency|cpu --exe PATH [--runs N] [--bare-qt PATH] "
                             "[--peer-home DIR] [--plays N] [--seconds N] [--fade TENTHS]\n");
        return 2;
    }
    Bench bench;
    bench.BareQt = bareQt;
    if (!bench.Prepare(exe, peerHome))
        return 1;
    if (mode == QLatin1String("startup"))
        return Startup(bench, runs);
    if (mode == QLatin1String("golatency"))
        return GoLatency(bench, plays);
    return Cpu(bench, seconds, fadeTenths);
}
