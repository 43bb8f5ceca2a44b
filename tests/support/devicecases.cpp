#include "devicecases.h"

QList<DeviceCase> DeviceCases()
{
    using S = DeviceStep;
    const auto stopped = TMPModes::mpStopped;
    const auto playing = TMPModes::mpPlaying;
    const auto paused = TMPModes::mpPaused;
    return {
        {QStringLiteral("played to its end"), {{S::Open, stopped, ""}, {S::Play, playing, ""}, {S::RunToEnd, stopped, "S"}}},
        {QStringLiteral("pause and resume"),
         {{S::Open, stopped, ""}, {S::Play, playing, ""}, {S::Pause, paused, "A"}, {S::Resume, playing, "A"},
          {S::RunToEnd, stopped, "AS"}}},
        {QStringLiteral("stop, play on, rewind"),
         {{S::Open, stopped, ""}, {S::Play, playing, ""}, {S::Stop, stopped, "A"}, {S::Play, playing, "A"},
          {S::Rewind, stopped, "AA"}, {S::Play, playing, "AA"}, {S::RunToEnd, stopped, "AAS"}}},
        {QStringLiteral("play again at the end"),
         {{S::Open, stopped, ""}, {S::Play, playing, ""}, {S::RunToEnd, stopped, "S"}, {S::Play, stopped, "SS"},
          {S::Stop, stopped, "SS"}}},
        {QStringLiteral("pause at the end"),
         {{S::Open, stopped, ""}, {S::Play, playing, ""}, {S::RunToEnd, stopped, "S"}, {S::Pause, stopped, "S"},
          {S::Rewind, stopped, "S"}, {S::Play, playing, "S"}, {S::Close, TMPModes::mpNotReady, "SA"}}},
        {QStringLiteral("resume while playing supersedes"),
         {{S::Open, stopped, ""}, {S::Play, playing, ""}, {S::Resume, playing, "U"}, {S::RunToEnd, stopped, "US"}}},
        {QStringLiteral("open while playing"),
         {{S::Open, stopped, ""}, {S::Play, playing, ""}, {S::Open, stopped, "A"}, {S::Close, TMPModes::mpNotReady, "A"}}},
        {QStringLiteral("CD track played to the disc's end"),
         {{S::OpenDisc, stopped, ""}, {S::AtLastTrack, stopped, ""}, {S::Play, playing, ""},
          {S::RunToEnd, stopped, "S"}}},
        {QStringLiteral("CD track stopped and closed"),
         {{S::OpenDisc, stopped, ""}, {S::Play, playing, ""}, {S::Pause, paused, "A"}, {S::Resume, playing, "A"},
          {S::Stop, stopped, "AA"}, {S::Close, TMPModes::mpNotReady, "AA"}}},
    };
}

QChar ReportLetter(TMPNotifyValues value)
{
    switch (value) {
    case TMPNotifyValues::nvSuccessful: return QLatin1Char('S');
    case TMPNotifyValues::nvSuperseded: return QLatin1Char('U');
    case TMPNotifyValues::nvAborted: return QLatin1Char('A');
    case TMPNotifyValues::nvFailure: return QLatin1Char('F');
    }
    return QLatin1Char('?');
}

void ApplyDeviceCommand(MediaDevice &device, DeviceStep::Command command, const QString &sound)
{
    switch (command) {
    case DeviceStep::Open: device.open(sound, false); break;
    case DeviceStep::Play: device.play(); break;
    case DeviceStep::Pause: device.pause(); break;
    case DeviceStep::Resume: device.resume(); break;
    case DeviceStep::Stop: device.stop(); break;
    case DeviceStep::Rewind: device.rewind(); break;
    case DeviceStep::Close: device.close(); break;
    case DeviceStep::RunToEnd: break;
    case DeviceStep::OpenDisc: device.open(QStringLiteral("Track03.cda"), true); break;
    case DeviceStep::AtLastTrack: device.setStartPos(device.trackPosition(3)); break;
    }
}
