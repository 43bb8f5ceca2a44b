#include "devicecases.h"

QList<DeviceCase> DeviceCases()
{
    using S = DeviceStep;
    const auto stopped = DeviceMode::Stopped;
    const auto playing = DeviceMode::Playing;
    const auto paused = DeviceMode::Paused;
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
          {S::Rewind, stopped, "S"}, {S::Play, playing, "S"}, {S::Close, DeviceMode::Closed, "SA"}}},
        {QStringLiteral("resume while playing supersedes"),
         {{S::Open, stopped, ""}, {S::Play, playing, ""}, {S::Resume, playing, "U"}, {S::RunToEnd, stopped, "US"}}},
        {QStringLiteral("open while playing"),
         {{S::Open, stopped, ""}, {S::Play, playing, ""}, {S::Open, stopped, "A"}, {S::Close, DeviceMode::Closed, "A"}}},
        {QStringLiteral("CD track played to the disc's end"),
         {{S::OpenDisc, stopped, ""}, {S::AtLastTrack, stopped, ""}, {S::Play, playing, ""},
          {S::RunToEnd, stopped, "S"}}},
        {QStringLiteral("CD track stopped and closed"),
         {{S::OpenDisc, stopped, ""}, {S::Play, playing, ""}, {S::Pause, paused, "A"}, {S::Resume, playing, "A"},
          {S::Stop, stopped, "AA"}, {S::Close, DeviceMode::Closed, "AA"}}},
    };
}

QChar ReportLetter(DeviceReport value)
{
    switch (value) {
    case DeviceReport::Finished: return QLatin1Char('S');
    case DeviceReport::Superseded: return QLatin1Char('U');
    case DeviceReport::Aborted: return QLatin1Char('A');
    case DeviceReport::Failed: return QLatin1Char('F');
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
    case DeviceStep::AtLastTrack: device.startAtTrack(3); break;
    }
}

QList<TrackCase> TrackCases()
{
    return {{1, 3000, QString()},
            {2, 2000, QString()},
            {3, 4000, QString()},
            {4, 0, QStringLiteral("Track 4 is not on the disc")},
            {0, 0, QStringLiteral("Track 0 is not on the disc")}};
}

QString ExpectedTrackFacts(const TrackCase &c)
{
    return c.error.isEmpty() ? QStringLiteral("length %1").arg(c.lengthMs) : c.error;
}

QString TrackFacts(MediaDevice &device, const TrackCase &c)
{
    try {
        const int64_t length = device.trackLength(c.track);
        device.startAtTrack(c.track);
        return QStringLiteral("length %1").arg(length);
    } catch (const DeviceError &e) {
        return QString::fromStdString(e.what());
    }
}
