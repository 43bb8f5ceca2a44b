#pragma once

#include "cuedocument.h"

#include <QTemporaryDir>

#include "cuerecord.h"
#include "mediadevice.h"
#include "showengine.h"

#include <QList>
#include <QPair>
#include <QRandomGenerator>
#include <QString>
#include <functional>
#include <memory>

// What a model run plays on: an engine with its device, and a way to let
// time pass (a hand-turned clock, or the wall clock).
class ShowModelWorld {
public:
    enum Sound { Short, Long, Missing, Broken, CdTrack, CdNoTrack, SoundCount };
    virtual ~ShowModelWorld() = default;
    virtual ShowEngine &engine() = 0;
    virtual MediaDevice &device() = 0;
    virtual void pass(int ms) = 0;
    virtual qint64 now() const = 0;
    // A sound of each kind: about one and two seconds long, a name that
    // does not exist, a file the device cannot open, a CD track of two
    // seconds, a track the disc does not have.
    virtual QString soundFile(Sound sound) const = 0;
    // How late a tick may come on this world's clock.
    virtual int slackMs() const { return 0; }
    // Every pair of levels the output received, on the mixer's scale, where
    // the world can tell; null where it cannot.
    virtual const QList<QPair<int, int>> *sentLevels() const { return nullptr; }

    // The show's cue file, a real file the engine follows as it follows
    // the window's.
    CueDocument &document() { return cueDocument; }
    QString showFile() const { return showFolder.filePath(QStringLiteral("show.cue")); }

protected:
    // Thousands of sequences write the file tens of thousands of times:
    // where time is simulated, the changes are not flushed to the disk.
    void skipCueFileFlush();

private:
    QTemporaryDir showFolder;
    CueDocument cueDocument;
};

// One operator action (or time passing, or a change the editor makes).
struct ModelStep {
    enum Kind {
        Select, Play, Stop, Pause, Resume, Rewind, QuickFade, LeftLevel, RightLevel, Link, Wait,
        Rewrite, Insert, Append, Remove, Swap, Test, AutoAdvance, EditorOpen, NewShow, CountDown, QuickFadeLength,
        // A desk's command on the remote control (a: which, b: its number),
        // several in one bundle (a: their seed), a state of the main machine
        // this one follows as its backup (a, b: its seeds).
        Remote, Bundle, MainState,
        // The next step's message box, if it opens one, stays open while
        // time passes (a = 0: b ms) or a desk's command arrives (a > 0: the
        // command a - 1 with the number b).
        DuringBox
    };
    // The desk's commands, as the remote control names them.
    enum RemoteCommand { Go, RemoteStop, RemotePause, RemoteResume, RemoteRewind, Fade, SelectCue, Next, Previous,
                         Levels, RemoteCommandCount };
    Kind kind;
    int a = 0;
    int b = 0;
    QString describe() const;
};

struct ModelFailure {
    int step = -1; // -1: every rule held
    QString rule;
};

// A random sequence of operator actions on the model's show.
QList<ModelStep> RandomSequence(QRandomGenerator &rng, int length, int maxWaitMs);
// Runs the steps from the model's starting show and checks every rule of
// the engine after each.
ModelFailure RunSequence(ShowModelWorld &world, const QList<ModelStep> &steps);
// The shortest sequence found, by dropping steps, that still breaks a rule.
QList<ModelStep> ShrinkSequence(const std::function<std::unique_ptr<ShowModelWorld>()> &makeWorld,
                                QList<ModelStep> steps);
QString DescribeSequence(const QList<ModelStep> &steps);
