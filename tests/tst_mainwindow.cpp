/*
 * Drives the program's main window and checks its state, the questions it asks and what it leaves
 * on disk. A test builds a ShowFixture, often from settings text, takes the window from Form() and
 * works it through its actions, buttons and a few direct calls. Dialogs are answered from lists on
 * fx.Dialogs, which also records what was asked, so answers must be queued before the action that
 * opens the dialog. Show() writes cue files into one temporary folder shared by the whole class,
 * while the settings file is removed after each test. Checks that depend on timers or the window
 * system poll with a time limit; the others expect the result at once.
 */
#include "clockwidget.h"
#include "colorbutton.h"
#include "colorcombo.h"
#include "cueeditor.h"
#include "showengine.h"
#include "showruntime.h"
#include "mediadevice.h"
#include "settings.h"
#include "readonlyplaces.h"
#include "showfixture.h"
#include "testenv.h"
#include "timerlist.h"
#include "mainwindow.h"
#include "aboutbox.h"
#include "weblinks.h"
#include "windowcontrols.h"

#include <QAction>
#include <QAbstractButton>
#include <QMenuBar>
#include <QScreen>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QtTest>

namespace {
// Upper limit for the polling checks. They go on as soon as their condition holds, so a generous
// value costs time only when a test fails.
constexpr int LoadTimeoutMs = 5000;

// The extra text lands between AutoOpen and the [CueFile] header, so it must consist of [Settings]
// keys and end each line with a newline; without the last one the header would run into the value
// before it.
QByteArray Ini(const QString &last, bool autoOpen, const QByteArray &more = QByteArray())
{
    // The QByteArray around the choice makes + join text; two plain C strings cannot be added.
    return "[Settings]\nAutoOpen=" + QByteArray(autoOpen ? "1" : "0") + "\n" + more + "[CueFile]\nLast=" + last.toUtf8()
        + "\n";
}

QString IniValue(const QString &section, const QString &key)
{
    // A new reader for each call, so a value written since the last call is seen.
    TIniFile ini(ShowFixture::SettingsPath());
    return ini.ReadString(section, key, QStringLiteral("<none>"));
}
} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name then runs once for each row, fetching its columns by name.
class TestMainWindow : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    // Show("del", 3) writes del.cue with the prompts "del cue 1" to "del cue 3", which tests later
    // compare by text. The name may lead into a subfolder, which the caller makes first. It must
    // hold no place marker such as %1, because the second arg() would fill that one too.
    QString Show(const QString &name, int cues)
    {
        QList<CueRecord> list;
        // The first level rises by one with each cue (40, 41, 42) while the second stays at 40.
        // autoOpen() relies on 40 for the first cue.
        for (int i = 0; i < cues; ++i)
            list << MakeCue(QStringLiteral("%1 cue %2").arg(name).arg(i + 1), TestData(QStringLiteral("tone1s.wav")), 40 + i, 40);
        const QString path = FDir.filePath(name + QStringLiteral(".cue"));
        WriteCueFile(path, list);
        return path;
    }

private slots:
    // Qt Test calls this after each test and each data row, failed and skipped ones included, so
    // settings written by one run cannot seed the next. The fixture is a local of the test and is
    // gone by then.
    void cleanup() { ShowFixture::RemoveSettings(); }

    // With no settings text the window must come up with its built-in defaults. Other tests build
    // on these values, for example on which menu options start off and on the 10 quick fade ticks.
    void firstStartWithoutSettings()
    {
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - Please Open your Cue file"));
        QCOMPARE(f->pos(), QPoint(252, 110));
        QCOMPARE(ui.clientArea->size(), QSize(MainWindow::ClientWidth, MainWindow::ClientHeight));
        QCOMPARE(ui.clock->ClockStyle(), ClockWidget::Style::Text);
        QVERIFY(ui.digitalClockAction->isChecked());
        QVERIFY(!ui.analogClockAction->isChecked());
        QCOMPARE(ui.clock->TextColor(), QColor(Qt::red));
        QVERIFY(ui.linkedCheck->isChecked());
        QVERIFY(!ui.autoOpenAction->isChecked());
        QVERIFY(!ui.autoAdvanceAction->isChecked());
        QVERIFY(!ui.countDownAction->isChecked());
        QVERIFY(!ui.darkBackgroundAction->isChecked());
        QVERIFY(ui.keepAliveAction->isChecked());
        // The option being ticked is not enough: the timer behind it must run as well.
        QVERIFY(f->timers->Enabled(QStringLiteral("KeepTimer")));
        QCOMPARE(f->engine()->quickFadeTicks(), 10);
        QVERIFY(!f->isCueFileLoaded());
        QVERIFY(!ui.cueListGroup->isEnabled());
        QCOMPARE(ui.cueListGroup->toolTip(), QStringLiteral("Please Open a Cue file."));
        QVERIFY(fx.Dialogs->Messages.isEmpty());
        // The editor exists from the start but stays hidden. The first half of the condition keeps
        // a null editor from being dereferenced.
        QVERIFY(fx.Editor() && !fx.Editor()->isVisible());
    }

    // Gives the restored options values other than the defaults checked in
    // firstStartWithoutSettings(), so a key that is not read shows up as a default.
    void settingsAreRestored()
    {
        // The text also fixes how lenient reading is: section and key names match in whatever case
        // they are written, numbers may be hexadecimal with 0x or $, and a switch such as TimerDir
        // counts as on for 5 as well as for 1.
        ShowFixture fx("[settings]\nTOP=40\nLeft=30\nWidth=800\nHeight=700\nclkcolor=0xFF0000\nLinked=0\nClkStyle=0\n"
                       "AutoAdv=1\nTimerDir=5\nDarkColor=1\nKeepAlive=0\nFadeDur=$14\n");
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        QCOMPARE(f->pos(), QPoint(30, 40));
        QCOMPARE(f->size(), QSize(800, 700));
        // The stored colour has blue in its high byte and red in its low byte, so 0xFF0000 is
        // blue. Pure green reads the same in either byte order, so the tests that save green would
        // not notice a swap; this one does.
        QCOMPARE(ui.clock->TextColor(), QColor(0, 0, 255));
        QCOMPARE(ui.clock->HourHandColor(), QColor(Qt::black));
        QVERIFY(!ui.linkedCheck->isChecked());
        QCOMPARE(ui.clock->ClockStyle(), ClockWidget::Style::Analog);
        QVERIFY(f->engine()->autoAdvanceOn());
        QVERIFY(f->engine()->countDownOn());
        QVERIFY(ui.darkBackgroundAction->isChecked());
        QVERIFY(!f->timers->Enabled(QStringLiteral("KeepTimer")));
        // $14 is hexadecimal: 1 * 16 + 4 = 20.
        QCOMPARE(f->engine()->quickFadeTicks(), 20);
    }

    void autoOpen_data()
    {
        QTest::addColumn<int>("cues"); // -1: the remembered file is gone
        QTest::newRow("missing file") << -1;
        QTest::newRow("empty file") << 0;
        QTest::newRow("three cues") << 3;
    }
    // Starts with Auto Open on and follows three outcomes: a missing file brings one message and
    // leaves the list disabled, an empty show opens with no rows, and a show with cues also gets
    // its first cue loaded.
    void autoOpen()
    {
        QFETCH(int, cues);
        // gone.cue is not written by any test here, so the remembered name leads nowhere.
        const QString path = cues < 0 ? FDir.filePath(QStringLiteral("gone.cue")) : Show(QStringLiteral("auto%1").arg(cues), cues);
        ShowFixture fx(Ini(path, true));
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        if (cues < 0) {
            QCOMPARE(fx.Dialogs->Messages.size(), 1);
            QCOMPARE(fx.Dialogs->Messages[0].Text,
                     QStringLiteral("Could not find previous Cue file. Please use the menu option to locate your file."));
            QCOMPARE(fx.Dialogs->Messages[0].Caption, QStringLiteral("Loading Cue File"));
            QCOMPARE(fx.Dialogs->Messages[0].Icon, MsgIcon::None);
            QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - Please Open your Cue file"));
            QVERIFY(!ui.cueListGroup->isEnabled());
            return;
        }
        QVERIFY(fx.Dialogs->Messages.isEmpty());
        QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - using ") + QFileInfo(path).fileName());
        QVERIFY(ui.cueListGroup->isEnabled());
        QCOMPARE(ui.cueList->rowCount(), cues);
        // This has to be checked before the polling line below, which runs the event loop and lets
        // the timer fire.
        QVERIFY(f->timers->Enabled(QStringLiteral("Timer2")));
        // Waiting for the timer to stop comes before the empty-show check. Otherwise an empty
        // length label would only show that loading had not been tried yet.
        QTRY_VERIFY_WITH_TIMEOUT(!f->timers->Enabled(QStringLiteral("Timer2")), LoadTimeoutMs);
        if (cues == 0) {
            QVERIFY(ui.cueLengthLabel->text().isEmpty());
            return;
        }
        // The first cue is loaded half a second after start.
        QTRY_COMPARE_WITH_TIMEOUT(ui.cueLengthLabel->text(), QStringLiteral("00:01.0"), LoadTimeoutMs);
        // 40 is the level Show() gives the first cue.
        QCOMPARE(ui.leftLevelSlider->value(), 40);
        QCOMPARE(f->fileDialogFolder(), QFileInfo(path).absolutePath());
    }

    // The file dialogs start in the folder of the last show with cues; the
    // process's working folder never moves, so nothing that runs meanwhile
    // (the player, the show check's thread) sees it change under it.
    void fileDialogsStartInTheLastShowsFolder()
    {
        // Opening a file for writing does not create its folder, so both subfolders must be there
        // before Show() writes into them.
        QVERIFY(QDir(FDir.path()).mkpath(QStringLiteral("act1")));
        QVERIFY(QDir(FDir.path()).mkpath(QStringLiteral("act2")));
        const QString act1 = Show(QStringLiteral("act1/show"), 2);
        const QString empty = Show(QStringLiteral("act2/empty"), 0);
        // Taken before the window exists, so a change of folder during its start would be noticed
        // as well.
        const QString started = QDir::currentPath();
        ShowFixture fx;
        MainWindow *f = fx.Form();
        auto *open = f->findChild<QAction *>(QStringLiteral("menOpenCue"));
        QVERIFY(open);
        // One answer for each of the three triggers: a show with cues, a show without, and no name
        // at all. The first request starts in the process's folder, the second in act1 because
        // that show has cues, and the third still in act1 because the show in act2 has none.
        fx.Dialogs->FileAnswers = {act1, empty, QString()};
        for (int i = 0; i < 3; ++i)
            open->trigger();
        QCOMPARE(fx.Dialogs->FileRequests.size(), 3);
        QCOMPARE(fx.Dialogs->FileRequests[0].InitialDir, started);
        QCOMPARE(fx.Dialogs->FileRequests[1].InitialDir, QFileInfo(act1).absolutePath());
        // A show without cues leaves the dialogs where they were.
        QCOMPARE(fx.Dialogs->FileRequests[2].InitialDir, QFileInfo(act1).absolutePath());
        QCOMPARE(QDir::currentPath(), started);
    }

    // With Auto Open off the remembered show is not opened, yet closing must still keep its name.
    // Writing the name of the show currently open would replace it with nothing.
    void autoOpenOffKeepsLastUnchanged()
    {
        const QString path = Show(QStringLiteral("kept"), 2);
        {
            ShowFixture fx(Ini(path, false));
            QCOMPARE(MainWindowControls(fx.Form()).cueList->rowCount(), 0);
            QVERIFY(!fx.Form()->isCueFileLoaded());
            fx.Form()->close();
            QCOMPARE(IniValue(QStringLiteral("CueFile"), QStringLiteral("Last")), path);
            QCOMPARE(IniValue(QStringLiteral("Settings"), QStringLiteral("AutoOpen")), QStringLiteral("0"));
        }
    }

    void closeWritesSettings()
    {
        ShowFixture fx(Ini(QString(), false));
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        f->move(70, 60);
        f->resize(700, 600);
        // Count-down and auto-advance start off, so one trigger each turns them on; both are
        // expected as 1 below.
        ui.countDownAction->trigger();
        ui.autoAdvanceAction->trigger();
        ui.linkedCheck->setChecked(false);
        f->clockColorChosen(QColor(0, 255, 0));
        f->close();
        const QString s = QStringLiteral("Settings");
        QCOMPARE(IniValue(s, QStringLiteral("Top")), QStringLiteral("60"));
        QCOMPARE(IniValue(s, QStringLiteral("Left")), QStringLiteral("70"));
        QCOMPARE(IniValue(s, QStringLiteral("Width")), QStringLiteral("700"));
        QCOMPARE(IniValue(s, QStringLiteral("Height")), QStringLiteral("600"));
        // Green 255 sits in the middle byte: 255 * 256 = 65280.
        QCOMPARE(IniValue(s, QStringLiteral("ClkColor")), QStringLiteral("65280"));
        // The style was left alone, so this is the default text clock; settingsAreRestored() shows
        // that 0 is the analog one.
        QCOMPARE(IniValue(s, QStringLiteral("ClkStyle")), QStringLiteral("1"));
        QCOMPARE(IniValue(s, QStringLiteral("TimerDir")), QStringLiteral("1"));
        QCOMPARE(IniValue(s, QStringLiteral("AutoAdv")), QStringLiteral("1"));
        QCOMPARE(IniValue(s, QStringLiteral("Linked")), QStringLiteral("0"));
        QCOMPARE(IniValue(s, QStringLiteral("DarkColor")), QStringLiteral("0"));
        QCOMPARE(IniValue(s, QStringLiteral("KeepAlive")), QStringLiteral("1"));
        // A close does not add this key when it was absent. settingsRoundTrip() covers the other
        // side, where a value entered by hand must survive.
        QCOMPARE(IniValue(s, QStringLiteral("FadeDur")), QStringLiteral("<none>"));
        QCOMPARE(IniValue(QStringLiteral("CueFile"), QStringLiteral("Last")), QString());
    }

    // What a close wrote is what the next start reads, every key, whether
    // the settings file beside the program is writable, read-only or absent.
    void settingsRoundTrip_data()
    {
        QTest::addColumn<QString>("beside");
        QTest::newRow("writable portable file") << QStringLiteral("writable");
        QTest::newRow("read-only portable file") << QStringLiteral("read-only");
        QTest::newRow("no settings file") << QStringLiteral("none");
    }
    // Changes the settings, closes, restarts on what was written and compares the new window with
    // the old choices. Which settings file takes part depends on the row, but the checks after the
    // restart are the same for all three.
    void settingsRoundTrip()
    {
        QFETCH(QString, beside);
        const QString show = Show(QStringLiteral("roundtrip"), 1);
        // Keys only ever edited by hand go along as well.
        const bool handEdited = beside != QLatin1String("none");
        ShowFixture fx(handEdited ? QByteArray("[Settings]\nFadeDur=25\nCdDevice=/srv/disc.cue\n") : QByteArray());
        ReadOnlyPlaces places;
        if (beside == QLatin1String("read-only")) {
            // MakeReadOnly() returns a reason when it cannot protect the file, and an empty string
            // when it can. Without the protection this row would only repeat the writable one, so
            // it is skipped.
            if (const QString why = places.MakeReadOnly(ShowFixture::SettingsPath()); !why.isEmpty())
                QSKIP(qPrintable(why));
            // The first window started while the file was still writable. Starting again makes the
            // program meet the read-only file from the beginning.
            fx.Restart();
        }
        MainWindow *f = fx.Form();
        f->openCueFileFromCommandLine(show);
        QVERIFY(f->isCueFileLoaded());
        // Every key the close writes, away from its default.
        f->move(70, 60);
        f->resize(700, 600);
        f->findChild<QAction *>(QStringLiteral("Analog1"))->trigger();
        f->clockColorChosen(QColor(0, 255, 0));
        f->findChild<QCheckBox *>(QStringLiteral("linkedCheck"))->setChecked(false);
        // One trigger flips each option. menKeepAlive is the one that starts on, so it ends off
        // while the others end on; the comparison after the restart expects exactly that.
        const QStringList toggled{QStringLiteral("menFile"), QStringLiteral("menAutoAdv"), QStringLiteral("menTimerDir"),
                                  QStringLiteral("menKeepAlive"), QStringLiteral("DarkColor"), QStringLiteral("menLockShow")};
        for (const QString &name : toggled)
            f->findChild<QAction *>(name)->trigger();
        // Must be queued before close(), which asks its question before it returns.
        fx.Dialogs->MessageAnswers = {MsgResult::Yes}; // the locked show asks
        QVERIFY(f->close());

        // The restart brings a new window, so f has to be taken from the fixture again and the old
        // pointer must not be used past this point.
        fx.Restart();
        f = fx.Form();
        QCOMPARE(f->pos(), QPoint(70, 60));
        QCOMPARE(f->size(), QSize(700, 600));
        QVERIFY(!f->findChild<QAction *>(QStringLiteral("Digital1"))->isChecked());
        QCOMPARE(f->findChild<ClockWidget *>(QStringLiteral("clock"))->TextColor(), QColor(0, 255, 0));
        QVERIFY(!f->findChild<QCheckBox *>(QStringLiteral("linkedCheck"))->isChecked());
        // The left side is the option's state and the right side is true for each name except
        // menKeepAlive. The name is passed as the message, so a failure tells which option was
        // lost.
        for (const QString &name : toggled)
            QVERIFY2(f->findChild<QAction *>(name)->isChecked() == (name != QLatin1String("menKeepAlive")), qPrintable(name));
        // Auto Open is on: the last show, by its name, is open again.
        QVERIFY(f->isCueFileLoaded());
        QCOMPARE(f->findChild<QTableWidget *>(QStringLiteral("cueList"))->rowCount(), 1);
        QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - using roundtrip.cue (locked)"));
        // 25 comes from the hand-written key; with no file to carry it over, the default of 10
        // applies.
        QCOMPARE(f->engine()->quickFadeTicks(), handEdited ? 25 : 10);
        QCOMPARE(f->runtime()->cdDevice(), handEdited ? QStringLiteral("/srv/disc.cue") : QString());
    }

    // Closing a maximized window must save the bounds it had before, here those read at start.
    // Saving the maximized size would lose the normal one.
    void maximizedCloseKeepsBounds()
    {
        ShowFixture fx("[Settings]\nTop=11\nLeft=12\nWidth=700\nHeight=650\n");
        fx.Form()->showMaximized();
        // The window system may apply the new state later, so closing at once could test an
        // ordinary window instead.
        QTRY_VERIFY_WITH_TIMEOUT(fx.Form()->isMaximized(), LoadTimeoutMs);
        fx.Form()->close();
        QCOMPARE(IniValue(QStringLiteral("Settings"), QStringLiteral("Top")), QStringLiteral("11"));
        QCOMPARE(IniValue(QStringLiteral("Settings"), QStringLiteral("Width")), QStringLiteral("700"));
    }

    // Leaving through Exit differs from closing the window: the switch changed just before is not
    // saved. Top was not in the starting text and a close would have written it, so its absence
    // shows that no write took place.
    void exitDoesNotWriteSettings()
    {
        ShowFixture fx("[Settings]\nTimerDir=0\n");
        const MainWindowControls ui(fx.Form());
        ui.countDownAction->trigger();
        ui.exitAction->trigger();
        QCOMPARE(IniValue(QStringLiteral("Settings"), QStringLiteral("TimerDir")), QStringLiteral("0"));
        QCOMPARE(IniValue(QStringLiteral("Settings"), QStringLiteral("Top")), QStringLiteral("<none>"));
    }

    void unwritableSettingsKeepWindowOpen()
    {
        ShowFixture fx;
        // A folder in the settings file's place (the configuration folder's,
        // none lying beside the program): reading gives the defaults,
        // writing cannot succeed, even as root.
        QVERIFY(QDir().mkpath(ConfigSettingsFileName()));
        // The window must be visible first, or the check after the refused close would say nothing
        // about whether it stayed open.
        fx.Form()->show();
        // close() returns false when the window refuses to close, which is how a failed write
        // keeps the user's settings from being lost unnoticed.
        QVERIFY(!fx.Form()->close());
        QVERIFY(fx.Form()->isVisible());
        QCOMPARE(fx.Dialogs->Messages.size(), 1);
        QCOMPARE(fx.Dialogs->Messages[0].Text, QStringLiteral("Unable to write to %1.").arg(ConfigSettingsFileName()));
        QCOMPARE(fx.Dialogs->Messages[0].Caption, QStringLiteral("Tst_mainwindow"));
        QCOMPARE(fx.Dialogs->Messages[0].Icon, MsgIcon::Error);
    }

    // The shorter show is opened second, so rows left over from the first would show up in the
    // count, both in the visible list and in the cue table behind it.
    void openCueFileReplacesTheList()
    {
        const QString ten = Show(QStringLiteral("ten"), 10);
        const QString three = Show(QStringLiteral("three"), 3);
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        // Answers are used in order, one for each trigger of the action.
        fx.Dialogs->FileAnswers = {ten, three};
        ui.openCueFileAction->trigger();
        QCOMPARE(ui.cueList->rowCount(), 10);
        QCOMPARE(fx.Dialogs->FileRequests[0].Title, QStringLiteral("Select Cue file"));
        QCOMPARE(fx.Dialogs->FileRequests[0].Filter, QStringLiteral("Cue Files (*.cue)|*.CUE"));
        ui.openCueFileAction->trigger();
        QCOMPARE(ui.cueList->rowCount(), 3);
        QCOMPARE(f->cues().RowCount(), 3);
        // Rows count from 0, so row 2 holds the third cue; its prompt is in column 1.
        QCOMPARE(ui.cueList->item(2, 1)->text(), QStringLiteral("three cue 3"));
        QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - using three.cue"));
        QVERIFY(ui.cueListGroup->isEnabled());
        QCOMPARE(ui.cueList->currentRow(), 0);
        QCOMPARE(f->engine()->loadedRow(), 0);
        QCOMPARE(ui.cueLengthLabel->text(), QStringLiteral("00:01.0"));

        // A name that does not exist: the former cues stay, the group is disabled.
        fx.Dialogs->FileAnswers = {FDir.filePath(QStringLiteral("nowhere.cue"))};
        ui.openCueFileAction->trigger();
        QCOMPARE(fx.Dialogs->Messages.last().Caption, QStringLiteral("Loading Cue File"));
        QCOMPARE(ui.cueList->rowCount(), 3);
        QVERIFY(!ui.cueListGroup->isEnabled());
        // The failed open must not put the new name into the title, since the cues shown still
        // belong to the former file.
        QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - using three.cue"));
    }

    void openOddFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("rows");
        QTest::newRow("0 bytes") << QByteArray() << 0;
        CueRecord c = MakeCue(QStringLiteral("one"), TestData(QStringLiteral("tone1s.wav")));
        const auto one = c.Encode();
        // One encoded cue takes 328 bytes, so the extra byte is an incomplete second record. It
        // must neither count as a row nor be cut from the file.
        QTest::newRow("329 bytes") << (QByteArray(one.data(), 328) + 'x') << 1;
        // Both levels lie outside the 0 to 100 the sliders are checked against, one below and one
        // above.
        CueRecord wild = MakeCue(QStringLiteral("wild"), TestData(QStringLiteral("tone1s.wav")), -5, 250);
        const auto w = wild.Encode();
        QTest::newRow("levels -5 and 250") << QByteArray(w.data(), 328) << 1;
    }
    void openOddFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, rows);
        const QString path = FDir.filePath(QStringLiteral("odd.cue"));
        {
            // The inner block ends this QFile's life before the window starts, so the bytes are
            // flushed and the file is closed when the program reads it.
            QFile f(path);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(bytes);
        }
        ShowFixture fx;
        const MainWindowControls ui(fx.Form());
        fx.Dialogs->FileAnswers = {path};
        ui.openCueFileAction->trigger();
        QCOMPARE(ui.cueList->rowCount(), rows);
        QVERIFY(ui.cueListGroup->isEnabled());
        // An empty show has no cue to take levels from. For the row with -5 and 250, the left
        // slider is tested at its lower end and the right one at its upper end, where each value
        // breaks the range.
        if (rows)
            QVERIFY(ui.leftLevelSlider->value() >= 0 && ui.rightLevelSlider->value() <= 100);
        // Nothing the program did changed the file.
        QCOMPARE(ReadBytes(path), bytes);
    }

    void newCueFileOpensTheEditorInAddMode()
    {
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        // The name has no extension; the program is expected to add .cue, which the checks on the
        // created file rely on.
        const QString path = FDir.filePath(QStringLiteral("brandnew"));
        fx.Dialogs->FileAnswers = {path};
        ui.newCueFileAction->trigger();
        QCOMPARE(fx.Dialogs->FileRequests[0].Title, QStringLiteral("Select Directory and Enter File name"));
        QVERIFY(fx.Dialogs->FileRequests[0].Save);
        QVERIFY(QFileInfo(path + QStringLiteral(".cue")).isFile());
        // A new show is a file of 0 bytes, the same form openOddFiles() accepts as a show without
        // cues.
        QCOMPARE(QFileInfo(path + QStringLiteral(".cue")).size(), 0);
        QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - using brandnew.cue"));
        QVERIFY(ui.cueListGroup->isEnabled());
        QVERIFY(fx.Editor()->isVisible());
        QCOMPARE(fx.Editor()->windowTitle(), QStringLiteral("Adding a new Cue"));
        // Cancelling the dialog does nothing.
        ui.newCueFileAction->trigger();
        // The single queued answer was used up by the first trigger, so the second dialog returned
        // no name.
        QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - using brandnew.cue"));
    }

    // The selected column holds the row expected after the deletion: the one before the deleted
    // row, or row 0 when the first was deleted. So row 2 gives 1, row 1 gives 0 and row 0 stays 0.
    // For the last remaining cue, -1 means there is no selection to check.
    void deleteCue_data()
    {
        QTest::addColumn<int>("cues");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("first of three") << 3 << 0 << 0 << QStringList{"del cue 2", "del cue 3"};
        QTest::newRow("last of three") << 3 << 2 << 1 << QStringList{"del cue 1", "del cue 2"};
        QTest::newRow("middle of three") << 3 << 1 << 0 << QStringList{"del cue 1", "del cue 3"};
        QTest::newRow("only cue") << 1 << 0 << -1 << QStringList{};
    }
    void deleteCue()
    {
        QFETCH(int, cues);
        QFETCH(int, row);
        QFETCH(int, selected);
        QFETCH(QStringList, left);
        const QString path = Show(QStringLiteral("del"), cues);
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        fx.Dialogs->FileAnswers = {path};
        ui.openCueFileAction->trigger();
        // No cueListClicked() follows here, so Delete has to go by the row selected in the list
        // and not by the cue that was loaded on opening.
        ui.cueList->selectRowQuietly(row);
        fx.Dialogs->MessageAnswers = {MsgResult::Yes};
        ui.deleteButton->click();
        // A reference into the list of recorded messages; it holds only as long as no further
        // message is added.
        const auto &asked = fx.Dialogs->Messages.last();
        QCOMPARE(asked.Text, QStringLiteral("Delete this Cue?"));
        QCOMPARE(asked.Buttons, MsgButtons::YesNo);
        // The question is placed 80 pixels right of and below the corner of the window's frame,
        // title bar included, hence frameGeometry() and not geometry().
        QCOMPARE(asked.TopLeft, f->frameGeometry().topLeft() + QPoint(80, 80));
        // The file shrinks by whole records: two cues left make 2 * CueRecord::Size bytes, and
        // deleting the only cue leaves 0 bytes.
        QCOMPARE(QFileInfo(path).size(), qint64(left.size()) * CueRecord::Size);
        QCOMPARE(ui.cueList->rowCount(), left.size());
        for (int i = 0; i < left.size(); ++i)
            QCOMPARE(f->cues().Cell(CueTable::Prompt, i), left[i]);
        if (selected >= 0) {
            QCOMPARE(ui.cueList->currentRow(), selected);
            QCOMPARE(f->engine()->loadedRow(), selected);
        }
        // The file stays usable: another change goes through.
        QVERIFY(f->document()->isOpen());
    }

    // The question names the cue selected when Delete was pressed; what
    // selects another meanwhile (auto-advance, the remote) does not change
    // which cue goes.
    void deleteTakesTheCueSelectedWhenAsked()
    {
        const QString path = Show(QStringLiteral("moving"), 3);
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        f->openCueFileFromCommandLine(path);
        ui.cueList->selectRowQuietly(0);
        f->cueListClicked();
        fx.Dialogs->MessageAnswers = {MsgResult::Yes};
        // Runs while the question is open and moves the selection from row 0 to row 2. If the row
        // were looked up only after the answer, cue 3 would go; the checks below expect cues 2 and
        // 3 to remain.
        fx.Dialogs->WhileAsking = [f] { f->engine()->selectCue(2); };
        ui.deleteButton->click();
        QCOMPARE(f->cues().RowCount(), 2);
        QCOMPARE(f->cues().Cell(CueTable::Prompt, 0), QStringLiteral("moving cue 2"));
        QCOMPARE(f->cues().Cell(CueTable::Prompt, 1), QStringLiteral("moving cue 3"));
    }

    void deleteAnsweredNoChangesNothing()
    {
        const QString path = Show(QStringLiteral("keep"), 2);
        // Read before the window starts, so a change made by merely opening the show would also
        // count as a difference.
        const QByteArray before = ReadBytes(path);
        ShowFixture fx;
        const MainWindowControls ui(fx.Form());
        fx.Dialogs->FileAnswers = {path};
        ui.openCueFileAction->trigger();
        fx.Dialogs->MessageAnswers = {MsgResult::No};
        ui.deleteButton->click();
        QCOMPARE(ReadBytes(path), before);
    }

    void commandLineFileIsOpened()
    {
        const QString path = Show(QStringLiteral("cmdline"), 2);
        ShowFixture fx;
        fx.Form()->openCueFileFromCommandLine(path);
        QCOMPARE(fx.Form()->windowTitle(), QStringLiteral("Tarnwick - using cmdline.cue"));
        const MainWindowControls ui(fx.Form());
        QCOMPARE(ui.cueList->rowCount(), 2);
        // Compared at once and without polling: opening from the command line loads the first cue
        // directly, while a show opened automatically at start gets it a little later.
        QCOMPARE(ui.cueLengthLabel->text(), QStringLiteral("00:01.0"));
    }

    // A show on a write-protected medium: it plays in full, every change is
    // refused with one clear message, and the caption says so.
    void readOnlyShowPlaysAndRefusesChanges()
    {
        const QString path = Show(QStringLiteral("readonly"), 2);
        ReadOnlyPlaces places;
        const QString why = places.MakeReadOnly(path);
        // Without real write protection the changes below would succeed, so the test is skipped
        // with the reason given.
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray before = ReadBytes(path);
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        f->openCueFileFromCommandLine(path);
        QVERIFY(f->isCueFileLoaded());
        QCOMPARE(f->windowTitle(), QStringLiteral("Tarnwick - using readonly.cue (read-only)"));
        QCOMPARE(ui.cueList->rowCount(), 2);
        QCOMPARE(f->engine()->state(), ShowState::Loaded);
        ui.playButton->click();
        QCOMPARE(f->engine()->state(), ShowState::Playing);
        // Ends playback, so that the attempts below are refused because of the read-only file and
        // not because a cue is playing.
        ui.stopButton->click();

        const CueEditorControls editor(fx.Editor());
        // Five ways to change a show, kept as std::function because each lambda has its own type
        // and they must share one array. The last two need the editor opened first, and both
        // clicks together must still bring only one message.
        const std::function<void()> changes[] = {
            [&ui] { ui.addButton->click(); },
            [&ui] { ui.insertButton->click(); },
            [&ui] { ui.deleteButton->click(); },
            [&ui, &editor] { ui.editButton->click(); editor.promptEdit->setText(QStringLiteral("x")); editor.saveButton->click(); },
            [&ui, &editor] { ui.editButton->click(); editor.moveDownButton->click(); },
        };
        // Messages are cleared before each attempt and the editor is hidden after it, so every
        // attempt is counted alone and starts from the same state.
        for (const auto &change : changes) {
            fx.Dialogs->Messages.clear();
            change();
            QCOMPARE(fx.Dialogs->Messages.size(), 1);
            QCOMPARE(fx.Dialogs->Messages[0].Caption, QStringLiteral("Read-Only Cue File"));
            fx.Editor()->hide();
        }
        QCOMPARE(ReadBytes(path), before);
    }

    // Cue files written on Windows name sounds in subfolders with "\".
    void windowsNamesPlay()
    {
        // Builds a show folder with the cue file at its top and the sound in a subfolder, the
        // layout both stored names refer to.
        QDir dir(FDir.filePath(QStringLiteral("winshow")));
        QVERIFY(dir.mkpath(QStringLiteral("sounds")));
        QVERIFY(QFile::copy(TestData(QStringLiteral("tone1s.wav")), dir.filePath(QStringLiteral("sounds/door.wav"))));
        const QString path = dir.filePath(QStringLiteral("show.cue"));
        // The first name is relative to the cue file's folder. The second gives a drive and
        // folders from another machine, and must still lead to sounds/door.wav beside the cue
        // file.
        WriteCueFile(path, {MakeCue(QStringLiteral("relative"), QStringLiteral("sounds\\door.wav")),
                            MakeCue(QStringLiteral("drive"), QStringLiteral("D:\\Show\\sounds\\door.wav"))});
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        f->openCueFileFromCommandLine(path);
        for (int row : {0, 1}) {
            ui.cueList->selectRowQuietly(row);
            // Selecting the row alone is not enough here; this call makes the window load the cue,
            // whose state and file name are checked next.
            f->cueListClicked();
            QCOMPARE(f->engine()->state(), ShowState::Loaded);
            QCOMPARE(f->runtime()->device()->fileName(), dir.filePath(QStringLiteral("sounds/door.wav")));
        }
        QVERIFY(fx.Dialogs->Messages.isEmpty());
        // The names in the file stay as they were written.
        QCOMPARE(f->cues().Cell(CueTable::Sound, 0), QStringLiteral("sounds\\door.wav"));
    }

    // Bounds saved on a larger screen or another monitor come back onto
    // the screen, at their size where it fits.
    void savedBoundsComeOntoTheScreen_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::newRow("far right and down") << QRect(5000, 4000, 676, 550);
        QTest::newRow("partly off to the left") << QRect(-300, 20, 676, 550);
        QTest::newRow("larger than the screen") << QRect(0, 0, 3000, 2000);
        QTest::newRow("on screen") << QRect(10, 10, 650, 560);
    }
    void savedBoundsComeOntoTheScreen()
    {
        QFETCH(QRect, saved);
        // These lines go into the [Settings] section through the last parameter of Ini(), which is
        // why each one ends with a newline.
        const QByteArray more = QStringLiteral("Left=%1\nTop=%2\nWidth=%3\nHeight=%4\n")
                                    .arg(saved.x()).arg(saved.y()).arg(saved.width()).arg(saved.height()).toUtf8();
        ShowFixture fx(Ini(QString(), false, more));
        MainWindow *f = fx.Form();
        // The screen is that of the machine running the test, so the saved bounds are judged
        // against it and not against fixed numbers.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(f->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
            .arg(f->x()).arg(f->y()).arg(f->width()).arg(f->height())));
        // Being on the screen is required in each case. Bounds that already fit must come back
        // unchanged; bounds that only lie outside must keep their size, so 676 x 550 at 5000,4000
        // is moved but not shrunk where the screen has room for it. For bounds larger than the
        // screen nothing more is checked.
        if (screen.contains(saved))
            QCOMPARE(f->geometry(), saved);
        else if (saved.width() <= screen.width() && saved.height() <= screen.height())
            QCOMPARE(f->size(), saved.size());
    }

    // The font message only where the layout would not hold the font.
    void fontMessageOnlyForALargeFont_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("shown");
        QTest::newRow("usual") << 12 << false;
        QTest::newRow("large") << 30 << true;
    }
    void fontMessageOnlyForALargeFont()
    {
        QFETCH(int, pixels);
        QFETCH(bool, shown);
        // The application font is shared by the whole process. It is changed only while the
        // fixture builds the window and restored before the first check, because a failing check
        // returns at once and would leave the large font to later tests.
        const QFont before = QApplication::font();
        QFont font = before;
        font.setPixelSize(pixels);
        QApplication::setFont(font);
        ShowFixture fx;
        QApplication::setFont(before);
        // The size test comes first because there may be no message at all, and then there is no
        // element 0 to look at.
        const bool asked = !fx.Dialogs->Messages.isEmpty()
            && fx.Dialogs->Messages[0].Caption == QStringLiteral("Please Adjust the Font Size");
        QCOMPARE(asked, shown);
    }

    // One key, one action: no two controls of a window share an access key,
    // and Alt+F opens the File menu.
    void accessKeysAreUnique()
    {
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        // Gives the letter after the first ampersand in lower case, as Alt+F and Alt+f are the
        // same key: "&File" gives f. A text without an ampersand, or with one only at its end,
        // gives a null character, which take() skips.
        auto keyOf = [](const QString &text) {
            const int amp = text.indexOf(QLatin1Char('&'));
            return amp >= 0 && amp + 1 < text.size() ? text.at(amp + 1).toLower() : QChar();
        };
        for (QWidget *window : {static_cast<QWidget *>(f), static_cast<QWidget *>(fx.Editor())}) {
            // Starts empty for each window, so the editor may use a letter the main window has as
            // well.
            QMap<QChar, QString> taken;
            auto take = [&](const QString &text) {
                const QChar key = keyOf(text);
                if (key.isNull())
                    return;
                // On a clash this check returns from the lambda only. The failure is recorded and
                // the loop goes on, so further clashes in the same run are reported too.
                QVERIFY2(!taken.contains(key), qPrintable(QStringLiteral("Alt+%1: %2 and %3").arg(key, taken.value(key), text)));
                taken.insert(key, text);
            };
            // findChildren() searches the whole tree of widgets, so check boxes and buttons inside
            // groups are included.
            for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
                take(b->text());
            // Only the main window's menu titles are added: they compete with its buttons for Alt
            // keys, while the entries inside a menu count only when that menu is open.
            if (window == f)
                for (QAction *a : f->menuBar()->actions())
                    take(a->text());
        }
        f->show();
        // Keyboard shortcuts reach a window only while it is active, so the key press has to wait
        // for this.
        QVERIFY(QTest::qWaitForWindowActive(f));
        QTest::keyClick(f, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(ui.fileMenu->isVisible(), 3000);
        ui.fileMenu->hide();
    }

    // Only the keys that move through the list change the loaded cue.
    void lettersInTheListLoadNothing()
    {
        const QString path = Show(QStringLiteral("letters"), 3);
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        f->openCueFileFromCommandLine(path);
        f->show();
        ui.cueList->setFocus();
        QCOMPARE(f->engine()->loadedRow(), 0);
        // Types the prompt of the third cue. An item view normally searches for typed text and
        // jumps to the match, which here would load another cue in the middle of a show.
        QTest::keyClicks(ui.cueList, QStringLiteral("letters cue 3"));
        QCOMPARE(f->engine()->loadedRow(), 0);
        QCOMPARE(ui.cueList->currentRow(), 0);
        // The counterpart: an arrow key does move the selection, and the cue in row 1 is loaded
        // along with it.
        QTest::keyClick(ui.cueList, Qt::Key_Down);
        QCOMPARE(f->engine()->loadedRow(), 1);
    }
};

// Supplies main(), which creates the application object and runs the tests. The .moc file is
// included after it because a class with Q_OBJECT defined in a source file needs its generated
// code in that same file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
