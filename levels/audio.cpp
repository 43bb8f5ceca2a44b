#include "audio.h"

#include <QMetaObject>
#include <QPointer>

#include <alsa/asoundlib.h>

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

} // namespace

struct TMixerSettings::Impl {
    // A write through a sound server's ALSA plugin waits for the server, many
    // milliseconds at a time; fade ticks come ten times a second. The writes
    // therefore go to a thread of their own, which always writes the latest
    // levels asked for, and the user-interface thread never waits on them.
    std::thread Writer;
    std::mutex Lock;
    std::condition_variable Wake;
    bool Pending = false;
    bool Ending = false;
    uint16_t Left = 0;
    uint16_t Right = 0;
    bool Mute = false;
    QPointer<TAudio> Audio;

    snd_mixer_t *Handle = nullptr;
    snd_mixer_elem_t *Elem = nullptr;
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
        if (Handle)
            snd_mixer_close(Handle);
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
        SilenceAlsa();
        if (snd_mixer_open(&Handle, 0) < 0) {
            Handle = nullptr;
            return false;
        }
        if (snd_mixer_attach(Handle, card.constData()) < 0 || snd_mixer_selem_register(Handle, nullptr, nullptr) < 0
            || snd_mixer_load(Handle) < 0) {
            snd_mixer_close(Handle);
            Handle = nullptr;
            return false;
        }
        Elem = FindMaster();
        if (!Elem)
            return false;
        HasVolume = snd_mixer_selem_has_playback_volume(Elem);
        HasSwitch = snd_mixer_selem_has_playback_switch(Elem);
        SingleValue = snd_mixer_selem_is_playback_mono(Elem) || snd_mixer_selem_has_playback_volume_joined(Elem);
        HasRight = snd_mixer_selem_has_playback_channel(Elem, SND_MIXER_SCHN_FRONT_RIGHT);
        if (HasVolume && snd_mixer_selem_get_playback_volume_range(Elem, &Min, &Max) < 0)
            HasVolume = false;
        return true;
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

TMixerSettings::TMixerSettings(TAudio *audio) : FAudio(audio), d(std::make_unique<Impl>()) {}

TMixerSettings::~TMixerSettings() = default;

bool TMixerSettings::SetControl(uint16_t Dest, uint16_t Source, uint16_t LeftVolume, uint16_t RightVolume, bool Mute)
{
    if (!MixerReady || !d->Elem || Dest != 0 || Source != 0)
        return false;
    // Handed to the writer thread; a failure of the write itself arrives in
    // ErrorMessage a moment later.
    d->Audio = FAudio;
    d->Request(LeftVolume, RightVolume, Mute);
    return true;
}

TAudio::TAudio(QObject *parent, const QString &card) : QObject(parent), FMixer(std::make_unique<TMixerSettings>(this))
{
    FMixer->MixerReady = FMixer->d->Open(card.toLocal8Bit());
    ErrorMessage.clear();
}

TAudio::~TAudio() = default;

void TAudio::ReplaceMixer(std::unique_ptr<TMixerSettings> mixer)
{
    if (mixer)
        FMixer = std::move(mixer);
}
