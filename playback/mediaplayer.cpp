#include "mediaplayer.h"
#include "cddisc.h"
#include "devicefailure.h"
#include "mpvhandle.h"
#include "mpvlib.h"
#include "outputroute.h"
#include "preparedhandle.h"
#include "soundfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace mpvdevice;

namespace {

// Waits inside commands that must return "when done". They are bounded so a
// stuck audio output can never freeze the window for long.
constexpr int OpenLimitMs = 5000;
constexpr int CommandLimitMs = 1000;

// Reply ids of the observed properties; command replies count up from
// FirstCommandReply so the two never meet.
enum : uint64_t { ObsTimePos = 1, ObsDuration, ObsEof, ObsMeter, FirstCommandReply = 100 };

QString noDeviceText()
{
    return QStringLiteral("No MCI device open");
}

} // namespace

struct TMediaPlayer::Impl {
    enum class Run { Stopped, Playing, Paused };
    using Track = CdTrack;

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
    // Once a pause is answered, the position it read is the position: mpv may
    // still send a reading a few milliseconds either side of it, and a paused
    // running time must not move.
    bool positionHeld = false;
    // A seek is queued and has not landed: until it does, mpv's readings are
    // of the position before it, and the seek's target is the position.
    bool seekLanding = false;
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
            seekLanding = false;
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
        if (id == ObsTimePos && p->format == MPV_FORMAT_DOUBLE && !eof && !positionHeld && !seekLanding) {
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
        seekLanding = true;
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
        positionHeld = false;
        run = Run::Playing;
        if (asks) {
            pending = true;
            pendingEntry = entry;
        }
    }

    void pauseAndWait()
    {
        if (awaitReply(setPauseAsync(true), CommandLimitMs)) {
            if (!seekLanding)
                refreshPosition();
            positionHeld = true;
        }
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
        positionHeld = false;
        seekLanding = false;
        timePos = 0;
        duration = 0;
        startPosSet = false;
        tracks.clear();
        meterClock.invalidate();
    }

    void readDisc(const QString &device)
    {
        CdDisc disc = readCdDisc(device);
        tracks = std::move(disc.tracks);
        leadOut = disc.leadOut;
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
        positionHeld = false;
        seekLanding = false;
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
    return cdDriveFor(cdDevice);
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
    startPreparedHandle(audioOutput());
}

void TMediaPlayer::ReleasePreparedDevice()
{
    releasePreparedHandle();
}

TMediaPlayer::PreparedDevice TMediaPlayer::PreparedDeviceState()
{
    return preparedHandleState();
}
