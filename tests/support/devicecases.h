#pragma once

#include "mediadevice.h"

#include <QList>
#include <QString>

// Command sequences whose modes and completion reports the real media device
// and its simulated stand-in must both show, step by step.
struct DeviceStep {
    // OpenDisc opens the CD device (the test disc: tracks of 3, 2 and 4 s);
    // AtLastTrack sets the start at its last track, as a cue of it does.
    enum Command { Open, Play, Pause, Resume, Stop, Rewind, Close, RunToEnd, OpenDisc, AtLastTrack };
    Command command;
    DeviceMode mode;   // the device's mode right after the step
    QString reports; // every report so far: S successful, A aborted, U superseded
};

struct DeviceCase {
    QString name;
    QList<DeviceStep> steps;
};

// The sound of every case lasts about a second.
QList<DeviceCase> DeviceCases();
QChar ReportLetter(DeviceReport value);
// The test disc's tracks as both devices must give them: the length in
// milliseconds, or the error the operator would read.
struct TrackCase {
    int track;
    int64_t lengthMs;
    QString error;
};
QList<TrackCase> TrackCases();
// On a device holding the test disc: "length <ms>" for a track there (and
// the next Play set to start at it), else the error's text.
QString TrackFacts(MediaDevice &device, const TrackCase &c);
// What TrackFacts must give for the case on either device.
QString ExpectedTrackFacts(const TrackCase &c);

// Carries out a step's command on a device holding the given sound; the
// run to the end is the caller's (real time or a turned clock).
void ApplyDeviceCommand(MediaDevice &device, DeviceStep::Command command, const QString &sound);
