#pragma once

#include "mediadevice.h"

#include <QHash>
#include <QList>
#include <QSet>

class ManualClock;

// A stand-in for the media device on a hand-turned clock, for the model
// tests that run thousands of operator sequences: the modes, positions and
// completion reports of the real device (the same table of command
// sequences checks both), sound files and the tracks of a CD.
class SimulatedDevice : public MediaDevice {
public:
    explicit SimulatedDevice(ManualClock *clock);
    // The sounds that open, by name, with their lengths; every other name
    // fails to open as a missing file does.
    void addSound(const QString &name, int64_t lengthMs);
    // A disc in the CD device named drive, its tracks' lengths in whole
    // seconds; CD times come in whole frames (75 a second) as the real
    // device's do.
    void insertDisc(const QString &drive, const QList<int> &trackSeconds);
    // How late the completion report of a sound that played to its end
    // comes (the real device's comes up to 200 ms after the end).
    void setReportDelay(int ms) { reportDelayMs = ms; }
    // How far behind the sound the reported position lags.
    void setPositionLag(int ms) { positionLagMs = ms; }
    // A sound whose end is reported as a failure (a read error near the
    // end of the file) instead of a completion.
    void failAtEnd(const QString &name) { endFailures.insert(name); }

    DeviceMode mode() const override;
    QString fileName() const override { return name; }
    bool isCdAudio() const override { return isOpen && cd; }
    QString cdDevice() const override { return drive; }
    QString cdDrive() const override { return drive; }
    void open(const QString &fileName, bool cdAudio) override;
    void close() override;
    void play() override;
    void pause() override;
    void resume() override;
    void stop() override;
    void rewind() override;
    int64_t position() const override;
    int64_t length() const override;
    CdPosition cdPosition() const override;
    int64_t trackLength(int track) const override;
    void startAtTrack(int track) override;

private:
    enum class Run { Stopped, Playing, Paused };
    void requireOpen() const;
    void post(DeviceReport report);
    void finishPending(DeviceReport report);
    void startRunning();
    void halt();
    void scheduleEnd();
    int64_t trackStartMs(int track) const;
    void requireTrack(int track) const;
    int64_t discPosition() const;
    static int64_t wholeFrames(int64_t ms);

    ManualClock *clock;
    QHash<QString, int64_t> sounds;
    QString name;
    bool isOpen = false;
    int64_t soundLength = 0;
    Run run = Run::Stopped;
    bool eof = false;
    int64_t basePosition = 0; // where the sound stood when it last started
    qint64 startedAt = 0;
    bool pending = false;
    quint64 epoch = 0; // a scheduled end belongs to one start of the sound
    bool startPosSet = false;
    int64_t startPos = 0; // on the disc, for the CD
    bool cd = false;
    QString drive;
    QList<int> tracks; // seconds each
    int reportDelayMs = 0;
    int positionLagMs = 0;
    QSet<QString> endFailures;
};
