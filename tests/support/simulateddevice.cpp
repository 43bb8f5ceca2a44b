/*
 * Plays sounds without audio: the position is not advanced by ticks but worked out from the clock
 * whenever it is asked for, as the place of the last start plus the time since. The end of a sound
 * is a callback posted for the moment the remaining length has passed. A run that begins, and a
 * pause, stop, rewind or close of an open sound, raises a counter that makes end callbacks posted
 * earlier do nothing. A flag tells whether the current run still owes a report, which the next
 * command settles as aborted or superseded.
 */
#include "simulateddevice.h"

#include "manualclock.h"

#include <algorithm>

SimulatedDevice::SimulatedDevice(ManualClock *owner) : clock(owner) {}

void SimulatedDevice::addSound(const QString &soundName, int64_t lengthMs) { sounds.insert(soundName, lengthMs); }

void SimulatedDevice::insertDisc(const QString &cdDrive, const QList<int> &trackSeconds)
{
    drive = cdDrive;
    tracks = trackSeconds;
}

// One more than the number of tracks gives the length of the whole disc: with tracks of 2 and 3
// seconds, track 3 starts at 5000.
int64_t SimulatedDevice::trackStartMs(int track) const
{
    int64_t ms = 0;
    for (int i = 1; i < track && i <= tracks.size(); ++i)
        ms += tracks[i - 1] * 1000LL;
    return ms;
}

// The real device counts the CD in frames (75 a second).
int64_t SimulatedDevice::wholeFrames(int64_t ms)
{
    // Whole seconds are kept apart and the rest is cut down to a frame by integer division: 1050
    // ms has 3 whole frames in its last 50 ms, so it gives 1040.
    return ms / 1000 * 1000 + ms % 1000 * 75 / 1000 * 1000 / 75;
}

void SimulatedDevice::requireTrack(int track) const
{
    requireOpen();
    const int count = cd ? int(tracks.size()) : 1;
    if (track < 1 || track > count)
        throw DeviceError(QStringLiteral("Track %1 is not on the disc").arg(track).toStdString());
}

void SimulatedDevice::requireOpen() const
{
    if (!isOpen)
        throw DeviceError("No MCI device open");
}

DeviceMode SimulatedDevice::mode() const
{
    if (!isOpen)
        return DeviceMode::Closed;
    switch (run) {
    case Run::Playing:
        // A sound that reached its end keeps its run state as playing, so the end flag decides
        // here.
        return eof ? DeviceMode::Stopped : DeviceMode::Playing;
    case Run::Paused:
        return DeviceMode::Paused;
    case Run::Stopped:
        break;
    }
    return DeviceMode::Stopped;
}

void SimulatedDevice::post(DeviceReport report)
{
    // Reports come later, as queued events do, never inside the command.
    clock->post(0, [this, report] {
        if (onReport)
            onReport(report);
    });
}

void SimulatedDevice::finishPending(DeviceReport report)
{
    if (!pending)
        return;
    pending = false;
    post(report);
}

int64_t SimulatedDevice::discPosition() const
{
    if (!isOpen)
        return 0;
    int64_t ms = std::clamp<int64_t>(basePosition, 0, soundLength);
    // Until the lag has passed the position stays at the start: begun at 500 with a lag of 100, it
    // reads 700 after 300 ms.
    if (run == Run::Playing && !eof)
        ms = std::clamp<int64_t>(basePosition + std::max<qint64>(0, clock->now() - startedAt - positionLagMs), 0,
                                 soundLength);
    return ms;
}

int64_t SimulatedDevice::position() const
{
    return cd ? cdPosition().ms : discPosition();
}

CdPosition SimulatedDevice::cdPosition() const
{
    const int64_t discMs = discPosition();
    if (!cd)
        return {1, discMs};
    int track = 1;
    // With tracks of 2 and 3 seconds, 2500 ms is track 2 at 493 ms, the 500 being cut to 37 whole
    // frames.
    while (track < tracks.size() && discMs >= trackStartMs(track + 1))
        ++track;
    return {track, wholeFrames(discMs - trackStartMs(track))};
}

void SimulatedDevice::halt()
{
    // The run state must still say playing here, or the time since the start would be lost;
    // callers change it afterwards.
    basePosition = discPosition();
    ++epoch;
}

void SimulatedDevice::scheduleEnd()
{
    const quint64 mine = ++epoch;
    clock->post(std::max<int64_t>(0, soundLength - basePosition), [this, mine] {
        if (mine != epoch || run != Run::Playing || eof)
            return;
        basePosition = soundLength;
        eof = true;
        const bool failed = endFailures.contains(name);
        if (!pending)
            return;
        pending = false;
        const quint64 atEnd = epoch;
        // The report may come late: a command in between cancels it, as the
        // real device's does.
        clock->post(reportDelayMs, [this, atEnd, failed] {
            if (atEnd == epoch && onReport)
                onReport(failed ? DeviceReport::Failed : DeviceReport::Finished);
        });
    });
}

void SimulatedDevice::startRunning()
{
    // At the end there is nothing left to play, so completion is posted without a new run.
    if (eof) {
        run = Run::Stopped;
        post(DeviceReport::Finished);
        return;
    }
    run = Run::Playing;
    startedAt = clock->now();
    pending = true;
    scheduleEnd();
}

void SimulatedDevice::open(const QString &fileName, bool cdAudio)
{
    finishPending(DeviceReport::Aborted);
    close();
    // Set before the lookup, so after a failed open the device is closed but carries the new name.
    name = fileName;
    if (cdAudio) {
        if (tracks.isEmpty())
            throw DeviceError(QStringLiteral("Cannot open CD audio: no CD drive found").toStdString());
        isOpen = true;
        cd = true;
        soundLength = trackStartMs(int(tracks.size()) + 1);
    } else {
        auto it = sounds.constFind(fileName);
        if (it == sounds.constEnd())
            throw DeviceError(QStringLiteral("Cannot open %1: file not found").arg(fileName).toStdString());
        isOpen = true;
        cd = false;
        soundLength = *it;
    }
    run = Run::Stopped;
    eof = false;
    basePosition = 0;
    startPosSet = false;
}

void SimulatedDevice::close()
{
    if (!isOpen)
        return;
    finishPending(DeviceReport::Aborted);
    ++epoch;
    isOpen = false;
    cd = false;
    run = Run::Stopped;
    eof = false;
    basePosition = 0;
}

void SimulatedDevice::play()
{
    requireOpen();
    finishPending(DeviceReport::Superseded);
    // A start track chosen earlier counts for one play only. It also leaves the end, where a plain
    // play would just report completion.
    if (startPosSet) {
        startPosSet = false;
        basePosition = startPos;
        eof = false;
    }
    startRunning();
}

void SimulatedDevice::pause()
{
    requireOpen();
    finishPending(DeviceReport::Aborted);
    halt();
    if (!eof)
        run = Run::Paused;
}

void SimulatedDevice::resume()
{
    requireOpen();
    finishPending(DeviceReport::Superseded);
    startRunning();
}

void SimulatedDevice::stop()
{
    requireOpen();
    finishPending(DeviceReport::Aborted);
    halt();
    run = Run::Stopped;
}

void SimulatedDevice::rewind()
{
    requireOpen();
    finishPending(DeviceReport::Aborted);
    ++epoch;
    run = Run::Stopped;
    eof = false;
    basePosition = 0;
}

int64_t SimulatedDevice::length() const
{
    requireOpen();
    return cd ? wholeFrames(soundLength) : soundLength;
}

int64_t SimulatedDevice::trackLength(int track) const
{
    requireTrack(track);
    return cd ? wholeFrames(tracks[track - 1] * 1000LL) : soundLength;
}

void SimulatedDevice::startAtTrack(int track)
{
    requireTrack(track);
    // Only noted here; a running sound goes on until the next play.
    startPos = cd ? trackStartMs(track) : 0;
    startPosSet = true;
}
