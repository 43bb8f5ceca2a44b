#include "preparedhandle.h"

#include "mpvhandle.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace mpvdevice {

namespace {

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

void startPreparedHandle(const QString &ao) { prepared().Start(ao); }

mpv_handle *takePreparedHandle(const QString &ao) { return prepared().Take(ao); }

TMediaPlayer::PreparedDevice preparedHandleState() { return prepared().State(); }

void releasePreparedHandle() { prepared().Release(); }

} // namespace mpvdevice
