#include "audio.h"
#include "pulselink.h"

#include <QMetaObject>
#include <QPointer>

#include <alsa/asoundlib.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The program shows nothing about the output mixer, and ALSA would print its
// own complaints about a missing card or sound server on stderr. The handler
// is process-wide; it is put in place once and kept, so that no other thread
// can be reporting through it while it changes back and forth.
void SilentAlsaError(const char *, int, const char *, int, const char *, ...) {}

void SilenceAlsa()
{
    static const bool once = (snd_lib_error_set_handler(SilentAlsaError), true);
    (void)once;
}

bool IsPlaybackLine(snd_mixer_elem_t *elem)
{
    return snd_mixer_selem_is_active(elem)
        && (snd_mixer_selem_has_playback_volume(elem) || snd_mixer_selem_has_playback_switch(elem));
}

std::atomic<bool> &AlsaOnly()
{
    static std::atomic<bool> only{false};
    return only;
}

using Clock = std::chrono::steady_clock;

// A sink's volume and mute, set over the sound server's own protocol. Used
// only from the mixer's writer thread.
class ServerVolume {
public:
    // The server and sink the plugin is set to; empty: the defaults.
    void SetTarget(const QByteArray &server, const QByteArray &sink)
    {
        Server = server;
        Sink = sink.isEmpty() ? QByteArrayLiteral("@DEFAULT_SINK@") : sink;
    }

    // The target sink's channel count; -1 when the server cannot be reached
    // or has no such sink.
    int SinkChannels()
    {
        if (!Link.Connect(ServerName()))
            return -1;
        int channels = -1;
        bool done = false;
        struct Answer {
            int *Channels;
            bool *Done;
        } answer{&channels, &done};
        pa_operation *op = pa_context_get_sink_info_by_name(
            Link.Context, Sink.constData(),
            [](pa_context *, const pa_sink_info *info, int eol, void *userdata) {
                auto *a = static_cast<Answer *>(userdata);
                if (info)
                    *a->Channels = info->channel_map.channels;
                if (eol)
                    *a->Done = true;
            },
            &answer);
        if (!Link.Await(op, [&] { return done; }))
            return -1;
        return channels;
    }

    // False when the server cannot be reached or refuses; the caller then
    // writes through ALSA.
    bool Write(pa_volume_t left, pa_volume_t right, bool mute, int channels)
    {
        if (!Link.Connect(ServerName()))
            return false;
        pa_cvolume volume;
        pa_cvolume_init(&volume);
        volume.channels = static_cast<uint8_t>(channels);
        volume.values[0] = left;
        if (channels > 1)
            volume.values[1] = right;
        int volumeDone = 0; // 1 done, -1 refused
        int muteDone = 0;
        pa_operation *v = pa_context_set_sink_volume_by_name(Link.Context, Sink.constData(), &volume, Done, &volumeDone);
        pa_operation *m = pa_context_set_sink_mute_by_name(Link.Context, Sink.constData(), mute ? 1 : 0, Done, &muteDone);
        const bool answered = v && m && Link.RunUntil([&] { return volumeDone != 0 && muteDone != 0; });
        for (pa_operation *op : {v, m}) {
            if (!op)
                continue;
            // The answers would land in this frame's variables.
            if (!answered)
                pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        if (!answered) {
            Link.Disconnect();
            return false;
        }
        return volumeDone > 0 && muteDone > 0;
    }

private:
    static void Done(pa_context *, int success, void *userdata) { *static_cast<int *>(userdata) = success ? 1 : -1; }

    const char *ServerName() const { return Server.isEmpty() ? nullptr : Server.constData(); }

    QByteArray Server;
    QByteArray Sink = QByteArrayLiteral("@DEFAULT_SINK@");
    PulseLink Link;
};

// A string field of the ALSA configuration of the control named card ("pulse",
// "pulse:mysink", "default"), as the plugin would read it.
QByteArray ControlSetting(const QByteArray &card, const char *field)
{
    QByteArray value;
    snd_config_t *top = nullptr;
    if (snd_config_update_ref(&top) < 0)
        return value;
    snd_config_t *definition = nullptr;
    if (snd_config_search_definition(top, "ctl", card.constData(), &definition) >= 0) {
        snd_config_t *node = nullptr;
        const char *text = nullptr;
        if (snd_config_search(definition, field, &node) >= 0 && snd_config_get_string(node, &text) >= 0 && text)
            value = text;
        snd_config_delete(definition);
    }
    snd_config_unref(top);
    return value;
}

} // namespace

struct TMixerSettings::Impl {
    // A write through a sound server's ALSA plugin waits for the server, many
    // milliseconds at a time; fade ticks come ten times a second. The writes
    // therefore go to a thread of their own, which always writes the latest
    // levels asked for, and the user-interface thread never waits on them.
    //
    // When ALSA's control is PulseAudio's plugin (as on most desktops), the
    // plugin spends about 3 ms of processor time on every write: 3 % of a core
    // during a fade, more than the rest of the program. The writer then sets
    // the same thing, the sink's volume and mute, over the server's own
    // protocol for a tenth of that. Where the ALSA configuration names the
    // plugin, ALSA's mixer is not opened at all: opening it loads the plugin,
    // which connects to the server and starts a thread of its own, 8 ms of
    // the program's start and a second connection for nothing. The one
    // connection is made at the first write. Should the server go away or
    // refuse, the writes go through ALSA again.
    std::thread Writer;
    std::mutex Lock;
    std::condition_variable Wake;
    bool Pending = false;
    bool Ending = false;
    uint16_t Left = 0;
    uint16_t Right = 0;
    bool Mute = false;
    QPointer<TAudio> Audio;

    QByteArray Card;
    snd_mixer_t *Handle = nullptr;
    snd_mixer_elem_t *Elem = nullptr;
    // The writes go to the server directly while they can.
    bool ServerMode = false;
    // Channels of the server's sink, 1 or 2, once known; 0 before.
    int ServerChannels = 0;
    bool Inspected = false; // the ALSA element's capabilities are read
    ServerVolume Server;
    Clock::time_point RetryServerAt{};
    bool HasVolume = false;
    bool HasSwitch = false;
    bool SingleValue = false; // one channel, or all channels joined
    bool HasRight = false;
    long Min = 0;
    long Max = 0;

    ~Impl()
    {
        if (Writer.joinable()) {
            {
                std::lock_guard<std::mutex> guard(Lock);
                Ending = true;
            }
            Wake.notify_one();
            Writer.join();
        }
        CloseAlsa();
    }

    void CloseAlsa()
    {
        if (Handle)
            snd_mixer_close(Handle);
        Handle = nullptr;
        Elem = nullptr;
    }

    void Request(uint16_t left, uint16_t right, bool mute)
    {
        if (!Writer.joinable())
            Writer = std::thread([this] { WriteLoop(); });
        {
            std::lock_guard<std::mutex> guard(Lock);
            Left = left;
            Right = right;
            Mute = mute;
            Pending = true;
        }
        Wake.notify_one();
    }

    void WriteLoop()
    {
        std::unique_lock<std::mutex> guard(Lock);
        for (;;) {
            Wake.wait(guard, [this] { return Pending || Ending; });
            if (Ending)
                return;
            const uint16_t left = Left;
            const uint16_t right = Right;
            const bool mute = Mute;
            Pending = false;
            guard.unlock();
            const char *failure = Write(left, right, mute);
            if (failure) {
                const QString text = QString::fromLatin1(failure);
                QPointer<TAudio> audio = Audio;
                if (audio)
                    QMetaObject::invokeMethod(
                        audio.data(), [audio, text] { if (audio) audio->ErrorMessage = text; }, Qt::QueuedConnection);
            }
            guard.lock();
        }
    }

    // Returns the failure's text, or nullptr.
    const char *Write(uint16_t left, uint16_t right, bool mute)
    {
        if (ServerMode && Clock::now() >= RetryServerAt) {
            if (ServerChannels == 0)
                ServerChannels = Server.SinkChannels();
            if (ServerChannels > 2) {
                // Two sliders do not say how to set more channels: ALSA's
                // plugin decides, as it does for any program.
                ServerMode = false;
            } else if (ServerChannels > 0 && Server.Write(ToServerVolume(left), ToServerVolume(right), mute,
                                                          ServerChannels)) {
                CloseAlsa();
                return nullptr;
            }
            if (ServerMode) {
                // A server that has just gone away is not asked again at once.
                RetryServerAt = Clock::now() + std::chrono::seconds(5);
                ServerChannels = 0;
            }
        }
        if (!Handle && !OpenAlsa())
            return HasVolume || !Inspected ? "Volume SetControlError in Mixer" : "Mute SetControlError in Mixer";
        if (!Inspected)
            Inspect();
        // The simple mixer skips a write when its cached value already
        // matches; taking in the changes others made (a mute from the
        // desktop's volume control) keeps that cache true, so an outside mute
        // is really undone.
        snd_mixer_handle_events(Handle);
        if (HasVolume && !WriteVolume(left, right))
            return "Volume SetControlError in Mixer";
        if (HasSwitch && snd_mixer_selem_set_playback_switch_all(Elem, mute ? 0 : 1) < 0)
            return "Mute SetControlError in Mixer";
        return nullptr;
    }

    bool Open(const QByteArray &card)
    {
        Card = card;
        SilenceAlsa();
        if (!AlsaOnly() && ControlSetting(card, "type") == "pulse") {
            Server.SetTarget(ControlSetting(card, "server"), ControlSetting(card, "device"));
            ServerMode = true;
            return true;
        }
        if (!OpenAlsa())
            return false;
        Inspect();
        // The plugin under a name of another type (an alias of it).
        ServerChannels = AlsaOnly() ? 0 : ServerChannelsOf();
        ServerMode = ServerChannels > 0;
        if (ServerMode)
            Server.SetTarget(ControlSetting(card, "server"), ControlSetting(card, "device"));
        return true;
    }

    void Inspect()
    {
        HasVolume = snd_mixer_selem_has_playback_volume(Elem);
        HasSwitch = snd_mixer_selem_has_playback_switch(Elem);
        SingleValue = snd_mixer_selem_is_playback_mono(Elem) || snd_mixer_selem_has_playback_volume_joined(Elem);
        HasRight = snd_mixer_selem_has_playback_channel(Elem, SND_MIXER_SCHN_FRONT_RIGHT);
        if (HasVolume && snd_mixer_selem_get_playback_volume_range(Elem, &Min, &Max) < 0)
            HasVolume = false;
        Inspected = true;
    }

    bool OpenAlsa()
    {
        SilenceAlsa();
        if (snd_mixer_open(&Handle, 0) < 0) {
            Handle = nullptr;
            return false;
        }
        if (snd_mixer_attach(Handle, Card.constData()) < 0 || snd_mixer_selem_register(Handle, nullptr, nullptr) < 0
            || snd_mixer_load(Handle) < 0) {
            CloseAlsa();
            return false;
        }
        Elem = FindMaster();
        if (!Elem) {
            CloseAlsa();
            return false;
        }
        return true;
    }

    // The sink's channel count when the element is PulseAudio's plugin's
    // volume of a sink with one or two channels, on the server's own scale;
    // 0 when the writes must go through ALSA.
    int ServerChannelsOf() const
    {
        snd_hctl_t *hctl = nullptr;
        if (snd_mixer_get_hctl(Handle, Card.constData(), &hctl) < 0 || !hctl)
            return 0;
        snd_ctl_t *ctl = snd_hctl_ctl(hctl);
        snd_ctl_card_info_t *info = nullptr;
        snd_ctl_card_info_alloca(&info);
        if (snd_ctl_type(ctl) != SND_CTL_TYPE_EXT || snd_ctl_card_info(ctl, info) < 0
            || qstrcmp(snd_ctl_card_info_get_id(info), "pulse") != 0)
            return 0;
        if (!HasVolume || !HasSwitch || Min != PA_VOLUME_MUTED || Max != PA_VOLUME_NORM
            || qstrcmp(snd_mixer_selem_get_name(Elem), "Master") != 0)
            return 0;
        if (snd_mixer_selem_is_playback_mono(Elem))
            return 1;
        for (int c = SND_MIXER_SCHN_FRONT_RIGHT + 1; c <= SND_MIXER_SCHN_LAST; ++c)
            if (snd_mixer_selem_has_playback_channel(Elem, static_cast<snd_mixer_selem_channel_id_t>(c)))
                return 0;
        return HasRight && !SingleValue ? 2 : 0;
    }

    snd_mixer_elem_t *FindMaster() const
    {
        snd_mixer_selem_id_t *id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_name(id, "Master");
        snd_mixer_selem_id_set_index(id, 0);
        if (snd_mixer_elem_t *master = snd_mixer_find_selem(Handle, id); master && IsPlaybackLine(master))
            return master;
        for (snd_mixer_elem_t *e = snd_mixer_first_elem(Handle); e; e = snd_mixer_elem_next(e)) {
            if (snd_mixer_selem_is_active(e) && snd_mixer_selem_has_playback_volume(e))
                return e;
        }
        return nullptr;
    }

    // The sink's scale, on which the plugin's Master runs linearly too.
    static pa_volume_t ToServerVolume(uint16_t v)
    {
        return static_cast<pa_volume_t>((static_cast<long long>(v) * PA_VOLUME_NORM + 32767) / 65535);
    }

    long ToRange(uint16_t v) const
    {
        // 65535 is odd, so no value falls exactly half way: adding half the
        // divisor rounds to the nearest step of the element's range.
        const long long span = static_cast<long long>(Max) - Min;
        if (span <= 0)
            return Min;
        return Min + static_cast<long>((static_cast<long long>(v) * span + 32767) / 65535);
    }

    bool WriteVolume(uint16_t left, uint16_t right) const
    {
        if (SingleValue)
            return snd_mixer_selem_set_playback_volume(Elem, SND_MIXER_SCHN_MONO, ToRange(left)) >= 0;
        // Equal levels, the usual case of a linked fade, go in one write.
        if (left == right)
            return snd_mixer_selem_set_playback_volume_all(Elem, ToRange(left)) >= 0;
        if (snd_mixer_selem_set_playback_volume(Elem, SND_MIXER_SCHN_FRONT_LEFT, ToRange(left)) < 0)
            return false;
        return !HasRight || snd_mixer_selem_set_playback_volume(Elem, SND_MIXER_SCHN_FRONT_RIGHT, ToRange(right)) >= 0;
    }
};

TMixerSettings::TMixerSettings(TAudio *audio) : FAudio(audio), d(std::make_unique<Impl>())
{
    // Set before the writer thread exists, which only reads it.
    d->Audio = audio;
}

TMixerSettings::~TMixerSettings() = default;

bool TMixerSettings::SetControl(uint16_t Dest, uint16_t Source, uint16_t LeftVolume, uint16_t RightVolume, bool Mute)
{
    if (!MixerReady || Dest != 0 || Source != 0)
        return false;
    // Handed to the writer thread; a failure of the write itself arrives in
    // ErrorMessage a moment later.
    d->Request(LeftVolume, RightVolume, Mute);
    return true;
}

TAudio::TAudio(QObject *parent, const QString &card) : QObject(parent), FMixer(std::make_unique<TMixerSettings>(this))
{
    FMixer->MixerReady = FMixer->d->Open(card.toLocal8Bit());
    ErrorMessage.clear();
}

TAudio::~TAudio() = default;

void TAudio::SetAlsaOnly(bool only)
{
    AlsaOnly() = only;
}

std::unique_ptr<TMixerSettings> TAudio::ReplaceMixer(std::unique_ptr<TMixerSettings> mixer)
{
    if (mixer)
        std::swap(FMixer, mixer);
    return mixer;
}
