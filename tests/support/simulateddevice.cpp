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

int64_t SimulatedDevice::trackStartMs(int track) const
{
    int64_t ms = 0;
    for (int i = 1; i < track && i <= tracks.size(); ++i)
        ms += tracks[i - 1] * 1000LL;
    return ms;
}

// Track, minutes, seconds and frames (75 a second), a byte each from the lowest.
int64_t SimulatedDevice::packedPosition(int64_t discMs) const
{
    int track = 1;
    while (track < tracks.size() && discMs >= trackStartMs(track + 1))
        ++track;
    const int64_t in = discMs - trackStartMs(track);
    return track | ((in / 60000) << 8) | ((in / 1000 % 60) << 16) | ((in % 1000 * 75 / 1000) << 24);
}

// Minutes, seconds and frames, a byte each from the lowest.
int64_t SimulatedDevice::packedLength(int64_t ms)
{
    return (ms / 60000) | ((ms / 1000 % 60) << 8) | ((ms % 1000 * 75 / 1000) << 16);
}

void SimulatedDevice::requireOpen() const
{
    if (!isOpen)
        throw EMCIDeviceError("No MCI device open");
}

TMPModes SimulatedDevice::mode() const
{
    if (!isOpen)
        return TMPModes::mpNotReady;
    switch (run) {
    case Run::Playing:
        return eof ? TMPModes::mpStopped : TMPModes::mpPlaying;
    case Run::Paused:
        return TMPModes::mpPaused;
    case Run::Stopped:
        break;
    }
    return TMPModes::mpStopped;
}

void SimulatedDevice::post(TMPNotifyValues value)
{
    // Reports come later, as queued events do, never inside the command.
    clock->post(0, [this, value] {
        if (onNotify)
            onNotify(value);
    });
}

void SimulatedDevice::finishPending(TMPNotifyValues value)
{
    if (!pending)
        return;
    pending = false;
    post(value);
}

int64_t SimulatedDevice::position() const
{
    if (!isOpen)
        return 0;
    int64_t ms = std::clamp<int64_t>(basePosition, 0, soundLength);
    if (run == Run::Playing && !eof)
        ms = std::clamp<int64_t>(basePosition + std::max<qint64>(0, clock->now() - startedAt - positionLagMs), 0,
                                 soundLength);
    return cd ? packedPosition(ms) : ms;
}

void SimulatedDevice::halt()
{
    basePosition = position();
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
            if (atEnd == epoch && onNotify)
                onNotify(failed ? TMPNotifyValues::nvFailure : TMPNotifyValues::nvSuccessful);
        });
    });
}

void SimulatedDevice::startRunning()
{
    if (eof) {
        run = Run::Stopped;
        post(TMPNotifyValues::nvSuccessful);
        return;
    }
    run = Run::Playing;
    startedAt = clock->now();
    pending = true;
    scheduleEnd();
}

void SimulatedDevice::open(const QString &fileName, bool cdAudio)
{
    finishPending(TMPNotifyValues::nvAborted);
    close();
    name = fileName;
    if (cdAudio) {
        if (tracks.isEmpty())
            throw EMCIDeviceError(QStringLiteral("Cannot open CD audio: no CD drive found").toStdString());
        isOpen = true;
        cd = true;
        soundLength = trackStartMs(int(tracks.size()) + 1);
    } else {
        auto it = sounds.constFind(fileName);
        if (it == sounds.constEnd())
            throw EMCIDeviceError(QStringLiteral("Cannot open %1: file not found").arg(fileName).toStdString());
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
    finishPending(TMPNotifyValues::nvAborted);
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
    finishPending(TMPNotifyValues::nvSuperseded);
    if (startPosSet) {
        startPosSet = false;
        basePosition = startPos;
        if (cd) {
            const int track = int(startPos & 0xff);
            basePosition = trackStartMs(track) + ((startPos >> 8) & 0xff) * 60000 + ((startPos >> 16) & 0xff) * 1000
                + ((startPos >> 24) & 0xff) * 1000 / 75;
        }
        eof = false;
    }
    startRunning();
}

void SimulatedDevice::pause()
{
    requireOpen();
    finishPending(TMPNotifyValues::nvAborted);
    halt();
    if (!eof)
        run = Run::Paused;
}

void SimulatedDevice::resume()
{
    requireOpen();
    finishPending(TMPNotifyValues::nvSuperseded);
    startRunning();
}

void SimulatedDevice::stop()
{
    requireOpen();
    finishPending(TMPNotifyValues::nvAborted);
    halt();
    run = Run::Stopped;
}

void SimulatedDevice::rewind()
{
    requireOpen();
    finishPending(TMPNotifyValues::nvAborted);
    ++epoch;
    run = Run::Stopped;
    eof = false;
    basePosition = 0;
}

int64_t SimulatedDevice::length() const
{
    requireOpen();
    return cd ? packedLength(soundLength) : soundLength;
}

int64_t SimulatedDevice::trackPosition(int track) const
{
    requireOpen();
    const int count = cd ? int(tracks.size()) : 1;
    if (track < 1 || track > count)
        throw EMCIDeviceError(QStringLiteral("Track %1 is not on the disc").arg(track).toStdString());
    return cd ? track : 0;
}

int64_t SimulatedDevice::trackLength(int track) const
{
    requireOpen();
    const int count = cd ? int(tracks.size()) : 1;
    if (track < 1 || track > count)
        throw EMCIDeviceError(QStringLiteral("Track %1 is not on the disc").arg(track).toStdString());
    return cd ? packedLength(tracks[track - 1] * 1000LL) : soundLength;
}

void SimulatedDevice::setStartPos(int64_t value)
{
    startPos = value;
    startPosSet = true;
}
