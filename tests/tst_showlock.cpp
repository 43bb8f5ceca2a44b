// The show lock: while locked nothing changes the cue file or opens another,
// each refusal says why, and everything that runs the show works as always.
#include "cueeditor.h"
#include "mainwindow.h"
#include "settings.h"
#include "showengine.h"
#include "showfixture.h"
#include "showlock.h"
#include "mediadevice.h"
#include "showruntime.h"
#include "testenv.h"
#include "windowcontrols.h"

#include <QAction>
#include <QLineEdit>
#include <QSlider>
#include <QLabel>
#include <QtTest>

namespace {
// Opens the settings file anew on each call, so it sees what has been written by then. The default
// is a text that can match neither 0 nor 1, which keeps a missing key from passing as a saved
// state.
QString IniValue(const QString &key)
{
    return TIniFile(ShowFixture::SettingsPath()).ReadString(QStringLiteral("Settings"), key, QStringLiteral("<none>"));
}
} // namespace

// Drives the real main window and editor through a ShowFixture, whose Dialogs object records
// message boxes and file requests and supplies prepared answers. Each test locks the show through
// the menu action, as an operator would, and then judges by window title, engine state, dialogs
// and file content.
class TestShowLock : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

    // Writes a fresh file of three cues and returns its path. Tests rely on the order and levels:
    // row 2 is Storm at 70, and row 0 is Bell. Each test uses a name of its own, as the folder is
    // shared.
    QString Show(const QString &name)
    {
        const QString path = FDir.filePath(name);
        WriteCueFile(path, {MakeCue(QStringLiteral("Bell"), TestData(QStringLiteral("tone1s.wav")), 40, 40),
                            MakeCue(QStringLiteral("Door"), TestData(QStringLiteral("tone2s.wav")), 60, 60),
                            MakeCue(QStringLiteral("Storm"), TestData(QStringLiteral("tone5s.wav")), 70, 70, 0, 0, 10)});
        return path;
    }

private slots:
    // Qt Test calls this after each test function and each data row. Without it a lock saved when
    // one window closes would be read by the next one at its start.
    void cleanup() { ShowFixture::RemoveSettings(); }

    void lockedShowRefusesEveryChange()
    {
        const QString path = Show(QStringLiteral("locked.cue"));
        const QString other = Show(QStringLiteral("other.cue"));
        // Taken before the window opens the file, so the comparison at the end covers opening and
        // locking as well as the refused changes.
        const QByteArray before = ReadBytes(path);
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        // The file has to be opened before the lock goes on, since a locked show refuses to open
        // another.
        f->openCueFileFromCommandLine(path);
        ui.lockShowAction->trigger();
        QVERIFY(f->showLock->isLocked());
        QVERIFY(fx.Dialogs->Messages.isEmpty()); // locking asks nothing
        QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - using locked.cue (locked)"));

        CueEditor *editor = fx.Editor();
        // Refused in the main window: a notice in its strip, which takes no
        // key; refused in the editor: a box over the editor.
        const CueEditorControls controls(editor);
        // One row for each way to change the show, with the place where its refusal must appear.
        // Move Up first goes to row 1, because row 0 has no cue above it and the move could fail
        // for that reason instead of the lock.
        const struct {
            const char *name;
            bool inStrip;
            std::function<void()> change;
        } changes[] = {
            {"Add", true, [&ui] { ui.addButton->click(); }},
            {"Insert", true, [&ui] { ui.insertButton->click(); }},
            {"Delete", true, [&ui] { ui.deleteButton->click(); }},
            {"Save", false, [&ui, &controls] { ui.editButton->click(); controls.promptEdit->setText(QStringLiteral("changed")); controls.saveButton->click(); }},
            {"Move Down", false, [&ui, &controls] { ui.editButton->click(); controls.moveDownButton->click(); }},
            {"Move Up", false, [f, &ui, &controls] { ui.cueList->selectRowQuietly(1); f->cueListClicked(); ui.editButton->click(); controls.moveUpButton->click(); }},
            {"New Cue File", true, [&ui] { ui.newCueFileAction->trigger(); }},
            {"Open Cue File", true, [&ui] { ui.openCueFileAction->trigger(); }},
            {"a dropped file", false, [&ui, editor] { ui.editButton->click(); editor->dropFile(QStringLiteral("/shows/bang.wav")); }},
        };
        auto *notice = f->findChild<QLabel *>(QStringLiteral("noticeStrip"));
        for (const auto &c : changes) {
            // Everything an earlier row left behind is wiped, the tooltip included, so that an old
            // refusal cannot pass for a new one.
            fx.Dialogs->Messages.clear();
            // These answers would let a change succeed if the lock did not stop it: a file dialog
            // would return other.cue and a question would get Yes. The checks below would then see
            // the request or the new file name.
            fx.Dialogs->FileAnswers = {other};
            fx.Dialogs->MessageAnswers = {MsgResult::Yes};
            notice->clear();
            notice->setToolTip(QString());
            c.change();
            // The strip has no title, so its caption is looked for in the tooltip. For a refusal
            // in the editor both values are replaced by those of the recorded box.
            QString caption = notice->toolTip();
            QString text = notice->text();
            if (!c.inStrip) {
                QVERIFY2(fx.Dialogs->Messages.size() == 1, c.name);
                caption = fx.Dialogs->Messages[0].Caption;
                text = fx.Dialogs->Messages[0].Text;
            } else {
                QVERIFY2(fx.Dialogs->Messages.isEmpty(), c.name);
            }
            QCOMPARE(caption, QStringLiteral("Show Locked"));
            QCOMPARE(text, QStringLiteral("The show is locked. Unlock it in the Options menu to change it or to open another cue file."));
            // The refusal must come before the file dialog, not after the operator has picked a
            // file.
            QVERIFY2(fx.Dialogs->FileRequests.isEmpty(), c.name);
            // The editor may be open to look at an existing cue, but Add and Insert must not bring
            // it up for a new one.
            QVERIFY2(!editor->isVisible() || editor->windowTitle() == QStringLiteral("Edit an existing Cue"), c.name);
            QCOMPARE(f->cueFileName, path);
            // Hidden again, so the visibility check of the next row does not see the editor this
            // row opened.
            editor->hide();
        }
        // The row count and the bytes are compared once, after all the attempts, so a change made
        // by any of them would still be found here.
        QVERIFY(!controls.soundEdit->text().endsWith(QStringLiteral("bang.wav")));
        QCOMPARE(ui.cueList->rowCount(), 3);
        QCOMPARE(ReadBytes(path), before);
    }

    // Selection, transport, levels and keys run the show as always.
    void lockedShowStillRuns()
    {
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        f->openCueFileFromCommandLine(Show(QStringLiteral("runs.cue")));
        ui.lockShowAction->trigger();
        ShowEngine *e = f->engine();

        // The test sets the row and then calls the click handler itself, which is the step that
        // loads the cue into the engine.
        ui.cueList->selectRowQuietly(2);
        f->cueListClicked();
        QCOMPARE(e->loadedRow(), 2);
        // 70 is the level stored with Storm, so the slider shows that the cue's own levels were
        // taken over.
        QCOMPARE(ui.leftLevelSlider->value(), 70);
        ui.playButton->click();
        QCOMPARE(e->state(), ShowState::Playing);
        ui.pauseButton->click();
        QCOMPARE(e->state(), ShowState::Paused);
        ui.resumeButton->click();
        QCOMPARE(e->state(), ShowState::Playing);
        ui.pauseButton->click();
        ui.rewindButton->click();
        QCOMPARE(e->state(), ShowState::Loaded);
        // Press and release are sent as a pair, as from a real keyboard, so that the later press
        // of Space counts as a new one.
        f->keyPressed(Qt::Key_Space, Qt::NoModifier);
        f->keyReleased(Qt::Key_Space, false);
        QCOMPARE(e->state(), ShowState::Playing);
        ui.leftLevelSlider->setValue(30);
        QCOMPARE(e->leftLevel(), 30);
        ui.fadeButton->click();
        QVERIFY(e->quickFadeRunning());
        // This fixture runs in real time, so the wait keeps the event loop turning until the fade
        // is over, for 5 seconds at most.
        QTRY_VERIFY_WITH_TIMEOUT(!e->quickFadeRunning(), 5000);
        QVERIFY(e->state() != ShowState::Playing);
        // Rewind gives a known state, Loaded, before Space is tried again; the check above says
        // just that the cue no longer plays.
        ui.rewindButton->click();
        QCOMPARE(e->state(), ShowState::Loaded);
        f->keyPressed(Qt::Key_Space, Qt::NoModifier);
        f->keyReleased(Qt::Key_Space, false);
        QCOMPARE(e->state(), ShowState::Playing);
        f->keyPressed(Qt::Key_Escape, Qt::NoModifier);
        QCOMPARE(e->state(), ShowState::Loaded);
        ui.cueList->selectRowQuietly(0);
        f->cueListClicked();
        QCOMPARE(e->loadedRow(), 0);
        ui.editButton->click();
        const CueEditorControls editor(fx.Editor());
        editor.testButton->click();
        // Testing a sound from the editor changes nothing in the cue file, so the lock lets it
        // through.
        QVERIFY(e->isTesting());
        editor.stopButton->click();
        // Checked once at the end: a refusal box at any point of the run would still be in the
        // list.
        QVERIFY(fx.Dialogs->Messages.isEmpty());
    }

    // Closing a locked show would end it: the operator is asked first, and
    // No leaves the show playing.
    void closingALockedShowAsks()
    {
        ShowFixture fx;
        MainWindow *f = fx.Form();
        f->openCueFileFromCommandLine(Show(QStringLiteral("close.cue")));
        f->findChild<QAction *>(QStringLiteral("menLockShow"))->trigger();
        // The window must be on screen first, or the later check that a refused close leaves it
        // visible would mean nothing.
        f->show();
        f->engine()->selectCue(2);
        f->engine()->play();
        QCOMPARE(f->engine()->state(), ShowState::Playing);

        fx.Dialogs->MessageAnswers = {MsgResult::No};
        // QWidget::close returns false when the close event is ignored, which is what answering No
        // must lead to.
        QVERIFY(!f->close());
        QCOMPARE(fx.Dialogs->Messages.size(), 1);
        QCOMPARE(fx.Dialogs->Messages[0].Caption, QStringLiteral("Close Locked Show"));
        QCOMPARE(fx.Dialogs->Messages[0].Text, QStringLiteral("The show is locked. Close Tarnwick anyway? A playing cue stops."));
        QCOMPARE(fx.Dialogs->Messages[0].Buttons, MsgButtons::YesNo);
        QVERIFY(f->isVisible());
        QCOMPARE(f->engine()->state(), ShowState::Playing);
        // The Exit menu item must ask the same question as the window's close button. The list was
        // not cleared, so 2 counts both questions.
        f->findChild<QAction *>(QStringLiteral("menExit"))->trigger();
        QCOMPARE(fx.Dialogs->Messages.size(), 2);
        QVERIFY(!f->exitRequested());

        fx.Dialogs->MessageAnswers = {MsgResult::Yes};
        QVERIFY(f->close());
        QVERIFY(f->exitRequested());
        // After an accepted close the sound has to be off as well, as the question promised.
        QVERIFY(f->runtime()->device()->mode() != DeviceMode::Playing);
    }

    // The same action locks and unlocks. The first trigger locks without a question; the ones
    // after it ask, since the show is locked by then.
    void unlockingAsks()
    {
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        f->openCueFileFromCommandLine(Show(QStringLiteral("unlock.cue")));
        ui.lockShowAction->trigger();

        fx.Dialogs->MessageAnswers = {MsgResult::No};
        ui.lockShowAction->trigger();
        QCOMPARE(fx.Dialogs->Messages.size(), 1);
        QCOMPARE(fx.Dialogs->Messages[0].Caption, QStringLiteral("Unlock Show"));
        QCOMPARE(fx.Dialogs->Messages[0].Buttons, MsgButtons::YesNo);
        QVERIFY(f->showLock->isLocked());
        // Qt flips the mark of a checkable action before it reports the trigger, so after No the
        // window has to set the mark back.
        QVERIFY(ui.lockShowAction->isChecked());
        QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - using unlock.cue (locked)"));

        fx.Dialogs->MessageAnswers = {MsgResult::Yes};
        ui.lockShowAction->trigger();
        QVERIFY(!f->showLock->isLocked());
        QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - using unlock.cue"));
        fx.Dialogs->Messages.clear();
        // Add was refused under the lock; now it opens the editor for a new cue, which shows that
        // the lock itself is gone and not just its title.
        ui.addButton->click();
        QVERIFY(fx.Dialogs->Messages.isEmpty());
        QCOMPARE(fx.Editor()->windowTitle(), QStringLiteral("Adding a new Cue"));
    }

    // The lock is a setting: read at start, written at close.
    void lockIsKeptInTheSettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("locked");
        // A settings file without the key starts unlocked.
        QTest::newRow("none") << QByteArray("[Settings]\nAutoOpen=0\n") << false;
        QTest::newRow("locked") << QByteArray("[Settings]\nLockShow=1\n") << true;
        QTest::newRow("unlocked") << QByteArray("[settings]\nlockshow=0\n") << false;
    }
    void lockIsKeptInTheSettings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, locked);
        // The text has to be in place before the form is made, because the lock is read at start.
        ShowFixture fx(ini);
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        QCOMPARE(f->showLock->isLocked(), locked);
        QCOMPARE(ui.lockShowAction->isChecked(), locked);
        // No cue file is open here, yet the title must still tell that the lock is on.
        QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - Please Open your Cue file") + (locked ? QStringLiteral(" (locked)") : QString()));
        // Changed once and closed: the other state is written.
        fx.Dialogs->MessageAnswers = {MsgResult::Yes};
        // One Yes serves both directions. From locked, the trigger asks whether to unlock and the
        // close is silent; from unlocked, the trigger is silent and the close asks, as the show is
        // now locked.
        ui.lockShowAction->trigger();
        f->close();
        // Read after the close, which is when the setting is written. A start with LockShow=1 must
        // end with 0, and the two unlocked starts with 1.
        QCOMPARE(IniValue(QStringLiteral("LockShow")), locked ? QStringLiteral("0") : QStringLiteral("1"));
    }
};

// Windows and widgets are created, so this test needs the full application object.
QTEST_MAIN(TestShowLock)
#include "tst_showlock.moc"
