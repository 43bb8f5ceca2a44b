#include "showruntime.h"

#include "audio.h"
#include "cuedocument.h"
#include "engineclock.h"
#include "mediaplayer.h"
#include "mediaplayerdevice.h"
#include "outputroute.h"
#include "pulseoutput.h"
#include "showengine.h"

ShowRuntime::ShowRuntime()
    : mediaDevice(std::make_unique<MediaPlayerDevice>()), audioObject(std::make_unique<TAudio>()),
      clock(std::make_unique<SystemClock>()),
      engineObject(std::make_unique<ShowEngine>(mediaDevice.get(), audioObject.get(), clock.get())),
      documentObject(std::make_unique<CueDocument>())
{
    engineObject->followDocument(documentObject.get());
}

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
    const QStringList problems = routeOutput();
    auto mixer = std::make_unique<ChannelPairMixer>(audioObject.get(), chosenOutput.device, chosenOutput.left,
                                                    chosenOutput.right);
    pairMixer = mixer.get();
    std::unique_ptr<TMixerSettings> replaced = audioObject->ReplaceMixer(std::move(mixer));
    if (!defaultMixer)
        defaultMixer = std::move(replaced);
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
// the sound goes nowhere rather than to the default output.
QStringList ShowRuntime::routeOutput()
{
    QStringList problems;
    const std::optional<OutputInfo> info = SoundServerOutputs::Find(chosenOutput.device);
    OutputRoute route;
    if (info && !info->name.isEmpty()) {
        outputText = info->description;
        chosenOutput = FitChannels(chosenOutput, info->channels(), &problems);
        QString error;
        route = MakeOutputRoute(chosenOutput.device, info->positions, chosenOutput.left, chosenOutput.right, &error);
        if (route.isEmpty())
            problems.append(error + QLatin1Char('.'));
    } else if (outputText.isEmpty()) {
        outputText = chosenOutput.device;
    }
    if (route.isEmpty())
        route.device = "pulse/" + chosenOutput.device.toUtf8();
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
    isOutputLost = false;
    if (onOutputChanged)
        onOutputChanged(false, outputText);
}

void ShowRuntime::prepareForShow() { TMediaPlayer::PrepareDevice(); }

void ShowRuntime::setCdDevice(const QString &cd) { mediaDevice->player()->SetCdDevice(cd); }

QString ShowRuntime::cdDevice() const { return mediaDevice->cdDevice(); }

MediaDevice *ShowRuntime::device() const { return mediaDevice.get(); }
