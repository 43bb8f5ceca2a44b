#include "mediaplayerdevice.h"

#include "mediaplayer.h"

namespace {

// The player's modes on the engine's four. The player reports neither
// recording, seeking nor a bare open for sound playback; should one come,
// seeking still sounds (Playing), the others hold still (Stopped).
DeviceMode ModeOf(TMPModes mode)
{
    switch (mode) {
    case TMPModes::mpNotReady: return DeviceMode::Closed;
    case TMPModes::mpPlaying:
    case TMPModes::mpSeeking: return DeviceMode::Playing;
    case TMPModes::mpPaused: return DeviceMode::Paused;
    case TMPModes::mpStopped:
    case TMPModes::mpRecording:
    case TMPModes::mpOpen: break;
    }
    return DeviceMode::Stopped;
}

DeviceReport ReportOf(TMPNotifyValues value)
{
    switch (value) {
    case TMPNotifyValues::nvSuccessful: return DeviceReport::Finished;
    case TMPNotifyValues::nvSuperseded: return DeviceReport::Superseded;
    case TMPNotifyValues::nvAborted: return DeviceReport::Aborted;
    case TMPNotifyValues::nvFailure: break;
    }
    return DeviceReport::Failed;
}

// The player's CD times count minutes, seconds and frames (75 a second), a
// byte each; a whole frame is never more than the millisecond it began in.
int64_t MsfToMs(uint32_t minutes, uint32_t seconds, uint32_t frames)
{
    return (minutes * 60LL + seconds) * 1000LL + frames * 1000LL / 75;
}

int64_t PackedMsfToMs(int64_t packed)
{
    const auto p = static_cast<uint32_t>(packed);
    return MsfToMs(p & 0xff, (p >> 8) & 0xff, (p >> 16) & 0xff);
}

// The player's errors carry the operator's text; they leave here as the
// engine's own, word for word.
template <typename F> auto Translated(F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const EMCIDeviceError &e) {
        throw DeviceError(e.what());
    }
}

} // namespace

MediaPlayerDevice::MediaPlayerDevice(const QString &cdDevice) : playerObject(std::make_unique<TMediaPlayer>())
{
    playerObject->SetCdDevice(cdDevice);
    playerObject->SetTimeFormat(TMPTimeFormats::tfMilliseconds);
    playerObject->OnNotify = [this](TMediaPlayer *sender) {
        if (onReport)
            onReport(ReportOf(sender->NotifyValue()));
    };
}

MediaPlayerDevice::~MediaPlayerDevice()
{
    playerObject->OnNotify = nullptr;
}

DeviceMode MediaPlayerDevice::mode() const { return ModeOf(playerObject->Mode()); }
QString MediaPlayerDevice::fileName() const { return playerObject->FileName(); }
bool MediaPlayerDevice::isCdAudio() const { return playerObject->DeviceType() == TMPDeviceTypes::dtCDAudio; }
QString MediaPlayerDevice::cdDevice() const { return playerObject->CdDevice(); }
QString MediaPlayerDevice::cdDrive() const { return TMediaPlayer::CdDriveFor(cdDevice()); }

void MediaPlayerDevice::open(const QString &fileName, bool cdAudio)
{
    Translated([&] {
        playerObject->Close();
        playerObject->SetFileName(fileName);
        playerObject->SetDeviceType(cdAudio ? TMPDeviceTypes::dtCDAudio : TMPDeviceTypes::dtAutoSelect);
        playerObject->Open();
    });
}

void MediaPlayerDevice::close() { Translated([&] { playerObject->Close(); }); }
void MediaPlayerDevice::play() { Translated([&] { playerObject->Play(); }); }
void MediaPlayerDevice::pause() { Translated([&] { playerObject->Pause(); }); }
void MediaPlayerDevice::resume() { Translated([&] { playerObject->Resume(); }); }
void MediaPlayerDevice::stop() { Translated([&] { playerObject->Stop(); }); }
void MediaPlayerDevice::rewind() { Translated([&] { playerObject->Rewind(); }); }

int64_t MediaPlayerDevice::position() const
{
    return isCdAudio() ? cdPosition().ms : Translated([&] { return playerObject->Position(); });
}

int64_t MediaPlayerDevice::length() const
{
    return Translated([&] {
        const int64_t value = playerObject->Length();
        return isCdAudio() ? PackedMsfToMs(value) : value;
    });
}

CdPosition MediaPlayerDevice::cdPosition() const
{
    return Translated([&] {
        const int64_t value = playerObject->Position();
        if (!isCdAudio())
            return CdPosition{1, value};
        // Track, then minutes, seconds and frames within it, a byte each.
        const auto p = static_cast<uint32_t>(value);
        return CdPosition{int(p & 0xff), MsfToMs((p >> 8) & 0xff, (p >> 16) & 0xff, (p >> 24) & 0xff)};
    });
}

int64_t MediaPlayerDevice::trackLength(int track) const
{
    return Translated([&] {
        const int64_t value = playerObject->TrackLength(track);
        return isCdAudio() ? PackedMsfToMs(value) : value;
    });
}

void MediaPlayerDevice::startAtTrack(int track)
{
    Translated([&] { playerObject->SetStartPos(playerObject->TrackPosition(track)); });
}

std::pair<double, double> MediaPlayerDevice::peakLevels() const { return playerObject->PeakLevels(); }
