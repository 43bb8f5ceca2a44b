// The real program as a process on an X display, timed from outside as an
// operator would see it: start-up to the window, start-up with the last show
// opened until its first cue is loaded and its levels are on the sound server,
// resident memory at rest, and processor time while a cue plays and fades.
//
//   bench_process startup --exe PATH [--runs N]
//   bench_process cpu --exe PATH [--seconds N] [--fade TENTHS]
//
// The cue of the processor figure fades over the whole measurement unless
// --fade gives its fade time (0: no fade), to tell the fade's share.
//
// Needs DISPLAY (an X server of its own, no window manager) and PULSE_SERVER
// (a server whose default sink is "tarnwick_null"). Prints its figures, then
// the table rows as "row<TAB>figure<TAB>median<TAB>p95<TAB>peer<TAB>peer
// figure<TAB>ratio<TAB>goal<TAB>met".
#include "benchshow.h"
#include "benchtable.h"
#include "cuerecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <pulse/pulseaudio.h>
#include <xcb/xcb.h>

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
// Long enough after start-up for the program to have settled: the clock has
// ticked, the first cue is prerolled, nothing is pending.
constexpr int IdleSettleMs = 2000;
constexpr char NoShowPeer[] = "peer not measured: another show program may not be installed here";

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

// Watches the X display for a top-level window of the program being mapped.
// Without a window manager the program's own window is a child of the root.
class MapWatch {
public:
    ~MapWatch()
    {
        delete FNotifier;
        if (FConn)
            xcb_disconnect(FConn);
    }

    bool Connect()
    {
        int screenNumber = 0;
        FConn = xcb_connect(nullptr, &screenNumber);
        if (!FConn || xcb_connection_has_error(FConn))
            return false;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(FConn));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        FRoot = it.data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConn, FRoot, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(FConn);
        FNotifier = new QSocketNotifier(xcb_get_file_descriptor(FConn), QSocketNotifier::Read);
        QObject::connect(FNotifier, &QSocketNotifier::activated, [this] { Drain(); });
        return true;
    }

    void Reset()
    {
        Drain();
        FMapped.reset();
        FWindow = 0;
    }

    std::optional<Clock::time_point> Mapped() const { return FMapped; }
    uint32_t Window() const { return FWindow; }

private:
    void Drain()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(FConn)) {
            const auto now = Clock::now();
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                auto *map = reinterpret_cast<xcb_map_notify_event_t *>(e);
                if (!FMapped && NameOf(map->window).startsWith("Tarnwick")) {
                    FMapped = now;
                    FWindow = map->window;
                }
            }
            free(e);
        }
    }

    QByteArray NameOf(xcb_window_t w)
    {
        auto cookie = xcb_get_property(FConn, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(FConn, cookie, nullptr);
        if (!reply)
            return {};
        const QByteArray name(static_cast<const char *>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
        free(reply);
        return name;
    }

    xcb_connection_t *FConn = nullptr;
    xcb_window_t FRoot = 0;
    QSocketNotifier *FNotifier = nullptr;
    std::optional<Clock::time_point> FMapped;
    uint32_t FWindow = 0;
};

// One start of the program, with the times of its timing lines as they
// reached us, and the program's own figure (ms since its main window began).
class Launch {
public:
    Launch(const QString &exe, const QString &folder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICK_TIMINGS"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        FProcess.setProcessEnvironment(env);
        FProcess.setWorkingDirectory(folder);
        FProcess.setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(&FProcess, &QProcess::readyReadStandardError, [this] { ReadLines(); });
        Started = Clock::now();
        FProcess.start(exe, {});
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
    QTemporaryDir Work;
    SinkWatch Sink;
    MapWatch Map;

    bool Prepare(const QString &exe)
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

// A show as an operator keeps one: a hundred cues over a few sounds, some
// with pictures; the first cue's levels differ left and right.
bool MakeShow(Bench &b, const QString &cueFile)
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
    }
    WriteCueFile(cueFile, cues);
    return true;
}

struct StartupRun {
    double Mapped = NAN;
    double FirstCue = NAN;   // the timing line reached us
    double Levels = NAN;     // both levels on the sink
    double Created = NAN;    // program's own clock
    double OwnFirstCue = NAN;
    double RssMb = NAN;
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
    r.OwnFirstCue = launch.OwnMs("first-cue-loaded").value_or(NAN);
    if (withShow && done && launch.Running()) {
        Sleep(IdleSettleMs);
        r.RssMb = static_cast<double>(StatusKb(launch.Pid(), "VmRSS:")) / 1024.0;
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

int Startup(Bench &b, int runs)
{
    const QString show = b.ShowPath(QStringLiteral("Show.cue"));
    if (!MakeShow(b, show)) {
        std::fprintf(stderr, "bench_process: cannot make the show with sox\n");
        return 1;
    }
    // One start of each kind first, so that no figure carries the cold disk
    // cache of the first start after a build.
    StartOnce(b, false, show);
    StartOnce(b, true, show);
    std::vector<double> mapped, ready, mappedShow, firstCue, levels, created, ownFirst, rss, beforeWindow, making,
        firstLoad;
    for (int i = 0; i < runs; ++i) {
        const StartupRun bare = StartOnce(b, false, show);
        const StartupRun full = StartOnce(b, true, show);
        std::printf("  run %d: no show: mapped %.0f ms | show: mapped %.0f, first cue loaded %.0f, levels on sink "
                    "%.0f ms (program's own clock: created %.0f, first cue %.0f) | resident %.1f MB\n",
                    i + 1, bare.Mapped, full.Mapped, full.FirstCue, full.Levels, full.Created, full.OwnFirstCue,
                    full.RssMb);
        std::fflush(stdout);
        mapped.push_back(bare.Mapped);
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
    }
    auto valid = [](const std::vector<double> &v) {
        return std::none_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
    };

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
                mpvRss.push_back(static_cast<double>(StatusKb(p.processId(), "VmRSS:")) / 1024.0);
            p.terminate();
            if (!p.waitForFinished(3000))
                p.kill();
            p.waitForFinished(3000);
        }
    }

    const Stats m = StatsOf(mapped), r = StatsOf(ready), ms = StatsOf(mappedShow), fc = StatsOf(firstCue),
                lv = StatsOf(levels), cr = StatsOf(created), of = StatsOf(ownFirst), mem = StatsOf(rss),
                peerMem = StatsOf(mpvRss), bw = StatsOf(beforeWindow), mk = StatsOf(making), fl = StatsOf(firstLoad);
    std::printf("start-up, no show, to the main window mapped: median %.0f ms, p95 %.0f ms\n", m.median, m.p95);
    std::printf("start-up with the last show: mapped %.0f ms, first cue loaded %.0f ms, levels on the sink %.0f ms;\n"
                "  the program's own clock (from its main window's creation): created %.0f ms, first cue %.0f ms;\n"
                "  ready (first cue loaded and levels on the sink): median %.0f ms, p95 %.0f ms, of which %.0f ms are "
                "the fixed waits; goal under %.0f ms\n",
                ms.median, fc.median, lv.median, cr.median, of.median, r.median, r.p95, FixedWaitsMs, StartupGoalMs);
    std::printf("  where the time goes: %.0f ms until the main window is made (process start, libraries, Qt), %.0f ms "
                "making it and reading the show less the %.0f ms wait, %.0f ms from the end of the %.0f ms wait to the "
                "first cue loaded\n",
                bw.median, mk.median, ReadCuesWaitMs, fl.median, FirstCueWaitMs);
    std::printf("resident memory at rest with a %d-cue show open: median %.1f MB; bare mpv with the first cue's file "
                "loaded and paused: %s MB\n",
                ShowCues, mem.median, qPrintable(Num(peerMem.median, 1)));

    Row({QStringLiteral("start-up to main window mapped, no show (ms)"), Num(m.median, 0), Num(m.p95, 0),
         QStringLiteral("show program"), NoShowPeer, QStringLiteral("-"), QStringLiteral("under 0.5 x peer"),
         valid(mapped) ? QStringLiteral("cannot be judged: no show program may be measured here")
                       : QStringLiteral("MISSED: the window did not appear")});
    const bool readyMet = valid(ready) && r.median < StartupGoalMs;
    Row({QStringLiteral("start-up with last show: first cue loaded + levels on sink (ms)"), Num(r.median, 0), Num(r.p95, 0),
         QStringLiteral("none"), QStringLiteral("-"), QStringLiteral("-"),
         QStringLiteral("under %1 ms (%2 ms fixed waits)").arg(StartupGoalMs).arg(FixedWaitsMs),
         !valid(ready) ? QStringLiteral("MISSED: not ready within %1 ms in every run").arg(GiveUpMs)
         : readyMet    ? QStringLiteral("met")
                       : QStringLiteral("MISSED: %1 ms until the main window is made, %2 ms making it, %3 ms loading "
                                        "the first cue")
                             .arg(Num(bw.median, 0), Num(mk.median, 0), Num(fl.median, 0))});
    const QString memPeer = peerMem.median > 0 ? Num(peerMem.median, 1)
                                               : QStringLiteral("peer not measured: mpv is not installed");
    Row({QStringLiteral("resident memory, idle, %1-cue show open (MB)").arg(ShowCues), Num(mem.median, 1),
         Num(mem.p95, 1), QStringLiteral("show program"), NoShowPeer, QStringLiteral("-"),
         QStringLiteral("under 0.5 x peer"), QStringLiteral("cannot be judged: no show program may be measured here")});
    Row({QStringLiteral("  the same beside a bare mpv process (file loaded, paused)"), Num(mem.median, 1),
         Num(mem.p95, 1), QStringLiteral("bare mpv"), memPeer,
         peerMem.median > 0 ? Num(mem.median / peerMem.median, 2) : QStringLiteral("-"), QStringLiteral("for scale only"),
         QStringLiteral("-")});
    return valid(mapped) && valid(ready) ? 0 : 1;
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = app.arguments();
    QString mode = args.value(1);
    QString exe;
    int runs = 5;
    int seconds = 30;
    int fadeTenths = -1;
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--exe"))
            exe = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--seconds"))
            seconds = std::max(5, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--fade"))
            fadeTenths = std::max(0, args[i + 1].toInt());
    }
    if ((mode != QLatin1String("startup") && mode != QLatin1String("cpu")) || exe.isEmpty()) {
        std::fprintf(stderr, "usage: bench_process startup|cpu --exe PATH [--runs N] [--seconds N] [--fade TENTHS]\n");
        return 2;
    }
    Bench bench;
    if (!bench.Prepare(exe))
        return 1;
    return mode == QLatin1String("startup") ? Startup(bench, runs) : Cpu(bench, seconds, fadeTenths);
}
