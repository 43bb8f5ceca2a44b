#include "alsaoutput.h"

#include <alsa/asoundlib.h>

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace {

void SilentAlsaError(const char *, int, const char *, int, const char *, ...) {}

// ALSA prints its complaints about devices it cannot open on stderr; the
// program says what matters itself. Process-wide, put in place once.
void SilenceAlsa()
{
    static const bool once = (snd_lib_error_set_handler(SilentAlsaError), true);
    (void)once;
}

struct Hint {
    QString name;
    QString description;
};

QString takeHint(void *hint, const char *field)
{
    char *value = snd_device_name_get_hint(hint, field);
    const QString text = value ? QString::fromUtf8(value) : QString();
    std::free(value);
    return text;
}

std::vector<Hint> playbackHints()
{
    SilenceAlsa();
    std::vector<Hint> found;
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return found;
    for (void **h = hints; *h; ++h) {
        const QString io = takeHint(*h, "IOID");
        // No IOID: a device that both plays and records.
        if (!io.isEmpty() && io != QLatin1String("Output"))
            continue;
        const QString name = takeHint(*h, "NAME");
        if (name.isEmpty() || name == QLatin1String("default"))
            continue;
        // A card's description comes in two lines: the card, then the use.
        QString description = takeHint(*h, "DESC").split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(", "));
        found.push_back({name, description});
    }
    snd_device_name_free_hint(hints);
    return found;
}

// ALSA's channel positions as the sound server names them, which is how
// the player's route reads an output's channels.
QString positionName(unsigned int position)
{
    switch (position) {
    case SND_CHMAP_MONO: return QStringLiteral("mono");
    case SND_CHMAP_FL: return QStringLiteral("front-left");
    case SND_CHMAP_FR: return QStringLiteral("front-right");
    case SND_CHMAP_RL: return QStringLiteral("rear-left");
    case SND_CHMAP_RR: return QStringLiteral("rear-right");
    case SND_CHMAP_FC: return QStringLiteral("front-center");
    case SND_CHMAP_LFE: return QStringLiteral("lfe");
    case SND_CHMAP_SL: return QStringLiteral("side-left");
    case SND_CHMAP_SR: return QStringLiteral("side-right");
    case SND_CHMAP_RC: return QStringLiteral("rear-center");
    case SND_CHMAP_FLC: return QStringLiteral("front-left-of-center");
    case SND_CHMAP_FRC: return QStringLiteral("front-right-of-center");
    case SND_CHMAP_TC: return QStringLiteral("top-center");
    case SND_CHMAP_TFL: return QStringLiteral("top-front-left");
    case SND_CHMAP_TFR: return QStringLiteral("top-front-right");
    case SND_CHMAP_TFC: return QStringLiteral("top-front-center");
    case SND_CHMAP_TRL: return QStringLiteral("top-rear-left");
    case SND_CHMAP_TRR: return QStringLiteral("top-rear-right");
    case SND_CHMAP_TRC: return QStringLiteral("top-rear-center");
    default: return QStringLiteral("aux%1").arg(position);
    }
}

// A device without a channel map of its own, of a fixed number of
// channels, has ALSA's usual order.
QStringList usualPositions(unsigned int channels)
{
    static const char *const order[] = {"front-left", "front-right", "rear-left",  "rear-right",
                                        "front-center", "lfe",       "side-left", "side-right"};
    if (channels == 1)
        return {QStringLiteral("mono")};
    QStringList positions;
    for (unsigned int i = 0; i < channels; ++i)
        positions.append(i < std::size(order) ? QString::fromLatin1(order[i]) : QStringLiteral("aux%1").arg(i));
    return positions;
}

// What each device was found to have when last opened: a card's device
// is busy while the player has it, and still has the same channels.
std::mutex probedLock;
QHash<QByteArray, QStringList> probed;

// The card a device name names ("hw:1,0", "plughw:CARD=USB,DEV=0",
// "front:CARD=PCH"); -1 when it names none or that card is not there.
int cardInName(const QString &name)
{
    static const QRegularExpression byKey(QStringLiteral("CARD=([^,]+)"));
    static const QRegularExpression byPlace(QStringLiteral("^[a-z]*hw:([^,]+)"));
    QRegularExpressionMatch m = byKey.match(name);
    if (!m.hasMatch())
        m = byPlace.match(name);
    if (!m.hasMatch())
        return -1;
    const QByteArray card = m.captured(1).remove(QLatin1Char('"')).toUtf8();
    return snd_card_get_index(card.constData());
}

// The device's channels, read from the device opened for a moment.
// nullopt when there is no such device; when it is busy, what it had when
// last opened (nothing if never).
std::optional<QStringList> probeChannels(const QByteArray &name)
{
    SilenceAlsa();
    snd_pcm_t *pcm = nullptr;
    const int opened = snd_pcm_open(&pcm, name.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (opened == -EBUSY || opened == -EAGAIN) {
        std::lock_guard<std::mutex> guard(probedLock);
        return probed.value(name);
    }
    if (opened < 0)
        return std::nullopt;
    QStringList positions;
    // The largest layout the device names; a card offers several.
    if (snd_pcm_chmap_query_t **maps = snd_pcm_query_chmaps(pcm)) {
        const snd_pcm_chmap_t *widest = nullptr;
        for (snd_pcm_chmap_query_t **m = maps; *m; ++m) {
            if (!widest || (*m)->map.channels > widest->channels)
                widest = &(*m)->map;
        }
        for (unsigned int i = 0; widest && i < widest->channels; ++i)
            positions.append(positionName(widest->pos[i]));
        snd_pcm_free_chmaps(maps);
    }
    if (positions.isEmpty()) {
        snd_pcm_hw_params_t *params = nullptr;
        unsigned int least = 0, most = 0;
        if (snd_pcm_hw_params_malloc(&params) >= 0) {
            if (snd_pcm_hw_params_any(pcm, params) >= 0) {
                snd_pcm_hw_params_get_channels_min(params, &least);
                snd_pcm_hw_params_get_channels_max(params, &most);
            }
            snd_pcm_hw_params_free(params);
        }
        // A device that takes any number of channels (a converting plugin)
        // is a pair, as its channels are not known apart.
        positions = usualPositions(least == most && least > 0 ? least : 2);
    }
    snd_pcm_close(pcm);
    std::lock_guard<std::mutex> guard(probedLock);
    probed.insert(name, positions);
    return positions;
}

} // namespace

std::vector<OutputInfo> AlsaOutputs::List()
{
    std::vector<OutputInfo> outputs;
    for (const Hint &hint : playbackHints())
        outputs.push_back({hint.name, hint.description.isEmpty() ? hint.name : hint.description, {}});
    return outputs;
}

std::optional<OutputInfo> AlsaOutputs::Find(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    OutputInfo info{name, name, {}};
    for (const Hint &hint : playbackHints()) {
        if (hint.name == name && !hint.description.isEmpty())
            info.description = hint.description;
    }
    const std::optional<QStringList> positions = probeChannels(name.toUtf8());
    if (!positions)
        return std::nullopt;
    info.positions = *positions;
    return info;
}

std::optional<OutputInfo> AlsaOutputs::Present(const QString &name)
{
    for (const Hint &hint : playbackHints()) {
        if (hint.name == name)
            return OutputInfo{name, hint.description.isEmpty() ? name : hint.description, {}};
    }
    SilenceAlsa();
    if (cardInName(name) >= 0)
        return OutputInfo{name, name, {}};
    // A plugin of the configuration that the list leaves out.
    bool defined = false;
    snd_config_t *top = nullptr;
    if (cardInName(name) < 0 && !name.contains(QLatin1Char(':')) && snd_config_update_ref(&top) >= 0) {
        snd_config_t *definition = nullptr;
        defined = snd_config_search_definition(top, "pcm", name.toUtf8().constData(), &definition) >= 0;
        if (defined)
            snd_config_delete(definition);
        snd_config_unref(top);
    }
    return defined ? std::optional<OutputInfo>(OutputInfo{name, name, {}}) : std::nullopt;
}

int AlsaOutputs::CardOf(const QString &name)
{
    SilenceAlsa();
    snd_pcm_t *pcm = nullptr;
    // Busy (the player has it): the card its name gives.
    if (snd_pcm_open(&pcm, name.toUtf8().constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return cardInName(name);
    snd_pcm_info_t *info = nullptr;
    int card = -1;
    if (snd_pcm_info_malloc(&info) >= 0) {
        if (snd_pcm_info(pcm, info) >= 0)
            card = snd_pcm_info_get_card(info);
        snd_pcm_info_free(info);
    }
    snd_pcm_close(pcm);
    return card;
}

// The card's master line, or the first line with a volume, that has the
// two channels. A hardware mixer is written in microseconds, so the writes
// are made at once on the caller's thread.
struct AlsaPairMixer::Line {
    snd_mixer_t *mixer = nullptr;
    snd_mixer_elem_t *elem = nullptr;
    snd_mixer_selem_channel_id_t left{}, right{};
    long least = 0, most = 0;

    ~Line()
    {
        if (mixer)
            snd_mixer_close(mixer);
    }

    bool open(int card, int leftIndex, int rightIndex)
    {
        left = snd_mixer_selem_channel_id_t(leftIndex);
        right = snd_mixer_selem_channel_id_t(rightIndex);
        if (leftIndex > SND_MIXER_SCHN_LAST || rightIndex > SND_MIXER_SCHN_LAST)
            return false;
        const QByteArray control = "hw:" + QByteArray::number(card);
        if (snd_mixer_open(&mixer, 0) < 0)
            return false;
        if (snd_mixer_attach(mixer, control.constData()) < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0
            || snd_mixer_load(mixer) < 0)
            return false;
        auto fits = [&](snd_mixer_elem_t *e) {
            return snd_mixer_selem_is_active(e) && snd_mixer_selem_has_playback_volume(e)
                && snd_mixer_selem_has_playback_channel(e, left) && snd_mixer_selem_has_playback_channel(e, right);
        };
        for (snd_mixer_elem_t *e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e)) {
            if (!fits(e))
                continue;
            if (!elem || QByteArray(snd_mixer_selem_get_name(e)) == "Master")
                elem = e;
        }
        return elem && snd_mixer_selem_get_playback_volume_range(elem, &least, &most) >= 0 && most > least;
    }

    void write(uint16_t l, uint16_t r)
    {
        auto scaled = [&](uint16_t v) { return least + (long long)(most - least) * v / 65535; };
        snd_mixer_selem_set_playback_volume(elem, left, scaled(l));
        snd_mixer_selem_set_playback_volume(elem, right, scaled(r));
        // The levels unmute the line, as on the system's master line.
        if (snd_mixer_selem_has_playback_switch(elem)) {
            snd_mixer_selem_set_playback_switch(elem, left, 1);
            snd_mixer_selem_set_playback_switch(elem, right, 1);
        }
    }
};

AlsaPairMixer::AlsaPairMixer(TAudio *audio, const QString &deviceName, int left, int right)
    : TMixerSettings(audio), line(std::make_unique<Line>())
{
    SilenceAlsa();
    const int card = AlsaOutputs::CardOf(deviceName);
    MixerReady = card >= 0 && left >= 1 && right >= 1 && line->open(card, left - 1, right - 1);
    if (!MixerReady) {
        line.reset();
        problem = QStringLiteral("The output \"%1\" has no volume control in ALSA's mixer for channels %2 and %3: the "
                                 "level sliders and fades do not change what is heard there; set the level at the desk.")
                      .arg(deviceName)
                      .arg(left)
                      .arg(right);
    }
}

AlsaPairMixer::~AlsaPairMixer() = default;

bool AlsaPairMixer::SetControl(uint16_t Dest, uint16_t Source, uint16_t LeftVolume, uint16_t RightVolume, bool)
{
    if (Dest != 0 || Source != 0)
        return false;
    last = std::pair{LeftVolume, RightVolume};
    if (!MixerReady || !line)
        return false;
    line->write(LeftVolume, RightVolume);
    return true;
}
