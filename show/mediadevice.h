#pragma once

#include "mediaplayer.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

// What the show engine needs of a media device: one sound (or CD track) at a
// time, the modes and completion reports of the media player. Commands on a
// device with nothing open throw EMCIDeviceError("No MCI device open").
class MediaDevice {
public:
    virtual ~MediaDevice() = default;

    virtual TMPModes mode() const = 0;
    virtual QString fileName() const = 0;
    virtual bool isCdAudio() const = 0;
    // The CD device the device would open for a CD track; empty is the
    // system's default drive.
    virtual QString cdDevice() const = 0;
    // The drive (or disc image) a CD track would be played from; empty when
    // there is none. Presence checks look here, so they look where playback does.
    virtual QString cdDrive() const { return TMediaPlayer::CdDriveFor(cdDevice()); }

    // Closes what is open, then opens a sound file, or the CD device when
    // cdAudio is set. Throws EMCIDeviceError and leaves nothing open on failure.
    virtual void open(const QString &fileName, bool cdAudio) = 0;
    virtual void close() = 0;
    // Play and Resume report their completion through onNotify; every other
    // command cancels a pending report.
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void rewind() = 0;

    virtual int64_t position() const = 0;
    virtual int64_t length() const = 0;
    virtual int64_t trackPosition(int track) const = 0;
    virtual int64_t trackLength(int track) const = 0;
    virtual void setStartPos(int64_t value) = 0;
    // The peaks now leaving the device, left and right, in dB below full
    // scale; -infinity when silent or when the device cannot tell.
    virtual std::pair<double, double> peakLevels() const
    {
        return {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    }

    // Runs on the owner's thread, always after the command that asked for it
    // has returned.
    std::function<void(TMPNotifyValues)> onNotify;
};
