/*
 * Drives the cue editor and the main window through their widgets, as an operator would, and
 * checks what ends up in the show file, the widgets, the engine and the recorded dialogs. Each
 * test usually writes a small show file, opens it in the main window, opens the editor from there,
 * types and clicks, then compares. Saved results are often compared as raw records read back from
 * disk, so a save that only updated the screen would fail. Dialog answers are queued before the
 * click that needs them, and the messages shown are collected in order. Window activation matters
 * to many tests, because it resets the editor's mark for unsaved changes.
 */
#include "audio.h"
#include "colorbutton.h"
#include "cueeditor.h"
#include "errorreport.h"
#include "levels.h"
#include "mediaplayer.h"
#include "showengine.h"
#include "showruntime.h"
#include "mediadevice.h"
#include "showfixture.h"
#include "testenv.h"
#include "mainwindow.h"
#include "weblinks.h"
#include "windowcontrols.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace {
// Upper limit for the polling checks, which go on as soon as their condition holds, so a large
// value costs time only on failure. It has to exceed the five-second fade that
// testFadeStepsTheMainSliders waits for.
constexpr int FadeTimeoutMs = 9000;


// Gives a cue as the bytes one file record holds, for comparison with RecordInFile. The size is
// passed explicitly so that zero bytes inside the record do not end the array early, and
// QByteArray copies the data, so the result outlives the local buffer.
QByteArray Record(const CueRecord &r)
{
    const auto bytes = r.Encode();
    return QByteArray(bytes.data(), CueRecord::Size);
}
} // namespace

// Qt Test runs each private slot as a test, with init before and cleanup after it, and repeats
// this for each row of a matching _data slot. No window state therefore passes from one row to the
// next; only the temporary folder is shared.
class TestCueEdit : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    // Path of the show under test. init only sets the name; the file exists once OpenShow or a
    // test writes it.
    QString FShow;
    // Owns the windows that F, E, Ui and Ed refer to. Those are borrowed and become invalid when
    // cleanup resets this, until init fetches them again.
    std::unique_ptr<ShowFixture> Fx;
    MainWindow *F = nullptr;
    MainWindowControls Ui;
    CueEditor *E = nullptr;
    CueEditorControls Ed;
    // Collects in Sent the left and right level pairs that go to the output, so tests can count
    // steps or prove that nothing was sent. Tests clear Sent just before the action they measure.
    RecordingMixer *Mixer = nullptr;

    // A show of n cues named "cue 1" ... on a real sound.
    void OpenShow(int n)
    {
        // Both start levels are ten times the row, so a cue can be recognised by its levels as
        // well as its name: "cue 3" is row 2 and has 20 and 20.
        QList<CueRecord> cues;
        for (int i = 0; i < n; ++i)
            cues << MakeCue(QStringLiteral("cue %1").arg(i + 1), TestData(QStringLiteral("tone1s.wav")), 10 * i, 10 * i);
        WriteCueFile(FShow, cues);
        F->openCueFileFromCommandLine(FShow);
    }
    // Reads from disk, not from the table in memory. Rows count from 0, and a row past the end
    // gives an empty array, which makes a comparison with a full record fail.
    QByteArray RecordInFile(int row) { return ReadBytes(FShow).mid(row * CueRecord::Size, CueRecord::Size); }
    void Select(int row)
    {
        // Acts as a click on a row of the cue list. The handler takes no row, so the selection has
        // to be in place before it is called.
        Ui.cueList->selectRowQuietly(row);
        F->cueListClicked();
    }
    // Showing the editor activates it a moment later, which clears
    // the unsaved-changes mark; the operator types after that.
    void AwaitEditor()
    {
        // Call this after opening the editor and before typing, in tests that rely on the unsaved
        // mark. A failed check returns only from this helper; the calling test is marked as failed
        // but runs on.
        QTRY_VERIFY_WITH_TIMEOUT(E->isActiveWindow(), FadeTimeoutMs);
        QVERIFY(!E->hasUnsavedChanges());
    }
    // Setting the text from code counts as a change just as typing does, so the editor has unsaved
    // changes afterwards.
    void Fill(const QString &prompt, const QString &sound)
    {
        Ed.promptEdit->setText(prompt);
        Ed.soundEdit->setText(sound);
    }

private slots:
    // The fixture comes first because the windows, the control lookups and the runtime's audio are
    // all reached through it.
    void init()
    {
        FShow = FDir.filePath(QStringLiteral("edit.cue"));
        Fx = std::make_unique<ShowFixture>();
        F = Fx->Form();
        Ui = MainWindowControls(F);
        E = Fx->Editor();
        Ed = CueEditorControls(E);
        Mixer = RecordingMixer::Install(F->runtime()->audio());
        // The operator works from the main window: the editor is opened from it.
        F->show();
        // Tests about switching windows need a known start, so each one begins with the main
        // window really active, not merely asked to be.
        F->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(F));
    }
    void cleanup()
    {
        // The windows go before the file, so nothing of the program is still working with the show
        // when it is removed. Removing it keeps the next test from finding old cues under the same
        // path.
        Fx.reset();
        QFile::remove(FShow);
    }

    // Adding puts the cue after the last one: a show of two becomes three records, with the new
    // one at row 2. The editor then turns from adding to editing that same cue.
    void addAppendsAndTurnsIntoEdit()
    {
        OpenShow(2);
        Ui.addButton->click();
        QCOMPARE(E->windowTitle(), QStringLiteral("Adding a new Cue"));
        QVERIFY(E->isVisible());
        QVERIFY(Ed.promptEdit->text().isEmpty());
        QCOMPARE(Ed.fadeTimeEdit->text(), QStringLiteral("0"));
        Fill(QStringLiteral("Door slam"), QStringLiteral("door.wav"));
        Ed.startLeftSlider->setValue(80); // linked: both start levels
        // The link has to be off before the right slider moves, or the left one would follow it to
        // 60 and the saved pair would not be 80 and 60.
        Ed.startLinkedCheck->setChecked(false);
        Ed.startRightSlider->setValue(60);
        Ed.fadeTimeEdit->setText(QStringLiteral("25"));
        Ed.saveButton->click();
        QCOMPARE(E->windowTitle(), QStringLiteral("Edit an existing Cue"));
        QVERIFY(!E->isVisible());
        QVERIFY(!E->hasUnsavedChanges());
        QCOMPARE(QFileInfo(FShow).size(), 3 * CueRecord::Size);
        // The numbers are start left 80, start right 60, both end levels 0, then the fade time 25.
        // Comparing the whole record also covers the fields the test did not set.
        QCOMPARE(RecordInFile(2), Record(MakeCue(QStringLiteral("Door slam"), QStringLiteral("door.wav"), 80, 60, 0, 0, 25)));
        QCOMPARE(Ui.cueList->rowCount(), 3);
        // The editor holds the saved cue, so a later Save changes it; the
        // list goes on showing the loaded cue.
        QCOMPARE(E->editedCueRow(), 2);
        QCOMPARE(Ed.cueNumberLabel->text(), QStringLiteral("3"));
        QCOMPARE(Ui.cueList->currentRow(), F->engine()->loadedRow());
    }

    // Inserting with row 2 selected puts the new cue at row 2 and pushes the old cues 3 to 5 down
    // by one.
    void insertGoesBeforeTheSelectedCue()
    {
        OpenShow(5);
        Ui.cueList->selectRowQuietly(2);
        Ui.insertButton->click();
        QCOMPARE(E->windowTitle(), QStringLiteral("Inserting a new Cue"));
        Fill(QStringLiteral("new three"), QStringLiteral("x.wav"));
        Ed.saveButton->click();
        QCOMPARE(QFileInfo(FShow).size(), 6 * CueRecord::Size);
        QCOMPARE(F->cues().Cell(CueTable::Prompt, 2), QStringLiteral("new three"));
        // After the shift the row number equals the number in the old name: row 3 holds "cue 3",
        // which was at row 2 before.
        for (int i = 3; i < 6; ++i)
            QCOMPARE(F->cues().Cell(CueTable::Prompt, i), QStringLiteral("cue %1").arg(i));
        // Levels and fade are 0, so the new cue takes nothing over from the selected cue, whose
        // start levels were 20.
        QCOMPARE(RecordInFile(2), Record(MakeCue(QStringLiteral("new three"), QStringLiteral("x.wav"), 0, 0, 0, 0, 0)));
    }

    void editOverwritesTheSelectedCue()
    {
        OpenShow(3);
        Select(1);
        Ui.editButton->click();
        QCOMPARE(E->windowTitle(), QStringLiteral("Edit an existing Cue"));
        QCOMPARE(Ed.promptEdit->text(), QStringLiteral("cue 2"));
        Ed.promptEdit->setText(QStringLiteral("changed"));
        Ed.loopCheck->setChecked(true);
        // A picture name too long for the file is refused, not cut short.
        const QByteArray before = RecordInFile(1);
        Ed.pictureEdit->setText(QString(120, QLatin1Char('p')));
        Ed.saveButton->click();
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
        QCOMPARE(Fx->Dialogs->Messages[0].Text, QStringLiteral("Picture file name is too long (>100 letters). Please shorten it."));
        QCOMPARE(RecordInFile(1), before);
        // Exactly 100 letters is the longest name accepted. The message count staying at 1 further
        // down shows that this second save raised no complaint.
        Ed.pictureEdit->setText(QString(100, QLatin1Char('p')));
        Ed.saveButton->click();
        // The levels of 10 come from the opened show (row 1 times ten) and must survive an edit
        // that touched only prompt, loop and picture.
        CueRecord expected = MakeCue(QStringLiteral("changed"), TestData(QStringLiteral("tone1s.wav")), 10, 10, 0, 0, 0, true,
                                     QString(100, QLatin1Char('p')));
        QCOMPARE(RecordInFile(1), Record(expected));
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
    }

    // The rows sit on both sides of the limit: 100 letters pass, 101 are refused. An empty message
    // marks the row that has to save.
    void lengthChecks_data()
    {
        QTest::addColumn<int>("promptLength");
        QTest::addColumn<int>("soundLength");
        QTest::addColumn<QString>("message");
        QTest::newRow("prompt of 100") << 100 << 10 << "";
        QTest::newRow("prompt of 101") << 101 << 10 << "Cue prompt is too long (>100 letters). Please shorten it.";
        QTest::newRow("sound name of 101") << 10 << 101 << "Cue file name is too long (>100 letters). Please shorten it.";
    }
    void lengthChecks()
    {
        QFETCH(int, promptLength);
        QFETCH(int, soundLength);
        QFETCH(QString, message);
        OpenShow(1);
        const QByteArray before = ReadBytes(FShow);
        Ui.addButton->click();
        Fill(QString(promptLength, QLatin1Char('a')), QString(soundLength, QLatin1Char('s')));
        Ed.saveButton->click();
        if (message.isEmpty()) {
            QCOMPARE(QFileInfo(FShow).size(), 2 * CueRecord::Size);
            // Only the first 101 bytes are compared, because the sound names differ: the saved cue
            // has ten letters there and the expected one none.
            QCOMPARE(RecordInFile(1).mid(0, 101), Record(MakeCue(QString(100, QLatin1Char('a')), QString())).mid(0, 101));
            return;
        }
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
        QCOMPARE(Fx->Dialogs->Messages[0].Text, message);
        QCOMPARE(Fx->Dialogs->Messages[0].Caption, QStringLiteral("Could not Save"));
        // A refusal must leave the file byte for byte as it was, and the editor open in adding
        // mode with the full text, so the operator can shorten it and try again.
        QCOMPARE(ReadBytes(FShow), before);
        QVERIFY(E->isVisible());
        QCOMPARE(Ed.promptEdit->text().size(), promptLength);
        QCOMPARE(E->windowTitle(), QStringLiteral("Adding a new Cue"));
    }

    void emptyFieldsAreNamedAndKeepTheEditorOpen_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty prompt") << "" << "a.wav"
                                      << "Please enter the cue's prompt (the line or action it is fired on).";
        QTest::newRow("empty sound") << "words" << "" << "Please choose the cue's sound file.";
    }
    void emptyFieldsAreNamedAndKeepTheEditorOpen()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, sound);
        QFETCH(QString, message);
        OpenShow(2);
        const QByteArray before = ReadBytes(FShow);
        Ui.addButton->click();
        // Without this wait the late activation could clear the mark after Fill, and Exit would
        // then have nothing to ask about.
        AwaitEditor();
        Fill(prompt, sound);
        QVERIFY(E->hasUnsavedChanges());
        // Each row leaves one field empty, and that is the field expected to get the focus after
        // the refusal.
        QLineEdit *empty = prompt.isEmpty() ? Ed.promptEdit : Ed.soundEdit;
        // Exit, Yes: the save cannot be made, so the editor stays with the text.
        Fx->Dialogs->MessageAnswers = {MsgResult::Yes};
        Ed.exitButton->click();
        // Two messages in a fixed order: first the question about unsaved changes, answered Yes,
        // then the reason the save was refused.
        QCOMPARE(Fx->Dialogs->Messages.size(), 2);
        QCOMPARE(Fx->Dialogs->Messages[0].Caption, QStringLiteral("Unsaved Changes"));
        QCOMPARE(Fx->Dialogs->Messages[1].Caption, QStringLiteral("Could not Save"));
        QCOMPARE(Fx->Dialogs->Messages[1].Text, message);
        QVERIFY(E->isVisible());
        // Polled rather than checked once, because focus may arrive only when the event loop runs.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(empty), FadeTimeoutMs);
        QCOMPARE(Ed.promptEdit->text(), prompt);
        QCOMPARE(Ed.soundEdit->text(), sound);
        // Save says the same, once.
        Ed.saveButton->click();
        QCOMPARE(Fx->Dialogs->Messages.size(), 3);
        QCOMPARE(Fx->Dialogs->Messages[2].Text, message);
        QCOMPARE(ReadBytes(FShow), before);
        QVERIFY(E->isVisible());
    }

    // Covers the same path as an empty field, but with a prompt one letter over the limit: after
    // Yes to the question, the failed save must neither hide the editor nor clear the unsaved
    // mark.
    void aFailedSaveOnExitKeepsTheText()
    {
        OpenShow(1);
        Ui.editButton->click();
        AwaitEditor();
        Ed.promptEdit->setText(QString(101, QLatin1Char('w')));
        Fx->Dialogs->MessageAnswers = {MsgResult::Yes};
        Ed.exitButton->click();
        QCOMPARE(Fx->Dialogs->Messages.last().Text, QStringLiteral("Cue prompt is too long (>100 letters). Please shorten it."));
        QVERIFY(E->isVisible());
        QCOMPARE(Ed.promptEdit->text(), QString(101, QLatin1Char('w')));
        QVERIFY(E->hasUnsavedChanges());
    }

    // Escape goes through the same question as the Exit button. The queued No drops the typed text
    // and lets the editor hide.
    void escapeLeavesAsExitDoes()
    {
        OpenShow(1);
        Ui.editButton->click();
        AwaitEditor();
        Ed.promptEdit->setText(QStringLiteral("typed"));
        Fx->Dialogs->MessageAnswers = {MsgResult::No};
        QTest::keyClick(E, Qt::Key_Escape);
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
        QCOMPARE(Fx->Dialogs->Messages[0].Caption, QStringLiteral("Unsaved Changes"));
        QVERIFY(!E->isVisible());
    }

    // Typing survives a trip to another window; only coming back from the
    // main window starts afresh.
    void unsavedChangesSurviveOtherWindows()
    {
        OpenShow(1);
        Ui.editButton->click();
        AwaitEditor();
        Ed.promptEdit->setText(QStringLiteral("typed"));
        // Waits for the real focus change, since activateWindow only asks for it. The next step
        // would otherwise start before the editor had seen the switch.
        auto focusTo = [](QWidget *w) {
            w->activateWindow();
            QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), w->windowHandle(), FadeTimeoutMs);
        };
        // A window that belongs to neither the editor nor the main window. Going there and back
        // keeps the mark; the same trip by way of F clears it.
        QWidget other;
        other.show();
        focusTo(&other);
        focusTo(E);
        QVERIFY(E->hasUnsavedChanges());
        focusTo(F);
        focusTo(E);
        QVERIFY(!E->hasUnsavedChanges());
    }

    // A file dragged onto a field goes where the drop rule puts it, even
    // when the drag also carries text.
    void droppedFilesFollowTheDropRule_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("into");
        QTest::newRow("sound on the prompt") << "prompt" << "/shows/bang.wav" << "sound";
        QTest::newRow("picture on the sound field") << "sound" << "/shows/stage.png" << "picture";
        QTest::newRow("sound on the picture field") << "picture" << "/shows/door.mp3" << "sound";
    }
    void droppedFilesFollowTheDropRule()
    {
        QFETCH(QString, field);
        QFETCH(QString, file);
        QFETCH(QString, into);
        OpenShow(1);
        Ui.editButton->click();
        AwaitEditor();
        const QMap<QString, QLineEdit *> fields{
            {QStringLiteral("prompt"), Ed.promptEdit}, {QStringLiteral("sound"), Ed.soundEdit}, {QStringLiteral("picture"), Ed.pictureEdit}};
        QMap<QString, QString> before;
        // Snapshot of all three fields, so the final loop can check that the two not named by the
        // row kept their old text.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            before[it.key()] = it.value()->text();
        QLineEdit *target = fields[field];
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        // A line edit inserts dropped text by itself. Carrying the path as text too shows that the
        // editor's own rule wins over that default.
        data.setText(file);
        const QPoint at = target->rect().center();
        // Enter, move and drop are sent in the order of a real drag, straight to the field, so the
        // test needs no mouse or window system.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // In the first row bang.wav lands on the prompt but belongs in the sound field: sound must
        // hold the path, while prompt and picture stay as they were.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            QCOMPARE(it.value()->text(), it.key() == into ? file : before[it.key()]);
    }

    // An empty fade time is saved as 0, and the field itself shows the 0 afterwards.
    void fadeTimeField()
    {
        OpenShow(1);
        Ui.editButton->click();
        Ed.fadeTimeEdit->clear();
        Ed.saveButton->click();
        QCOMPARE(Ed.fadeTimeEdit->text(), QStringLiteral("0"));
        QCOMPARE(F->cues().Cell(CueTable::Fade, 0), QStringLiteral("0"));

        Ed.fadeTimeEdit->clear();
        Ed.fadeTimeEdit->setFocus();
        // The letter and the minus sign are refused and the field is full after three digits, so
        // "1a2-34" leaves 123 and the 4 is lost.
        QTest::keyClicks(Ed.fadeTimeEdit, QStringLiteral("1a2-34"));
        QCOMPARE(Ed.fadeTimeEdit->text(), QStringLiteral("123"));
        QTest::keyClick(Ed.fadeTimeEdit, Qt::Key_Backspace);
        QCOMPARE(Ed.fadeTimeEdit->text(), QStringLiteral("12"));
        // Text that is not a number, pasted, counts as 0.
        Ed.fadeTimeEdit->setText(QStringLiteral("x9"));
        Ed.saveButton->click();
        QCOMPARE(F->cues().Cell(CueTable::Fade, 0), QStringLiteral("0"));
    }

    // Numbers are those the operator sees, counted from 1. The first and last cue have nowhere to
    // go and must keep their number.
    void moveUpAndDown_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("cuenum");
        QTest::addColumn<int>("newNumber");
        QTest::newRow("up from cue 1") << true << 1 << 1;
        QTest::newRow("up from cue 4") << true << 4 << 3;
        QTest::newRow("down from cue 2") << false << 2 << 3;
        QTest::newRow("down from the last") << false << 5 << 5;
    }
    void moveUpAndDown()
    {
        QFETCH(bool, up);
        QFETCH(int, cuenum);
        QFETCH(int, newNumber);
        OpenShow(5);
        Select(cuenum - 1);
        Ui.editButton->click();
        // The record is read before the move, so the later check proves that the whole cue
        // travelled, not just its name.
        const QByteArray moved = RecordInFile(cuenum - 1);
        QCOMPARE(Ed.cueNumberLabel->text(), QString::number(cuenum));
        if (up)
            Ed.moveUpButton->click();
        else
            Ed.moveDownButton->click();
        QCOMPARE(Ed.cueNumberLabel->text(), QString::number(newNumber));
        QCOMPARE(RecordInFile(newNumber - 1), moved);
        QCOMPARE(Ui.cueList->currentRow(), newNumber - 1);
        // Column 0 shows the position, so it has to be renumbered after the move and not carried
        // along with the cue.
        QCOMPARE(Ui.cueList->item(newNumber - 1, 0)->text(), QString::number(newNumber));
        // The editor stays with the moved cue, not with the row: cue 4 moved up is shown as number
        // 3, but its prompt is still "cue 4".
        QCOMPARE(Ed.promptEdit->text(), QStringLiteral("cue %1").arg(cuenum));
    }

    void moveDownWithUnsavedChangesSavesFirst()
    {
        OpenShow(3);
        Select(0);
        Ui.editButton->click();
        Ed.promptEdit->setText(QStringLiteral("renamed"));
        QVERIFY(E->hasUnsavedChanges());
        Ed.moveDownButton->click();
        QVERIFY(!E->isVisible());
        // The order is save, then swap. "renamed" is written to cue 1 and then moves to row 1,
        // while "cue 2" comes up to row 0; swapping first would have put the new name on the wrong
        // cue.
        QCOMPARE(F->cues().Cell(CueTable::Prompt, 1), QStringLiteral("renamed"));
        QCOMPARE(F->cues().Cell(CueTable::Prompt, 0), QStringLiteral("cue 2"));
        QCOMPARE(Ed.cueNumberLabel->text(), QStringLiteral("2"));
    }

    void exitOnAnEmptyFileIsRefused()
    {
        const QString path = FDir.filePath(QStringLiteral("empty"));
        // Answers the file dialog that the New action opens. The show starts without cues, and the
        // editor comes up by itself.
        Fx->Dialogs->FileAnswers = {path};
        Ui.newCueFileAction->trigger();
        QVERIFY(E->isVisible());
        AwaitEditor();
        Ed.exitButton->click();
        QCOMPARE(Fx->Dialogs->Messages.last().Text, QStringLiteral("Please put at least one cue in the list."));
        QCOMPARE(Fx->Dialogs->Messages.last().Caption, QStringLiteral("Unable to Exit"));
        QVERIFY(E->isVisible());
        // The title-bar close box hides at once.
        E->close();
        QVERIFY(!E->isVisible());
        // Still one message: the close box neither asks nor repeats the refusal that Exit gave.
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
    }

    // A click in the main list loads that cue into the fields and drops the typed text without
    // asking. The editor stays in adding mode all the same, as its title shows.
    void mainWindowSelectionReplacesTypedFields()
    {
        OpenShow(3);
        Ui.addButton->click();
        Fill(QStringLiteral("typed"), QStringLiteral("typed.wav"));
        Select(2);
        QCOMPARE(Ed.promptEdit->text(), QStringLiteral("cue 3"));
        // Cue 3 is row 2, and its start level was written as 10 * 2.
        QCOMPARE(Ed.startLeftSlider->value(), 20);
        QCOMPARE(E->windowTitle(), QStringLiteral("Adding a new Cue"));
        QVERIFY(Ed.startLinkedCheck->isChecked());
        QCOMPARE(Ed.cueNumberLabel->text(), QStringLiteral("3"));
    }

    // The editor's Stop stops the sound and leaves what was typed in the
    // fields, with a cue loaded and playing as after a test; Yes to the
    // Exit question then saves what was typed.
    void stopKeepsTheTypedFields_data()
    {
        QTest::addColumn<bool>("testFirst");
        QTest::newRow("cue playing") << false;
        QTest::newRow("after a test") << true;
    }
    void stopKeepsTheTypedFields()
    {
        QFETCH(bool, testFirst);
        OpenShow(2);
        Select(0);
        Ui.editButton->click();
        AwaitEditor();
        // Two ways to get a playing sound: the engine plays the loaded cue before anything is
        // typed, or the Test button is pressed further down, once the fields hold the typed
        // values.
        if (!testFirst)
            F->engine()->play();
        auto *prompt = E->findChild<QLineEdit *>(QStringLiteral("promptEdit"));
        auto *startLeft = E->findChild<QSlider *>(QStringLiteral("startLeftSlider"));
        auto *fadeTime = E->findChild<QLineEdit *>(QStringLiteral("fadeTimeEdit"));
        auto *loop = E->findChild<QCheckBox *>(QStringLiteral("loopCheck"));
        prompt->setText(QStringLiteral("typed"));
        startLeft->setValue(55);
        fadeTime->setText(QStringLiteral("7"));
        loop->setChecked(true);
        if (testFirst)
            E->findChild<QAbstractButton *>(QStringLiteral("testButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(F->engine()->state(), ShowState::Playing, FadeTimeoutMs);

        E->findChild<QAbstractButton *>(QStringLiteral("stopButton"))->click();
        QVERIFY(F->engine()->state() != ShowState::Playing);
        QCOMPARE(prompt->text(), QStringLiteral("typed"));
        QCOMPARE(startLeft->value(), 55);
        QCOMPARE(fadeTime->text(), QStringLiteral("7"));
        QVERIFY(loop->isChecked());
        // The mark has to survive Stop, since the Exit question below appears only for unsaved
        // changes.
        QVERIFY(E->hasUnsavedChanges());

        Fx->Dialogs->MessageAnswers.push_back(MsgResult::Yes);
        Ed.exitButton->click();
        // Read from disk and decoded, so the values have made the full way through the file
        // format. The loop is stored as the text "1", not as a flag.
        const CueRecord saved = CueRecord::Decode(RecordInFile(0).constData());
        QCOMPARE(saved.Prompt, QStringLiteral("typed"));
        QCOMPARE(saved.StartLeft, 55);
        QCOMPARE(saved.FadeTenths, 7);
        QCOMPARE(saved.Loop, QStringLiteral("1"));
    }

    // Another program replaced the show while it was open: the save is
    // refused with one message and changes nothing, the list shows the file
    // as it now is, and the typed cue is still there to be saved into it.
    void saveAfterTheFileWasReplacedIsRefusedAndReread()
    {
        OpenShow(2);
        Select(0);
        Ui.editButton->click();
        AwaitEditor();
        E->findChild<QLineEdit *>(QStringLiteral("promptEdit"))->setText(QStringLiteral("typed"));

        const QString fresh = FDir.filePath(QStringLiteral("fresh.cue"));
        WriteCueFile(fresh, {MakeCue(QStringLiteral("theirs 1"), TestData(QStringLiteral("tone1s.wav"))),
                             MakeCue(QStringLiteral("theirs 2"), TestData(QStringLiteral("tone1s.wav"))),
                             MakeCue(QStringLiteral("theirs 3"), TestData(QStringLiteral("tone1s.wav")))});
        // QFile::rename does not overwrite an existing file, so the old show has to go first.
        // Writing the new one elsewhere and renaming it gives the path a different file instead of
        // changing the open one in place.
        QVERIFY(QFile::remove(FShow));
        QVERIFY(QFile::rename(fresh, FShow));
        const QByteArray theirs = ReadBytes(FShow);

        Guard([this] { Ed.saveButton->click(); });
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
        // The refusal arrives as the text of ECueFileChanged with a full stop added, and just
        // once.
        QCOMPARE(Fx->Dialogs->Messages[0].Text, QString::fromStdString(ECueFileChanged().what()) + QLatin1Char('.'));
        QCOMPARE(ReadBytes(FShow), theirs);
        auto *list = F->findChild<QTableWidget *>(QStringLiteral("cueList"));
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("theirs 1"));
        QCOMPARE(E->findChild<QLineEdit *>(QStringLiteral("promptEdit"))->text(), QStringLiteral("typed"));
        QVERIFY(E->hasUnsavedChanges());

        // The show has been reread by now, so the same click succeeds: the typed cue replaces row
        // 0 of the new file, no message is added and the other program's third cue stays.
        Guard([this] { Ed.saveButton->click(); });
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
        QCOMPARE(CueRecord::Decode(RecordInFile(0).constData()).Prompt, QStringLiteral("typed"));
        QCOMPARE(CueRecord::Decode(RecordInFile(2).constData()).Prompt, QStringLiteral("theirs 3"));
    }

    void comingBackToTheEditorClearsUnsavedChanges()
    {
        OpenShow(2);
        F->show();
        Ui.editButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(E->isActiveWindow(), FadeTimeoutMs);
        Ed.promptEdit->setText(QStringLiteral("typed"));
        QVERIFY(E->hasUnsavedChanges());
        F->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(F->isActiveWindow(), FadeTimeoutMs);
        E->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(E->isActiveWindow(), FadeTimeoutMs);
        QVERIFY(!E->hasUnsavedChanges());
        // The mark was cleared by the trip to the main window, so Exit asks nothing and hides the
        // editor.
        Ed.exitButton->click();
        QVERIFY(Fx->Dialogs->Messages.isEmpty());
        QVERIFY(!E->isVisible());
    }

    void loopAndFadeChangesCountAsUnsaved()
    {
        OpenShow(1);
        Ui.editButton->click();
        // Calling the activation handler directly clears the mark without waiting for a window
        // switch, so each change below is judged alone.
        E->activated();
        Ed.loopCheck->setChecked(!Ed.loopCheck->isChecked());
        QVERIFY(E->hasUnsavedChanges());
        E->activated();
        Ed.fadeTimeEdit->setText(QStringLiteral("7"));
        QVERIFY(E->hasUnsavedChanges());
        E->activated();
        // Linking the sliders is a convenience of the editor, not part of the cue, so switching it
        // does not count as a change.
        Ed.endLinkedCheck->setChecked(!Ed.endLinkedCheck->isChecked());
        QVERIFY(!E->hasUnsavedChanges());
    }

    void testWithAMissingSoundRaises()
    {
        OpenShow(1);
        Ui.editButton->click();
        Ed.soundEdit->setText(FDir.filePath(QStringLiteral("nothing.wav")));
        Ed.fadeTimeEdit->setText(QStringLiteral("5"));
        Guard([this] { Ed.testButton->click(); });
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
        QCOMPARE(Fx->Dialogs->Messages[0].Icon, MsgIcon::Error);
        QVERIFY(Fx->Dialogs->Messages[0].Text.contains(QStringLiteral("file not found")));
        // The missing file stops the test before the fade starts, though the typed fade time has
        // already reached the engine: 5 in the field reads as 5000 ms.
        QVERIFY(!F->engine()->programmedFadeRunning());
        QCOMPARE(F->engine()->fadeValues().FadeTotalMs, 5000);
    }

    void testFadeStepsTheMainSliders()
    {
        OpenShow(1);
        Ui.editButton->click();
        // The sound has to outlast the five-second fade, or the test could end before all steps
        // are sent.
        Ed.soundEdit->setText(TestData(QStringLiteral("long60s.wav")));
        Ed.startLeftSlider->setValue(100);
        Ed.endLeftSlider->setValue(0);
        Ed.fadeTimeEdit->setText(QStringLiteral("5"));
        Mixer->Sent.clear();
        Ed.testButton->click();
        QVERIFY(F->engine()->programmedFadeRunning());
        QVERIFY(F->engine()->isTesting());
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Playing);
        QTRY_VERIFY_WITH_TIMEOUT(!F->engine()->programmedFadeRunning(), FadeTimeoutMs);
        // From 100 to 0 in 5000 ms takes 50 steps, one per 100 ms, of 2 levels each. The first
        // step sends 98, the 25th sends 100 - 25 * 2 = 50, and the last sends 0. Both sides agree
        // because the start sliders are linked.
        QCOMPARE(Mixer->Sent.size(), 50);
        QCOMPARE(Mixer->Sent[0], (QPair<int, int>(LevelToMixer(98), LevelToMixer(98))));
        QCOMPARE(Mixer->Sent[24], (QPair<int, int>(LevelToMixer(50), LevelToMixer(50))));
        QCOMPARE(Mixer->Sent.last(), (QPair<int, int>(0, 0)));
        // Stop ends the test: the cue loaded before comes back at its start
        // levels, and the editor keeps what is being tried out.
        Ed.stopButton->click();
        QVERIFY(!F->engine()->isTesting());
        QCOMPARE(F->engine()->state(), ShowState::Loaded);
        QCOMPARE(F->engine()->loadedRow(), 0);
        QCOMPARE(Ui.leftLevelSlider->value(), 0);
        QCOMPARE(Ed.soundEdit->text(), TestData(QStringLiteral("long60s.wav")));
        QCOMPARE(Ui.leftLevelSlider->value(), 0);
        QCOMPARE(Ui.rightLevelSlider->value(), 0);
    }

    // A test sound is no cue of the show: nothing reports the show's cue as
    // loaded or playing until the test ends and that cue comes back.
    void testIsNotTheShowsCue()
    {
        OpenShow(2);
        // Row 1 is chosen so that the cue coming back after the test can be told from the first
        // row of the show.
        Select(1);
        Ui.editButton->click();
        Ed.soundEdit->setText(TestData(QStringLiteral("long60s.wav")));
        Ed.testButton->click();
        ShowEngine *e = F->engine();
        QVERIFY(e->isTesting());
        // The two states part during a test: state() tells what the device is doing, while
        // showState() speaks for the show and is Empty. Both row queries give -1 and the Play
        // button carries no number.
        QCOMPARE(e->state(), ShowState::Playing);
        QCOMPARE(e->showState(), ShowState::Empty);
        QCOMPARE(e->loadedRow(), -1);
        QCOMPARE(e->currentRow(), -1);
        QCOMPARE(Ui.playButton->text(), QStringLiteral("&Play"));
        Ed.stopButton->click();
        QCOMPARE(e->showState(), ShowState::Loaded);
        QCOMPARE(e->loadedRow(), 1);
        QCOMPARE(Ui.playButton->text(), QStringLiteral("&Play #2"));
    }

    // Test plays a CD track as a cue of that track does.
    void testPlaysACdTrack()
    {
        // Set before the test starts, because the track name below says nothing about which disc
        // it belongs to.
        F->runtime()->setCdDevice(TestData(QStringLiteral("disc.cue")));
        OpenShow(1);
        Ui.editButton->click();
        Ed.soundEdit->setText(QStringLiteral("Track02.cda"));
        Ed.testButton->click();
        QVERIFY(Fx->Dialogs->Messages.isEmpty());
        QVERIFY(F->engine()->isTesting());
        QVERIFY(F->runtime()->device()->isCdAudio());
        QCOMPARE(Ui.cueLengthLabel->text(), QStringLiteral("00:02"));
        QTRY_COMPARE_WITH_TIMEOUT(F->runtime()->device()->mode(), DeviceMode::Playing, FadeTimeoutMs);
        // The track number comes from the name: Track02.cda has to play track 2.
        QCOMPARE(F->runtime()->device()->cdPosition().track, 2);
    }

    // The playing cue's picture changed: it sounds on as it was, and Stop
    // shows it as it now is.
    void stopShowsTheEditedPicture()
    {
        WriteCueFile(FShow, {MakeCue(QStringLiteral("pic"), TestData(QStringLiteral("long60s.wav")), 50, 50, 0, 0, 0,
                                     false, TestData(QStringLiteral("picture.png")))});
        F->openCueFileFromCommandLine(FShow);
        // A cue with a picture hides the Play button. isHidden reads the widget's own flag, and
        // click() works on a hidden button, so the next line still starts the cue.
        QVERIFY(Ui.playButton->isHidden());
        Ui.playButton->click();
        Ui.editButton->click();
        Ed.pictureEdit->clear();
        Ed.saveButton->click();
        // Saving the cue without its picture must not disturb what is on while it plays; the
        // button returns only after Stop.
        QVERIFY(Ui.playButton->isHidden());
        Ui.stopButton->click();
        QVERIFY(!Ui.playButton->isHidden());
        QVERIFY(Ui.picturePanel->isHidden());
        QCOMPARE(Ui.playButton->text(), QStringLiteral("&Play #1"));
    }

    void editorLinksNeverTouchTheOutput()
    {
        OpenShow(1);
        Ui.editButton->click();
        Mixer->Sent.clear();
        Ed.startLinkedCheck->setChecked(true);
        // Clears the mark after the link was set, so the unsaved change found below can come only
        // from the slider.
        E->activated();
        Ed.startRightSlider->setValue(70);
        QCOMPARE(Ed.startLeftSlider->value(), 70);
        QCOMPARE(Ed.startLeftLabel->text(), QStringLiteral("70"));
        QVERIFY(E->hasUnsavedChanges());
        Ed.endLinkedCheck->setChecked(false);
        Ed.endLeftSlider->setValue(30);
        // With the link off, the left end slider goes to 30 and the right one stays at 0.
        QCOMPARE(Ed.endRightSlider->value(), 0);
        // Editing levels is silent: no slider or link in the editor may send a level to the
        // output, which could be playing a cue at that moment.
        QVERIFY(Mixer->Sent.isEmpty());
    }

    void droppedFilesGoToTheirField()
    {
        // No show is opened here; adding works without one. The paths need not exist either, since
        // the file's extension decides the field, in capitals too.
        Ui.addButton->click();
        E->dropFile(QStringLiteral("/shows/bang.WAV"));
        E->dropFile(QStringLiteral("/shows/stage.JPG"));
        QCOMPARE(Ed.soundEdit->text(), QStringLiteral("/shows/bang.WAV"));
        QCOMPARE(Ed.pictureEdit->text(), QStringLiteral("/shows/stage.JPG"));
    }

    void browseButtons()
    {
        Ui.addButton->click();
        // The answers are used in order: the first goes to the sound dialog, and the empty one
        // acts as a cancelled picture dialog, which must leave that field empty.
        Fx->Dialogs->FileAnswers = {QStringLiteral("/x/a.wav"), QString()};
        Ed.browseSoundButton->click();
        Ed.browsePictureButton->click();
        QCOMPARE(Ed.soundEdit->text(), QStringLiteral("/x/a.wav"));
        QVERIFY(Ed.pictureEdit->text().isEmpty());
        QCOMPARE(Fx->Dialogs->FileRequests[0].Title, QStringLiteral("Select Sound file"));
        QCOMPARE(Fx->Dialogs->FileRequests[0].Filter,
                 QStringLiteral("Sound Files (*.wav, *.mp3)|*.WAV;*.MP3|All Files (*.*)|*.*"));
        QCOMPARE(Fx->Dialogs->FileRequests[1].Title, QStringLiteral("Select Picture file"));
        QVERIFY(Fx->Dialogs->FileRequests[1].Filter.contains(QStringLiteral("*.PNG")));
    }

    // What the cue file cannot hold is refused and named, never saved as "?".
    void namesOutsideTheCodePageAreRefused_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("message");
        // The folder part of a path counts too. Only the letters that do not fit are named: í can
        // be stored and is left out, ř cannot.
        QTest::newRow("sound folder") << "cue" << "/home/jiří/door.wav" << ""
                                      << "The cue file cannot hold these characters of the sound file name: ř. Please change it.";
        QTest::newRow("prompt") << "Ждите" << "door.wav" << ""
                                << "The cue file cannot hold these characters of the cue prompt: Ждите. Please change it.";
        QTest::newRow("picture") << "cue" << "door.wav" << "/pics/日本.png"
                                 << "The cue file cannot hold these characters of the picture file name: 日本. Please change it.";
    }
    void namesOutsideTheCodePageAreRefused()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, sound);
        QFETCH(QString, picture);
        QFETCH(QString, message);
        OpenShow(1);
        const QByteArray before = ReadBytes(FShow);
        Ui.addButton->click();
        Fill(prompt, sound);
        Ed.pictureEdit->setText(picture);
        Ed.saveButton->click();
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
        QCOMPARE(Fx->Dialogs->Messages[0].Caption, QStringLiteral("Could not Save"));
        QCOMPARE(Fx->Dialogs->Messages[0].Text, message);
        // Checks that nothing was written, not even a record with replaced letters. The editor
        // stays open so that the name can be corrected.
        QCOMPARE(ReadBytes(FShow), before);
        QVERIFY(E->isVisible());
    }
};

// Supplies main with the application object the widgets need. The moc include has to follow
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestCueEdit)
#include "tst_cueeditor.moc"
