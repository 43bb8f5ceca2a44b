#include "devicecases.h"
#include "levels.h"
#include "manualclock.h"
#include "mixeroutputlevel.h"
#include "recordingmixer.h"
#include "showengine.h"
#include "showmodel.h"
#include "simulateddevice.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Sounds a second and two seconds long, as the real model test's files are.
constexpr int ShortMs = 1000;
// Loop tests count on this length: 1500 ms lies inside the first pass, and 1000 ms more lies
// inside the second.
constexpr int LongMs = 2000;

// Owns everything one sequence touches, so each run starts from a fresh engine, device and clock.
// Nothing carries over between worlds except the files in the folder they share.
class SimulatedWorld : public ShowModelWorld {
public:
    // A variant other than 0 gives the stand-in the real device's less
    // tidy habits: a late completion report, a lagging position, a read
    // error at the end of the long sound.
    explicit SimulatedWorld(const QString &folder, quint32 variant = 0)
        : simulated(&clock), audio(nullptr, QStringLiteral("tarnwick-no-such-card")), dir(folder)
    {
        // The mixer is installed on the audio object before the engine is built, so levels sent
        // while the engine starts are recorded too. The pointer is kept to read and clear that
        // record later.
        mixer = RecordingMixer::Install(&audio);
        // Just the short and long sounds are made known to the device. The broken one exists on
        // disk but is not added here, so it gets past a check for the file and meets its trouble
        // at the device.
        simulated.addSound(soundFile(Short), ShortMs);
        simulated.addSound(soundFile(Long), LongMs);
        // The real model test's disc: tracks of three, two and four seconds.
        simulated.insertDisc(dir + QStringLiteral("/disc.cue"), {3, 2, 4});
        // The remainder keeps the delay between 0 and 200 ms for any seed, even where the product
        // wraps. Variant 1 gives 37, variant 6 gives 222 % 201 = 21, and variant 0 gives no delay.
        simulated.setReportDelay(int(variant * 37 % 201));
        // Gives a lag of 0, 40 or 80. The divisors 201, 3 and 4 differ, so successive seeds mix
        // the habits: variant 7 has a delay of 58, a lag of 40 and the read error as well.
        simulated.setPositionLag(int(variant % 3) * 40);
        if (variant % 4 == 3)
            simulated.failAtEnd(soundFile(Long));
        // Built last, because the engine takes pointers to the device, the level output and the
        // clock, and the device should have its sounds, disc and habits set before the engine can
        // use it.
        engineObject = std::make_unique<ShowEngine>(&simulated, &level, &clock);
        skipCueFileFlush();
    }
    ShowEngine &engine() override { return *engineObject; }
    MediaDevice &device() override { return simulated; }
    // Time moves in the simulation through this call; no test here sleeps. What is due within the
    // span therefore happens during the call, and a result can be checked straight after it.
    void pass(int ms) override { clock.advance(ms); }
    qint64 now() const override { return clock.now(); }
    QString soundFile(Sound sound) const override
    {
        // The two disc sounds return before the array is reached, as it has no entries for them.
        // They carry no folder, being track names and not files. The disc has three tracks, so
        // Track07 asks for one that is not there.
        if (sound == CdTrack)
            return QStringLiteral("Track02.cda");
        if (sound == CdNoTrack)
            return QStringLiteral("Track07.cda");
        // Indexed directly by the Sound value, so the order here must match the order of the
        // enumerators. A sound added to the enum needs an entry here or a case of its own above.
        static const char *const names[] = {"short.wav", "long.wav", "missing.wav", "broken.wav"};
        return dir + QLatin1Char('/') + QLatin1String(names[sound]);
    }
    // Points at the live record, not a copy: it grows as the engine sends levels and empties when
    // a test clears Sent.
    const QList<QPair<int, int>> *sentLevels() const override { return &mixer->Sent; }

    // Declaration order matters from here on. Members are built from top to bottom and destroyed
    // in reverse, so the clock outlives the device that uses it, and the engine, declared last,
    // goes before everything it points to.
    ManualClock clock;
    SimulatedDevice simulated;
    TAudio audio;
    MixerOutputLevel level{&audio};
    RecordingMixer *mixer = nullptr;
    QString dir;
    std::unique_ptr<ShowEngine> engineObject;
};

// Keeps the tables below short. An argument left out is 0, so S(K::Play) and S(K::Play, 0, 0) are
// the same step.
ModelStep S(ModelStep::Kind kind, int a = 0, int b = 0) { return ModelStep{kind, a, b}; }

} // namespace

// The temporary folder lives as long as the test object and is shared by all worlds, so the files
// made once in initTestCase serve each test and each random run.
class TestShowEngine : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

    // Variant 0 gives the tidy device. The random test passes its seed here, so one number fixes
    // both the steps and the device's habits.
    std::unique_ptr<SimulatedWorld> World(quint32 variant = 0)
    {
        return std::make_unique<SimulatedWorld>(FDir.path(), variant);
    }

    // Plays the steps in a fresh tidy world. A step number below zero means that no rule was
    // broken. QFAIL returns from this helper and not from its caller, so a test slot should do
    // nothing after calling it.
    void Expect(const QList<ModelStep> &steps)
    {
        auto world = World();
        const ModelFailure f = RunSequence(*world, steps);
        if (f.step >= 0)
            QFAIL(qPrintable(QStringLiteral("step %1 (%2): %3 in: %4")
                                 .arg(f.step)
                                 .arg(steps[f.step].describe(), f.rule, DescribeSequence(steps))));
    }

private slots:
    // The files stay empty, since the simulated device is told its lengths separately. The missing
    // sound is left out of the list on purpose: its path must lead nowhere.
    void initTestCase()
    {
        // Real files: the engine looks for a cue's sound before it opens it.
        for (const char *name : {"short.wav", "long.wav", "broken.wav", "disc.cue"}) {
            QFile f(FDir.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }

    void simulatedDeviceFollowsTheTrackTable_data()
    {
        QTest::addColumn<int>("index");
        const auto cases = TrackCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("track %1").arg(cases[i].track))) << i;
    }
    void simulatedDeviceFollowsTheTrackTable()
    {
        QFETCH(int, index);
        const TrackCase c = TrackCases().at(index);
        ManualClock clock;
        SimulatedDevice device(&clock);
        device.insertDisc(FDir.filePath(QStringLiteral("disc.cue")), {3, 2, 4});
        device.open(QStringLiteral("Track01.cda"), true);
        QCOMPARE(TrackFacts(device, c), ExpectedTrackFacts(c));
        // A row that expects an error ends here, because there is no opened track to play.
        if (!c.error.isEmpty())
            return;
        device.play();
        clock.advance(1500);
        QCOMPARE(device.cdPosition().track, c.track);
        // A disc counts 75 frames to the second. 1500 ms is 112.5 frames, cut to 112, which is one
        // second and 37 frames; 37 * 1000 / 75 is 493, hence 1493.
        QCOMPARE(device.cdPosition().ms, 1493); // whole frames: 37 of the second
        QCOMPARE(device.position(), device.cdPosition().ms);
    }

    // The stand-in shows the modes and reports of the real device, by the
    // same table the device's own test runs.
    void simulatedDeviceFollowsTheTable_data()
    {
        QTest::addColumn<int>("index");
        const auto cases = DeviceCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(qPrintable(cases[i].name)) << i;
    }
    void simulatedDeviceFollowsTheTable()
    {
        QFETCH(int, index);
        const DeviceCase c = DeviceCases().at(index);
        ManualClock clock;
        SimulatedDevice device(&clock);
        const QString sound = FDir.filePath(QStringLiteral("short.wav"));
        device.addSound(sound, ShortMs);
        device.insertDisc(FDir.filePath(QStringLiteral("disc.cue")), {3, 2, 4});
        // Collects one letter for each report and is not cleared between steps, so the reports of
        // a table step are the whole string so far and not just what that step added.
        QString reports;
        device.onReport = [&](DeviceReport v) { reports += ReportLetter(v); };
        for (const DeviceStep &step : c.steps) {
            ApplyDeviceCommand(device, step.command, sound);
            // Runs time for RunToEnd steps alone, in turns of 50 ms, until the device leaves
            // Playing. The limit of 10000 ms, 200 turns, keeps a device that never ends from
            // hanging the test; the mode check below then fails instead.
            for (int waited = 0; step.command == DeviceStep::RunToEnd && waited < 10000
                                 && device.mode() == DeviceMode::Playing;
                 waited += 50)
                clock.advance(50);
            clock.advance(0);
            QCOMPARE(device.mode(), step.mode);
            QCOMPARE(reports, step.reports);
        }
    }

    // Operator sequences that once went wrong, each checked against every
    // rule after every step.
    void regressions_data()
    {
        using K = ModelStep;
        QTest::addColumn<QList<ModelStep>>("steps");
        // The long wait after Stop is the point: the rules are still checked while it passes, so a
        // fade left running would show up as a moving level.
        QTest::newRow("quick fade, then Stop, on a cue fading up")
            << QList<ModelStep>{S(K::Select, 3), S(K::Play), S(K::Wait, 300), S(K::QuickFade), S(K::Wait, 300),
                                S(K::Stop), S(K::Wait, 3000)};
        QTest::newRow("Stop during the quick fade, then Play")
            << QList<ModelStep>{S(K::Select, 5), S(K::Play), S(K::QuickFade), S(K::Wait, 200), S(K::Stop),
                                S(K::Play), S(K::Wait, 1700)};
        QTest::newRow("Resume on a loaded cue with a fade")
            << QList<ModelStep>{S(K::Select, 5), S(K::Resume), S(K::Wait, 800), S(K::Play), S(K::Wait, 1700)};
        QTest::newRow("Rewind from the end")
            << QList<ModelStep>{S(K::Select, 0), S(K::Play), S(K::Wait, 1500), S(K::Rewind), S(K::Wait, 1500)};
        // Link is switched off between the two moves, so that setting the right level to 70 does
        // not drag the left one away from its 40.
        QTest::newRow("a slider trimmed before Play")
            << QList<ModelStep>{S(K::Select, 5), S(K::LeftLevel, 40), S(K::Link, 0), S(K::RightLevel, 70),
                                S(K::Play), S(K::Wait, 1700)};
        // Row 1 loops the 2000 ms sound. After 300 ms the wait of 2500 ms carries it past the end
        // of a pass while another row is selected, and the second half repeats this from a pause.
        QTest::newRow("a missing sound selected while a loop plays")
            << QList<ModelStep>{S(K::Select, 1), S(K::Play), S(K::Wait, 300), S(K::Select, 2), S(K::Wait, 2500),
                                S(K::Pause), S(K::Select, 2), S(K::Resume), S(K::Wait, 2500)};
        QTest::newRow("a missing sound selected while a fade plays")
            << QList<ModelStep>{S(K::AutoAdvance, 1), S(K::Select, 5), S(K::Play), S(K::Wait, 300), S(K::Select, 2),
                                S(K::Wait, 1800)};
        QTest::newRow("insert, move and delete around the loaded cue")
            << QList<ModelStep>{S(K::Select, 1), S(K::Play), S(K::Insert, 0, 7), S(K::Stop), S(K::Swap, 1),
                                S(K::Play), S(K::Swap, 0), S(K::Rewind), S(K::Remove, 0), S(K::Stop), S(K::Play)};
        QTest::newRow("the loaded cue deleted")
            << QList<ModelStep>{S(K::Select, 0), S(K::Play), S(K::Remove, 0), S(K::Stop), S(K::Play), S(K::Rewind),
                                S(K::QuickFade), S(K::Wait, 1500)};
        QTest::newRow("every cue deleted, then the keys")
            << QList<ModelStep>{S(K::Select, 0), S(K::Remove, 5), S(K::Remove, 4), S(K::Remove, 3), S(K::Remove, 2),
                                S(K::Remove, 1), S(K::Remove, 0), S(K::Stop), S(K::Play), S(K::Pause), S(K::Resume)};
        // The last wait is longer than a pass of the 2000 ms sound, so an end report still due
        // from the old show's cue would arrive within it.
        QTest::newRow("an empty show opened while a cue plays")
            << QList<ModelStep>{S(K::Select, 1), S(K::Play), S(K::NewShow, 0), S(K::Stop), S(K::Play),
                                S(K::Wait, 2500)};
        // The insert at row 0 pushes the playing cue down to row 1. The next cue is then row 2,
        // and a row number remembered from the moment of Play would lead to the wrong one.
        QTest::newRow("auto-advance after an insert above the playing cue")
            << QList<ModelStep>{S(K::AutoAdvance, 1), S(K::Select, 0), S(K::Play), S(K::Insert, 0, 12),
                                S(K::Wait, 1500)};
        QTest::newRow("auto-advance after Move Up")
            << QList<ModelStep>{S(K::AutoAdvance, 1), S(K::Select, 5), S(K::Play), S(K::Swap, 4), S(K::Wait, 2500)};
        QTest::newRow("a test, then Stop, brings the loaded cue back")
            << QList<ModelStep>{S(K::Select, 5), S(K::Test, 1, 2), S(K::Wait, 500), S(K::Stop), S(K::Play),
                                S(K::Wait, 300)};
        QTest::newRow("a test plays to its end")
            << QList<ModelStep>{S(K::Select, 0), S(K::Play), S(K::Test, 0, 1), S(K::Wait, 1500), S(K::Play)};
        QTest::newRow("the quick fade and Pause")
            << QList<ModelStep>{S(K::Select, 5), S(K::Play), S(K::QuickFade), S(K::Pause), S(K::Wait, 2000),
                                S(K::Resume), S(K::Wait, 2000)};
        QTest::newRow("Space on a paused cue")
            << QList<ModelStep>{S(K::Select, 5), S(K::Play), S(K::Wait, 500), S(K::Pause), S(K::LeftLevel, 10),
                                S(K::Play), S(K::Wait, 1200)};
        QTest::newRow("a cue that cannot be opened")
            << QList<ModelStep>{S(K::Select, 1), S(K::Play), S(K::Select, 4), S(K::Play), S(K::Stop)};
        QTest::newRow("a desk's select and GO while an error is shown")
            << QList<ModelStep>{S(K::Select, 1), S(K::Play), S(K::DuringBox, 1 + K::SelectCue, 4), S(K::Select, 4),
                                S(K::Remote, K::Go), S(K::DuringBox, 0, 700), S(K::Select, 7), S(K::Remote, K::RemoteStop)};
        QTest::newRow("the desk and the main during a test sound")
            << QList<ModelStep>{S(K::Select, 5), S(K::Test, 1, 2), S(K::Remote, K::Go), S(K::MainState, 1, 3),
                                S(K::Wait, 500), S(K::Remote, K::Levels, 40), S(K::Remote, K::RemoteStop),
                                S(K::MainState, 0, 5), S(K::Remote, K::Next), S(K::Bundle, 7)};
    }
    void regressions()
    {
        QFETCH(QList<ModelStep>, steps);
        Expect(steps);
    }

    // The named rules in one place, beside the model: what Stop leaves
    // behind once a fade was moving the output.
    void stopLeavesTheStartLevelsForGood()
    {
        auto w = World();
        ShowEngine &e = w->engine();
        // Stop comes 300 ms into the quick fade, which itself began 200 ms into the cue, so the
        // levels have been on the move when it is pressed.
        RunSequence(*w, {S(ModelStep::Select, 3), S(ModelStep::Play), S(ModelStep::Wait, 200),
                         S(ModelStep::QuickFade), S(ModelStep::Wait, 300), S(ModelStep::Stop)});
        // Cleared after Stop, so that the list holds just what is sent during the following 3000
        // ms. It must stay empty, as even a repeat of the right level would mean a fade is still
        // at work.
        w->mixer->Sent.clear();
        w->pass(3000);
        QCOMPARE(e.leftLevel(), 30);
        QCOMPARE(e.rightLevel(), 30);
        QVERIFY(w->mixer->Sent.isEmpty());
        QCOMPARE(e.state(), ShowState::Loaded);
    }

    // Next and previous step from the current cue and stop at the ends;
    // with none current, both take the first.
    void nextAndPrevious_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("next");
        QTest::addColumn<int>("to");
        // Row -1 stands for no current cue. The model show has eight cues, rows 0 to 7, which is
        // why 7 is the end that next must not pass.
        QTest::newRow("next with none") << -1 << true << 0;
        QTest::newRow("previous with none") << -1 << false << 0;
        QTest::newRow("next") << 1 << true << 2;
        QTest::newRow("previous") << 1 << false << 0;
        QTest::newRow("previous of the first") << 0 << false << 0;
        QTest::newRow("next of the last") << 7 << true << 7;
        QTest::newRow("next past a missing sound") << 2 << true << 3;
    }
    void nextAndPrevious()
    {
        QFETCH(int, from);
        QFETCH(bool, next);
        QFETCH(int, to);
        auto w = World();
        ShowEngine &e = w->engine();
        RunSequence(*w, {S(ModelStep::Select, from)});
        next ? e.selectNext() : e.selectPrevious();
        QCOMPARE(e.currentRow(), to);
    }

    // Both levels as given in one step, whatever Linked says.
    void setLevelsMovesBothAtOnce()
    {
        auto w = World();
        ShowEngine &e = w->engine();
        RunSequence(*w, {S(ModelStep::Select, 1)});
        QVERIFY(e.isLinked());
        // Selecting the cue may have sent levels of its own; they are dropped so that the
        // comparison sees just the effect of setLevels.
        w->mixer->Sent.clear();
        e.setLevels(30, 120);
        // Comparing the whole list also checks that there was a single send with both sides in it,
        // not one for each slider. The 120 is held to the top of the range, 100.
        QCOMPARE(w->mixer->Sent, (QList<QPair<int, int>>{{LevelToMixer(30), LevelToMixer(100)}}));
        QCOMPARE(e.leftLevel(), 30);
        QCOMPARE(e.rightLevel(), 100);
        QVERIFY(e.isLinked());
    }

    // A looping cue's progress starts again with each pass, and the cue
    // plays on however late the device reports the end of a pass.
    void progressFollowsEachPassOfALoop_data()
    {
        QTest::addColumn<int>("reportDelayMs");
        QTest::newRow("report at the end") << 0;
        QTest::newRow("report 60 ms late") << 60;
        QTest::newRow("report 200 ms late") << 200;
    }
    void progressFollowsEachPassOfALoop()
    {
        QFETCH(int, reportDelayMs);
        auto w = World();
        // Set after the world is built, replacing the zero delay that variant 0 gave.
        w->simulated.setReportDelay(reportDelayMs);
        QSignalSpy progress(&w->engine(), &ShowEngine::progressChanged);
        RunSequence(*w, {S(ModelStep::Select, 1), S(ModelStep::Play), S(ModelStep::Wait, 1500)});
        QVERIFY(!progress.isEmpty());
        // The signal carries the position first and the length second. At 1500 ms the first pass
        // is still running, so the position must be close to that; 1400 leaves room for the
        // interval between updates.
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(LongMs));
        QVERIFY(progress.last().at(0).toLongLong() >= 1400);
        w->pass(1000);
        QCOMPARE(w->engine().state(), ShowState::Playing);
        // 2500 ms have now passed, 500 ms beyond the first end. If the next pass starts on a
        // report 200 ms late, it stands near 300. Both lie under 600, while a progress that failed
        // to start again would show 2000 or more.
        QVERIFY2(progress.last().at(0).toLongLong() <= 600, qPrintable(progress.last().at(0).toString()));
    }

    // Thousands of random operator sequences on the stand-in device and a
    // hand-turned clock. TARNWICK_MODEL_SEQUENCES and TARNWICK_MODEL_SEED
    // run more, or one again.
    void randomSequencesKeepEveryRule()
    {
        // Qt gives 0 for a variable that is unset or not a number, so both cases fall back to
        // 3000.
        const int sequences = qEnvironmentVariableIntValue("TARNWICK_MODEL_SEQUENCES") > 0
                                  ? qEnvironmentVariableIntValue("TARNWICK_MODEL_SEQUENCES")
                                  : 3000;
        // Asks whether the variable is set instead of testing its value, because 0 is a usable
        // seed. To repeat one failure, set the seed from its message and a count of 1.
        const quint32 firstSeed = qEnvironmentVariableIsSet("TARNWICK_MODEL_SEED")
                                      ? quint32(qEnvironmentVariableIntValue("TARNWICK_MODEL_SEED"))
                                      : 1;
        for (int n = 0; n < sequences; ++n) {
            const quint32 seed = firstSeed + quint32(n);
            QRandomGenerator rng(seed);
            const QList<ModelStep> steps = RandomSequence(rng, 40, 3000);
            auto world = World(seed);
            const ModelFailure f = RunSequence(*world, steps);
            if (f.step < 0)
                continue;
            // Shrinking tries many shorter lists, and each run changes its world, so it gets a
            // function that makes new ones. They take the same seed, or a fault that depends on
            // the device's habits could vanish.
            const QList<ModelStep> shortest = ShrinkSequence([this, seed] { return World(seed); }, steps);
            auto again = World(seed);
            // The shortened list is run once more because it may break another rule than the full
            // one did. The message names that rule, or the first one found if this run passes.
            const ModelFailure g = RunSequence(*again, shortest);
            QFAIL(qPrintable(QStringLiteral("seed %1 broke a rule: %2\n  shortest sequence: %3")
                                 .arg(seed)
                                 .arg(g.step >= 0 ? g.rule : f.rule, DescribeSequence(shortest))));
        }
    }
};

// No widgets are used, so a core application is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestShowEngine)
#include "tst_showengine.moc"
