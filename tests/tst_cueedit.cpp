/*
 * Tests the cue editor together with the main form: adding, inserting, editing and moving cues,
 * length limits, questions about unsaved changes, and test playback with its fade. init() builds a
 * fresh ShowFixture, whose dialogs answer from a script, and installs a mixer that records the
 * levels sent. Most tests open a show, call the button handlers directly, then compare the file's
 * bytes, the main form's table and the dialogs shown. The unsaved flag CueDirty lives in the
 * shared PlaybackState, and activating the editor clears it, so the order of activation and typing
 * matters.
 */
#include "audio.h"
#include "cueedit.h"
#include "errorreport.h"
#include "levels.h"
#include "mediaplayer.h"
#include "playbackstate.h"
#include "showfixture.h"
#include "testenv.h"
#include "unit1.h"
#include "weblinks.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <QtTest>

namespace {
// Leaves room for the 5 s fade; the waits for window activation use it too.
constexpr int FadeTimeoutMs = 9000;


QByteArray Record(const CueRecord &r)
{
    const auto bytes = r.Encode();
    // The explicit size keeps zero bytes inside the record; a constructor taking just the pointer
    // would stop at the first one.
    return QByteArray(bytes.data(), CueRecord::Size);
}
} // namespace

class TestCueEdit : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    QString FShow;
    // init() makes a new fixture for each test and fetches F, E and Mixer again; the pointers of
    // an earlier test must not be kept.
    std::unique_ptr<ShowFixture> Fx;
    TForm1 *F = nullptr;
    TCuefileform *E = nullptr;
    RecordingMixer *Mixer = nullptr;

    // A show of n cues named "cue 1" ... on a real sound.
    void OpenShow(int n)
    {
        QList<CueRecord> cues;
        // Start levels grow by 10 per cue: "cue 1" gets 0 and "cue 3" gets 20, which later tests
        // rely on.
        for (int i = 0; i < n; ++i)
            cues << MakeCue(QStringLiteral("cue %1").arg(i + 1), TestData(QStringLiteral("tone1s.wav")), 10 * i, 10 * i);
        WriteCueFile(FShow, cues);
        F->OpenCueFileFromCommandLine(FShow);
    }
    // Row 2 starts at byte 2 * CueRecord::Size. Past the end of the file mid() gives an empty
    // array, so a missing record fails the comparison.
    QByteArray RecordInFile(int row) { return ReadBytes(FShow).mid(row * CueRecord::Size, CueRecord::Size); }
    void Select(int row)
    {
        // Selecting the row and handling the click are separate steps; the second is called here
        // as a click would.
        F->Cuelist->SelectRow(row);
        F->CueListClick();
    }
    // Showing the editor activates it a moment later, which clears
    // CueDirty; the operator types after that.
    void AwaitEditor()
    {
        QTRY_VERIFY_WITH_TIMEOUT(E->isActiveWindow(), FadeTimeoutMs);
        QVERIFY(!PlaybackState::Get().CueDirty);
    }
    void Fill(const QString &prompt, const QString &sound)
    {
        E->Edit1->setText(prompt);
        E->Edit2->setText(sound);
    }

private slots:
    void init()
    {
        FShow = FDir.filePath(QStringLiteral("edit.cue"));
        // The fixture comes before the lines below, which take the form, the editor and the mixer
        // from what it set up.
        Fx = std::make_unique<ShowFixture>();
        F = Fx->Form();
        E = Cuefileform;
        Mixer = RecordingMixer::Install(F->Audio1);
    }
    void cleanup()
    {
        Fx.reset();
        QFile::remove(FShow);
    }

    void addAppendsAndTurnsIntoEdit()
    {
        OpenShow(2);
        F->btnAddClick();
        QCOMPARE(E->windowTitle(), QStringLiteral("Adding a new Cue"));
        QVERIFY(E->isVisible());
        // A new cue starts with empty text and a fade time of 0, not with the values of the
        // selected cue.
        QVERIFY(E->Edit1->text().isEmpty());
        QCOMPARE(E->FadeTime->text(), QStringLiteral("0"));
        Fill(QStringLiteral("Door slam"), QStringLiteral("door.wav"));
        E->RxSlider1->setValue(80); // linked: both start levels
        // Must come before slider 2 moves: while linked, slider 1 would follow to 60 and the 80
        // would be lost.
        E->Slinked->setChecked(false);
        E->RxSlider2->setValue(60);
        E->FadeTime->setText(QStringLiteral("25"));
        E->btnSaveClick();
        QCOMPARE(E->windowTitle(), QStringLiteral("Edit an existing Cue"));
        QVERIFY(!E->isVisible());
        QVERIFY(!PlaybackState::Get().CueDirty);
        QCOMPARE(QFileInfo(FShow).size(), 3 * CueRecord::Size);
        // The end levels were not touched and are saved as 0; the fade time of 25 comes from the
        // text field.
        QCOMPARE(RecordInFile(2), Record(MakeCue(QStringLiteral("Door slam"), QStringLiteral("door.wav"), 80, 60, 0, 0, 25)));
        QCOMPARE(F->Cuelist->rowCount(), 3);
        // The saved cue is the selected one: a later Edit changes it.
        QCOMPARE(F->Cuelist->currentRow(), 2);
    }

    void insertGoesBeforeTheSelectedCue()
    {
        OpenShow(5);
        F->Cuelist->SelectRow(2);
        F->btnInsertClick();
        QCOMPARE(E->windowTitle(), QStringLiteral("Inserting a new Cue"));
        Fill(QStringLiteral("new three"), QStringLiteral("x.wav"));
        E->btnSaveClick();
        QCOMPARE(QFileInfo(FShow).size(), 6 * CueRecord::Size);
        QCOMPARE(F->Table.Cell(CueTable::Prompt, 2), QStringLiteral("new three"));
        // The cues behind the new one move down by one, so row 3 now holds "cue 3" and row 5 holds
        // "cue 5".
        for (int i = 3; i < 6; ++i)
            QCOMPARE(F->Table.Cell(CueTable::Prompt, i), QStringLiteral("cue %1").arg(i));
        QCOMPARE(RecordInFile(2), Record(MakeCue(QStringLiteral("new three"), QStringLiteral("x.wav"), 0, 0, 0, 0, 0)));
    }

    void editOverwritesTheSelectedCue()
    {
        OpenShow(3);
        Select(1);
        F->btnEditClick();
        QCOMPARE(E->windowTitle(), QStringLiteral("Edit an existing Cue"));
        QCOMPARE(E->Edit1->text(), QStringLiteral("cue 2"));
        E->Edit1->setText(QStringLiteral("changed"));
        E->Loop->setChecked(true);
        // A picture name over the limit is cut to 100 letters without a message, whereas a long
        // prompt or sound name is refused.
        E->Edit3->setText(QString(120, QLatin1Char('p')));
        E->btnSaveClick();
        // The levels of 10 are those "cue 2" had; fields that were not edited must survive the
        // save.
        CueRecord expected = MakeCue(QStringLiteral("changed"), TestData(QStringLiteral("tone1s.wav")), 10, 10, 0, 0, 0, true,
                                     QString(100, QLatin1Char('p')));
        QCOMPARE(RecordInFile(1), Record(expected));
        QVERIFY(Fx->Dialogs->Messages.isEmpty());
    }

    void lengthChecks_data()
    {
        QTest::addColumn<int>("promptLength");
        QTest::addColumn<int>("soundLength");
        QTest::addColumn<QString>("message");
        // The limit is inclusive: 100 letters are saved and 101 are refused.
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
        F->btnAddClick();
        Fill(QString(promptLength, QLatin1Char('a')), QString(soundLength, QLatin1Char('s')));
        E->btnSaveClick();
        if (message.isEmpty()) {
            QCOMPARE(QFileInfo(FShow).size(), 2 * CueRecord::Size);
            // The saved cue has a ten-letter sound name and the expected one has none, so only the
            // leading bytes, which hold the prompt, are compared.
            QCOMPARE(RecordInFile(1).mid(0, 101), Record(MakeCue(QString(100, QLatin1Char('a')), QString())).mid(0, 101));
            return;
        }
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
        QCOMPARE(Fx->Dialogs->Messages[0].Text, message);
        QCOMPARE(Fx->Dialogs->Messages[0].Caption, QStringLiteral("Could not Save"));
        // A refusal leaves the file, the window, the typed text and the adding mode as they were,
        // so the operator can shorten the text and save again.
        QCOMPARE(ReadBytes(FShow), before);
        QVERIFY(E->isVisible());
        QCOMPARE(E->Edit1->text().size(), promptLength);
        QCOMPARE(E->windowTitle(), QStringLiteral("Adding a new Cue"));
    }

    void emptyFieldsSaveNothingAndAskUntilNo_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("sound");
        QTest::newRow("empty prompt") << "" << "a.wav";
        QTest::newRow("empty sound") << "words" << "";
    }
    void emptyFieldsSaveNothingAndAskUntilNo()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, sound);
        OpenShow(2);
        const QByteArray before = ReadBytes(FShow);
        F->btnAddClick();
        // Filling the fields before the activation would let it clear CueDirty again.
        AwaitEditor();
        Fill(prompt, sound);
        QVERIFY(PlaybackState::Get().CueDirty);
        // Each Yes tries to save, finds the field still empty and asks again; the No ends it. That
        // makes three questions.
        Fx->Dialogs->MessageAnswers = {MsgResult::Yes, MsgResult::Yes, MsgResult::No};
        E->btnSaveClick();
        QCOMPARE(Fx->Dialogs->Messages.size(), 3);
        for (const auto &m : Fx->Dialogs->Messages) {
            QCOMPARE(m.Caption, QStringLiteral("Unsaved Changes"));
            QCOMPARE(m.Text, QStringLiteral("Changes were made to this cue. Would you like to Save them before Exiting?"));
            QCOMPARE(m.Icon, MsgIcon::Question);
            QCOMPARE(m.Buttons, MsgButtons::YesNo);
        }
        QCOMPARE(ReadBytes(FShow), before);
        QVERIFY(!E->isVisible());
    }

    void fadeTimeField()
    {
        OpenShow(1);
        F->btnEditClick();
        E->FadeTime->clear();
        E->btnSaveClick();
        // An empty fade time is written back to the field as 0, and the same value is saved.
        QCOMPARE(E->FadeTime->text(), QStringLiteral("0"));
        QCOMPARE(F->Table.Cell(CueTable::Fade, 0), QStringLiteral("0"));

        E->FadeTime->clear();
        E->FadeTime->setFocus();
        // Letters and the minus sign are dropped, leaving 1, 2, 3 and 4; the field takes three
        // digits, so the 4 is dropped too.
        QTest::keyClicks(E->FadeTime, QStringLiteral("1a2-34"));
        QCOMPARE(E->FadeTime->text(), QStringLiteral("123"));
        QTest::keyClick(E->FadeTime, Qt::Key_Backspace);
        QCOMPARE(E->FadeTime->text(), QStringLiteral("12"));
        // Text that is not a number, pasted, counts as 0.
        E->FadeTime->setText(QStringLiteral("x9"));
        // setText() goes round the filter on typed keys, so the save itself has to cope with such
        // text.
        E->btnSaveClick();
        QCOMPARE(F->Table.Cell(CueTable::Fade, 0), QStringLiteral("0"));
    }

    void moveUpAndDown_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("cuenum");
        QTest::addColumn<int>("newNumber");
        // At either end of the list the move changes nothing, so the number stays the same.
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
        F->btnEditClick();
        // Taken before the move: the same bytes must turn up at the new place.
        const QByteArray moved = RecordInFile(cuenum - 1);
        QCOMPARE(E->Cuenum->text(), QString::number(cuenum));
        if (up)
            E->CueUpClick();
        else
            E->CueDnClick();
        QCOMPARE(E->Cuenum->text(), QString::number(newNumber));
        QCOMPARE(RecordInFile(newNumber - 1), moved);
        QCOMPARE(F->Cuelist->currentRow(), newNumber - 1);
        // The first column shows the position, so it is numbered afresh and does not travel with
        // the cue.
        QCOMPARE(F->Cuelist->item(newNumber - 1, 0)->text(), QString::number(newNumber));
        // The editor stays on the cue that moved, not on the one that took its old place.
        QCOMPARE(E->Edit1->text(), QStringLiteral("cue %1").arg(cuenum));
    }

    void moveDownWithUnsavedChangesSavesFirst()
    {
        OpenShow(3);
        Select(0);
        F->btnEditClick();
        E->Edit1->setText(QStringLiteral("renamed"));
        QVERIFY(PlaybackState::Get().CueDirty);
        E->CueDnClick();
        // The move saves the unsaved text first, and saving hides the editor.
        QVERIFY(!E->isVisible());
        // The new text went into row 0 and then changed places with "cue 2", so both the save and
        // the move took effect, in that order.
        QCOMPARE(F->Table.Cell(CueTable::Prompt, 1), QStringLiteral("renamed"));
        QCOMPARE(F->Table.Cell(CueTable::Prompt, 0), QStringLiteral("cue 2"));
        QCOMPARE(E->Cuenum->text(), QStringLiteral("2"));
    }

    void exitOnAnEmptyFileIsRefused()
    {
        const QString path = FDir.filePath(QStringLiteral("empty"));
        Fx->Dialogs->FileAnswers = {path};
        F->menNewCueClick();
        QVERIFY(E->isVisible());
        // Waits for the activation, so that it cannot fall in the middle of the exit.
        AwaitEditor();
        E->btnExitClick();
        QCOMPARE(Fx->Dialogs->Messages.last().Text, QStringLiteral("Please put at least one cue in the list."));
        QCOMPARE(Fx->Dialogs->Messages.last().Caption, QStringLiteral("Unable to Exit"));
        QVERIFY(E->isVisible());
        // The title-bar close box hides at once.
        E->close();
        QVERIFY(!E->isVisible());
        // Still the one message from the Exit button: the close box neither refuses nor asks.
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
    }

    void mainWindowSelectionReplacesTypedFields()
    {
        OpenShow(3);
        F->btnAddClick();
        Fill(QStringLiteral("typed"), QStringLiteral("typed.wav"));
        Select(2);
        QCOMPARE(E->Edit1->text(), QStringLiteral("cue 3"));
        QCOMPARE(E->RxSlider1->value(), 20);
        // Selecting another cue replaces the fields but not the mode, so the editor is still
        // adding.
        QCOMPARE(E->windowTitle(), QStringLiteral("Adding a new Cue"));
        QVERIFY(E->Slinked->isChecked());
        QCOMPARE(E->Cuenum->text(), QStringLiteral("3"));
    }

    void comingBackToTheEditorClearsUnsavedChanges()
    {
        OpenShow(2);
        // The main window must be visible to take the activation away from the editor further
        // down.
        F->show();
        F->btnEditClick();
        // The first activation has to be over before the typing, or it would clear the flag that
        // is checked next.
        QTRY_VERIFY_WITH_TIMEOUT(E->isActiveWindow(), FadeTimeoutMs);
        E->Edit1->setText(QStringLiteral("typed"));
        QVERIFY(PlaybackState::Get().CueDirty);
        F->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(F->isActiveWindow(), FadeTimeoutMs);
        E->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(E->isActiveWindow(), FadeTimeoutMs);
        QVERIFY(!PlaybackState::Get().CueDirty);
        // With the flag cleared, Exit hides the editor without a question.
        E->btnExitClick();
        QVERIFY(Fx->Dialogs->Messages.isEmpty());
        QVERIFY(!E->isVisible());
    }

    void loopAndFadeChangesCountAsUnsaved()
    {
        OpenShow(1);
        F->btnEditClick();
        // Called directly to clear CueDirty between the steps, with no need to wait for the window
        // system.
        E->FormActivate();
        E->Loop->setChecked(!E->Loop->isChecked());
        QVERIFY(PlaybackState::Get().CueDirty);
        E->FormActivate();
        E->FadeTime->setText(QStringLiteral("7"));
        QVERIFY(PlaybackState::Get().CueDirty);
        E->FormActivate();
        E->Elinked->setChecked(!E->Elinked->isChecked());
        // Toggling the link box by itself does not count as a change to the cue.
        QVERIFY(!PlaybackState::Get().CueDirty);
    }

    void testWithAMissingSoundRaises()
    {
        OpenShow(1);
        F->btnEditClick();
        E->Edit2->setText(FDir.filePath(QStringLiteral("nothing.wav")));
        E->FadeTime->setText(QStringLiteral("5"));
        // Run through Guard(), the failure of the missing sound ends in a single error dialog that
        // the fixture records.
        Guard([this] { E->btnTestClick(); });
        QCOMPARE(Fx->Dialogs->Messages.size(), 1);
        QCOMPARE(Fx->Dialogs->Messages[0].Icon, MsgIcon::Error);
        QVERIFY(Fx->Dialogs->Messages[0].Text.contains(QStringLiteral("file not found")));
        QVERIFY(!E->FadeT->isActive());
        // The 5 s are already stored as 5000 ms when the sound fails to open, but the fade timer
        // has not been started.
        QCOMPARE(PlaybackState::Get().FadeTotalMs, 5000);
    }

    void testFadeStepsTheMainSliders()
    {
        OpenShow(1);
        F->btnEditClick();
        E->Edit2->setText(TestData(QStringLiteral("tone5s.wav")));
        // Setting the left slider is enough: the right one follows through the link, which is why
        // the expected pairs below are equal.
        E->RxSlider1->setValue(100);
        E->RxSlider3->setValue(0);
        E->FadeTime->setText(QStringLiteral("5"));
        // Drops whatever was sent before, so that the count below covers the fade alone.
        Mixer->Sent.clear();
        E->btnTestClick();
        QVERIFY(E->FadeT->isActive());
        QCOMPARE(F->MediaPlayer1->Mode(), TMPModes::mpPlaying);
        // Stop ends the sound, not the fade.
        E->btnStopClick();
        QVERIFY(E->FadeT->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!E->FadeT->isActive(), FadeTimeoutMs);
        // From 100 to 0 in 50 steps is 2 per step, one every 100 ms over 5 s. The first value sent
        // is 98, the 25th is 100 - 25 * 2 = 50 and the last is 0; the starting level itself is not
        // sent.
        QCOMPARE(Mixer->Sent.size(), 50);
        QCOMPARE(Mixer->Sent[0], (QPair<int, int>(LevelToMixer(98), LevelToMixer(98))));
        QCOMPARE(Mixer->Sent[24], (QPair<int, int>(LevelToMixer(50), LevelToMixer(50))));
        QCOMPARE(Mixer->Sent.last(), (QPair<int, int>(0, 0)));
        // The fade moves the main form's sliders along, so they end at 0 too.
        QCOMPARE(F->RxSlider1->value(), 0);
        QCOMPARE(F->RxSlider2->value(), 0);
    }

    void editorLinksNeverTouchTheOutput()
    {
        OpenShow(1);
        F->btnEditClick();
        Mixer->Sent.clear();
        E->Slinked->setChecked(true);
        // Clears the flag after the box was checked, so that CueDirty below can only come from the
        // slider.
        E->FormActivate();
        E->RxSlider2->setValue(70);
        // The link works from right to left as well, and the label shows the level as text.
        QCOMPARE(E->RxSlider1->value(), 70);
        QCOMPARE(E->Label3->text(), QStringLiteral("70"));
        QVERIFY(PlaybackState::Get().CueDirty);
        E->Elinked->setChecked(false);
        E->RxSlider3->setValue(30);
        // Unlinked, the right end level keeps its 0 while the left goes to 30.
        QCOMPARE(E->RxSlider4->value(), 0);
        // Moving the editor's sliders by hand sends nothing to the mixer, so editing during a show
        // does not change what is heard.
        QVERIFY(Mixer->Sent.isEmpty());
    }

    void droppedFilesGoToTheirField()
    {
        F->btnAddClick();
        // The extension picks the field, and upper case counts too: .WAV goes to the sound and
        // .JPG to the picture.
        E->DropFile(QStringLiteral("/shows/bang.WAV"));
        E->DropFile(QStringLiteral("/shows/stage.JPG"));
        QCOMPARE(E->Edit2->text(), QStringLiteral("/shows/bang.WAV"));
        QCOMPARE(E->Edit3->text(), QStringLiteral("/shows/stage.JPG"));
    }

    void browseButtons()
    {
        F->btnAddClick();
        // The first answer is for the sound dialog. The second, a null string, stands for a
        // cancelled picture dialog, which must leave its field empty.
        Fx->Dialogs->FileAnswers = {QStringLiteral("/x/a.wav"), QString()};
        E->BitBtn1Click();
        E->BitBtn2Click();
        QCOMPARE(E->Edit2->text(), QStringLiteral("/x/a.wav"));
        QVERIFY(E->Edit3->text().isEmpty());
        // Requests are recorded in the order of the dialogs, the cancelled one included.
        QCOMPARE(Fx->Dialogs->FileRequests[0].Title, QStringLiteral("Select Sound file"));
        QCOMPARE(Fx->Dialogs->FileRequests[0].Filter,
                 QStringLiteral("Sound Files (*.wav, *.mp3)|*.WAV;*.MP3|All Files (*.*)|*.*"));
        QCOMPARE(Fx->Dialogs->FileRequests[1].Title, QStringLiteral("Select Picture file"));
        QVERIFY(Fx->Dialogs->FileRequests[1].Filter.contains(QStringLiteral("*.PNG")));
    }
};

QTEST_MAIN(TestCueEdit)
#include "tst_cueedit.moc"
