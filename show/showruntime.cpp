#include "showruntime.h"

#include "alsaoutput.h"
#include "audio.h"
#include "cuedocument.h"
#include "engineclock.h"
#include "mediaplayer.h"
#include "mediaplayerdevice.h"
#include "mixeroutputlevel.h"
#include "outputroute.h"
#include "pulseoutput.h"
#include "showengine.h"

ShowRuntime::ShowRuntime()
    : mediaDevice(std::make_unique<MediaPlayerDevice>()), audioObject(std::make_unique<TAudio>()),
      levelObject(std::make_unique<MixerOutputLevel>(audioObject.get())), clock(std::make_unique<SystemClock>()),
      engineObject(std::make_unique<ShowEngine>(mediaDevice.get(), levelObject.get(), clock.get())),
      documentObject(std::make_unique<CueDocument>())
{
    engineObject->followDocument(documentObject.get());
}

OutputLevel *ShowRuntime::outputLevel() const { return levelObject.get(); }

ShowRuntime::~ShowRuntime()
{
    // The engine goes first: it disables its timers and lets go of the device.
    engineObject.reset();
    documentObject.reset();
    outputWatch.reset();
}

QStringList ShowRuntime::setOutput(const OutputChoice &choice)
{
    outputWatch.reset();
    chosenOutput = choice;
    isOutputLost = false;
    outputText.clear();
    if (choice.isSystemDefault()) {
        TMediaPlayer::SetOutputRoute({});
        SetStreamsStayOnTheirOutput(false);
        if (defaultMixer)
            audioObject->ReplaceMixer(std::move(defaultMixer));
        pairMixer = nullptr;
        return {};
    }
    SetStreamsStayOnTheirOutput(true);
    QStringList problems = routeOutput();
    std::unique_ptr<TMixerSettings> mixer;
    pairMixer = nullptr;
    if (onAlsa) {
        auto alsaMixer = std::make_unique<AlsaPairMixer>(audioObject.get(), chosenOutput.device, chosenOutput.left,
                                                         chosenOutput.right);
        // A device not there has nothing to say about its mixer yet.
        if (!alsaMixer->Problem().isEmpty() && outputFound)
            problems.append(alsaMixer->Problem());
        mixer = std::move(alsaMixer);
    } else {
        auto serverMixer = std::make_unique<ChannelPairMixer>(audioObject.get(), chosenOutput.device,
                                                              chosenOutput.left, chosenOutput.right);
        pairMixer = serverMixer.get();
        mixer = std::move(serverMixer);
    }
    std::unique_ptr<TMixerSettings> replaced = audioObject->ReplaceMixer(std::move(mixer));
    if (!defaultMixer)
        defaultMixer = std::move(replaced);
    if (onAlsa)
        outputWatch = std::make_unique<OutputWatch>(chosenOutput.device,
                                                    [name = chosenOutput.device] { return AlsaOutputs::Present(name); });
    else
        outputWatch = std::make_unique<OutputWatch>(chosenOutput.device);
    QObject::connect(outputWatch.get(), &OutputWatch::presentChanged, outputWatch.get(),
                     [this](bool present, const QString &description) {
                         if (present) {
                             outputCameBack(description);
                         } else {
                             isOutputLost = true;
                             if (onOutputChanged)
                                 onOutputChanged(true, outputText);
                         }
                     });
    return problems;
}

// The route to the chosen output as the server has it now; without the
// output (or without a way to its channels) the route still names it, so
// the sound goes nowhere rather than to the default output. Where no sound
// server answers, the name is one of ALSA's own devices.
QStringList ShowRuntime::routeOutput()
{
    QStringList problems;
    std::optional<OutputInfo> info = SoundServerOutputs::Find(chosenOutput.device);
    onAlsa = !info;
    if (onAlsa) {
        info = AlsaOutputs::Find(chosenOutput.device);
        // Busy and never opened here: its channels are not known, and the
        // pair is taken as written.
        if (info && info->positions.isEmpty())
            info.reset();
    }
    const QByteArray driver = onAlsa ? QByteArrayLiteral("alsa") : QByteArrayLiteral("pulse");
    OutputRoute route;
    outputFound = info && !info->name.isEmpty();
    if (outputFound) {
        outputText = info->description;
        chosenOutput = FitChannels(chosenOutput, info->channels(), &problems);
        QString error;
        route = MakeOutputRoute(chosenOutput.device, info->positions, chosenOutput.left, chosenOutput.right, &error,
                                driver);
        if (route.isEmpty())
            problems.append(error + QLatin1Char('.'));
    } else if (outputText.isEmpty()) {
        outputText = chosenOutput.device;
    }
    if (route.isEmpty())
        route.device = driver + '/' + chosenOutput.device.toUtf8();
    TMediaPlayer::SetOutputRoute(route);
    return problems;
}

void ShowRuntime::outputCameBack(const QString &description)
{
    outputText = description;
    if (!isOutputLost)
        return;
    routeOutput();
    // The loaded sound opens the output again and the cue's levels go to
    // it, so the next Play plays there.
    mediaDevice->player()->ReopenOutput();
    if (pairMixer)
        pairMixer->Resend();
    // A card plugged in again has a mixer of its own, found afresh, and
    // is given the levels last asked for.
    if (onAlsa) {
        auto *before = dynamic_cast<AlsaPairMixer *>(audioObject->Mixer());
        const auto levels = before ? before->LastLevels() : std::nullopt;
        audioObject->ReplaceMixer(std::make_unique<AlsaPairMixer>(audioObject.get(), chosenOutput.device,
                                                                  chosenOutput.left, chosenOutput.right));
        if (levels)
            audioObject->Mixer()->SetControl(0, 0, levels->first, levels->second, false);
    }
    isOutputLost = false;
    if (onOutputChanged)
        onOutputChanged(false, outputText);
}

void ShowRuntime::prepareForShow() { TMediaPlayer::PrepareDevice(); }

void ShowRuntime::setCdDevice(const QString &cd) { mediaDevice->player()->SetCdDevice(cd); }

QString ShowRuntime::cdDevice() const { return mediaDevice->cdDevice(); }

MediaDevice *ShowRuntime::device() const { return mediaDevice.get(); }
