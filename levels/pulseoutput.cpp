/*
 * Asks the sound server about its outputs, writes a cue's two levels to one of them and reports
 * when an output comes or goes. The blocking talk sits in ServerLink, and each thread makes its
 * own: List and Find for one call, Writer and the first kind of OutputWatch on a worker thread.
 * Levels reach the writer under its lock; presence comes back to the owner's thread as a queued
 * call to report. Both destructors raise stop and join their thread before its data goes.
 */
#include "pulseoutput.h"
#include "pulselink.h"

#include <QMetaObject>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/subscribe.h>
#include <pulse/volume.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {


// Copies everything out, because the server library's sink data is good only during the callback.
OutputInfo infoOf(const pa_sink_info *sink)
{
    OutputInfo info;
    info.name = QString::fromUtf8(sink->name);
    info.description = QString::fromUtf8(sink->description ? sink->description : sink->name);
    for (int i = 0; i < sink->channel_map.channels; ++i)
        info.positions.append(QString::fromLatin1(pa_channel_position_to_string(sink->channel_map.map[i])));
    return info;
}

// The queries and writes of the output's own volume over one link.
class ServerLink : public PulseLink {
public:
    // nullopt: no answer; an empty name: no such output.
    std::optional<OutputInfo> Sink(const QByteArray &name, pa_cvolume *volume = nullptr)
    {
        if (!Connect())
            return std::nullopt;
        struct Answer {
            OutputInfo info;
            pa_cvolume volume{};
            bool done = false;
        } answer;
        pa_operation *op = pa_context_get_sink_info_by_name(
            Context, name.constData(),
            [](pa_context *, const pa_sink_info *sink, int eol, void *data) {
                auto *a = static_cast<Answer *>(data);
                if (sink) {
                    a->info = infoOf(sink);
                    a->volume = sink->volume;
                }
                // eol is nonzero both at the end and on an error such as an unknown name. In the
                // second case no sink came first, so info stays empty and the caller gets an empty
                // name instead of nullopt.
                if (eol)
                    a->done = true;
            },
            &answer);
        if (!Await(op, [&] { return answer.done; }))
            return std::nullopt;
        if (volume)
            *volume = answer.volume;
        return answer.info;
    }

    std::optional<std::vector<OutputInfo>> Sinks()
    {
        if (!Connect())
            return std::nullopt;
        struct Answer {
            std::vector<OutputInfo> list;
            bool done = false;
        } answer;
        pa_operation *op = pa_context_get_sink_info_list(
            Context,
            [](pa_context *, const pa_sink_info *sink, int eol, void *data) {
                auto *a = static_cast<Answer *>(data);
                if (sink)
                    a->list.push_back(infoOf(sink));
                if (eol)
                    a->done = true;
            },
            &answer);
        if (!Await(op, [&] { return answer.done; }))
            return std::nullopt;
        return answer.list;
    }

    // Needs a connected link, which Writer::write has from its call to Sink just before. A refused
    // volume does not keep the unmute from being sent, but the result is then false.
    bool SetVolume(const QByteArray &name, const pa_cvolume &volume, bool unmute)
    {
        // 0 means still waiting, so muteDone starts at 1 when no unmute is asked for and the final
        // test then hangs on the volume alone.
        int volumeDone = 0, muteDone = unmute ? 0 : 1; // 1 done, -1 refused
        auto done = [](pa_context *, int success, void *data) { *static_cast<int *>(data) = success ? 1 : -1; };
        pa_operation *v = pa_context_set_sink_volume_by_name(Context, name.constData(), &volume, done, &volumeDone);
        if (!Await(v, [&] { return volumeDone != 0; }))
            return false;
        if (unmute) {
            pa_operation *m = pa_context_set_sink_mute_by_name(Context, name.constData(), 0, done, &muteDone);
            if (!Await(m, [&] { return muteDone != 0; }))
                return false;
        }
        return volumeDone > 0 && muteDone > 0;
    }
};

// Scales 0..65535 to 0..PA_VOLUME_NORM (65536), rounded to nearest: adding 32767, about half the
// divisor, makes 32768 come out as 32769 and 65535 as exactly 65536.
pa_volume_t toServerVolume(uint16_t v)
{
    return static_cast<pa_volume_t>((static_cast<long long>(v) * PA_VOLUME_NORM + 32767) / 65535);
}

} // namespace

std::optional<std::vector<OutputInfo>> SoundServerOutputs::List()
{
    ServerLink link;
    return link.Sinks();
}

std::optional<OutputInfo> SoundServerOutputs::Find(const QString &name)
{
    if (name.isEmpty())
        return OutputInfo{};
    ServerLink link;
    return link.Sink(name.toUtf8());
}

// lock guards pending, stop, sent and levels. The thread reads sink, left and right without it, so
// they must be set before it starts and left alone afterwards.
struct ChannelPairMixer::Writer {
    QByteArray sink;
    int left = 0, right = 1; // 0-based
    std::mutex lock;
    std::condition_variable wake;
    bool pending = false, stop = false, sent = false;
    uint16_t levels[2] = {0, 0};
    std::thread thread;

    void run()
    {
        ServerLink link;
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return pending || stop; });
            if (stop)
                return;
            // Cleared before the unlock, so levels set during the write raise it again. With 10
            // being written and 20 then 30 arriving, the next round writes 30 and 20 is never
            // sent.
            pending = false;
            const uint16_t l = levels[0], r = levels[1];
            guard.unlock();
            write(link, l, r);
            guard.lock();
        }
    }

    // The output's other channels keep the volume they have now.
    static void write(ServerLink &link, uint16_t l, uint16_t r, const QByteArray &sink, int left, int right)
    {
        pa_cvolume volume;
        const std::optional<OutputInfo> info = link.Sink(sink, &volume);
        // Nothing is written when the output is gone or lacks a chosen channel: channels 3 and 4
        // are indexes 2 and 3, both too high for a stereo output's 2.
        if (!info || info->name.isEmpty() || left >= volume.channels || right >= volume.channels)
            return;
        volume.values[left] = toServerVolume(l);
        volume.values[right] = toServerVolume(r);
        // With both levels on one channel the louder wins; otherwise the right level would simply
        // overwrite the left.
        if (left == right)
            volume.values[left] = toServerVolume(std::max(l, r));
        link.SetVolume(sink, volume, true);
    }
    void write(ServerLink &link, uint16_t l, uint16_t r) { write(link, l, r, sink, left, right); }
};

ChannelPairMixer::ChannelPairMixer(TAudio *audio, const QString &sinkName, int left, int right)
    : TMixerSettings(audio), w(std::make_unique<Writer>())
{
    w->sink = sinkName.toUtf8();
    w->left = left - 1;
    w->right = right - 1;
    // Channels count from 1 here, so a 0 would become index -1. MixerReady keeps that from the
    // writer, as SetControl then queues nothing.
    MixerReady = !sinkName.isEmpty() && left >= 1 && right >= 1;
    w->thread = std::thread([this] { w->run(); });
}

ChannelPairMixer::~ChannelPairMixer()
{
    {
        // Set under the lock, so it cannot fall between the writer's check and its going to sleep,
        // where the notify would be lost. A write in progress is finished before join returns.
        std::lock_guard<std::mutex> guard(w->lock);
        w->stop = true;
    }
    w->wake.notify_one();
    w->thread.join();
}

bool ChannelPairMixer::SetControl(uint16_t Dest, uint16_t Source, uint16_t LeftVolume, uint16_t RightVolume, bool)
{
    if (!MixerReady || Dest != 0 || Source != 0)
        return false;
    {
        std::lock_guard<std::mutex> guard(w->lock);
        w->levels[0] = LeftVolume;
        w->levels[1] = RightVolume;
        w->pending = true;
        w->sent = true;
    }
    w->wake.notify_one();
    return true;
}

void ChannelPairMixer::Resend()
{
    {
        std::lock_guard<std::mutex> guard(w->lock);
        // Before the first SetControl, levels still holds zeros, and sending those would silence
        // the output.
        if (!w->sent)
            return;
        w->pending = true;
    }
    w->wake.notify_one();
}

struct OutputWatch::Loop {
    QByteArray sink;
    std::mutex lock;
    std::atomic<bool> stop{false};
    pa_mainloop *current = nullptr; // woken to stop
    std::thread thread;
};

OutputWatch::OutputWatch(const QString &sinkName, QObject *parent)
    : QObject(parent), name(sinkName), loop(std::make_unique<Loop>())
{
    loop->sink = sinkName.toUtf8();
    Loop *l = loop.get();
    loop->thread = std::thread([this, l] {
        // Queued to the owner's thread; the destructor waits for this
        // thread, and calls still queued when the watch goes are dropped.
        auto tell = [this](bool present, const QString &description) {
            QMetaObject::invokeMethod(this, [this, present, description] { report(present, description); },
                                      Qt::QueuedConnection);
        };
        while (!l->stop) {
            ServerLink link;
            if (link.Connect()) {
                {
                    std::lock_guard<std::mutex> guard(l->lock);
                    l->current = link.Loop;
                }
                // Starts true, so the output is looked up once without any event. Subscribing
                // comes before that first look, so a change between the two still sets the flag.
                bool changed = true;
                pa_context_set_subscribe_callback(
                    link.Context,
                    [](pa_context *, pa_subscription_event_type_t, uint32_t, void *data) { *static_cast<bool *>(data) = true; },
                    &changed);
                bool subscribed = false;
                pa_operation *op = pa_context_subscribe(link.Context, PA_SUBSCRIPTION_MASK_SINK,
                    [](pa_context *, int, void *data) { *static_cast<bool *>(data) = true; }, &subscribed);
                if (link.Await(op, [&] { return subscribed; })) {
                    while (!l->stop && link.Connected()) {
                        if (changed) {
                            // Cleared before the query: Sink runs the same main loop, and an event
                            // that arrives meanwhile sets it again for another round.
                            changed = false;
                            const std::optional<OutputInfo> info = link.Sink(l->sink);
                            if (!info)
                                break;
                            tell(!info->name.isEmpty(), info->description);
                        }
                        // A wake-up from the destructor can be spent by the
                        // loop before it polls, so no wait is longer than a
                        // tenth of a second and the stop is looked at again.
                        if (pa_mainloop_prepare(link.Loop, 100'000) < 0 || pa_mainloop_poll(link.Loop) < 0
                            || pa_mainloop_dispatch(link.Loop) < 0)
                            break;
                    }
                }
                std::lock_guard<std::mutex> guard(l->lock);
                l->current = nullptr;
            }
            if (l->stop)
                break;
            // No server, or it went away: the output is not there.
            tell(false, QString());
            for (int i = 0; i < 10 && !l->stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

// ask runs on the watch's thread, so the destructor waits for a call in progress. Each round
// queues a report, changed or not; report drops the repeats.
OutputWatch::OutputWatch(const QString &name_, std::function<std::optional<OutputInfo>()> ask, QObject *parent)
    : QObject(parent), name(name_), loop(std::make_unique<Loop>())
{
    Loop *l = loop.get();
    loop->thread = std::thread([this, l, ask = std::move(ask)] {
        while (!l->stop) {
            const std::optional<OutputInfo> info = ask();
            const QString description = info ? info->description : QString();
            QMetaObject::invokeMethod(this, [this, present = info.has_value(), description] { report(present, description); },
                                      Qt::QueuedConnection);
            for (int i = 0; i < 10 && !l->stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

OutputWatch::~OutputWatch()
{
    loop->stop = true;
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        if (loop->current)
            pa_mainloop_wakeup(loop->current);
    }
    loop->thread.join();
}

// Runs on the owner's thread, so the flags need no lock. answered lets the first report through
// even when it says absent, which is what isPresent starts as. A new description alone emits
// nothing.
void OutputWatch::report(bool present, const QString &description)
{
    if (answered && present == isPresent)
        return;
    answered = true;
    isPresent = present;
    emit presentChanged(present, description);
}
