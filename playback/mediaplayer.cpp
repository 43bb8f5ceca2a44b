#include "mediaplayer.h"
#include "mpvlib.h"
#include "outputroute.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cdio/cdio.h>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Waits inside commands that must return "when done". They are bounded so a
// stuck audio output can never freeze the window for long.
constexpr int OpenLimitMs = 5000;
constexpr int CommandLimitMs = 1000;

// Reply ids of the observed properties; command replies count up from
// FirstCommandReply so the two never meet.
enum : uint64_t { ObsTimePos = 1, ObsDuration, ObsEof, ObsMeter, FirstCommandReply = 100 };

// The peak of each channel, frame by frame, as the filter's metadata: the
// sound after the player's own volume, before the system's master output.
constexpr const char *MeterFilter =
    "@meter:lavfi=[astats=metadata=1:reset=1:measure_perchannel=Peak_level:measure_overall=none]";
constexpr const char *MeterProperty = "af-metadata/meter";

constexpr int CdFramesPerSecond = 75;

QString &audioOutput()
{
    static QString ao;
    return ao;
}

// The show's own output, when one is chosen; each change counts up the
// generation so every player takes it before its next sound.
struct RouteState {
    std::mutex lock;
    OutputRoute route;
    uint64_t generation = 1;
};

RouteState &routeState()
{
    static RouteState state;
    return state;
}

OutputRoute currentRoute(uint64_t *generation = nullptr)
{
    RouteState &state = routeState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (generation)
        *generation = state.generation;
    return state.route;
}

bool &levelMeter()
{
    static bool on = !qEnvironmentVariableIsSet("TARNWICK_NO_METER");
    return on;
}

QString noDeviceText()
{
    return QStringLiteral("No MCI device open");
}

[[noreturn]] void fail(const QString &text)
{
    throw EMCIDeviceError(text.toStdString());
}

int64_t packMsf(int32_t sectors)
{
    const int32_t minutes = sectors / (60 * CdFramesPerSecond);
    const int32_t seconds = (sectors / CdFramesPerSecond) % 60;
    const int32_t frames = sectors % CdFramesPerSecond;
    return int64_t(minutes & 0xff) | int64_t(seconds & 0xff) << 8 | int64_t(frames & 0xff) << 16;
}

int64_t packTmsf(int track, int32_t sectors)
{
    return int64_t(track & 0xff) | packMsf(sectors) << 8;
}

struct stat statOf(const QString &path, bool &ok)
{
    struct stat st {};
    ok = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    return st;
}

// Opens a local file without waiting on it (a FIFO or a device would
// block) and checks what was opened, not what the name pointed to a moment
// before: the name may have been swapped for something else in between.
// -1 when it cannot be opened; *st describes the opened file.
int openChecked(const QString &path, struct stat *st)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// A sound name comes from a cue file somebody else may have written: it may
// only ever name a local regular file. The name is checked before it is
// opened, so nothing but a regular file is ever opened unless it is swapped
// in the moment between, and the descriptor is checked again. mpv gets the
// descriptor, never the name, so it plays exactly what was checked and can
// never read the name as a protocol or an option.
int openSoundFile(const QString &name)
{
    auto refuse = [&](const QString &why) { fail(QStringLiteral("Cannot open %1: %2").arg(name, why)); };
    if (name.trimmed().isEmpty())
        fail(QStringLiteral("Cannot open: no file name given"));
    if (name.contains(QLatin1String("://")))
        refuse(QStringLiteral("not a local file"));
    QFileInfo info(name);
    if (!info.exists())
        refuse(QStringLiteral("file not found"));
    const QString canonical = info.canonicalFilePath();
    bool ok = false;
    struct stat st = statOf(canonical, ok);
    if (canonical.isEmpty() || !ok)
        refuse(QStringLiteral("file not found"));
    if (!S_ISREG(st.st_mode))
        refuse(QStringLiteral("not a regular file"));
    const int fd = openChecked(canonical, &st);
    if (fd < 0)
        refuse(errno == ENOENT || errno == ENOTDIR ? QStringLiteral("file not found") : QStringLiteral("loading failed"));
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse(QStringLiteral("not a regular file"));
    }
    // Reads of a regular file never wait anyway; mpv expects a plain descriptor.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The CD device is a drive (a block device) or a disc image file. libcdio
// and mpv open it by name (an image names its data file relative to its own
// folder), so the check opens it the same careful way and looks at what it
// got; a FIFO put in its place cannot block the player.
QString resolveCdDevice(const QString &device)
{
    const QString path = TMediaPlayer::CdDriveFor(device);
    if (path.isEmpty())
        fail(QStringLiteral("Cannot open CD audio: no CD drive found"));
    auto refuse = [&](const QString &why) { fail(QStringLiteral("Cannot open CD device %1: %2").arg(path, why)); };
    if (path.contains(QLatin1String("://")))
        refuse(QStringLiteral("not a local device"));
    const QString canonical = QFileInfo(path).canonicalFilePath();
    bool ok = false;
    struct stat st = statOf(canonical, ok);
    if (canonical.isEmpty() || !ok)
        refuse(QStringLiteral("not found"));
    auto isDiscOrImage = [](const struct stat &s) { return S_ISREG(s.st_mode) || S_ISBLK(s.st_mode); };
    if (!isDiscOrImage(st))
        refuse(QStringLiteral("neither a drive nor a disc image"));
    const int fd = openChecked(canonical, &st);
    if (fd < 0)
        refuse(errno == ENOENT ? QStringLiteral("not found") : QStringLiteral("no disc"));
    ::close(fd);
    if (!isDiscOrImage(st))
        refuse(QStringLiteral("neither a drive nor a disc image"));
    return canonical;
}

// Only called once a handle exists, so the library is loaded.
const MpvLib::Api &lib()
{
    return *MpvLib::Get();
}

// A handle set up for the show's sounds and nothing else; nullptr when libmpv
// cannot be loaded or started. Safe on any thread.
// A PipeWire server listens on its socket in the runtime folder.
bool PipeWireRunning()
{
    QString folder = qEnvironmentVariable("PIPEWIRE_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        return false;
    QString name = qEnvironmentVariable("PIPEWIRE_REMOTE");
    if (name.isEmpty())
        name = QStringLiteral("pipewire-0");
    const QString path = name.startsWith(QLatin1Char('/')) ? name : folder + QLatin1Char('/') + name;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The level meter reads the sound as the cue has it; the route's filter
// comes after it.
QByteArray routeFilters(const OutputRoute &route)
{
    QByteArrayList filters;
    if (levelMeter())
        filters.append(MeterFilter);
    if (!route.isEmpty())
        filters.append(route.filter);
    return filters.join(',');
}

// A chosen output is reached through its own driver and nothing else: no
// list of other outputs to fall back on, so a missing output plays nowhere
// rather than on the default one.
void applyRouteOptions(const MpvLib::Api *api, mpv_handle *h, const OutputRoute &route)
{
    api->set_option_string(h, "ao", route.driver().constData());
    api->set_option_string(h, "audio-device", route.device.constData());
    // Without the output the sounds still load and run, heard nowhere, so
    // the transport goes on working until the output is back.
    api->set_option_string(h, "audio-fallback-to-null", "yes");
    if (!route.channels.isEmpty())
        api->set_option_string(h, "audio-channels", route.channels.constData());
}

mpv_handle *createHandle(const QString &ao)
{
    const MpvLib::Api *api = MpvLib::Get();
    if (!api)
        return nullptr;
    mpv_handle *h = api->create();
    if (!h)
        return nullptr;
    static const char *const options[][2] = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"load-auto-profiles", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"osc", "no"},
        {"ytdl", "no"},
        {"terminal", "no"},
        {"input-terminal", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"input-ipc-server", ""},
        {"vid", "no"},
        {"video", "no"},
        {"sid", "no"},
        {"audio-display", "no"},
        {"audio-file-auto", "no"},
        {"sub-auto", "no"},
        {"cover-art-auto", "no"},
        {"autoload-files", "no"},
        {"ordered-chapters", "no"},
        {"resume-playback", "no"},
        {"save-position-on-quit", "no"},
        // Playlists, EDL files, cue sheets and stream references would
        // open whatever they name.
        {"access-references", "no"},
        {"load-unsafe-playlists", "no"},
        {"demuxer-lavf-o", "protocol_whitelist=file"},
        {"idle", "yes"},
        // The end of a sound keeps it loaded, so Rewind and Play play it
        // again without reopening.
        {"keep-open", "yes"},
        // Without it mpv reports the end before the last audio has left.
        {"gapless-audio", "no"},
        {"pause", "yes"},
        {"audio-client-name", "Tarnwick"},
    };
    for (const auto &option : options)
        api->set_option_string(h, option[0], option[1]);
    const OutputRoute route = currentRoute();
    const QByteArray filters = routeFilters(route);
    if (!filters.isEmpty())
        api->set_option_string(h, "af", filters.constData());
    if (!route.isEmpty())
        applyRouteOptions(api, h, route);
    else if (!ao.isEmpty())
        api->set_option_string(h, "ao", ao.toUtf8().constData());
    else if (!PipeWireRunning())
        // mpv's automatic choice tries PipeWire first, and PipeWire's
        // library prints errors on the console when no server is there.
        // The trailing comma keeps every other output as a fallback.
        api->set_option_string(h, "ao", "pulse,alsa,");
    if (api->initialize(h) < 0) {
        api->terminate_destroy(h);
        return nullptr;
    }
    return h;
}

// Waits on a handle nobody else drains yet until done(event) holds, up to a
// deadline or until the wait is abandoned (looked at every few milliseconds).
template <typename Done> bool awaitEvent(mpv_handle *h, Done done, int limitMs, const std::atomic<bool> &abandoned)
{
    constexpr qint64 SliceMs = 10;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0 || abandoned)
            return false;
        const mpv_event *e = lib().wait_event(h, double(std::min(left, SliceMs)) / 1000.0);
        if (e->event_id != MPV_EVENT_NONE && done(*e))
            return true;
    }
}

// The first two sounds a fresh process loads take 40-70 ms each, the later
// ones a few: the demuxer, the decoder and the audio output run through code
// and allocations for the first time. Two loads of a moment of silence, kept
// paused and never heard, take that cost before the show's first cue does.
// The silence lives in an anonymous memory file, so nothing is written to disk.
// A program that is closing abandons the warm-up instead of waiting for it.
void warmUp(mpv_handle *h, const std::atomic<bool> &abandoned)
{
    const int fd = memfd_create("tarnwick-silence", MFD_CLOEXEC);
    if (fd < 0)
        return;
    constexpr uint32_t Rate = 44100, Channels = 2, Bytes = 2, Frames = Rate / 20;
    constexpr uint32_t DataSize = Frames * Channels * Bytes;
    QByteArray wav;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](uint16_t v) { wav.append(char(v & 0xff)); wav.append(char(v >> 8)); };
    wav.append("RIFF");
    u32(36 + DataSize);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(Channels);
    u32(Rate);
    u32(Rate * Channels * Bytes);
    u16(Channels * Bytes);
    u16(8 * Bytes);
    wav.append("data");
    u32(DataSize);
    wav.append(QByteArray(DataSize, '\0'));
    if (::write(fd, wav.constData(), size_t(wav.size())) == wav.size()) {
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
        for (int i = 0; i < 2; ++i) {
            const char *args[] = {"loadfile", path.constData(), "replace", nullptr};
            // The end of the silence loaded before (replaced) is not this
            // load's failure.
            bool loaded = false;
            if (lib().command_async(h, 0, args) < 0 || !awaitEvent(h, [&](const mpv_event &e) {
                    if (e.event_id == MPV_EVENT_PLAYBACK_RESTART)
                        return loaded = true;
                    return e.event_id == MPV_EVENT_END_FILE
                        && static_cast<const mpv_event_end_file *>(e.data)->reason == MPV_END_FILE_REASON_ERROR;
                }, 1000, abandoned) || !loaded)
                break;
        }
        const char *stop[] = {"stop", nullptr};
        if (lib().command_async(h, 0, stop) >= 0)
            awaitEvent(h, [](const mpv_event &e) { return e.event_id == MPV_EVENT_IDLE; }, 1000, abandoned);
        // Whatever else the loads left queued is of no use to the player.
        while (lib().wait_event(h, 0)->event_id != MPV_EVENT_NONE) {
        }
    }
    ::close(fd);
}

// One handle made ahead of need on a thread of its own, for the first player
// that opens a sound.
class PreparedHandle {
public:
    ~PreparedHandle() { Release(); }

    void Start(const QString &ao)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (started)
            return;
        started = true;
        forAo = ao;
        pending = std::async(std::launch::async, [this, ao]() -> mpv_handle * {
            // Loading the library is the longest step and cannot be cut
            // short; whatever follows it can.
            if (!MpvLib::Get() || abandoned)
                return nullptr;
            mpv_handle *h = createHandle(ao);
            if (h && !abandoned)
                warmUp(h, abandoned);
            return h;
        });
    }

    // The prepared handle when it was made for this output, waited for when
    // it is still being made; nullptr once taken.
    mpv_handle *Take(const QString &ao)
    {
        std::lock_guard<std::mutex> guard(lock);
        mpv_handle *h = Collect();
        if (h && forAo != ao) {
            lib().terminate_destroy(h);
            return nullptr;
        }
        taken = taken || h;
        return h;
    }

    TMediaPlayer::PreparedDevice State()
    {
        using S = TMediaPlayer::PreparedDevice;
        std::lock_guard<std::mutex> guard(lock);
        if (!started)
            return S::NotStarted;
        if (taken)
            return S::Taken;
        if (!pending.valid())
            return S::Dropped;
        return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? S::Ready : S::Preparing;
    }

    // The program is closing: a preparation still under way stops at its
    // next step instead of finishing a device nobody will use.
    void Release()
    {
        abandoned = true;
        std::lock_guard<std::mutex> guard(lock);
        if (mpv_handle *h = Collect())
            lib().terminate_destroy(h);
    }

private:
    mpv_handle *Collect() { return pending.valid() ? pending.get() : nullptr; }

    std::mutex lock;
    std::atomic<bool> abandoned{false};
    bool started = false;
    bool taken = false;
    QString forAo;
    std::future<mpv_handle *> pending;
};

PreparedHandle &prepared()
{
    static PreparedHandle p;
    return p;
}

} // namespace

struct TMediaPlayer::Impl {
    enum class Run { Stopped, Playing, Paused };
    struct Track {
        int number;
        int32_t lsn;     // first sector
        int32_t sectors; // up to the next track or the lead-out
    };

    TMediaPlayer *q;
    mpv_handle *mpv = nullptr;
    std::atomic<bool> drainQueued{false};
    uint64_t nextReply = FirstCommandReply;

    QString fileName;
    TMPDeviceTypes deviceType = TMPDeviceTypes::dtAutoSelect;
    QString cdDevice;
    TMPTimeFormats timeFormat = TMPTimeFormats::tfMilliseconds;
    bool wait = true;
    bool notify = false;
    bool notifySet = false; // Notify was set since the last command that used it
    TMPNotifyValues notifyValue = TMPNotifyValues::nvSuccessful;

    // What is open. entry is mpv's playlist entry id of our file; events of
    // any other entry belong to something already closed.
    bool open = false;
    bool cd = false;
    int64_t entry = -1;
    int64_t currentEntry = -1; // the entry mpv's events are about right now
    int64_t loadedEntry = -1;
    int restarts = 0;          // of the current entry
    int64_t endedEntry = -1;
    int endError = 0;
    Run run = Run::Stopped;
    bool eof = false;
    double meterLeft = -std::numeric_limits<double>::infinity();
    double meterRight = -std::numeric_limits<double>::infinity();
    QElapsedTimer meterClock;
    double timePos = 0;
    double duration = 0;
    bool startPosSet = false;
    int64_t startPos = 0;
    std::vector<Track> tracks;
    int32_t leadOut = 0;

    // A Play or Resume waiting for the end of the sound.
    bool pending = false;
    int64_t pendingEntry = -1;

    uint64_t awaited = 0;
    bool awaitedDone = false;
    int awaitedError = 0;
    int64_t awaitedEntry = -1;

    static int64_t entryIdOf(const mpv_node &result)
    {
        if (result.format != MPV_FORMAT_NODE_MAP)
            return -1;
        for (int i = 0; i < result.u.list->num; ++i)
            if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                result.u.list->values[i].format == MPV_FORMAT_INT64)
                return result.u.list->values[i].u.int64;
        return -1;
    }

    static mpv_handle *takePreparedHandle(const QString &ao) { return prepared().Take(ao); }
    bool usesPrepared = true;

    bool loaded() const { return open && entry >= 0 && loadedEntry == entry; }

    // Taken when the player is made, although mpv starts with the first Open.
    const QString ao = audioOutput();
    // The output mpv's automatic choice settled on; see open_().
    QByteArray foundAo;
    bool aoPinned = false;
    // The output route this player's mpv runs with (0: not known yet).
    uint64_t routeGeneration = 0;
    bool routed = false;

    explicit Impl(TMediaPlayer *owner) : q(owner) {}

    ~Impl()
    {
        if (mpv) {
            lib().set_wakeup_callback(mpv, nullptr, nullptr);
            lib().terminate_destroy(mpv);
        }
    }

    static void wakeup(void *ctx)
    {
        // Runs on one of mpv's threads: nothing but a queued call to the
        // owner's thread happens here.
        auto *self = static_cast<Impl *>(ctx);
        if (!self->drainQueued.exchange(true))
            QMetaObject::invokeMethod(self->q, [self] { self->drain(); }, Qt::QueuedConnection);
    }

    void ensureMpv()
    {
        if (mpv)
            return;
        // libmpv refuses to start unless numbers are formatted the C way.
        std::setlocale(LC_NUMERIC, "C");
        mpv_handle *h = usesPrepared ? takePreparedHandle(ao) : nullptr;
        if (!h)
            h = createHandle(ao);
        if (!h)
            fail(QStringLiteral("Cannot start the media device"));
        lib().observe_property(h, ObsTimePos, "time-pos", MPV_FORMAT_DOUBLE);
        lib().observe_property(h, ObsDuration, "duration", MPV_FORMAT_DOUBLE);
        lib().observe_property(h, ObsEof, "eof-reached", MPV_FORMAT_FLAG);
        if (levelMeter())
            lib().observe_property(h, ObsMeter, MeterProperty, MPV_FORMAT_NODE);
        mpv = h;
        lib().set_wakeup_callback(mpv, &Impl::wakeup, this);
    }

    void drain()
    {
        drainQueued = false;
        while (mpv) {
            mpv_event *e = lib().wait_event(mpv, 0);
            if (e->event_id == MPV_EVENT_NONE)
                break;
            handle(e);
        }
    }

    // Processes mpv's events on this thread until done() holds or the time is
    // up; the Qt event loop is not run, so nothing re-enters the player.
    template <typename Done> bool waitFor(Done done, int limitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            const qint64 left = limitMs - clock.elapsed();
            if (left <= 0)
                return false;
            mpv_event *e = lib().wait_event(mpv, double(left) / 1000.0);
            if (e->event_id != MPV_EVENT_NONE)
                handle(e);
        }
        return true;
    }

    void handle(mpv_event *e)
    {
        if (e->reply_userdata != 0 && e->reply_userdata == awaited &&
            (e->event_id == MPV_EVENT_SET_PROPERTY_REPLY || e->event_id == MPV_EVENT_COMMAND_REPLY)) {
            awaitedDone = true;
            awaitedError = e->error;
            if (e->event_id == MPV_EVENT_COMMAND_REPLY && e->error >= 0)
                awaitedEntry = entryIdOf(static_cast<mpv_event_command *>(e->data)->result);
        }
        switch (e->event_id) {
        case MPV_EVENT_START_FILE:
            currentEntry = static_cast<mpv_event_start_file *>(e->data)->playlist_entry_id;
            restarts = 0;
            break;
        case MPV_EVENT_FILE_LOADED:
            loadedEntry = currentEntry;
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            ++restarts;
            break;
        case MPV_EVENT_END_FILE: {
            auto *end = static_cast<mpv_event_end_file *>(e->data);
            endedEntry = end->playlist_entry_id;
            endError = end->reason == MPV_END_FILE_REASON_ERROR ? end->error : MPV_ERROR_LOADING_FAILED;
            if (open && endedEntry == entry && loadedEntry == entry) {
                // The sound went away under us (a read error while playing).
                loadedEntry = -1;
                eof = true;
                run = Run::Stopped;
                finishPending(TMPNotifyValues::nvFailure);
            }
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE:
            propertyChanged(e->reply_userdata, static_cast<mpv_event_property *>(e->data));
            break;
        default:
            break;
        }
    }

    void propertyChanged(uint64_t id, const mpv_event_property *p)
    {
        if (!open || currentEntry != entry)
            return;
        if (id == ObsTimePos && p->format == MPV_FORMAT_DOUBLE && !eof) {
            timePos = *static_cast<double *>(p->data);
        } else if (id == ObsDuration && p->format == MPV_FORMAT_DOUBLE && !cd) {
            duration = *static_cast<double *>(p->data);
        } else if (id == ObsMeter && p->format == MPV_FORMAT_NODE) {
            readMeter(*static_cast<mpv_node *>(p->data));
        } else if (id == ObsEof && p->format == MPV_FORMAT_FLAG) {
            const bool atEnd = *static_cast<int *>(p->data) != 0;
            if (atEnd && loaded())
                reachedEnd();
            else if (!atEnd)
                eof = false;
        }
    }

    void readMeter(const mpv_node &node)
    {
        if (node.format != MPV_FORMAT_NODE_MAP || !node.u.list)
            return;
        double peaks[2] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        int channels = 0;
        for (int i = 0; i < node.u.list->num; ++i) {
            const char *key = node.u.list->keys[i];
            const mpv_node &value = node.u.list->values[i];
            if (!key || value.format != MPV_FORMAT_STRING)
                continue;
            int channel = 0;
            if (std::strcmp(key, "lavfi.astats.1.Peak_level") == 0)
                channel = 1;
            else if (std::strcmp(key, "lavfi.astats.2.Peak_level") == 0)
                channel = 2;
            else
                continue;
            // "-inf" for silence; the C locale is in force for libmpv anyway.
            const double db = std::strtod(value.u.string, nullptr);
            peaks[channel - 1] = std::isnan(db) ? -std::numeric_limits<double>::infinity() : db;
            channels = std::max(channels, channel);
        }
        if (channels == 0)
            return;
        meterLeft = peaks[0];
        meterRight = channels == 1 ? peaks[0] : peaks[1];
        meterClock.start();
    }

    void reachedEnd()
    {
        eof = true;
        timePos = mediaSeconds();
        if (run == Run::Playing)
            run = Run::Stopped;
        if (pending && pendingEntry == entry)
            finishPending(TMPNotifyValues::nvSuccessful);
    }

    double mediaSeconds() const
    {
        if (cd)
            return tracks.empty() ? 0.0 : double(leadOut - tracks.front().lsn) / CdFramesPerSecond;
        return duration;
    }

    void post(TMPNotifyValues value)
    {
        QMetaObject::invokeMethod(
            q,
            [this, value] {
                notifyValue = value;
                if (q->OnNotify)
                    q->OnNotify(q);
            },
            Qt::QueuedConnection);
    }

    void finishPending(TMPNotifyValues value)
    {
        if (!pending)
            return;
        pending = false;
        post(value);
    }

    // Play and Resume ask for a notification unless told not to; the others
    // only when told to. Either way the setting is used up.
    bool takeNotify(bool byDefault)
    {
        const bool asks = notifySet ? notify : byDefault;
        notifySet = false;
        return asks;
    }

    void requireOpen() const
    {
        if (!open)
            fail(noDeviceText());
    }

    uint64_t setPauseAsync(bool paused)
    {
        int flag = paused ? 1 : 0;
        const uint64_t id = nextReply++;
        lib().set_property_async(mpv, id, "pause", MPV_FORMAT_FLAG, &flag);
        return id;
    }

    uint64_t commandAsync(const char **args)
    {
        const uint64_t id = nextReply++;
        lib().command_async(mpv, id, args);
        return id;
    }

    uint64_t seekAsync(double seconds)
    {
        const QByteArray target = QByteArray::number(seconds, 'f', 6);
        const char *args[] = {"seek", target.constData(), "absolute+exact", nullptr};
        return commandAsync(args);
    }

    bool awaitReply(uint64_t id, int limitMs)
    {
        awaited = id;
        awaitedDone = false;
        const bool done = waitFor([this] { return awaitedDone; }, limitMs);
        awaited = 0;
        return done && awaitedError >= 0;
    }

    // After a pause the observed position may still be one update behind.
    void refreshPosition()
    {
        double pos = 0;
        if (!eof && lib().get_property(mpv, "time-pos", MPV_FORMAT_DOUBLE, &pos) >= 0)
            timePos = pos;
    }

    // The common end of Play and Resume. Playing from the end ends again at
    // once, as a real device does.
    void startRunning(bool asks)
    {
        if (eof) {
            run = Run::Stopped;
            if (asks)
                post(TMPNotifyValues::nvSuccessful);
            return;
        }
        setPauseAsync(false);
        run = Run::Playing;
        if (asks) {
            pending = true;
            pendingEntry = entry;
        }
    }

    void pauseAndWait()
    {
        if (awaitReply(setPauseAsync(true), CommandLimitMs))
            refreshPosition();
    }

    void closeMedia()
    {
        if (!open)
            return;
        // Commands are queued in order; this one must not overtake the ones
        // before it, so it goes the same asynchronous way.
        const char *args[] = {"stop", nullptr};
        lib().command_async(mpv, nextReply++, args);
        open = false;
        cd = false;
        entry = -1;
        run = Run::Stopped;
        eof = false;
        timePos = 0;
        duration = 0;
        startPosSet = false;
        tracks.clear();
        meterClock.invalidate();
    }

    void readDisc(const QString &device)
    {
        CdIo_t *disc = device.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive)
                           ? cdio_open_cue(QFile::encodeName(device).constData())
                           : cdio_open(QFile::encodeName(device).constData(), DRIVER_UNKNOWN);
        if (!disc)
            fail(QStringLiteral("Cannot open CD device %1: no disc").arg(device));
        const track_t first = cdio_get_first_track_num(disc);
        const track_t count = cdio_get_num_tracks(disc);
        std::vector<Track> table;
        if (first != CDIO_INVALID_TRACK && count != CDIO_INVALID_TRACK) {
            for (int t = first; t < first + count; ++t)
                table.push_back({t, cdio_get_track_lsn(disc, track_t(t)), 0});
        }
        const lsn_t end = cdio_get_track_lsn(disc, CDIO_CDROM_LEADOUT_TRACK);
        cdio_destroy(disc);
        if (table.empty() || end == CDIO_INVALID_LSN)
            fail(QStringLiteral("Cannot open CD device %1: no audio disc").arg(device));
        for (size_t i = 0; i < table.size(); ++i)
            table[i].sectors = (i + 1 < table.size() ? table[i + 1].lsn : end) - table[i].lsn;
        tracks = std::move(table);
        leadOut = end;
    }

    const Track &track(int number) const
    {
        for (const Track &t : tracks)
            if (t.number == number)
                return t;
        fail(QStringLiteral("Track %1 is not on the disc").arg(number));
    }

    int32_t positionSector() const
    {
        const int32_t start = tracks.front().lsn;
        const int32_t sector = start + int32_t(std::llround(timePos * CdFramesPerSecond));
        return std::clamp(sector, start, leadOut);
    }

    // StartPos in the device's time format, as seconds into mpv's media.
    double startSeconds(int64_t value) const
    {
        if (!cd)
            return double(std::max<int64_t>(value, 0)) / 1000.0;
        const Track &t = track(int(value & 0xff));
        const int32_t offset = int32_t((value >> 8) & 0xff) * 60 * CdFramesPerSecond +
                               int32_t((value >> 16) & 0xff) * CdFramesPerSecond + int32_t((value >> 24) & 0xff);
        return double(t.lsn - tracks.front().lsn + offset) / CdFramesPerSecond;
    }

    void setStringAsync(const char *name, const QByteArray &value)
    {
        const char *text = value.constData();
        lib().set_property_async(mpv, nextReply++, name, MPV_FORMAT_STRING, &text);
    }

    // Puts the show's output route (or mpv's automatic output) into the
    // running mpv when it changed since this player last took it. Queued
    // before the next load, so that sound opens its output the new way.
    void takeOutputRoute(bool force = false)
    {
        uint64_t generation = 0;
        const OutputRoute route = currentRoute(&generation);
        if (!mpv || (!force && generation == routeGeneration))
            return;
        routeGeneration = generation;
        routed = !route.isEmpty();
        setStringAsync("af", routeFilters(route));
        if (routed) {
            setStringAsync("ao", route.driver());
            setStringAsync("audio-device", route.device);
            setStringAsync("audio-fallback-to-null", "yes");
            setStringAsync("audio-channels", route.channels.isEmpty() ? QByteArray("auto-safe") : route.channels);
        } else {
            setStringAsync("audio-fallback-to-null", "no");
            aoPinned = false;
            foundAo.clear();
            setStringAsync("audio-device", "auto");
            setStringAsync("audio-channels", "auto-safe");
            setStringAsync("ao", !ao.isEmpty() ? ao.toUtf8() : PipeWireRunning() ? QByteArray() : QByteArray("pulse,alsa,"));
        }
        if (force) {
            const char *args[] = {"ao-reload", nullptr};
            commandAsync(args);
        }
    }

    void open_()
    {
        const bool wantCd = deviceType == TMPDeviceTypes::dtCDAudio;
        QByteArray url;
        QString device;
        // The checked sound file, handed over to mpv as "fdclose://": mpv
        // closes it when it is done with the sound, so it is never closed
        // under a sound mpv may still be reading.
        int soundFd = -1;
        if (wantCd) {
            device = resolveCdDevice(cdDevice);
            url = QByteArrayLiteral("cdda://");
        } else {
            soundFd = openSoundFile(fileName);
            url = "fdclose://" + QByteArray::number(soundFd);
        }
        try {
            ensureMpv();
        } catch (...) {
            if (soundFd >= 0)
                ::close(soundFd);
            throw;
        }
        // Everything goes through mpv's ordered queue of asynchronous
        // requests: a direct call could overtake a Play or Close still queued.
        if (wantCd) {
            readDisc(device);
            const QByteArray path = QFile::encodeName(device);
            const char *value = path.constData();
            lib().set_property_async(mpv, nextReply++, "cdrom-device", MPV_FORMAT_STRING, &value);
        }
        // The output closes between sounds, and mpv's automatic choice tries
        // every output afresh each time, a failed connection to each absent
        // sound server included. The one that worked goes first from the
        // second sound on; the trailing comma keeps the rest as fallbacks.
        // Queued behind the stop of the sound before, it reloads nothing.
        takeOutputRoute();
        if (!routed && !aoPinned && !foundAo.isEmpty()) {
            aoPinned = true;
            const QByteArray list = foundAo + ',';
            const char *value = list.constData();
            lib().set_property_async(mpv, nextReply++, "ao", MPV_FORMAT_STRING, &value);
        }
        setPauseAsync(true);
        const char *args[] = {"loadfile", url.constData(), "replace", nullptr};
        awaitedEntry = -1;
        const bool queued = awaitReply(commandAsync(args), CommandLimitMs);
        // A refused command left the descriptor with us. Without any answer
        // mpv may still take it, so then it is left to mpv.
        if (soundFd >= 0 && awaitedDone && awaitedError < 0)
            ::close(soundFd);
        open = true;
        cd = wantCd;
        entry = awaitedEntry;
        run = Run::Stopped;
        eof = false;
        timePos = 0;
        duration = 0;
        startPosSet = false;
        if (!queued || entry < 0) {
            closeMedia();
            fail(QStringLiteral("Cannot open %1: the media device did not respond").arg(fileName));
        }

        // Preroll: the file is loaded and its first audio decoded, so Play
        // only has to unpause.
        auto failed = [this] { return endedEntry == entry; };
        const bool ready =
            waitFor([&] { return (loaded() && currentEntry == entry && restarts > 0) || failed(); }, OpenLimitMs);
        if (!ready || failed()) {
            const QString why = !ready ? QStringLiteral("the media device did not respond")
                                       : QString::fromUtf8(lib().error_string(endError));
            closeMedia();
            fail(QStringLiteral("Cannot open %1: %2").arg(fileName, why));
        }
        if (!cd) {
            double seconds = 0;
            if (lib().get_property(mpv, "duration", MPV_FORMAT_DOUBLE, &seconds) >= 0)
                duration = seconds;
        }
        if (!routed && ao.isEmpty() && foundAo.isEmpty()) {
            if (char *current = lib().get_property_string(mpv, "current-ao")) {
                foundAo = current;
                lib().free(current);
            }
        }
    }
};

TMediaPlayer::TMediaPlayer(QObject *parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}

TMediaPlayer::~TMediaPlayer() = default;

TMPModes TMediaPlayer::Mode() const
{
    if (!d->open)
        return TMPModes::mpNotReady;
    switch (d->run) {
    case Impl::Run::Playing:
        return d->eof ? TMPModes::mpStopped : TMPModes::mpPlaying;
    case Impl::Run::Paused:
        return TMPModes::mpPaused;
    case Impl::Run::Stopped:
        break;
    }
    return TMPModes::mpStopped;
}

QString TMediaPlayer::FileName() const
{
    return d->fileName;
}

void TMediaPlayer::SetFileName(const QString &name)
{
    d->fileName = name;
}

TMPDeviceTypes TMediaPlayer::DeviceType() const
{
    return d->deviceType;
}

void TMediaPlayer::SetDeviceType(TMPDeviceTypes type)
{
    d->deviceType = type;
}

QString TMediaPlayer::CdDriveFor(const QString &cdDevice)
{
    if (!cdDevice.isEmpty())
        return cdDevice;
    QString path;
    driver_id_t driver = DRIVER_DEVICE;
    char *found = cdio_get_default_device_driver(&driver);
    if (found) {
        path = QFile::decodeName(found);
        free(found);
    }
    return path;
}

QString TMediaPlayer::CdDevice() const
{
    return d->cdDevice;
}

void TMediaPlayer::SetCdDevice(const QString &device)
{
    d->cdDevice = device;
}

void TMediaPlayer::SetUsesPreparedDevice(bool value)
{
    d->usesPrepared = value;
}

void TMediaPlayer::Open()
{
    d->finishPending(TMPNotifyValues::nvAborted);
    d->closeMedia();
    const bool asks = d->takeNotify(false);
    try {
        d->open_();
    } catch (const EMCIDeviceError &) {
        d->tracks.clear();
        if (asks)
            d->post(TMPNotifyValues::nvFailure);
        throw;
    }
    if (asks)
        d->post(TMPNotifyValues::nvSuccessful);
}

void TMediaPlayer::Close()
{
    if (!d->open)
        return;
    d->finishPending(TMPNotifyValues::nvAborted);
    const bool asks = d->takeNotify(false);
    d->closeMedia();
    if (asks)
        d->post(TMPNotifyValues::nvSuccessful);
}

void TMediaPlayer::Play()
{
    d->requireOpen();
    const bool asks = d->takeNotify(true);
    if (asks)
        d->finishPending(TMPNotifyValues::nvSuperseded);
    if (d->startPosSet) {
        d->startPosSet = false;
        const double seconds = d->startSeconds(d->startPos);
        d->seekAsync(seconds);
        d->eof = false;
        d->timePos = seconds;
    }
    d->startRunning(asks);
}

void TMediaPlayer::Pause()
{
    d->requireOpen();
    d->finishPending(TMPNotifyValues::nvAborted);
    const bool asks = d->takeNotify(false);
    d->pauseAndWait();
    if (!d->eof)
        d->run = Impl::Run::Paused;
    if (asks)
        d->post(TMPNotifyValues::nvSuccessful);
}

void TMediaPlayer::Resume()
{
    d->requireOpen();
    const bool asks = d->takeNotify(true);
    if (asks)
        d->finishPending(TMPNotifyValues::nvSuperseded);
    d->startRunning(asks);
}

void TMediaPlayer::Stop()
{
    d->requireOpen();
    d->finishPending(TMPNotifyValues::nvAborted);
    const bool asks = d->takeNotify(false);
    d->pauseAndWait();
    d->run = Impl::Run::Stopped;
    if (asks)
        d->post(TMPNotifyValues::nvSuccessful);
}

void TMediaPlayer::Rewind()
{
    d->requireOpen();
    d->finishPending(TMPNotifyValues::nvAborted);
    d->setPauseAsync(true);
    const uint64_t seek = d->seekAsync(0);
    d->run = Impl::Run::Stopped;
    d->eof = false;
    d->timePos = 0;
    // Done means the start is decoded again, so the next Play is instant.
    if (d->awaitReply(seek, CommandLimitMs)) {
        const int before = d->restarts;
        d->waitFor([this, before] { return d->restarts > before || !d->open; }, CommandLimitMs);
    }
    d->timePos = 0;
}

std::pair<double, double> TMediaPlayer::PeakLevels() const
{
    // Metadata stops coming when the sound does: an old reading is silence.
    constexpr qint64 StaleMs = 250;
    constexpr double Silence = -std::numeric_limits<double>::infinity();
    if (!d->open || Mode() != TMPModes::mpPlaying || !d->meterClock.isValid() || d->meterClock.elapsed() > StaleMs)
        return {Silence, Silence};
    return {d->meterLeft, d->meterRight};
}

int64_t TMediaPlayer::Position() const
{
    if (!d->open)
        return 0;
    if (d->cd) {
        const int32_t sector = d->positionSector();
        const Impl::Track *current = &d->tracks.front();
        for (const Impl::Track &t : d->tracks)
            if (t.lsn <= sector)
                current = &t;
        return packTmsf(current->number, sector - current->lsn);
    }
    const int64_t length = std::llround(d->duration * 1000.0);
    return std::clamp<int64_t>(std::llround(d->timePos * 1000.0), 0, length);
}

int64_t TMediaPlayer::Length() const
{
    d->requireOpen();
    if (d->cd)
        return packMsf(d->leadOut - d->tracks.front().lsn);
    return std::llround(d->duration * 1000.0);
}

int64_t TMediaPlayer::TrackPosition(int track) const
{
    d->requireOpen();
    if (d->cd) {
        d->track(track);
        return packTmsf(track, 0);
    }
    if (track != 1)
        fail(QStringLiteral("Track %1 is not in the sound").arg(track));
    return 0;
}

int64_t TMediaPlayer::TrackLength(int track) const
{
    d->requireOpen();
    if (d->cd)
        return packMsf(d->track(track).sectors);
    if (track != 1)
        fail(QStringLiteral("Track %1 is not in the sound").arg(track));
    return Length();
}

void TMediaPlayer::SetStartPos(int64_t value)
{
    d->startPos = value;
    d->startPosSet = true;
}

TMPTimeFormats TMediaPlayer::TimeFormat() const
{
    return d->timeFormat;
}

void TMediaPlayer::SetTimeFormat(TMPTimeFormats format)
{
    d->timeFormat = format;
}

bool TMediaPlayer::Wait() const
{
    return d->wait;
}

void TMediaPlayer::SetWait(bool value)
{
    d->requireOpen();
    d->wait = value;
}

bool TMediaPlayer::Notify() const
{
    return d->notify;
}

void TMediaPlayer::SetNotify(bool value)
{
    d->notify = value;
    d->notifySet = true;
}

TMPNotifyValues TMediaPlayer::NotifyValue() const
{
    return d->notifyValue;
}

void TMediaPlayer::SetOutputRoute(const OutputRoute &route)
{
    RouteState &state = routeState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.route == route)
        return;
    state.route = route;
    ++state.generation;
}

void TMediaPlayer::ReopenOutput()
{
    d->takeOutputRoute(true);
}

void TMediaPlayer::SetAudioOutput(const QString &ao)
{
    audioOutput() = ao;
}

void TMediaPlayer::PrepareDevice()
{
    prepared().Start(audioOutput());
}

void TMediaPlayer::ReleasePreparedDevice()
{
    prepared().Release();
}

TMediaPlayer::PreparedDevice TMediaPlayer::PreparedDeviceState()
{
    return prepared().State();
}
