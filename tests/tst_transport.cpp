/*
 * Drives the main window and its show engine with short sound files and checks what happens when
 * cues are loaded, played, paused, faded, looped and advanced. One show file is written for the
 * whole run, while init builds a new window for each test and data row, puts a recording mixer in
 * place and opens the show, which loads its first cue. Tests act through Load, button clicks and
 * key events, then read the engine, the device, the controls and the levels the mixer recorded.
 * Playback and timers go on only while the event loop runs, so the tests wait in it for a state
 * with a time limit.
 */
#include "audio.h"
#include "errorreport.h"
#include "colorbutton.h"
#include "cueeditor.h"
#include "levels.h"
#include "mediaplayer.h"
#include "showengine.h"
#include "showruntime.h"
#include "mediadevice.h"
#include "showfixture.h"
#include "testenv.h"
#include "threadtimer.h"
#include "timerlist.h"
#include "mainwindow.h"
#include "windowcontrols.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <QtTest>

namespace {
// A limit, not a delay: the QTRY macros go on as soon as their condition holds.
constexpr int PlayTimeoutMs = 8000;


// Row numbers of the show written in initTestCase, in the same order, so a cue added there needs
// its name here at the same place. They count from 0, whereas the Play button counts from 1: Long
// is 5 and shows as #6.
enum Row { Door, Fade, Looping, Missing, Picture, Long, Equal, Unequal };
} // namespace

class TestTransport : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    QString FShow;
    // Owns the window. F and Ui point into it, so a test that replaces the fixture has to set both
    // again before using them.
    std::unique_ptr<ShowFixture> Fx;
    // Set only where a recorder is installed. Tests that build a new fixture without one leave
    // this pointing at the recorder of the former fixture and must not read it.
    RecordingMixer *Mixer = nullptr;
    MainWindow *F = nullptr;
    MainWindowControls Ui;

    // Sets the row and then calls the click handler directly, so a row that is already current is
    // loaded again too.
    void Load(int row)
    {
        Ui.cueList->selectRowQuietly(row);
        F->cueListClicked();
    }
    // On a timeout the macro returns from this helper only: the test is marked as failed, but its
    // next lines still run.
    void WaitPlaying()
    {
        QTRY_COMPARE_WITH_TIMEOUT(F->runtime()->device()->mode(), DeviceMode::Playing, PlayTimeoutMs);
    }
    // The run timer is also stopped while a cue is merely loaded, so this only means the end of a
    // cue after Play.
    void AwaitEnd()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!F->engine()->runTimerRunning(), PlayTimeoutMs);
    }

private slots:
    void initTestCase()
    {
        FShow = FDir.filePath(QStringLiteral("show.cue"));
        // The order must match Row. After the sound come the left and right start levels and then
        // the left and right end levels; the flag makes a cue loop, and the last argument is its
        // picture. The sound of Gone is not created here, which is what the missing sound tests
        // rely on.
        WriteCueFile(FShow, {
            MakeCue(QStringLiteral("Door slam"), TestData(QStringLiteral("tone1s.wav")), 80, 60),
            MakeCue(QStringLiteral("Fade out"), TestData(QStringLiteral("tone2s.wav")), 80, 80, 20, 20, 10),
            MakeCue(QStringLiteral("Rain loop"), TestData(QStringLiteral("tone1s.wav")), 50, 50, 0, 0, 0, true),
            MakeCue(QStringLiteral("Gone"), FDir.filePath(QStringLiteral("missing.wav"))),
            MakeCue(QStringLiteral("With picture"), TestData(QStringLiteral("tone1s.wav")), 70, 70, 0, 0, 0, false,
                    TestData(QStringLiteral("picture.png"))),
            MakeCue(QStringLiteral("Long"), TestData(QStringLiteral("long60s.wav")), 30, 30),
            MakeCue(QStringLiteral("Equal"), TestData(QStringLiteral("tone1s.wav")), 40, 40),
            MakeCue(QStringLiteral("Unequal"), TestData(QStringLiteral("tone1s.wav")), 40, 60),
        });
    }

    void init()
    {
        Fx = std::make_unique<ShowFixture>();
        F = Fx->Form();
        Ui = MainWindowControls(F);
        // Installed before the show is opened, so that the levels sent while opening go to the
        // recorder.
        Mixer = RecordingMixer::Install(F->runtime()->audio());
        F->openCueFileFromCommandLine(FShow);
        // Opening the show loaded the first cue and sent its levels; tests start with an empty
        // record.
        Mixer->Sent.clear();
    }
    void cleanup()
    {
        // Takes the window and its engine down, so no timer or playing cue carries over into the
        // next test.
        Fx.reset();
        F = nullptr;
    }

    void selectionAppliesTheCue()
    {
        Load(Door);
        QCOMPARE(F->engine()->loadedRow(), int(Door));
        QCOMPARE(Ui.leftLevelSlider->value(), 80);
        QCOMPARE(Ui.rightLevelSlider->value(), 60);
        QVERIFY(!Ui.linkedCheck->isChecked());
        QCOMPARE(F->engine()->state(), ShowState::Loaded);
        QVERIFY(!F->engine()->fadeArmed());
        // One second of sound, in the layout with tenths.
        QCOMPARE(Ui.cueLengthLabel->text(), QStringLiteral("00:01.0"));
        QVERIFY(Ui.runningTimeLabel->text().isEmpty());
        QCOMPARE(Ui.playButton->text(), QStringLiteral("&Play #1"));
        QVERIFY(Ui.playButton->isEnabled());
        QVERIFY(!Ui.picturePanel->isVisible() || Ui.picturePanel->isHidden());
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Stopped);
        // The cue editor follows the selection though it was not opened here.
        QCOMPARE(CueEditorControls(Fx->Editor()).promptEdit->text(), QStringLiteral("Door slam"));
        QCOMPARE(CueEditorControls(Fx->Editor()).cueNumberLabel->text(), QStringLiteral("1"));
    }

    void linkedFollowsTheStartLevels_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("linked");
        QTest::newRow("40/40") << int(Equal) << true;
        QTest::newRow("40/60") << int(Unequal) << false;
    }
    // init has loaded 80/60, which leaves the box clear. The 40/40 row therefore has to set it,
    // and the 40/60 row has to leave it clear.
    void linkedFollowsTheStartLevels()
    {
        QFETCH(int, row);
        QFETCH(bool, linked);
        Load(row);
        QCOMPARE(Ui.linkedCheck->isChecked(), linked);
    }

    void startLevelsAreSentSliderBySlider()
    {
        // From 50/50 (the designed start) to 80/60: one call per moved slider,
        // each carrying both current values.
        Fx.reset();
        // init has already opened the show and moved the sliders, so only a new window still
        // stands at 50/50.
        Fx = std::make_unique<ShowFixture>();
        F = Fx->Form();
        Ui = MainWindowControls(F);
        Mixer = RecordingMixer::Install(F->runtime()->audio());
        QCOMPARE(Ui.leftLevelSlider->value(), 50);
        F->openCueFileFromCommandLine(FShow);
        // The left slider moves first, so the first pair still carries the old right level of 50.
        QCOMPARE(Mixer->Sent, (QList<QPair<int, int>>{{LevelToMixer(80), LevelToMixer(50)}, {LevelToMixer(80), LevelToMixer(60)}}));
        QCOMPARE(Ui.leftLevelLabel->text(), QStringLiteral("80"));
        QCOMPARE(Ui.rightLevelLabel->text(), QStringLiteral("60"));
    }

    void pictureReplacesThePlayButton()
    {
        Load(Picture);
        // The window is not shown in this test, so isVisible would be false for all its controls.
        // isHidden reports a control's own state and works without showing the window.
        QVERIFY(Ui.playButton->isHidden());
        QVERIFY(!Ui.picturePanel->isHidden());
        QVERIFY(!Ui.pictureView->pixmap().isNull());
        // Going back to a cue without a picture has to undo the swap.
        Load(Door);
        QVERIFY(!Ui.playButton->isHidden());
        QVERIFY(Ui.picturePanel->isHidden());
        // A picture click plays, like the Play button.
        Load(Picture);
        emit Ui.pictureView->Clicked();
        WaitPlaying();
    }

    // The notice asks nothing, so it takes no key: the Down key that selects
    // the cue with the missing sound shows it, the next Esc stops the
    // playing cue and ends the notice, and Space is a GO.
    void keysWorkAfterAMissingSoundNotice()
    {
        // Focus and the visible state of the notice need a window that is shown and active.
        F->show();
        F->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(F));
        QWidget *list = F->findChild<QWidget *>(QStringLiteral("cueList"));
        list->setFocus();
        Load(Looping);
        Ui.playButton->click();
        WaitPlaying();
        // Moves from Looping, row 2, to Missing, row 3, by the keyboard, as an operator would.
        QTest::keyClick(list, Qt::Key_Down);
        auto *notice = F->findChild<QLabel *>(QStringLiteral("noticeStrip"));
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Could not find the associated sound file. Please edit the Cue."));
        QVERIFY(Fx->Dialogs->Messages.isEmpty());
        // The cue that could not be loaded leaves the playing one alone.
        QCOMPARE(F->engine()->state(), ShowState::Playing);

        QTest::keyClick(list, Qt::Key_Escape);
        QCOMPARE(F->engine()->state(), ShowState::Loaded);
        // Esc stopped Looping and kept it loaded, so the Space below has a cue to play.
        QCOMPARE(F->engine()->loadedRow(), int(Looping));
        QVERIFY(!notice->isVisible());

        QTest::keyClick(list, Qt::Key_Space);
        WaitPlaying();
        QCOMPARE(F->engine()->loadedRow(), int(Looping));
    }

    void missingSoundKeepsThePlayingCue()
    {
        Load(Long);
        Ui.playButton->click();
        WaitPlaying();
        Load(Missing);
        // A notice in the window, not a box that would take the next key.
        const auto *notice = F->findChild<QLabel *>(QStringLiteral("noticeStrip"));
        // A child of a window that is not shown cannot be visible, so this is only asked of a
        // shown window.
        QVERIFY(notice->isVisible() || !F->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Could not find the associated sound file. Please edit the Cue."));
        QCOMPARE(notice->toolTip(), QStringLiteral("Missing Sound File"));
        QVERIFY(Fx->Dialogs->Messages.isEmpty());
        // The playing cue stays loaded and fully alive, and the list shows it.
        QCOMPARE(Ui.playButton->text(), QStringLiteral("&Play #6"));
        QCOMPARE(F->engine()->loadedRow(), int(Long));
        // Load had moved the current row to Missing. It has to return to Long, or the list would
        // mark a cue other than the one the buttons act on.
        QCOMPARE(Ui.cueList->currentRow(), int(Long));
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Playing);
        QCOMPARE(Ui.cueLengthLabel->text(), QStringLiteral("01:00.0"));
        QVERIFY(F->engine()->runTimerRunning());
        // The level of Long, so none of the refused cue's levels were applied.
        QCOMPARE(Ui.leftLevelSlider->value(), 30);
    }

    void selectingStopsThePlayingOrPausedCue_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("playing") << false;
        QTest::newRow("paused") << true;
    }
    void selectingStopsThePlayingOrPausedCue()
    {
        QFETCH(bool, paused);
        Load(Long);
        Ui.playButton->click();
        WaitPlaying();
        if (paused) {
            // Paused is the harder case: the blink, the pressed button and the disabled Play
            // button all have to be undone by the next load.
            Ui.pauseButton->click();
            QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Paused);
            QVERIFY(F->engine()->blinking());
        }
        Load(Looping);
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Stopped);
        QCOMPARE(Ui.cueLengthLabel->text(), QStringLiteral("00:01.0"));
        QVERIFY(!F->engine()->blinking());
        // Pure blue is the resting colour, so the blink did not leave the button at a lighter
        // step.
        QCOMPARE(Ui.pauseButton->FaceColor(), QColor(0, 0, 255));
        QVERIFY(!Ui.pauseButton->Down());
        // The quick fade only acts on a playing cue.
        QVERIFY(!Ui.fadeButton->isEnabled());
        QVERIFY(Ui.playButton->isEnabled());
        // Looping is a loop cue, so loading it arms the loop before anything is played.
        QVERIFY(F->engine()->loopArmed());
        // Loading stops the run timer: the new cue is not taken for ended.
        QVERIFY(!F->engine()->runTimerRunning());
    }

    void selectingTheLoadedRowAgainReloadsIt()
    {
        Load(Long);
        Ui.playButton->click();
        WaitPlaying();
        // Moves the level away from the cue's 30, so that the 30 checked below can only come from
        // the reload.
        Ui.leftLevelSlider->setValue(10);
        // Once past 200 ms, a position below 100 shows that the sound went back to its start.
        QTRY_VERIFY_WITH_TIMEOUT(F->runtime()->device()->position() > 200, PlayTimeoutMs);
        Load(Long);
        QCOMPARE(Ui.leftLevelSlider->value(), 30);
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Stopped);
        QVERIFY(F->runtime()->device()->position() < 100);
    }

    void pauseBlinksAndResumeContinues()
    {
        Load(Long);
        Ui.pauseButton->click(); // not playing: nothing pauses, the button stays up
        QVERIFY(!F->engine()->blinking());
        QVERIFY(!Ui.pauseButton->Down());
        // Resume with nothing paused must not start the loaded cue.
        Ui.resumeButton->click();
        QCOMPARE(F->engine()->state(), ShowState::Loaded);
        Ui.playButton->click();
        WaitPlaying();
        // Gets well away from the start, so that resuming at pausedAt can be told from playing the
        // cue again from 0.
        QTRY_VERIFY_WITH_TIMEOUT(F->runtime()->device()->position() > 300, PlayTimeoutMs);
        Ui.pauseButton->click();
        QVERIFY(Ui.pauseButton->Down());
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Paused);
        QVERIFY(!F->engine()->runTimerRunning());
        // Play stays disabled while paused; Space or Resume is the way on.
        QVERIFY(!Ui.playButton->isEnabled());
        QVERIFY(!Ui.fadeButton->isEnabled());
        const int64_t pausedAt = F->runtime()->device()->position();

        // The blink: one step per tick along 012345677654321.
        QSignalSpy colors(F->engine(), &ShowEngine::pauseColorChanged);
        QTRY_VERIFY_WITH_TIMEOUT(colors.size() >= 16, PlayTimeoutMs);
        // The pattern has 15 steps, so the last entry is the first step of the next round. A step
        // value times 32 goes into red and green: 0 gives pure blue, 7 gives 224, 224, 255.
        const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
        for (int step = 0; step < 16; ++step) {
            const int v = expected[step] * 32;
            QCOMPARE(colors[step][0].value<QColor>(), QColor(v, v, 255));
        }

        // Space while paused plays on from the paused place, as Resume does.
        F->keyPressed(Qt::Key_Space, Qt::NoModifier);
        // The second argument marks an auto-repeat release; false is a real one and ends the key
        // press.
        F->keyReleased(Qt::Key_Space, false);
        WaitPlaying();
        QVERIFY(F->runtime()->device()->position() >= pausedAt);
        // The upper bound catches a resume that jumps ahead, with room for a slow start.
        QVERIFY(F->runtime()->device()->position() < pausedAt + 1500);
        QVERIFY(Ui.playButton->isEnabled());
        QVERIFY(!F->engine()->blinking());
        QCOMPARE(Ui.pauseButton->FaceColor(), QColor(0, 0, 255));

        // The same round once more through the Resume button, which has to leave the state that
        // Space left.
        Ui.pauseButton->click();
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Paused);
        Ui.resumeButton->click();
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Playing);
        QVERIFY(F->engine()->runTimerRunning());
        QVERIFY(!F->engine()->blinking());
        QCOMPARE(Ui.pauseButton->FaceColor(), QColor(0, 0, 255));
        QVERIFY(!Ui.pauseButton->Down());
        QVERIFY(Ui.playButton->isEnabled());
    }

    void stopRestoresTheStartLevelsAndRearmsTheFade()
    {
        Load(Fade);
        Ui.playButton->click();
        WaitPlaying();
        QVERIFY(F->engine()->programmedFadeRunning());
        // The fade goes from 80 to 20, so a level below 70 shows it is well under way before
        // Shift+T stops it.
        QTRY_VERIFY_WITH_TIMEOUT(Ui.leftLevelSlider->value() < 70, PlayTimeoutMs);
        F->keyPressed(Qt::Key_T, Qt::ShiftModifier);
        QCOMPARE(Ui.leftLevelSlider->value(), 80);
        QCOMPARE(Ui.rightLevelSlider->value(), 80);
        // Playing used up the armed fade, so Stop has to arm it again or the next Play would run
        // without one.
        QVERIFY(F->engine()->fadeArmed());
        QCOMPARE(F->engine()->state(), ShowState::Loaded);
        QVERIFY(!F->engine()->programmedFadeRunning());
        QVERIFY(!F->engine()->runTimerRunning());
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Stopped);
        QVERIFY(F->runtime()->device()->position() < 100);
        // Played again, the fade starts from the start levels.
        Ui.playButton->click();
        // Read right after the click, before the event loop can run a fade step: the fade begins
        // at 80 and not at the level where it was stopped.
        QCOMPARE(F->engine()->fadeValues().FadeLeft, 80.0f);
    }

    // Whatever the command, the output holds what the sliders show, and a
    // command that puts a cue at its start sends its start levels even where
    // the sliders already stood there (the output may not).
    void outputHoldsWhatTheSlidersShow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("atStart");
        QTest::newRow("the same cue selected again") << int(Equal) << "select" << true;
        QTest::newRow("Stop on a waiting cue") << int(Equal) << "stop" << true;
        QTest::newRow("Stop in a fade") << int(Fade) << "stop in fade" << true;
        QTest::newRow("Rewind in a paused fade") << int(Fade) << "rewind in fade" << true;
        QTest::newRow("a programmed fade") << int(Fade) << "fade to end" << false;
        QTest::newRow("the quick fade") << int(Long) << "quick fade" << false;
    }
    void outputHoldsWhatTheSlidersShow()
    {
        QFETCH(int, row);
        QFETCH(QString, command);
        QFETCH(bool, atStart);
        // Collects the slider pairs, as left/right, at which the last sent levels did not match,
        // so that a failure names them.
        QStringList apart;
        auto sliders = [this] {
            return QPair<int, int>(LevelToMixer(Ui.leftLevelSlider->value()), LevelToMixer(Ui.rightLevelSlider->value()));
        };
        // Checks at each change of level and not just at the end: by the time the engine reports
        // levels, the mixer must already have been sent what the sliders show.
        connect(F->engine(), &ShowEngine::levelsChanged, this, [&] {
            if (Mixer->Sent.isEmpty() || Mixer->Sent.last() != sliders())
                apart << QStringLiteral("%1/%2").arg(Ui.leftLevelSlider->value()).arg(Ui.rightLevelSlider->value());
        });
        Load(row);
        // Select and stop are tested on a waiting cue; the other commands need it playing.
        if (command != QLatin1String("select") && command != QLatin1String("stop")) {
            Ui.playButton->click();
            WaitPlaying();
        }
        // Drops what loading and playing sent, so that a record that is not empty below comes from
        // the command itself.
        Mixer->Sent.clear();
        if (command == QLatin1String("select")) {
            Load(row);
        } else if (command == QLatin1String("stop")) {
            Ui.stopButton->click();
        } else if (command == QLatin1String("stop in fade")) {
            QTRY_VERIFY_WITH_TIMEOUT(Ui.leftLevelSlider->value() < 70, PlayTimeoutMs);
            // The fade has sent levels since the last clear. Without this one, they could pass for
            // those sent by Stop.
            Mixer->Sent.clear();
            Ui.stopButton->click();
        } else if (command == QLatin1String("rewind in fade")) {
            QTRY_VERIFY_WITH_TIMEOUT(Ui.leftLevelSlider->value() < 70, PlayTimeoutMs);
            // Rewind is tested from a paused fade, which leaves the sliders somewhere between
            // start and end.
            Ui.pauseButton->click();
            Mixer->Sent.clear();
            Ui.rewindButton->click();
        } else if (command == QLatin1String("fade to end")) {
            QTRY_VERIFY_WITH_TIMEOUT(!F->engine()->programmedFadeRunning(), PlayTimeoutMs);
        } else {
            Ui.fadeButton->click();
            QTRY_VERIFY_WITH_TIMEOUT(!F->engine()->quickFadeRunning(), PlayTimeoutMs);
        }
        QVERIFY(!Mixer->Sent.isEmpty());
        QCOMPARE(Mixer->Sent.last(), sliders());
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QLatin1Char(' '))));
        if (atStart) {
            // Reads the expected levels from the cue table, so the check holds for whichever row
            // the data names.
            const int left = F->cues().Cell(CueTable::StartLeft, row).toInt();
            const int right = F->cues().Cell(CueTable::StartRight, row).toInt();
            QCOMPARE(Mixer->Sent.last(), (QPair<int, int>(LevelToMixer(left), LevelToMixer(right))));
        }
    }

    void programmedFadeReachesTheEndLevels()
    {
        Load(Fade);
        Ui.playButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!F->engine()->programmedFadeRunning(), PlayTimeoutMs);
        QCOMPARE(Ui.leftLevelSlider->value(), 20);
        QCOMPARE(Ui.rightLevelSlider->value(), 20);
        QCOMPARE(Mixer->Sent.last(), (QPair<int, int>(LevelToMixer(20), LevelToMixer(20))));
        // A finished fade is used up and stays unarmed until a load or Stop puts the cue back at
        // its start.
        QVERIFY(!F->engine()->fadeArmed());
    }

    void keysStopAndPlay_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("t") << int(Qt::Key_T) << int(Qt::NoModifier);
        QTest::newRow("Shift+T") << int(Qt::Key_T) << int(Qt::ShiftModifier);
    }
    void keysStopAndPlay()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Load(Long);
        // Through the window's own key handling, as a person types.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : F;
        QTest::keyPress(target, Qt::Key_Space);
        // Without the release, Space would still count as held down.
        QTest::keyRelease(target, Qt::Key_Space);
        WaitPlaying();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Checked without waiting: the device has to be stopped by the time the key event returns.
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Stopped);
    }

    void heldSpacePlaysOnce()
    {
        Load(Long);
        // True means the window took the key.
        QVERIFY(F->keyPressed(Qt::Key_Space, Qt::NoModifier));
        WaitPlaying();
        // Paused serves as a probe: if a repeated Space played again, the mode would leave Paused.
        Ui.pauseButton->click();
        // The key's auto-repeat (with its releases) does not play again.
        F->keyReleased(Qt::Key_Space, true);
        // Still reported as taken, though it must not act.
        QVERIFY(F->keyPressed(Qt::Key_Space, Qt::NoModifier));
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Paused);
        // Only this real release ends the hold, so the next press plays.
        F->keyReleased(Qt::Key_Space, false);
        F->keyPressed(Qt::Key_Space, Qt::NoModifier);
        WaitPlaying();
    }

    void transportWithNothingLoadedDoesNothing()
    {
        // The window from init has a show open; a new one without a file is in the Empty state.
        Fx.reset();
        Fx = std::make_unique<ShowFixture>();
        F = Fx->Form();
        Ui = MainWindowControls(F);
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_T, Qt::Key_Space})
            QTest::keyClick(F, key);
        for (ColorButton *b : {Ui.playButton, Ui.pauseButton, Ui.resumeButton, Ui.rewindButton, Ui.stopButton, Ui.fadeButton})
            b->click();
        // Keys and buttons are ignored quietly, with no error box.
        QVERIFY(Fx->Dialogs->Messages.isEmpty());
        QCOMPARE(F->engine()->state(), ShowState::Empty);
        QVERIFY(!Ui.playButton->isEnabled());
    }

    void endOfCue_data()
    {
        QTest::addColumn<bool>("autoAdvance");
        QTest::addColumn<bool>("editorOpen");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("loadedAfter");
        QTest::newRow("advance") << true << false << int(Door) << int(Fade);
        QTest::newRow("no advance") << false << false << int(Door) << int(Door);
        // An open editor holds back the advance, so the cue being edited is not swapped for the
        // next one.
        QTest::newRow("editor open") << true << true << int(Door) << int(Door);
        // No row follows Unequal, so it has to stay loaded.
        QTest::newRow("last cue") << true << false << int(Unequal) << int(Unequal);
    }
    void endOfCue()
    {
        QFETCH(bool, autoAdvance);
        QFETCH(bool, editorOpen);
        QFETCH(int, row);
        QFETCH(int, loadedAfter);
        // The action is a toggle that starts off, so it is triggered only for rows that want it
        // on.
        if (autoAdvance)
            Ui.autoAdvanceAction->trigger();
        QCOMPARE(F->engine()->autoAdvanceOn(), autoAdvance);
        Load(row);
        if (editorOpen)
            Ui.editButton->click();
        Ui.playButton->click();
        AwaitEnd();
        // The running time ends at the full length of the one-second cue and does not stop a tick
        // short.
        QCOMPARE(Ui.runningTimeLabel->text(), QStringLiteral("00:01.0"));
        // Give a scheduled advance time to run.
        QTRY_VERIFY_WITH_TIMEOUT(!F->engine()->advancePending(), PlayTimeoutMs);
        // Gives an advance that should not happen a little more time to show itself.
        QTest::qWait(120);
        QCOMPARE(F->engine()->loadedRow(), loadedAfter);
        // The next cue is loaded, not started.
        QVERIFY(F->runtime()->device()->mode() != DeviceMode::Playing);
        // Stop after the end acts on whichever cue is loaded now and must not change the row.
        Ui.stopButton->click();
        QCOMPARE(F->engine()->loadedRow(), loadedAfter);
    }

    void countDownShowsTheTimeLeft()
    {
        Ui.countDownAction->trigger();
        Load(Long);
        Ui.playButton->click();
        // Just after the start of the 60-second cue, the time left begins with 00:59.
        QTRY_VERIFY_WITH_TIMEOUT(Ui.runningTimeLabel->text().startsWith(QStringLiteral("00:59")), PlayTimeoutMs);
        // Switches back to elapsed time in mid-play. The cue is still in its first seconds, so the
        // text begins with 00:0, while the time left would still be in the fifties.
        Ui.countDownAction->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(Ui.runningTimeLabel->text().startsWith(QStringLiteral("00:0")), PlayTimeoutMs);
    }

    void loopingCueRestartsAtItsEnd()
    {
        // Advance is on to show that a loop takes precedence over it.
        Ui.autoAdvanceAction->trigger();
        Load(Looping);
        Ui.playButton->click();
        // Past its one-second end it plays on, and the advance was cancelled.
        QTest::qWait(1600);
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Playing);
        QCOMPARE(F->engine()->loadedRow(), int(Looping));
        QVERIFY(F->engine()->runTimerRunning());
    }

    void loopingCueDoesNotRestartAfterStopOrPause_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop") << "stop";
        QTest::newRow("pause") << "pause";
        QTest::newRow("new selection") << "select";
    }
    void loopingCueDoesNotRestartAfterStopOrPause()
    {
        QFETCH(QString, how);
        Load(Looping);
        Ui.playButton->click();
        WaitPlaying();
        if (how == QLatin1String("stop"))
            Ui.stopButton->click();
        else if (how == QLatin1String("pause"))
            Ui.pauseButton->click();
        else
            Load(Door);
        // Longer than the one-second sound, so a loop restart left pending would have come by now.
        QTest::qWait(1300);
        // Accepts both Stopped and Paused, which serves all three rows.
        QVERIFY(F->runtime()->device()->mode() != DeviceMode::Playing);
    }

    void quickFadeEndsTheCueAndAdvances()
    {
        Ui.autoAdvanceAction->trigger();
        Load(Long);
        Ui.playButton->click();
        WaitPlaying();
        Mixer->Sent.clear();
        Ui.fadeButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!F->engine()->quickFadeRunning(), PlayTimeoutMs);
        // Ten steps of a second's fade, each sent as the sliders show it.
        QCOMPARE(Mixer->Sent.size(), 10);
        // From 30 in ten equal steps of 3: the first is 27, the last is 0.
        QCOMPARE(Mixer->Sent.first(), (QPair<int, int>(LevelToMixer(27), LevelToMixer(27))));
        QCOMPARE(Mixer->Sent.last(), (QPair<int, int>(0, 0)));
        QVERIFY(!F->engine()->loopArmed());
        // The device stopped; the run timer sees the end and the next cue is loaded.
        QTRY_COMPARE_WITH_TIMEOUT(F->engine()->loadedRow(), int(Equal), PlayTimeoutMs);
        // The sliders take the start level of the newly loaded cue and do not stay at the 0 the
        // fade left.
        QCOMPARE(Ui.leftLevelSlider->value(), 40);
    }

    void quickFadeStopsAProgrammedFadeForGood()
    {
        Load(Fade);
        Ui.playButton->click();
        WaitPlaying();
        Ui.fadeButton->click();
        // The quick fade takes over from the programmed one, so the two do not both move the
        // sliders.
        QVERIFY(!F->engine()->programmedFadeRunning());
        QVERIFY(!F->engine()->fadeArmed());
        Ui.pauseButton->click();
        // Resume goes on with the sound but must not bring the programmed fade back.
        Ui.resumeButton->click();
        QVERIFY(!F->engine()->programmedFadeRunning());
    }

    void loadingStopsRunningFades()
    {
        Load(Fade);
        Ui.playButton->click();
        WaitPlaying();
        Ui.fadeButton->click();
        QVERIFY(F->engine()->quickFadeRunning());
        // Loads another cue in the middle of the quick fade, whose later steps would otherwise act
        // on it.
        Load(Long);
        QVERIFY(!F->engine()->quickFadeRunning());
        QVERIFY(!F->engine()->programmedFadeRunning());
        Ui.playButton->click();
        // Longer than the quick fade's one second, so a leftover fade would have reached its end
        // by now and stopped the cue.
        QTest::qWait(1500);
        // No fade left over from the former cue stopped the new one.
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Playing);
        QCOMPARE(Ui.leftLevelSlider->value(), 30);
    }

    // Rows whose sound cannot be loaded: the operator is told, and nothing
    // stays open. (Levels are numbers in the cue file and in the document,
    // so no row can hold a level that is not one.)
    void badRows_data()
    {
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QString>("message");
        // An empty message means that a report is expected but its wording is not compared.
        QTest::newRow("unreadable sound") << TestData(QStringLiteral("broken.wav")) << "";
        // The text between Track and .cda is read as the track number.
        QTest::newRow("CD name without a number") << QStringLiteral("Trackxx.cda") << "'xx' is not a valid integer value.";
        // The disc opens, then the track is not on it: nothing stays open.
        QTest::newRow("CD track not on the disc") << QStringLiteral("Track07.cda") << "";
    }
    // A missing file leaves the playing cue alone, but these sounds fail while being opened. The
    // operator gets an error box, and the device ends up closed.
    void badRows()
    {
        QFETCH(QString, sound);
        QFETCH(QString, message);
        // Has to be set before the load, as the CD rows open this disc.
        F->runtime()->setCdDevice(TestData(QStringLiteral("disc.cue")));
        // Loads a good cue first, so there is an open device that the failing load has to leave
        // closed.
        Load(Door);
        F->document()->append(MakeCue(QStringLiteral("bad"), sound, 10, 10));
        // append adds at the end, so the new cue has the last index.
        const int row = F->document()->count() - 1;
        // As the operator's click does: the error goes to the report.
        Guard([&] { Load(row); });
        // The show file serves the other tests as it was.
        F->document()->remove(row);
        // One failed load gives one report, not one for each step that gave up.
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
        QCOMPARE(Fx->Dialogs->Messages[0].Icon, MsgIcon::Error);
        if (!message.isEmpty())
            QCOMPARE(Fx->Dialogs->Messages[0].Text, message);
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Closed);
    }

    void cdTracks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cd");
        QTest::addColumn<QString>("length");
        QTest::newRow("Track03.cda") << "Track03.cda" << true << "00:04";
        // The name is matched with its case, so the upper-case spelling is opened as an ordinary
        // file.
        QTest::newRow("TRACK01.CDA is a file name") << "TRACK01.CDA" << false << "";
    }
    void cdTracks()
    {
        QFETCH(QString, name);
        QFETCH(bool, cd);
        QFETCH(QString, length);
        F->runtime()->setCdDevice(TestData(QStringLiteral("disc.cue")));
        const QString show = FDir.filePath(QStringLiteral("cd.cue"));
        if (!cd) {
            // A real file of that name: played as a sound file, so it must be one.
            QFile::copy(TestData(QStringLiteral("tone1s.wav")), FDir.filePath(name));
        }
        // The show has a single cue, which opening it loads, so no Load call is needed below.
        WriteCueFile(show, {MakeCue(QStringLiteral("cd"), cd ? name : FDir.filePath(name), 60, 60, 0, 0, 0, true)});
        F->openCueFileFromCommandLine(show);
        QCOMPARE(F->runtime()->device()->isCdAudio(), cd);
        if (!cd) {
            QCOMPARE(Ui.cueLengthLabel->text(), QStringLiteral("00:01.0"));
            // What follows holds for CD tracks only.
            return;
        }
        // A CD track's length is shown without tenths, unlike that of a sound file.
        QCOMPARE(Ui.cueLengthLabel->text(), length);
        // The progress is the track's own: four seconds, not the disc's nine.
        QSignalSpy progress(F->engine(), &ShowEngine::progressChanged);
        Ui.playButton->click();
        WaitPlaying();
        QTRY_VERIFY_WITH_TIMEOUT(!Ui.runningTimeLabel->text().isEmpty(), PlayTimeoutMs);
        // The last track ends with the disc; looping, it starts again at its
        // own start, not the disc's.
        QTest::qWait(4600);
        // The wait is longer than the four-second track, so still playing means that it has
        // started again.
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Playing);
        QCOMPARE(F->runtime()->device()->cdPosition().track, 3);
        QVERIFY(!progress.isEmpty());
        // The second signal argument is the total length in milliseconds: 4 s is 4000.
        QCOMPARE(progress.last().at(1).toLongLong(), 4000);
    }

    // The meters' opt-out turns off the meters and nothing else: the editor
    // still follows the selection, a missing sound is still reported and the
    // progress band still runs.
    void noMeterTurnsOffOnlyTheMeters()
    {
        Fx.reset();
        // Set before the new window is built, as the fixture from init was made without it.
        qputenv("TARNWICK_NO_METER", "1");
        // Clears the variable however the test ends, since a failed check returns early and later
        // tests would otherwise run without meters.
        auto unset = qScopeGuard([] { qunsetenv("TARNWICK_NO_METER"); });
        Fx = std::make_unique<ShowFixture>();
        F = Fx->Form();
        Ui = MainWindowControls(F);
        F->openCueFileFromCommandLine(FShow);
        F->show();
        QVERIFY(F->findChild<QWidget *>(QStringLiteral("leftMeter"))->isHidden());
        QVERIFY(F->findChild<QWidget *>(QStringLiteral("rightMeter"))->isHidden());

        Load(Door);
        QCOMPARE(Fx->Editor()->findChild<QLineEdit *>(QStringLiteral("promptEdit"))->text(), QStringLiteral("Door slam"));
        Load(Missing);
        QCOMPARE(F->findChild<QLabel *>(QStringLiteral("noticeStrip"))->toolTip(), QStringLiteral("Missing Sound File"));
        Load(Long);
        Ui.playButton->click();
        WaitPlaying();
        // The progress band belongs to the loaded row even with the meters off.
        QCOMPARE(Ui.cueList->progressRow(), int(Long));
        QTRY_VERIFY_WITH_TIMEOUT(Ui.cueList->progressFraction() > 0, PlayTimeoutMs);
    }

    // The loaded cue's row shows how far it has run and the time left; the
    // band takes the pause blink's colour while paused.
    void progressShowsHowFarTheCueHasRun()
    {
        Load(Fade); // two seconds
        QCOMPARE(Ui.cueList->progressRow(), int(Fade));
        QCOMPARE(Ui.cueList->progressFraction(), 0.0);
        QElapsedTimer played;
        Ui.playButton->click();
        played.start();
        QTRY_VERIFY_WITH_TIMEOUT(played.elapsed() >= 1000, PlayTimeoutMs);
        const double fraction = Ui.cueList->progressFraction();
        // One second of two is a half; the tenth on either side allows for a late start and for
        // the time between updates.
        QVERIFY2(fraction >= 0.4 && fraction <= 0.6, qPrintable(QString::number(fraction)));
        // About a second left, counted up to whole seconds.
        const QString left = Ui.cueList->remainingText();
        // Slightly less than a second left counts up to 1, slightly more to 2, so both can be
        // right here.
        QVERIFY2(left == QStringLiteral("-0:01") || left == QStringLiteral("-0:02"), qPrintable(left));
        Ui.pauseButton->click();
        // The tint comes with the blink, so it may need a tick to appear, whereas Resume has to
        // remove it at once.
        QTRY_VERIFY_WITH_TIMEOUT(Ui.cueList->progressTint().isValid(), PlayTimeoutMs);
        Ui.resumeButton->click();
        QVERIFY(!Ui.cueList->progressTint().isValid());
        Ui.stopButton->click();
        QCOMPARE(Ui.cueList->progressFraction(), 0.0);
    }
};

// Needs a full widget application, unlike the tests that run with the guiless main.
QTEST_MAIN(TestTransport)
#include "tst_transport.moc"
