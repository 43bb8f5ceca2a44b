#include "showruntime.h"

#include "audio.h"
#include "engineclock.h"
#include "mediaplayer.h"
#include "mediaplayerdevice.h"
#include "showengine.h"

ShowRuntime::ShowRuntime()
    : mediaDevice(std::make_unique<MediaPlayerDevice>()), audioObject(std::make_unique<TAudio>()),
      clock(std::make_unique<SystemClock>()),
      engineObject(std::make_unique<ShowEngine>(mediaDevice.get(), audioObject.get(), clock.get()))
{
}

ShowRuntime::~ShowRuntime()
{
    // The engine goes first: it disables its timers and lets go of the device.
    engineObject.reset();
}

void ShowRuntime::prepareForShow() { TMediaPlayer::PrepareDevice(); }

void ShowRuntime::setCdDevice(const QString &cd) { mediaDevice->player()->SetCdDevice(cd); }

QString ShowRuntime::cdDevice() const { return mediaDevice->cdDevice(); }

MediaDevice *ShowRuntime::device() const { return mediaDevice.get(); }
