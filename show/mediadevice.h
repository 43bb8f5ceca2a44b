#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

// Where the media device stands: nothing open (Closed), open and still
// (Stopped: at its start, where Stop left it, or at its end), sounding
// (Playing), or halted where Pause left it (Paused).
enum class DeviceMode { Closed, Stopped, Playing, Paused };

// How a Play or Resume ended, reported once: the sound reached its end
// (Finished), another Play or Resume took its place (Superseded), another
// command cut it short (Aborted), or the sound could not go on (Failed).
enum class DeviceReport { Finished, Superseded, Aborted, Failed };

// A command the media device could not carry out; what() is the text the
// operator is shown, word for word.
class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the play head of the CD stands: the track under it and the time
// from that track's start.
struct CdPosition {
    int track = 0;
    int64_t ms = 0;
};

// What the show engine needs of a media device: one sound (or the CD) at a
// time, its mode and its completion reports. Times are in milliseconds.
// Commands on a device with nothing open throw DeviceError("No MCI device open").
class MediaDevice {
public:
    virtual ~MediaDevice() = default;

    virtual DeviceMode mode() const = 0;
    virtual QString fileName() const = 0;
    virtual bool isCdAudio() const = 0;
    // The CD device the device would open for a CD track; empty is the
    // system's default drive.
    virtual QString cdDevice() const = 0;
    // The drive (or disc image) a CD track would be played from; empty when
    // there is none. Presence checks look here, so they look where playback does.
    virtual QString cdDrive() const = 0;

    // Closes what is open, then opens a sound file, or the CD device when
    // cdAudio is set. Throws DeviceError and leaves nothing open on failure.
    virtual void open(const QString &fileName, bool cdAudio) = 0;
    virtual void close() = 0;
    // Play and Resume report their completion through onReport; every other
    // command cancels a pending report.
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void rewind() = 0;

    // A sound file: from its start. The CD: from the start of the track
    // under the play head (see cdPosition); 0 while nothing is open.
    virtual int64_t position() const = 0;
    // The sound file's length; the whole disc's for the CD.
    virtual int64_t length() const = 0;
    // The CD's track and time read together, so that the two agree at a
    // track's end; a sound file is track 1.
    virtual CdPosition cdPosition() const = 0;
    // A track's length; a sound file has track 1 only. DeviceError for a
    // track that is not there.
    virtual int64_t trackLength(int track) const = 0;
    // The next Play starts at that track's start. DeviceError for a track
    // that is not there.
    virtual void startAtTrack(int track) = 0;
    // The peaks now leaving the device, left and right, in dB below full
    // scale; -infinity when silent or when the device cannot tell.
    virtual std::pair<double, double> peakLevels() const
    {
        return {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    }

    // Runs on the owner's thread, always after the command that asked for it
    // has returned.
    std::function<void(DeviceReport)> onReport;
};
