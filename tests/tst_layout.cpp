/*
 * Builds the real main window through ShowFixture, drives it by resizing, triggering actions or
 * clicking, and compares what the controls then report. Tests with a table come in pairs: the
 * _data slot fills it and the slot of the same name runs once per row. MainWindowControls gives a
 * test the controls to look at. Geometry is read after ShowAndWait and ResizeAndWait have let the
 * layout settle, because a resize can arrive later than the call that asked for it. cleanup()
 * undoes what would outlast a single row.
 */
#include "clockwidget.h"
#include "colorbutton.h"
#include "colorcombo.h"
#include "cueeditor.h"
#include "levelmeter.h"
#include "showfixture.h"
#include "testenv.h"
#include "timerlist.h"
#include "mainwindow.h"
#include "aboutbox.h"
#include "weblinks.h"
#include "windowcontrols.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QtTest>
#include <cmath>

namespace {

// An upper bound, not a delay: the QTRY macros go on as soon as their condition holds, so only a
// failing check takes this long.
constexpr int UiTimeoutMs = 3000;
// The keep-alive event shortened for the test, and how long to watch it.
constexpr int ShortKeepAliveMs = 10;
// 200 ms, room for about twenty rounds of the shortened event, so a count still at zero afterwards
// means something.
constexpr int KeepAliveWatchMs = 20 * ShortKeepAliveMs;

// The window as designed: the client area and the rectangles the right-hand
// column was drawn at.
constexpr int DesignW = MainWindow::ClientWidth;
// The base for all scaling and shifting below: a control's expected place is its drawn place plus
// the difference from this size, or in proportion to it.
constexpr int DesignH = MainWindow::ClientHeight;

// Takes out every ampersand, so the marker of the shortcut key is not measured as a character:
// "&Play #1" is measured as "Play #1".
QString WithoutAccel(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Where a control anchored to neither top nor bottom should have its
// vertical centre in a client area `height` high.
double ProportionalCentre(const QRect &designed, int height)
{
    // For example, a control drawn at y 420 and 64 high has its centre at 452, so in a client area
    // twice as high it belongs at 904. Dividing by 2.0 keeps the whole expression in floating
    // point.
    return (designed.y() + designed.height() / 2.0) * height / DesignH;
}

// QVERIFY returns from the function it stands in, which is why this helper returns void. A failure
// here is recorded, but the calling test normally runs on after it.
void ShowAndWait(QWidget *w)
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
}

// Resizes the window and waits until the layout has reached the client area.
void ResizeAndWait(MainWindow *f, QSize size)
{
    // A request below the minimum is raised in each direction separately, so the wait must be for
    // the raised size; waiting for the size asked for would time out.
    const QSize want = size.expandedTo(f->minimumSize());
    f->resize(size);
    QTRY_COMPARE_WITH_TIMEOUT(f->size(), want, UiTimeoutMs);
    // The window can report its new size before its contents are laid out. Reading control
    // geometry is sound once the client area has taken the height left under the menu bar.
    QTRY_COMPARE_WITH_TIMEOUT(MainWindowControls(f).clientArea->height(), want.height() - f->menuBar()->height(), UiTimeoutMs);
}

// Renders the widget and reads one pixel, `at` being in the widget's own coordinates. This tests
// what is really painted, where a palette could hold a colour that never gets drawn.
QRgb PixelOf(QWidget *w, QPoint at)
{
    return w->grab(QRect(at, QSize(1, 1))).toImage().pixel(0, 0);
}

// Names every caption of the window `root` that does not fit the control
// showing it. The windows it owns have their own captions.
QStringList CutOffCaptions(QWidget *root)
{
    // findChildren searches the whole tree below root, including dialogs it owns, so each loop
    // compares window() with root to leave those out.
    QStringList cut;
    for (QPushButton *b : root->findChildren<QPushButton *>()) {
        // isHidden() is true for a widget that was itself hidden, not for one whose parent is
        // hidden, so captions on a hidden panel are still measured.
        if (b->window() != root || b->isHidden() || b->text().isEmpty())
            continue;
        // The coloured buttons draw their caption 2 pixels inside each edge.
        const int needed = QFontMetrics(b->font()).horizontalAdvance(WithoutAccel(b->text())) + 4;
        // An exact fit passes: text 60 pixels wide needs 64, and a button 64 wide is not reported.
        if (needed > b->width())
            cut << QStringLiteral("button \"%1\": %2 > %3").arg(b->text()).arg(needed).arg(b->width());
    }
    for (QLabel *l : root->findChildren<QLabel *>()) {
        // A wrapping label trades width for height, and the text of a rich text label contains its
        // tags, so a single line width would say nothing about either.
        if (l->window() != root || l->isHidden() || l->text().isEmpty() || l->wordWrap() || l->textFormat() == Qt::RichText)
            continue;
        const int needed = QFontMetrics(l->font()).horizontalAdvance(l->text());
        // contentsRect() leaves out the label's frame and margins, which the text cannot use.
        if (needed > l->contentsRect().width())
            cut << QStringLiteral("label \"%1\": %2 > %3").arg(l->text()).arg(needed).arg(l->contentsRect().width());
    }
    for (QCheckBox *c : root->findChildren<QCheckBox *>()) {
        if (c->window() != root || c->isHidden())
            continue;
        // The size hint is used instead of the bare text width because the box itself and its
        // spacing take room as well.
        if (c->sizeHint().width() > c->width())
            cut << QStringLiteral("check box \"%1\": %2 > %3").arg(c->text()).arg(c->sizeHint().width()).arg(c->width());
    }
    for (QGroupBox *g : root->findChildren<QGroupBox *>()) {
        if (g->window() != root)
            continue;
        // The title does not have the full width of the frame to itself, so 16 pixels are added to
        // its text width before comparing.
        const int needed = QFontMetrics(g->font()).horizontalAdvance(g->title()) + 16;
        if (needed > g->width())
            cut << QStringLiteral("group \"%1\": %2 > %3").arg(g->title()).arg(needed).arg(g->width());
    }
    // Returning the list instead of failing at the first hit lets the caller name all cut captions
    // in one message.
    return cut;
}

} // namespace

// FDir is shared by all tests of a run and is removed together with this object, so files written
// there need no clean-up of their own.
class TstLayout : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

    // Writes a cue file with the given number of entries, all using the same sound file and the
    // same level left and right, and returns its path. The name depends on the count alone, so two
    // calls with the same count share one path, whatever their levels.
    QString Show(int cues, int level)
    {
        QList<CueRecord> list;
        for (int i = 0; i < cues; ++i)
            list << MakeCue(QStringLiteral("Cue %1").arg(i + 1), TestData(QStringLiteral("long60s.wav")), level, level);
        const QString path = FDir.filePath(QStringLiteral("show%1.cue").arg(cues));
        WriteCueFile(path, list);
        return path;
    }

    // Gives a failure message something to point at when a control has no object name: a label's
    // text first, else the class name.
    static QString Describe(QWidget *w)
    {
        if (!w->objectName().isEmpty())
            return w->objectName();
        if (auto *label = qobject_cast<QLabel *>(w))
            return QStringLiteral("label \"%1\"").arg(label->text());
        return QString::fromLatin1(w->metaObject()->className());
    }

private slots:
    // Qt Test calls this after each row, also after a failed one. The openers installed below hold
    // a reference to a list local to their test, so they must be taken out before anything else
    // opens a page.
    void cleanup()
    {
        SetUrlOpener(nullptr);
        ShowFixture::RemoveSettings();
    }

    // The last row asks for less than the window accepts, so it checks the layout at the minimum
    // size instead of at the size asked for.
    void resizeFollowsAnchors_data()
    {
        QTest::addColumn<QSize>("extra"); // added to the designed window size
        QTest::newRow("as designed") << QSize(0, 0);
        QTest::newRow("wider") << QSize(300, 0);
        QTest::newRow("taller") << QSize(0, 400);
        QTest::newRow("much larger") << QSize(900, 700);
        QTest::newRow("below the minimum") << QSize(-400, -300);
    }
    // Checks the place of the controls for each window size. Expected places are worked out from
    // the client area as it really is after resizing, not from `extra`, so the row that is held at
    // the minimum needs no special case.
    void resizeFollowsAnchors()
    {
        QFETCH(QSize, extra);
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        ShowAndWait(f);
        ResizeAndWait(f, f->size() + extra);
        const int w = ui.clientArea->width();
        const int h = ui.clientArea->height();

        // The cue list follows all four edges; its prompt column takes what
        // the number and picture columns leave.
        QCOMPARE(ui.cueList->geometry(), QRect(0, 0, 495 + w - DesignW, 492 + h - DesignH));
        // At the designed width the list is 495 wide and this column 418. A window 300 wider gives
        // 795 and 718, the other 77 pixels staying fixed.
        QCOMPARE(ui.cueList->columnWidth(1), ui.cueList->width() - 77);

        // Top and right: same distance to the right edge, same top.
        struct Placed {
            const char *Name;
            QWidget *Control;
            QRect Designed;
        };
        // With a client area 300 pixels wider, cueListGroup is expected at x 830 instead of 530,
        // still at y 86 and still 137 x 113.
        const Placed topRight[] = {{"cueListGroup", ui.cueListGroup, {530, 86, 137, 113}},
                                   {"transportPanel", ui.transportPanel, {522, 208, 145, 158}},
                                   {"fadePanel", ui.fadePanel, {522, 368, 67, 49}}};
        for (const auto &c : topRight)
            QVERIFY2(c.Control->geometry() == c.Designed.translated(w - DesignW, 0), c.Name);

        // Right only: same distance to the right edge, vertical centre at the
        // same proportion of the height.
        const Placed rightOnly[] = {{"timeGroup", ui.timeGroup, {528, 420, 57, 64}},
                                    {"leftLevelLabel", ui.leftLevelLabel, {596, 368, 33, 14}},
                                    {"rightLevelLabel", ui.rightLevelLabel, {638, 368, 33, 14}},
                                    {"leftLevelSlider", ui.leftLevelSlider, {595, 382, 27, 102}},
                                    {"rightLevelSlider", ui.rightLevelSlider, {637, 382, 27, 102}},
                                    {"leftMeter", ui.leftMeter, {623, 382, 8, 102}},
                                    {"rightMeter", ui.rightMeter, {665, 382, 8, 102}}};
        for (const auto &c : rightOnly) {
            // Size and x are compared exactly, since only the vertical position is scaled.
            const QRect g = c.Control->geometry();
            QVERIFY2(g.size() == c.Designed.size(), c.Name);
            QVERIFY2(g.x() == c.Designed.x() + w - DesignW, c.Name);
            // Kept as a fraction, because a control of odd height has its centre between two
            // pixels.
            const double centre = g.y() + g.height() / 2.0;
            // A control sits on whole pixels while the proportional centre is usually a fraction,
            // hence the tolerance of one pixel.
            QVERIFY2(std::abs(centre - ProportionalCentre(c.Designed, h)) <= 1.0,
                     qPrintable(QStringLiteral("%1 centre %2").arg(QLatin1String(c.Name)).arg(centre)));
        }

        // Linked hangs under the left slider, however tall the window.
        QCOMPARE(ui.linkedCheck->pos(), QPoint(ui.leftLevelSlider->x() + 8, ui.leftLevelSlider->geometry().bottom() + 1 + 10));

        // Nothing is pushed out of the client area, even at the smallest size.
        const QList<QWidget *> shown = [&] {
            // Only direct children are collected, as the contents of a panel move with the panel.
            // Hidden ones are skipped because they may share a place with a visible one, as the
            // colour chooser does with the clock. topBevel is exempt from both checks below.
            QList<QWidget *> list;
            for (QWidget *c : ui.clientArea->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (!c->isHidden() && c != ui.topBevel)
                    list << c;
            return list;
        }();
        for (QWidget *c : shown)
            QVERIFY2(ui.clientArea->rect().contains(c->geometry()), qPrintable(c->objectName()));
        // And nothing is drawn across another control.
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j)
                QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                         qPrintable(QStringLiteral("%1 overlaps %2").arg(Describe(shown[i]), Describe(shown[j]))));
    }

    // One row is too small both ways and the other two in one direction only, which shows that
    // width and height are limited independently.
    void smallestSizeIsRefused_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::newRow("tiny") << QSize(50, 40);
        QTest::newRow("narrow") << QSize(300, 900);
        QTest::newRow("short") << QSize(1000, 200);
    }
    // Asks for each size and expects the larger of request and minimum in each direction: 300 x
    // 900 must end up at the minimum width but keep its height of 900.
    void smallestSizeIsRefused()
    {
        QFETCH(QSize, asked);
        ShowFixture fx;
        MainWindow *f = fx.Form();
        ShowAndWait(f);
        ResizeAndWait(f, asked);
        QCOMPARE(f->size(), asked.expandedTo(f->minimumSize()));
        // The outer limit is 624 x 586; the window manager's frame is not
        // ours, so the window itself may be smaller by at most a frame.
        QVERIFY(f->minimumWidth() >= MainWindow::MinOuterWidth - 20 && f->minimumWidth() <= MainWindow::MinOuterWidth);
        // With the limits of 624 x 586 this accepts a minimum width of 604 to 624 and a minimum
        // height of 536 to 586. The height gets more slack because the frame has a title bar above
        // as well as borders.
        QVERIFY(f->minimumHeight() >= MainWindow::MinOuterHeight - 50 && f->minimumHeight() <= MainWindow::MinOuterHeight);
    }

    void clockStylePlacement_data()
    {
        QTest::addColumn<bool>("analog");
        QTest::addColumn<QSize>("extra");
        QTest::newRow("analog") << true << QSize(0, 0);
        QTest::newRow("analog, then resized") << true << QSize(250, 120);
        QTest::newRow("analog, then shrunk to the minimum") << true << QSize(-500, -500);
        QTest::newRow("digital") << false << QSize(0, 0);
        QTest::newRow("digital, then resized") << false << QSize(250, 120);
    }
    // Switches the clock style through the menu, then resizes, and checks that the clock keeps its
    // place above the cue list group.
    void clockStylePlacement()
    {
        QFETCH(bool, analog);
        QFETCH(QSize, extra);
        // Start in the other style, so the menu item has something to change.
        ShowFixture fx(analog ? "[Settings]\nClkStyle=1\n" : "[Settings]\nClkStyle=0\n");
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        ShowAndWait(f);
        (analog ? ui.analogClockAction : ui.digitalClockAction)->trigger();
        // Both actions are checked, so a menu that marks both styles or neither fails here.
        QCOMPARE(ui.analogClockAction->isChecked(), analog);
        QCOMPARE(ui.digitalClockAction->isChecked(), !analog);
        QCOMPARE(ui.clock->ClockStyle(), analog ? ClockWidget::Style::Analog : ClockWidget::Style::Text);
        ResizeAndWait(f, f->size() + extra);

        // Read after the resize, so the expected clock position moves along with the group.
        const QRect group = ui.cueListGroup->geometry();
        // With the group at its designed x of 530 and width of 137, the analog clock belongs at x
        // 563, 74 pixels square, and the digital one at x 530 across all 137 pixels. The analog
        // clock ends at 8 + 74 = 82, just above the group's top at 86.
        const QRect expected = analog ? QRect(group.x() + 33, 8, 74, 74) : QRect(group.x(), 8, group.width(), 30);
        QCOMPARE(ui.clock->geometry(), expected);
        QVERIFY(ui.clock->isVisible());
    }

    void clockColourChooser_data()
    {
        QTest::addColumn<QColor>("chosen");
        QTest::newRow("blue") << QColor(0, 0, 255);
        QTest::newRow("lime") << QColor(0, 255, 0);
        QTest::newRow("black, the hands' own colour") << QColor(0, 0, 0);
    }
    // Opens the colour chooser from the menu, disturbs it, picks a colour and checks that the
    // clock comes back with it.
    void clockColourChooser()
    {
        QFETCH(QColor, chosen);
        ShowFixture fx("[Settings]\nClkStyle=0\n");
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        ShowAndWait(f);
        // Remembered before the choice, to show at the end that the second hand is left out of the
        // colour change.
        const QColor second = ui.clock->SecondHandColor();

        ui.clockColorAction->trigger();
        QVERIFY(ui.clockColorCombo->isVisible());
        QVERIFY(!ui.clock->isVisible());
        // A hidden widget keeps its geometry, so the clock can still serve as the reference for
        // where the chooser belongs.
        QCOMPARE(ui.clockColorCombo->pos(), ui.clock->pos());

        // Doing other things meanwhile leaves the chooser up in the clock's place.
        ui.darkBackgroundAction->trigger();
        // ClkStyle=0 started the window with the analog clock, so this really changes the style,
        // and with it the place of the hidden clock: from 33 pixels inside the group's left edge
        // to level with it. The chooser has to follow.
        ui.digitalClockAction->trigger();
        ResizeAndWait(f, f->size() + QSize(80, 40));
        QVERIFY(ui.clockColorCombo->isVisible());
        QVERIFY(!ui.clock->isVisible());
        QCOMPARE(ui.clockColorCombo->pos(), ui.clock->pos());

        // Picked from the drop-down list, as the operator does.
        ui.clockColorCombo->showPopup();
        QAbstractItemView *view = ui.clockColorCombo->view();
        // The key press below goes to the list, so the list has to be up first.
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), UiTimeoutMs);
        view->setCurrentIndex(view->model()->index(ui.clockColorCombo->IndexOfColor(chosen), 0));
        // Setting the combo's index from code would not emit activated(), the signal for a choice
        // by the user; confirming the row in the popup goes the operator's way.
        QTest::keyClick(view, Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(ui.clock->isVisible(), UiTimeoutMs);
        QVERIFY(!ui.clockColorCombo->isVisible());
        QCOMPARE(ui.clock->TextColor(), chosen);
        QCOMPARE(ui.clock->HourHandColor(), chosen);
        QCOMPARE(ui.clock->MinuteHandColor(), chosen);
        QCOMPARE(ui.clock->SecondHandColor(), second);
        // Makes sure the remembered colour was the expected red, so the comparison above cannot
        // pass on a colour that was already wrong at the start.
        QCOMPARE(second, QColor(Qt::red));
    }

    // Toggles the dark background on and off again and samples five places each time, so a part of
    // the window that fails to follow is noticed.
    void darkBackground()
    {
        ShowFixture fx("[Settings]\nDarkColor=0\n");
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        ShowAndWait(f);
        const QPalette system = QApplication::palette();
        const QRgb light = system.color(QPalette::Button).rgb();
        const QRgb dark = system.color(QPalette::Dark).rgb();
        // If the platform's palette gave both roles one colour, the comparisons below could not
        // tell the two states apart.
        QVERIFY(light != dark);

        // What the operator sees in an empty spot of each: between the cue
        // list and the panels, beside the buttons, and below the last row.
        auto seen = [f, &ui] {
            // The list ends at x 494 in the designed layout, so 12 further is 506, inside the gap
            // before the panels at 522. mapTo() is needed because the window is grabbed here and
            // its menu bar shifts the client area. The clock is asked for its colour instead of
            // being sampled.
            return QList<QRgb>{PixelOf(f, ui.clientArea->mapTo(f, QPoint(ui.cueList->geometry().right() + 12, 300))),
                                 PixelOf(ui.fadePanel, QPoint(5, 44)), PixelOf(ui.transportPanel, QPoint(6, 50)),
                                 PixelOf(ui.cueList->viewport(), QPoint(100, 300)), ui.clock->BackgroundColor().rgb()};
        };
        QCOMPARE(seen(), QList<QRgb>(5, light));
        ui.darkBackgroundAction->trigger();
        QVERIFY(ui.darkBackgroundAction->isChecked());
        QCOMPARE(seen(), QList<QRgb>(5, dark));
        ui.darkBackgroundAction->trigger();
        QVERIFY(!ui.darkBackgroundAction->isChecked());
        QCOMPARE(seen(), QList<QRgb>(5, light));
    }

    void keepAlive_data()
    {
        QTest::addColumn<bool>("storedOn");
        QTest::addColumn<int>("clicks");
        QTest::newRow("stored on") << true << 0;
        QTest::newRow("stored off") << false << 0;
        QTest::newRow("switched off") << true << 1;
        QTest::newRow("switched on") << false << 1;
        QTest::newRow("off and on again") << true << 2;
    }
    // Checks that the stored setting and the menu action both decide whether the keep-alive event
    // runs, and that it asks repeatedly when on and not at all when off.
    void keepAlive()
    {
        QFETCH(bool, storedOn);
        QFETCH(int, clicks);
        ShowFixture fx(storedOn ? "[Settings]\nKeepAlive=1\n" : "[Settings]\nKeepAlive=0\n");
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        const QString event = QStringLiteral("KeepTimer");
        // The real interval of one minute is checked here, before it is shortened further down.
        QCOMPARE(f->timers->Interval(event), 60000);
        for (int i = 0; i < clicks; ++i)
            ui.keepAliveAction->trigger();
        // Each click flips the setting, so an odd number reverses the stored value: stored on with
        // one click gives off, with two clicks on again.
        const bool on = storedOn != (clicks % 2 == 1);
        QCOMPARE(ui.keepAliveAction->isChecked(), on);
        QCOMPARE(f->timers->Enabled(event), on);

        // A minute is too long to wait: the event is made to come round
        // quickly; switched off it must still never ask.
        f->timers->Timer(event)->setInterval(ShortKeepAliveMs);
        if (on) {
            // Waiting for a second query shows that the event repeats and does not just fire once.
            QTRY_VERIFY_WITH_TIMEOUT(f->keepAliveQueries >= 2, UiTimeoutMs);
            return;
        }
        bool watched = false;
        // The wait must keep the event loop running, or the keep-alive event could not fire even
        // if it were wrongly on. QTRY_VERIFY does that until this flag is set.
        QTimer::singleShot(KeepAliveWatchMs, f, [&watched] { watched = true; });
        QTRY_VERIFY_WITH_TIMEOUT(watched, UiTimeoutMs);
        QCOMPARE(f->keepAliveQueries, 0);
    }

    void helpTopics_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("help file beside the program") << true;
        QTest::newRow("help file missing") << false;
    }
    // Checks that the help action opens the local file when it is there and opens nothing when it
    // is not.
    void helpTopics()
    {
        QFETCH(bool, present);
        const QString help = QCoreApplication::applicationDirPath() + QStringLiteral("/tarnwick.html");
        // A file left behind by an earlier run would spoil the row that expects none.
        QFile::remove(help);
        if (present) {
            // The file object ends with this block, which writes out and closes the file before
            // the program looks for it.
            QFile file(help);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<html><body>Help</body></html>\n");
        }
        QList<QUrl> opened;
        SetUrlOpener([&opened](const QUrl &url) { opened << url; });
        {
            // The inner block destroys the window before the file is removed and the list
            // compared, while the recorded list outlives the opener's use by the window.
            ShowFixture fx;
            MainWindowControls(fx.Form()).helpTopicsAction->trigger();
        }
        // Removed before the comparison, because a failing QCOMPARE leaves the function at once
        // and the file would stay beside the program.
        QFile::remove(help);
        QCOMPARE(opened, present ? QList<QUrl>{QUrl::fromLocalFile(help)} : QList<QUrl>{});
    }

    void premiumPages_data()
    {
        QTest::addColumn<bool>("fromEditor");
        QTest::addColumn<QString>("page");
        QTest::newRow("Help menu") << false << "premium.htm";
        QTest::newRow("cue editor's button") << true << "tarnwickprem.html";
    }
    // Opens the page from the menu or from the cue editor, and expects one address in both cases,
    // though the two lead to different pages.
    void premiumPages()
    {
        QFETCH(bool, fromEditor);
        QFETCH(QString, page);
        QList<QUrl> opened;
        SetUrlOpener([&opened](const QUrl &url) { opened << url; });
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        if (fromEditor) {
            ShowAndWait(f);
            // Edit is open to the operator once a show is.
            f->openCueFileFromCommandLine(Show(1, 100));
            ui.editButton->click();
            QVERIFY(QTest::qWaitForWindowExposed(fx.Editor()));
            // Sends mouse events to the button instead of calling click(), so they pass through
            // its normal event handling.
            QTest::mouseClick(CueEditorControls(fx.Editor()).premiumButton, Qt::LeftButton);
        } else {
            ui.premiumAction->trigger();
        }
        // Leaves the test if nothing was opened, so at(0) below is reached only with an entry in
        // the list.
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, UiTimeoutMs);
        QCOMPARE(opened.at(0), QUrl(WebBase() + page));
    }

    // The About action does not return until the box is closed, so whatever looks at the box and
    // closes it has to be scheduled before the action is triggered.
    void aboutBoxOpensAndCloses()
    {
        ShowFixture fx;
        MainWindow *f = fx.Form();
        ShowAndWait(f);
        // Compared with the count at the end, so a box that was already there does not matter,
        // while one left behind does.
        const int boxesBefore = f->findChildren<AboutBox *>().size();
        // A QPointer turns null when its object is deleted. It also starts out null, so the check
        // inside the timer is what proves that a box appeared at all.
        QPointer<AboutBox> shown;
        // Runs from the box's own event loop once the action has opened it, and presses the box's
        // Close button.
        QTimer::singleShot(0, f, [&shown] {
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<AboutBox *>(QApplication::activeModalWidget()), UiTimeoutMs);
            shown = qobject_cast<AboutBox *>(QApplication::activeModalWidget());
            control<ColorButton>(shown.data(), "CloseButton")->click();
        });
        // Only keeps a Close that does nothing from hanging the test.
        QTimer::singleShot(UiTimeoutMs * 2, f, [] {
            // With f as the context object the timer is dropped when the window goes, so it
            // normally never gets this far.
            if (auto *box = QApplication::activeModalWidget())
                box->close();
        });
        MainWindowControls(f).aboutAction->trigger();
        QVERIFY(!QApplication::activeModalWidget());
        // The box shown was a new one, owned by the main window and freed on closing.
        QVERIFY(shown.isNull());
        QCOMPARE(f->findChildren<AboutBox *>().size(), boxesBefore);
    }

    // The middle row makes the variable captions long: a three-digit cue number on the Play button
    // and a three-digit level.
    void captionsFit_data()
    {
        QTest::addColumn<int>("cues");
        QTest::addColumn<bool>("editor");
        QTest::newRow("no cue file") << 0 << false;
        QTest::newRow("last of 120 cues at full level") << 120 << false;
        QTest::newRow("cue editor") << 1 << true;
    }
    // Brings up the state of the row and then measures the captions of either the main window or
    // the cue editor.
    void captionsFit()
    {
        QFETCH(int, cues);
        QFETCH(bool, editor);
        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        ShowAndWait(f);
        if (cues > 0) {
            // The answer has to be in place before the action is triggered, because the open
            // action then gets its file name from it.
            fx.Dialogs->FileAnswers = {Show(cues, 100)};
            ui.openCueFileAction->trigger();
            // Rows count from 0, so cue 120 is row 119. The click handler is called directly
            // afterwards to show that cue's details.
            ui.cueList->selectRowQuietly(cues - 1);
            f->cueListClicked();
            // Confirms that the long texts are really showing; without this the measurement could
            // pass on short ones.
            QCOMPARE(ui.playButton->text(), QStringLiteral("&Play #%1").arg(cues));
            QVERIFY(!ui.cueLengthLabel->text().isEmpty());
            QCOMPARE(ui.leftLevelLabel->text(), QStringLiteral("100"));
        }
        QWidget *root = f;
        if (editor) {
            ui.editButton->click();
            QVERIFY(QTest::qWaitForWindowExposed(fx.Editor()));
            // CutOffCaptions looks at one window only, so the editor must be passed in its own
            // right.
            root = fx.Editor();
        }
        const QStringList cut = CutOffCaptions(root);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }
};

// Supplies a main() with a QApplication, which widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstLayout)
#include "tst_layout.moc"
