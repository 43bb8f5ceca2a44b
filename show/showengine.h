#pragma once

#include "cuedocument.h"

#include "cuestore.h"
#include "engineclock.h"
#include "mediadevice.h"
#include "outputlevel.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <memory>

// The fade arithmetic (levels/) stays out of the windows' headers.
struct FadeState;
struct FadeTickResult;

// Where the loaded cue stands. Every rule of the transport follows from it:
// a fade runs only while Playing, the pause blink only while Paused, and the
// transport does nothing while Empty.
enum class ShowState {
    Empty,   // nothing loaded: no show, an empty list, a deleted or missing cue
    Loaded,  // the cue's sound is open, waiting at its start with its start levels
    Playing, // sounding (also the moment between its end and a loop's restart)
    Paused,  // halted where it was; Resume continues
    Ended    // played to its end; Rewind or Stop puts it back to its start
};

// How the cue list changed under the engine, so that the loaded cue stays
// the same cue when rows move.
// A sound tried out from the cue editor, not yet a cue of the list.
struct TestSound {
    QString soundFile;
    int startLeft = 0;
    int startRight = 0;
    int endLeft = 0;
    int endRight = 0;
    int fadeTenths = 0; // counted as whole seconds by the test
};

// The show engine: the one owner of a cue's life from load to end. It loads
// the selected cue into the media device, runs the transport, the running
// time, automatic advance, the pause blink's timing, the programmed, quick
// and test fades and the output levels. The windows send it the operator's
// intents and show what it reports; none of them touches the device, the
// mixer or a timer.
class ShowEngine : public QObject {
    Q_OBJECT
public:
    // The engine uses but does not own the device, output level and clock.
    ShowEngine(MediaDevice *device, OutputLevel *output, EngineClock *clock, QObject *parent = nullptr);
    ~ShowEngine() override;

    // The show's cues are the document's, read where they are: a file
    // opened closes whatever was loaded; a change keeps the loaded cue on
    // its record. Sound and picture names are read against the cue file's
    // folder (Windows names included).
    void followDocument(const CueDocument *document);
    const CueTable &cues() const;

    // The operator's intents. Each does nothing where it makes no sense.
    void selectCue(int row);
    void play();
    void pause();
    void resume();
    void rewind();
    void stop();
    void quickFade();
    // The cue after (before) the current one, as the list shows it; the
    // first cue when none is current. Nothing past either end.
    void selectNext();
    void selectPrevious();
    void setLeftLevel(int level);
    void setRightLevel(int level);
    // Both levels at once, as given, whatever Linked says (a remote or a
    // backup that carries the main's levels).
    void setLevels(int left, int right);
    void setLinked(bool linked);
    void testSound(const TestSound &test);
    // Closing the program: playback stops, nothing restarts.
    void shutDown();

    // Options.
    void setAutoAdvance(bool on) { autoAdvance = on; }
    bool autoAdvanceOn() const { return autoAdvance; }
    void setCountDown(bool on) { countDown = on; }
    bool countDownOn() const { return countDown; }
    void setQuickFadeTicks(int ticks);
    int quickFadeTicks() const;
    // The level meter's readings; on unless turned off to measure its cost.
    void setMeterEnabled(bool on) { meterWanted = on; syncTimers(); }
    // While the cue editor is open the end of a cue does not advance.
    void setEditorOpen(bool open) { editorOpen = open; }

    // Where the sound the device holds stands: the show's cue, or while a
    // test sound plays, that sound (the transport acts on it).
    ShowState state() const { return currentState; }
    // Where the show's cue stands, for those who report the show to others
    // (the remote, a backup): Empty while a test sound holds the device,
    // since no cue of the show is loaded then.
    ShowState showState() const { return testing ? ShowState::Empty : currentState; }
    // The cue the device holds (the one the list highlights); -1 when none,
    // and while a test sound plays.
    int loadedRow() const { return currentState == ShowState::Empty || testing ? -1 : loadedCueRow; }
    // The row the list shows as the current cue: the loaded one, or a cue
    // whose sound is missing, selected while nothing played; -1 when none,
    // and while a test sound plays.
    int currentRow() const { return testing ? -1 : loadedCueRow; }
    bool isTesting() const { return testing; }
    int leftLevel() const { return left; }
    int rightLevel() const { return right; }
    bool isLinked() const { return linked; }
    bool loopArmed() const { return loop; }
    bool fadeArmed() const;
    const FadeState &fadeValues() const { return *fade; }
    bool quickFadeRunning() const;
    bool programmedFadeRunning() const;
    bool runTimerRunning() const;
    bool blinking() const;
    bool advancePending() const;
    QString cueLengthText() const { return lengthText; }
    QString runningTimeText() const { return timeText; }
    bool playEnabled() const { return currentState != ShowState::Empty && currentState != ShowState::Paused; }
    bool fadeEnabled() const { return currentState == ShowState::Playing; }
    QString pictureFile() const;

    // The broken rule, in words, or empty when every rule holds; the model
    // tests call it after every step.
    QString checkRules() const;

    // The cue's sound is there to be opened: a file, or for a CD track the CD
    // device. The name is one already resolved.
    bool soundPresent(const QString &soundFile) const;
    // A name from the cue file as the file it stands for.
    QString resolvedName(const QString &stored) const;
    static bool isCdTrackName(const QString &soundFile);

signals:
    void stateChanged(ShowState state);
    // The loaded cue changed (also to none, -1), or a refused selection asks
    // the list to show the loaded cue again.
    void loadedCueChanged(int row);
    void levelsChanged(int left, int right);
    // The cue list was replaced or edited (a machine following this one
    // compares shows by it).
    void cuesChanged();
    // The quick fade began; it changes no state until its first step.
    void quickFadeStarted();
    void linkedChanged(bool linked);
    void cueLengthTextChanged(const QString &text);
    void runningTimeTextChanged(const QString &text);
    void pauseColorChanged(const QColor &color);
    // Every tick of the running time while a cue plays: how far the cue has
    // run and its length, in milliseconds (a CD track's own time).
    void positionUpdated(qint64 elapsedMs, qint64 lengthMs);
    // A looping cue started again from its start.
    void loopRestarted();
    // How far the loaded cue has run, in milliseconds (a CD track's own time,
    // not the disc's); length 0 when nothing is loaded.
    void progressChanged(qint64 elapsedMs, qint64 lengthMs);
    // The peaks leaving the media device, in dB below full scale, many times
    // a second while a cue plays; -infinity (at rest) otherwise.
    void meterChanged(double leftDb, double rightDb);
    // A cue's values were applied (selection, Rewind, Stop): the editor shows them.
    void cueApplied(int row);
    // The selected cue's sound is not there; a sound that plays goes on.
    void soundMissing(int row);
    // A failure the operator must see (a sound that cannot be opened while
    // advancing, a test sound that will not open).
    void errorOccurred(const QString &text);

private:
    struct CueValues {
        int startLeft = 0, startRight = 0;
        double endLeft = 0, endRight = 0;
        int fadeTenths = 0;
        bool loop = false;
    };
    enum class ActiveFade { None, Programmed, Test, Quick };

    CueValues valuesOf(int row) const;
    void applyCue(int row, bool showInEditor);
    void applyLevels(int newLeft, int newRight);
    void sendLevels();
    void setLevelsFromFade(const FadeTickResult &r);
    void openCue(int row);
    // Opens a sound file or a CD track (a name ending in .cda) at its start
    // and shows its length.
    void openSound(const QString &sound);
    void closeDevice();
    void stopDevice();
    void setState(ShowState state);
    void syncTimers();
    void setTimeText(const QString &text);
    void setLengthText(const QString &text);
    void cueEnded();
    void endTest();
    void restartLoop();
    bool soundChanged() const;
    void reloadEditedCue();
    // The device at the start of the loaded cue, its values applied again.
    void backToStart();

    void runTick();
    void programmedFadeTick();
    void quickFadeTick();
    void advanceTick();
    void blinkTick();
    void meterTick();
    void showProgress(qint64 elapsedMs);
    void deviceReported(DeviceReport report);

    // A new cue file (or none) and a change to the open one.
    void adoptNewShow();
    void followChange(CueListChange change);
    const CueRecord &cueAt(int row) const { return document->cue(row); }

    MediaDevice *device;
    OutputLevel *output;
    const CueDocument *document = nullptr;

    ShowState currentState = ShowState::Empty;
    int loadedCueRow = -1;
    QString loadedSound; // as the cue named it when it was loaded
    QString loadedPath;  // the file that name stood for
    QString loadedPicture; // the picture name the windows were shown
    bool testing = false;
    int rowBeforeTest = -1;
    bool loop = false;
    bool awaitingLoop = false;
    int cdTrack = 0;
    std::unique_ptr<FadeState> fade;
    ActiveFade activeFade = ActiveFade::None;
    double fadeEndLeft = 0, fadeEndRight = 0;
    int left = 50, right = 50;
    bool linked = true;
    bool autoAdvance = false;
    bool countDown = false;
    bool editorOpen = false;
    int blinkStep = 0;
    QString lengthText, timeText;

    std::unique_ptr<EngineTimer> runTimer;
    std::unique_ptr<EngineTimer> programmedFadeTimer;
    std::unique_ptr<EngineTimer> quickFadeTimer;
    std::unique_ptr<EngineTimer> advanceTimer;
    std::unique_ptr<EngineTimer> blinkTimer;
    std::unique_ptr<EngineTimer> meterTimer;
    qint64 cueLengthMs = 0;
    bool meterAtRest = true;
    bool meterWanted = true;
};
