#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

class TAudio;

// The master output line of the ALSA simple mixer of card "default": its
// "Master" playback element, or the first element with a playback volume.
// Where that element is PulseAudio's plugin, the same volume is written over
// the sound server's own protocol (see audio.cpp).
class TMixerSettings {
public:
    explicit TMixerSettings(TAudio *audio);
    virtual ~TMixerSettings();

    bool MixerReady = false;

    // Only Dest 0 / Source 0 names a line. Levels 0..65535 are mapped onto the
    // element's range; a one-channel element gets LeftVolume. Mute false
    // switches the element on. Never throws, never shows anything.
    virtual bool SetControl(uint16_t Dest, uint16_t Source, uint16_t LeftVolume, uint16_t RightVolume, bool Mute);

protected:
    TAudio *FAudio;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    friend class TAudio;
};

class TAudio : public QObject {
    Q_OBJECT
public:
    // card is the ALSA mixer to open; the program always uses "default".
    explicit TAudio(QObject *parent = nullptr, const QString &card = QStringLiteral("default"));
    ~TAudio() override;

    TMixerSettings *Mixer() const { return FMixer.get(); }
    QString ErrorMessage;

    // Tests put a recording mixer in place of the real one; a chosen output
    // puts its own. Gives back the one it replaced.
    std::unique_ptr<TMixerSettings> ReplaceMixer(std::unique_ptr<TMixerSettings> mixer);

    // Mixers opened afterwards write through ALSA alone, even where ALSA's
    // control is the sound server's plugin (tests of that path).
    static void SetAlsaOnly(bool only);

private:
    std::unique_ptr<TMixerSettings> FMixer;
};
