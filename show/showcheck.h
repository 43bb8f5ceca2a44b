#pragma once

#include "cuestore.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QThread;

// One thing about one cue that would stop it during the show.
struct CueProblem {
    enum class Subject { Sound, Picture, Values, Texts };
    int row = 0;
    QString prompt;
    Subject subject = Subject::Values;
    // The sound or picture name as the cue file holds it; empty for values and texts.
    QString storedName;
    // Found only by opening the file (decoding a sound, reading a picture,
    // looking a track up on the disc): a quick look cannot find it again.
    bool foundByOpening = false;
    QString text;
};

struct ShowCheckReport {
    int cueCount = 0;
    std::vector<CueProblem> problems; // in running order, each cue's sound first
    int64_t soundMs = 0;               // every playable cue's length once, loops included

    // "42 cues, 2 problems, 1:13:05 of sound"; "1 cue, 1 problem, ..."; "..., no problems, ...".
    QString summary() const;
    // Cue 3 "Thunder": sound file not found: thunder.wav
    static QString line(const CueProblem &problem);
    // Every problem's line, then the summary, each ending in a newline.
    QString text() const;
};

// Goes through every cue of a show and finds, before the show, what would
// stop it during it. Reads only: neither the cue file nor anything it names
// is ever changed. Sounds are opened exactly as the show opens them (local
// regular files only) on a media device of its own that is never unpaused.
class ShowCheck {
public:
    // cueFolder: where the cue file lies (names are read against it as the
    // show engine reads them); cdDevice: the CD drive or disc image for
    // TrackNN.cda cues, empty for the system's default drive.
    ShowCheck(const CueTable &cues, const QString &cueFolder, const QString &cdDevice);

    // Values, texts and whether every sound and picture file is there to be
    // opened; no file is opened, so it is quick enough to run at every open.
    ShowCheckReport quickCheck(const std::function<bool()> &goOn = {}) const;
    // The quick check, then every sound opened (and its length taken), every
    // picture read and every CD track looked up on the disc. progress(done)
    // follows each cue; returning false stops the check, and the report then
    // covers the cues done. Blocks for as long as the opening takes: the
    // windows run it on a thread of its own.
    ShowCheckReport fullCheck(const std::function<bool(int done)> &progress = {}) const;

    // Reads a cue file for checking without opening it for writing; false,
    // with the reason in error, when it cannot be read.
    static bool readCueFile(const QString &path, CueTable &table, QString &error);
    // "1:13:05": hours, minutes and seconds, rounded to the nearest second.
    static QString totalTimeText(int64_t ms);

private:
    class SoundOpener;
    struct Opened;
    void checkCue(int row, bool open, Opened *opened, ShowCheckReport &report) const;
    QString resolved(const QString &stored) const;

    CueTable cues;
    QString cueFolder;
    QString cdDevice;
};

// Runs a ShowCheck on a thread of its own, so the window's event loop never
// waits for a sound to open. Everything it reports arrives on the thread
// that made it.
class BackgroundShowCheck : public QObject {
    Q_OBJECT
public:
    explicit BackgroundShowCheck(QObject *parent = nullptr);
    // Stops a check under way and waits for its thread.
    ~BackgroundShowCheck() override;

    // A check started while another runs replaces it: the one before is
    // stopped and reports nothing.
    void start(const ShowCheck &check, bool open);
    // Stops the check under way without waiting for it; it reports nothing more.
    void cancel();
    bool isRunning() const;

signals:
    void progressed(int done);
    void finished(const ShowCheckReport &report);

private:
    QThread *thread = nullptr;
    std::vector<QThread *> stoppedThreads;
    std::shared_ptr<std::atomic<bool>> stopRequested;
    quint64 generation = 0;
};
