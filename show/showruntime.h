#pragma once

#include "outputchoice.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CueDocument;
class MediaDevice;
class MediaPlayerDevice;
class MixerOutputLevel;
class OutputLevel;
class ShowEngine;
class SystemClock;
class TAudio;
class TMixerSettings;
class ChannelPairMixer;
class OutputWatch;
class QObject;

// The show engine on the machine's own parts: the libmpv media device, the
// master output of ALSA's "default" card and the system's timers.
class ShowRuntime {
public:
    ShowRuntime();
    ~ShowRuntime();
    ShowEngine *engine() const { return engineObject.get(); }
    // The open cue file and its cues, which the engine follows.
    CueDocument *document() const { return documentObject.get(); }
    MediaDevice *device() const;
    // The output volume; tests put a recording mixer into it.
    TAudio *audio() const { return audioObject.get(); }
    // The level the engine sets on that volume.
    OutputLevel *outputLevel() const;
    // A show is being opened: libmpv is loaded and the media device made and
    // warmed on a thread of its own meanwhile, so that the show's first cue
    // loads as quickly as the later ones. Only once: later calls do nothing.
    void prepareForShow();
    // The CD device (drive or disc image) for CD track cues; empty is the
    // system's default drive.
    void setCdDevice(const QString &device);
    QString cdDevice() const;

    // The show's own output and channels ([Output]); the system default
    // output keeps the master volume of ALSA's "default" card. A chosen
    // output that is not there is never replaced by the default: the show
    // plays nowhere until it is back. Gives what was wrong with the choice
    // (a channel beyond the output's, channels that cannot be addressed).
    QStringList setOutput(const OutputChoice &choice);
    OutputChoice output() const { return chosenOutput; }
    // Told when the chosen output goes away (lost) or comes back; the
    // description is the server's for it (its name when never seen).
    std::function<void(bool lost, const QString &description)> onOutputChanged;
    bool outputLost() const { return isOutputLost; }
    QString outputDescription() const { return outputText; }

private:
    void outputCameBack(const QString &description);
    QStringList routeOutput();

    OutputChoice chosenOutput;
    bool isOutputLost = false;
    // The chosen output is one of ALSA's devices: no sound server answered.
    bool onAlsa = false;
    bool outputFound = false;
    QString outputText;
    // The default output's mixer, kept aside while a chosen output's works.
    std::unique_ptr<TMixerSettings> defaultMixer;
    ChannelPairMixer *pairMixer = nullptr;
    std::unique_ptr<OutputWatch> outputWatch;
    std::unique_ptr<MediaPlayerDevice> mediaDevice;
    std::unique_ptr<TAudio> audioObject;
    std::unique_ptr<MixerOutputLevel> levelObject;
    std::unique_ptr<SystemClock> clock;
    std::unique_ptr<ShowEngine> engineObject;
    std::unique_ptr<CueDocument> documentObject;
};
