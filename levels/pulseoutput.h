#pragma once

#include "audio.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// One output of the sound server (PulseAudio, or PipeWire through its
// PulseAudio protocol), as the server names and describes it.
struct OutputInfo {
    QString name;
    QString description;
    QStringList positions; // the channel map, "front-left", ...
    int channels() const { return int(positions.size()); }
};

// Questions to the sound server the environment names (PULSE_SERVER or the
// user's own). Each waits a second at most; none ever starts a server.
namespace SoundServerOutputs {
// nullopt when the server cannot be reached.
std::optional<std::vector<OutputInfo>> List();
// nullopt when the server cannot be reached; an empty name when it has no
// output of that name.
std::optional<OutputInfo> Find(const QString &name);
} // namespace SoundServerOutputs

// The level sliders on a chosen output: the cue's left and right level go
// to that output's volume on the two chosen channels only; the other
// channels and every other output keep theirs. Writes run on a thread of
// their own, the latest levels first, as the default output's do.
class ChannelPairMixer : public TMixerSettings {
public:
    ChannelPairMixer(TAudio *audio, const QString &sinkName, int left, int right);
    ~ChannelPairMixer() override;
    bool SetControl(uint16_t Dest, uint16_t Source, uint16_t LeftVolume, uint16_t RightVolume, bool Mute) override;
    // Sends the last levels again (the output came back).
    void Resend();

private:
    struct Writer;
    std::unique_ptr<Writer> w;
};

// Watches one output of the sound server on a thread of its own and says,
// on the owner's thread, when it goes away and when it is back.
class OutputWatch : public QObject {
    Q_OBJECT
public:
    explicit OutputWatch(const QString &sinkName, QObject *parent = nullptr);
    // An output no server tells about: asked twice a second, on the
    // watch's thread, whether it is there (nullopt: not there).
    OutputWatch(const QString &name, std::function<std::optional<OutputInfo>()> ask, QObject *parent = nullptr);
    ~OutputWatch() override;
    QString sinkName() const { return name; }
    // Known once the first answer came (see presentChanged).
    bool present() const { return isPresent; }

signals:
    // description: the output's description while present, else empty.
    void presentChanged(bool present, const QString &description);

private:
    void report(bool present, const QString &description);
    struct Loop;
    QString name;
    bool isPresent = false;
    bool answered = false;
    std::unique_ptr<Loop> loop;
};
