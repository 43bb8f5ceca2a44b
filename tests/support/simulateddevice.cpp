#include "simulateddevice.h"

#include "manualclock.h"

#include <algorithm>

SimulatedDevice::SimulatedDevice(ManualClock *owner) : clock(owner) {}

void SimulatedDevice::addSound(const QString &soundName, int64_t lengthMs) { sounds.insert(soundName, lengthMs); }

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
    if (run != Run::Playing || eof)
        return std::clamp<int64_t>(basePosition, 0, soundLength);
    return std::clamp<int64_t>(basePosition + (clock->now() - startedAt), 0, soundLength);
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
        finishPending(TMPNotifyValues::nvSuccessful);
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
    auto it = sounds.constFind(fileName);
    if (cdAudio || it == sounds.constEnd())
        throw EMCIDeviceError(QStringLiteral("Cannot open %1: file not found").arg(fileName).toStdString());
    isOpen = true;
    soundLength = *it;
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
    return soundLength;
}

int64_t SimulatedDevice::trackPosition(int track) const
{
    requireOpen();
    if (track != 1)
        throw EMCIDeviceError(QStringLiteral("Track %1 is not in the sound").arg(track).toStdString());
    return 0;
}

int64_t SimulatedDevice::trackLength(int track) const
{
    requireOpen();
    if (track != 1)
        throw EMCIDeviceError(QStringLiteral("Track %1 is not in the sound").arg(track).toStdString());
    return soundLength;
}

void SimulatedDevice::setStartPos(int64_t value)
{
    startPos = value;
    startPosSet = true;
}
