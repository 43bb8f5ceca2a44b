// Check Show in the main window: the quick look at every open, the check
// with its progress and report, and the marks it leaves on the cue list.
#include "colorbutton.h"
#include "cueeditor.h"
#include "mainwindow.h"
#include "showcheckdialog.h"
#include "showchecker.h"
#include "showengine.h"
#include "showfixture.h"
#include "testenv.h"
#include "windowcontrols.h"

#include <QAction>
#include <QGroupBox>
#include <QProgressDialog>
#include <QTreeWidget>
#include <QLabel>
#include <QtTest>

namespace {
// A limit, not a wait: a check of 200 sounds takes 2 s in a plain build and
// up to half a minute under the sanitizers on a busy two-core machine.
constexpr int CheckTimeoutMs = 90000;

// Whether the left part of a number cell, where the warning sign goes,
// shows the sign: bright colour, where the list has greys and dark text.
bool SignDrawn(CueListView *list, int row)
{
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    const QImage image = list->viewport()->grab(cell).toImage();
    for (int x = 2; x < 14; ++x)
        for (int y = 6; y < image.height() - 6; ++y)
            if (image.pixelColor(x, y).hsvSaturation() > 100 && image.pixelColor(x, y).value() > 100)
                return true;
    return false;
}
} // namespace

class TestShowCheckWindow : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    QString In(const QString &name) const { return FDir.filePath(name); }

    QString WriteShow(const QString &name, const QList<CueRecord> &cues)
    {
        const QString path = In(name);
        WriteCueFile(path, cues);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::copy(TestData(QStringLiteral("tone1s.wav")), In(QStringLiteral("tone.wav"))));
        QVERIFY(QFile::copy(TestData(QStringLiteral("picture.png")), In(QStringLiteral("picture.png"))));
        QVERIFY(QFile::copy(TestData(QStringLiteral("broken.png")), In(QStringLiteral("broken.png"))));
        QVERIFY(QFile::copy(TestData(QStringLiteral("broken.wav")), In(QStringLiteral("notes.wav"))));
    }
    void cleanup() { ShowFixture::RemoveSettings(); }

    // Opening a show finds missing files at once, without opening a sound,
    // and the first cue loads as always.
    void openingMarksMissingFiles()
    {
        const QString path = WriteShow(QStringLiteral("open.cue"),
                                       {MakeCue(QStringLiteral("Bell"), QStringLiteral("tone.wav")),
                                        MakeCue(QStringLiteral("Thunder"), QStringLiteral("thunder.wav")),
                                        MakeCue(QStringLiteral("Door"), QStringLiteral("tone.wav"), 80, 80, 0, 0, 0, false, QStringLiteral("gone.png")),
                                        MakeCue(QStringLiteral("Noise"), QStringLiteral("notes.wav"))});
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        f->show();
        f->openCueFileFromCommandLine(path);
        QCOMPARE(f->engine()->loadedRow(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(f->showChecker->brokenCueCount(), 2, CheckTimeoutMs);
        QCOMPARE(f->showChecker->problemsOf(1), QStringList{QStringLiteral("sound file not found: thunder.wav")});
        QCOMPARE(f->showChecker->problemsOf(2), QStringList{QStringLiteral("picture file not found: gone.png")});
        // A sound that is there but cannot be played is found only by Check Show.
        QVERIFY(f->showChecker->problemsOf(3).isEmpty());
        QCOMPARE(ui.cueListGroup->title(), QStringLiteral("Cue List (2 broken)"));
        QCOMPARE(ui.cueList->item(1, 0)->toolTip(), QStringLiteral("sound file not found: thunder.wav"));
        QCOMPARE(ui.cueList->item(1, 1)->toolTip(), QStringLiteral("sound file not found: thunder.wav"));
        QVERIFY(ui.cueList->item(0, 0)->toolTip().isEmpty());
        QVERIFY(SignDrawn(ui.cueList, 1));
        QVERIFY(!SignDrawn(ui.cueList, 0));
        QCOMPARE(ui.cueList->item(1, 0)->text(), QStringLiteral("2"));
        QCOMPARE(ui.cueList->columnWidth(0), 40);
        QVERIFY(fx.Dialogs->Messages.isEmpty());
    }

    // Hundreds of broken cues: the count still fits in the group's title.
    void countFitsTheGroup()
    {
        QList<CueRecord> cues;
        for (int i = 0; i < 120; ++i)
            cues << MakeCue(QStringLiteral("cue %1").arg(i + 1), QStringLiteral("gone%1.wav").arg(i));
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        f->openCueFileFromCommandLine(WriteShow(QStringLiteral("many.cue"), cues));
        fx.Dialogs->Messages.clear();
        QTRY_COMPARE_WITH_TIMEOUT(ui.cueListGroup->title(), QStringLiteral("Cue List (120 broken)"), CheckTimeoutMs);
        QStyleOptionGroupBox option;
        option.initFrom(ui.cueListGroup);
        option.text = ui.cueListGroup->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        const QRect label = ui.cueListGroup->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, ui.cueListGroup);
        QVERIFY2(label.width() >= ui.cueListGroup->fontMetrics().horizontalAdvance(option.text), qPrintable(QString::number(label.width())));
        QVERIFY(ui.cueListGroup->rect().contains(label));
    }

    // Check Show opens every sound and picture while the window goes on,
    // ends in its report, and a line of the report loads its cue.
    void checkShowReportsAndSelects()
    {
        const QString path = WriteShow(QStringLiteral("check.cue"),
                                       {MakeCue(QStringLiteral("Bell"), QStringLiteral("tone.wav"), 80, 80, 0, 0, 0, false, QStringLiteral("picture.png")),
                                        MakeCue(QStringLiteral("Noise"), QStringLiteral("notes.wav")),
                                        MakeCue(QStringLiteral("Flash"), QStringLiteral("tone.wav"), 80, 80, 0, 0, 0, false, QStringLiteral("broken.png")),
                                        MakeCue(QStringLiteral("Thunder"), QStringLiteral("thunder.wav")),
                                        MakeCue(QStringLiteral("Noise again"), QStringLiteral("notes.wav"))});
        const QByteArray before = ReadBytes(path);
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        f->show();
        f->openCueFileFromCommandLine(path);
        QTRY_COMPARE_WITH_TIMEOUT(f->showChecker->brokenCueCount(), 1, CheckTimeoutMs);

        int ticks = 0;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] { ++ticks; });
        probe.start(1);
        ui.checkShowAction->trigger();
        QVERIFY(f->showChecker->progressDialog());
        QVERIFY(f->showChecker->progressDialog()->isVisible());
        QCOMPARE(f->showChecker->progressDialog()->maximum(), 5);
        QTRY_VERIFY_WITH_TIMEOUT(f->showChecker->reportDialog() && f->showChecker->reportDialog()->isVisible(), CheckTimeoutMs);
        QVERIFY(!f->showChecker->progressDialog());
        QVERIFY(ticks > 0);

        ShowCheckDialog *report = f->showChecker->reportDialog();
        QCOMPARE(control<QLabel>(report, "summaryLabel")->text(), QStringLiteral("5 cues, 4 problems, 0:00:02 of sound"));
        QTreeWidget *lines = control<QTreeWidget>(report, "problemList");
        QCOMPARE(lines->topLevelItemCount(), 4);
        const QStringList expected[] = {
            {QStringLiteral("2"), QStringLiteral("Noise"), QStringLiteral("sound cannot be played: notes.wav (unrecognized file format)")},
            {QStringLiteral("3"), QStringLiteral("Flash"), QStringLiteral("picture cannot be read: broken.png (Unsupported image format)")},
            {QStringLiteral("4"), QStringLiteral("Thunder"), QStringLiteral("sound file not found: thunder.wav")},
            {QStringLiteral("5"), QStringLiteral("Noise again"), QStringLiteral("sound cannot be played: notes.wav (unrecognized file format)")}};
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                QCOMPARE(lines->topLevelItem(i)->text(c), expected[i][c]);
        QCOMPARE(f->showChecker->brokenCueCount(), 4);
        QCOMPARE(ui.cueListGroup->title(), QStringLiteral("Cue List (4 broken)"));

        // Choosing a line loads its cue as a click in the list does.
        lines->setCurrentItem(lines->topLevelItem(2));
        QCOMPARE(ui.cueList->currentRow(), 3);
        QCOMPARE(f->engine()->currentRow(), 3);
        QCOMPARE(f->findChild<QLabel *>(QStringLiteral("noticeStrip"))->toolTip(), QStringLiteral("Missing Sound File"));
        lines->setCurrentItem(lines->topLevelItem(1));
        QCOMPARE(ui.cueList->currentRow(), 2);
        QCOMPARE(f->engine()->loadedRow(), 2);
        QCOMPARE(f->engine()->state(), ShowState::Loaded);
        QCOMPARE(ReadBytes(path), before);

        // A change to the list keeps what opening found with the file's
        // name: the cue that named notes.wav moved up and stays marked.
        ui.cueList->selectRowQuietly(0);
        fx.Dialogs->MessageAnswers = {MsgResult::Yes};
        ui.deleteButton->click();
        QCOMPARE(ui.cueList->rowCount(), 4);
        QVERIFY(control<QLabel>(report, "outdatedLabel")->isVisibleTo(report));
        QTRY_COMPARE_WITH_TIMEOUT(ui.cueListGroup->title(), QStringLiteral("Cue List (4 broken)"), CheckTimeoutMs);
        QCOMPARE(f->showChecker->problemsOf(0), QStringList{QStringLiteral("sound cannot be played: notes.wav (unrecognized file format)")});
        QCOMPARE(f->showChecker->problemsOf(3), QStringList{QStringLiteral("sound cannot be played: notes.wav (unrecognized file format)")});

        // Another show forgets it.
        f->openCueFileFromCommandLine(WriteShow(QStringLiteral("other.cue"), {MakeCue(QStringLiteral("Bell"), QStringLiteral("tone.wav")),
                                                                           MakeCue(QStringLiteral("Noise"), QStringLiteral("notes.wav"))}));
        QTRY_COMPARE_WITH_TIMEOUT(ui.cueListGroup->title(), QStringLiteral("Cue List"), CheckTimeoutMs);
        QCOMPARE(f->showChecker->brokenCueCount(), 0);
    }

    // What keeps the chosen output from playing heads the report as a line
    // of no cue: choosing it loads nothing.
    void outputProblemHeadsTheReport()
    {
        ShowCheckReport result;
        result.cueCount = 2;
        CueProblem missing;
        missing.row = 1;
        missing.prompt = QStringLiteral("Thunder");
        missing.text = QStringLiteral("sound file not found: thunder.wav");
        result.problems.push_back(missing);
        ShowCheckDialog dialog(nullptr);
        QSignalSpy chosen(&dialog, &ShowCheckDialog::cueChosen);
        dialog.showReport(result, QStringLiteral("Output \"stage\": not connected"));
        QTreeWidget *lines = control<QTreeWidget>(&dialog, "problemList");
        QCOMPARE(lines->topLevelItemCount(), 2);
        QCOMPARE(lines->topLevelItem(0)->text(1), QStringLiteral("Output"));
        QCOMPARE(lines->topLevelItem(0)->text(2), QStringLiteral("Output \"stage\": not connected"));
        QCOMPARE(lines->topLevelItem(1)->text(0), QStringLiteral("2"));
        lines->setCurrentItem(lines->topLevelItem(0));
        lines->setCurrentItem(lines->topLevelItem(1));
        QCOMPARE(chosen.count(), 2);
        QCOMPARE(chosen.at(0).at(0).toInt(), -1);
        QCOMPARE(chosen.at(1).at(0).toInt(), 1);

        // The system default output has nothing to report.
        dialog.showReport(result);
        QCOMPARE(lines->topLevelItemCount(), 1);
    }

    // Cancel stops the check at once; nothing is reported, and the check
    // can run again.
    void cancelStopsTheCheck()
    {
        // Files of their own, each opened: a check long enough to stop.
        QList<CueRecord> cues;
        for (int i = 0; i < 200; ++i) {
            const QString name = QStringLiteral("tone%1.wav").arg(i);
            QVERIFY(QFile::exists(In(name)) || QFile::link(In(QStringLiteral("tone.wav")), In(name)));
            cues << MakeCue(QStringLiteral("cue %1").arg(i + 1), name);
        }
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        f->show();
        f->openCueFileFromCommandLine(WriteShow(QStringLiteral("long.cue"), cues));
        ui.checkShowAction->trigger();
        QPointer<QProgressDialog> progress = f->showChecker->progressDialog();
        QVERIFY(progress);
        progress->findChild<QPushButton *>()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!progress, CheckTimeoutMs);
        QVERIFY(!f->showChecker->isChecking());
        QVERIFY(!f->showChecker->reportDialog());

        ui.checkShowAction->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(f->showChecker->reportDialog(), CheckTimeoutMs);
        QCOMPARE(control<QLabel>(f->showChecker->reportDialog(), "summaryLabel")->text(), QStringLiteral("200 cues, no problems, 0:03:20 of sound"));
        QCOMPARE(control<QTreeWidget>(f->showChecker->reportDialog(), "problemList")->topLevelItemCount(), 0);
    }

    void checkWithoutShow()
    {
        ShowFixture fx;
        MainWindowControls(fx.Form()).checkShowAction->trigger();
        QCOMPARE(fx.Dialogs->Messages.size(), 1);
        QCOMPARE(fx.Dialogs->Messages[0].Text, QStringLiteral("Please open a cue file to check."));
        QVERIFY(!fx.Form()->showChecker->progressDialog());
    }
};

QTEST_MAIN(TestShowCheckWindow)
#include "tst_showcheckwindow.moc"
