#include "mediaplayerdevice.h"

#include "mediaplayer.h"

MediaPlayerDevice::MediaPlayerDevice(const QString &cdDevice) : playerObject(std::make_unique<TMediaPlayer>())
{
    playerObject->SetCdDevice(cdDevice);
    playerObject->SetTimeFormat(TMPTimeFormats::tfMilliseconds);
    playerObject->OnNotify = [this](TMediaPlayer *sender) {
        if (onNotify)
            onNotify(sender->NotifyValue());
    };
}

MediaPlayerDevice::~MediaPlayerDevice()
{
    playerObject->OnNotify = nullptr;
}

TMPModes MediaPlayerDevice::mode() const { return playerObject->Mode(); }
QString MediaPlayerDevice::fileName() const { return playerObject->FileName(); }
bool MediaPlayerDevice::isCdAudio() const { return playerObject->DeviceType() == TMPDeviceTypes::dtCDAudio; }
QString MediaPlayerDevice::cdDevice() const { return playerObject->CdDevice(); }

void MediaPlayerDevice::open(const QString &fileName, bool cdAudio)
{
    playerObject->Close();
    playerObject->SetFileName(fileName);
    playerObject->SetDeviceType(cdAudio ? TMPDeviceTypes::dtCDAudio : TMPDeviceTypes::dtAutoSelect);
    playerObject->Open();
}

void MediaPlayerDevice::close() { playerObject->Close(); }
void MediaPlayerDevice::play() { playerObject->Play(); }
void MediaPlayerDevice::pause() { playerObject->Pause(); }
void MediaPlayerDevice::resume() { playerObject->Resume(); }
void MediaPlayerDevice::stop() { playerObject->Stop(); }
void MediaPlayerDevice::rewind() { playerObject->Rewind(); }
int64_t MediaPlayerDevice::position() const { return playerObject->Position(); }
int64_t MediaPlayerDevice::length() const { return playerObject->Length(); }
int64_t MediaPlayerDevice::trackPosition(int track) const { return playerObject->TrackPosition(track); }
int64_t MediaPlayerDevice::trackLength(int track) const { return playerObject->TrackLength(track); }
void MediaPlayerDevice::setStartPos(int64_t value) { playerObject->SetStartPos(value); }
std::pair<double, double> MediaPlayerDevice::peakLevels() const { return playerObject->PeakLevels(); }
