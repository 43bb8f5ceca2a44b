/*
 * Tests the clock, the latching colour button, the colour combo box, the About box, the opening of
 * web links and the level meter by driving them through setters and simulated mouse and key input.
 * A test builds its own widget on the stack, then compares its state, its signals or pixels taken
 * with grab(). Functions ending in _data fill tables whose rows Qt Test feeds one at a time to the
 * test of the same name. The two tests of opened addresses share the opener set through
 * SetUrlOpener, so they install a recording lambda first and remove it before checking the
 * addresses.
 */
#include "clockwidget.h"
#include "colorbutton.h"
#include "colorcombo.h"
#include "levelmeter.h"
#include "aboutbox.h"
#include "weblinks.h"
#include "windowcontrols.h"

#include <QAbstractItemView>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>
#include <limits>

namespace {

// An upper limit, not a delay: the QTRY macros go on as soon as their condition holds, so a
// passing test does not wait this long.
constexpr int UiTimeoutMs = 3000;
// Two repaints of a once-a-second clock need a little over two seconds.
constexpr int ClockTickTimeoutMs = 3500;

// Counts the paint events on their way to the widget it is installed on, so a test can see
// repaints without changing that widget.
class PaintCounter : public QObject {
public:
    // A running total that is not reset; a test takes a reading and compares later ones with it.
    int Paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++Paints;
        // False passes the event on. Returning true would swallow it and the watched widget would
        // not be painted.
        return false;
    }
};

// Reduces a label's text to what the reader sees: markup such as a link's tag is dropped, while
// plain text like "Version 1.9" comes through unchanged. That lets one helper serve both kinds of
// label.
QString PlainText(const QLabel *label)
{
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

} // namespace

class TstWidgets : public QObject {
    Q_OBJECT

private slots:
    void clockText_data();
    void clockText();
    void clockColors();
    void clockPaintsHandsInTheirColours();
    void clockKeepsTicking();

    void buttonLatching_data();
    void buttonLatching();
    void buttonSetDownDoesNotClick();
    void buttonFace_data();
    void buttonFace();

    void winColor_data();
    void winColor();
    void comboNamedColours_data();
    void comboNamedColours();
    void comboEmitsPickedColour_data();
    void comboEmitsPickedColour();
    void comboShowsUnlistedColour();

    void aboutLayout();
    void aboutTextsFit();
    void aboutLinkOpensWebBase();
    void aboutCloseEndsModalBox();
    void webPagesGoThroughOpener_data();
    void webPagesGoThroughOpener();
    void levelMeterHoldsPeaksAndMarksClips();
};

// The rows cover the traps of a 12-hour clock: hour 0 shows as 12 AM, hour 12 as 12 PM, hour 23 as
// 11 PM, and single digits get a leading zero.
void TstWidgets::clockText_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("afternoon") << QTime(14, 5, 9) << "02:05:09 PM";
    QTest::newRow("midnight") << QTime(0, 0, 0) << "12:00:00 AM";
    QTest::newRow("noon") << QTime(12, 30, 0) << "12:30:00 PM";
    QTest::newRow("morning") << QTime(9, 59, 59) << "09:59:59 AM";
    QTest::newRow("last second of the day") << QTime(23, 59, 59) << "11:59:59 PM";
}

void TstWidgets::clockText()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    ClockWidget clock;
    // A fixed time source makes the text independent of when the test runs.
    clock.SetTimeSource([time] { return time; });
    QCOMPARE(clock.DisplayText(), text);
}

void TstWidgets::clockColors()
{
    ClockWidget clock;
    QCOMPARE(clock.TextColor(), QColor(Qt::red));
    QCOMPARE(clock.HourHandColor(), QColor(Qt::black));
    QCOMPARE(clock.MinuteHandColor(), QColor(Qt::black));
    QCOMPARE(clock.SecondHandColor(), QColor(Qt::red));

    // What start-up restores from the settings file: only the text.
    clock.SetTextColor(Qt::blue);
    QCOMPARE(clock.TextColor(), QColor(Qt::blue));
    QCOMPARE(clock.HourHandColor(), QColor(Qt::black));
    QCOMPARE(clock.MinuteHandColor(), QColor(Qt::black));

    // A chosen colour reaches further than SetTextColor: it takes the hour and minute hands along
    // with the text. The second hand stays red through both calls.
    clock.SetChosenColor(Qt::darkGreen);
    QCOMPARE(clock.TextColor(), QColor(Qt::darkGreen));
    QCOMPARE(clock.HourHandColor(), QColor(Qt::darkGreen));
    QCOMPARE(clock.MinuteHandColor(), QColor(Qt::darkGreen));
    QCOMPARE(clock.SecondHandColor(), QColor(Qt::red));
}

void TstWidgets::clockPaintsHandsInTheirColours()
{
    ClockWidget clock;
    // An odd size has a true middle pixel: 101 wide runs from 0 to 100, so the centre is exactly
    // 50. The samples below are offsets from it.
    clock.resize(101, 101);
    clock.SetBackgroundColor(Qt::white);
    clock.SetClockStyle(ClockWidget::Style::Analog);
    // Quarter past midnight by the second hand: hour and minute hands point
    // up, the second hand to the right.
    clock.SetTimeSource([] { return QTime(0, 0, 15); });
    clock.SetChosenColor(Qt::blue);

    const QImage image = clock.grab().toImage();
    const QPoint centre(50, 50);
    QCOMPARE(QColor(image.pixel(centre + QPoint(30, 0))), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(centre + QPoint(0, -20))), QColor(Qt::blue));
    // Down and to the left no hand passes at this time, so the background must show; a dial filled
    // with a hand's colour would fail here.
    QCOMPARE(QColor(image.pixel(centre + QPoint(-25, 25))), QColor(Qt::white));

    clock.SetClockStyle(ClockWidget::Style::Text);
    clock.resize(137, 30);
    const QImage text = clock.grab().toImage();
    int blue = 0;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x)
            blue += QColor(text.pixel(x, y)) == QColor(Qt::blue);
    // Only pixels of pure blue count, not the blended ones at smoothed edges, and their number
    // depends on the font. Hence a low threshold instead of an exact figure.
    QVERIFY2(blue > 20, "the text style draws the time in its text colour");
}

void TstWidgets::clockKeepsTicking()
{
    ClockWidget clock;
    PaintCounter counter;
    clock.installEventFilter(&counter);
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));
    // Read only once the window is exposed, so that the first paints are left out. Two more are
    // asked for because a single one could still come from showing the window.
    const int first = counter.Paints;
    QTRY_VERIFY_WITH_TIMEOUT(counter.Paints >= first + 2, ClockTickTimeoutMs);
}

// Without all-up a button that is down stays down however often it is clicked. With all-up the
// clicks toggle it: down after one, up after two, down again after three.
void TstWidgets::buttonLatching_data()
{
    QTest::addColumn<bool>("allowAllUp");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("down");
    QTest::newRow("one click latches") << false << 1 << true;
    QTest::newRow("second click keeps it down") << false << 2 << true;
    QTest::newRow("one click latches, all-up allowed") << true << 1 << true;
    QTest::newRow("second click releases, all-up allowed") << true << 2 << false;
    QTest::newRow("third click latches again, all-up allowed") << true << 3 << true;
}

void TstWidgets::buttonLatching()
{
    QFETCH(bool, allowAllUp);
    QFETCH(int, clicks);
    QFETCH(bool, down);
    ColorButton button(QStringLiteral("P&ause"), Qt::blue);
    button.resize(52, 25);
    button.SetLatching(true);
    button.SetAllowAllUp(allowAllUp);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QPushButton::clicked);
    for (int i = 0; i < clicks; ++i)
        QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(button.Down(), down);
    // Every click reaches the handler, also one that leaves the button down.
    QCOMPARE(clicked.count(), clicks);
}

void TstWidgets::buttonSetDownDoesNotClick()
{
    ColorButton button(QStringLiteral("P&ause"), Qt::blue);
    button.SetLatching(true);
    // The spy is in place before both SetDown calls, so a click signalled by either of them would
    // be counted.
    QSignalSpy clicked(&button, &QPushButton::clicked);
    button.SetDown(true);
    QVERIFY(button.Down());
    // Releasing from code works also while all-up is not allowed.
    button.SetDown(false);
    QVERIFY(!button.Down());
    QCOMPARE(clicked.count(), 0);
}

void TstWidgets::buttonFace_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QColor>("expected");
    const QColor pale(160, 160, 255);
    QTest::newRow("up") << true << false << pale;
    // darker(140) divides the brightness by 1.4: the blue part of 255 becomes about 182, and red
    // and green drop from 160 to about 114.
    QTest::newRow("down is darker") << true << true << pale.darker(140).toRgb();
    // The invalid colour is a marker: no exact shade is expected, and buttonFace compares the
    // saturation instead.
    QTest::newRow("disabled is greyed") << false << false << QColor();
}

void TstWidgets::buttonFace()
{
    QFETCH(bool, enabled);
    QFETCH(bool, down);
    QFETCH(QColor, expected);
    ColorButton button(QStringLiteral("P&ause"), Qt::blue);
    button.resize(52, 25);
    button.SetLatching(true);
    // The blink changes the colour of a button that is already shown.
    (void)button.grab();
    button.SetFaceColor(QColor(160, 160, 255));
    button.SetDown(down);
    button.setEnabled(enabled);
    QCOMPARE(button.FaceColor(), QColor(160, 160, 255));

    // A spot near the lower left corner, away from the middle of the button, where the plain face
    // is expected and not the caption.
    const QColor sample(button.grab().toImage().pixel(6, 20));
    if (expected.isValid()) {
        // Names are compared because QColor holds 16 bits per channel, and its equality would trip
        // over rounding left by darker(). The name keeps 8 bits per channel, as the grabbed image
        // does.
        QCOMPARE(sample.name(), expected.name());
    } else {
        // The pale blue has a saturation of 95 out of 255, so a greyed face must come out below
        // 47.
        QVERIFY2(sample.hsvSaturation() < QColor(160, 160, 255).hsvSaturation() / 2,
                 qPrintable(sample.name()));
    }
}

// The integer holds red in its lowest byte and blue in its third, the reverse of Qt's order:
// 0x123456 gives red 0x56, green 0x34 and blue 0x12. The test converts both ways, so a row must
// survive the round trip.
void TstWidgets::winColor_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QColor>("color");
    QTest::newRow("255 is red") << 255 << QColor(255, 0, 0);
    QTest::newRow("0xFF0000 is blue") << 0xFF0000 << QColor(0, 0, 255);
    QTest::newRow("0x00FF00 is lime") << 0x00FF00 << QColor(0, 255, 0);
    QTest::newRow("0x808000 is teal") << 0x808000 << QColor(0, 128, 128);
    QTest::newRow("black") << 0 << QColor(0, 0, 0);
    QTest::newRow("white") << 0xFFFFFF << QColor(255, 255, 255);
    QTest::newRow("mixed bytes") << 0x123456 << QColor(0x56, 0x34, 0x12);
}

void TstWidgets::winColor()
{
    QFETCH(int, value);
    QFETCH(QColor, color);
    QCOMPARE(FromWinColor(value), color);
    QCOMPARE(ToWinColor(color), value);
}

void TstWidgets::comboNamedColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("color");
    // These constants are in Qt's order, 0xRRGGBB, unlike the integers in winColor_data.
    const std::pair<const char *, QRgb> vga[] = {
        {"Black", 0x000000}, {"Maroon", 0x800000}, {"Green", 0x008000}, {"Olive", 0x808000},
        {"Navy", 0x000080},  {"Purple", 0x800080}, {"Teal", 0x008080},  {"Gray", 0x808080},
        {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},   {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
        {"Blue", 0x0000FF},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF}, {"White", 0xFFFFFF},
    };
    for (const auto &[name, rgb] : vga)
        QTest::newRow(name) << QString::fromLatin1(name) << QColor::fromRgb(rgb);
}

void TstWidgets::comboNamedColours()
{
    QFETCH(QString, name);
    QFETCH(QColor, color);
    ColorComboBox combo;
    const int index = combo.findText(name);
    QVERIFY(index >= 0);
    QCOMPARE(combo.itemData(index).value<QColor>(), color);
    // The lookup by colour must lead back to the entry found by name, so no two entries may share
    // a colour.
    QCOMPARE(combo.IndexOfColor(color), index);
    QVERIFY(!combo.itemIcon(index).isNull());
}

void TstWidgets::comboEmitsPickedColour_data()
{
    QTest::addColumn<QColor>("shown");
    QTest::addColumn<QColor>("picked");
    QTest::newRow("another entry") << QColor(Qt::red) << QColor(0, 255, 0);
    // Picking the current entry again leaves the index as it was, so a signal tied to a change of
    // index would stay silent. The pick must be reported all the same.
    QTest::newRow("the entry already shown") << QColor(Qt::red) << QColor(Qt::red);
    QTest::newRow("from an unlisted colour") << QColor(1, 2, 3) << QColor(0, 0, 128);
}

void TstWidgets::comboEmitsPickedColour()
{
    QFETCH(QColor, shown);
    QFETCH(QColor, picked);
    ColorComboBox combo;
    // Set before the spy exists, so that only the pick from the list is counted.
    combo.SetSelectedColor(shown);
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));
    QSignalSpy spy(&combo, &ColorComboBox::ColorClicked);

    combo.showPopup();
    QAbstractItemView *view = combo.view();
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), UiTimeoutMs);
    // This only moves the highlight in the open list; the Return key below makes it the user's
    // choice.
    view->setCurrentIndex(view->model()->index(combo.IndexOfColor(picked), 0));
    QTest::keyClick(view, Qt::Key_Return);

    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, UiTimeoutMs);
    QCOMPARE(spy.at(0).at(0).value<QColor>(), picked);
    QCOMPARE(combo.SelectedColor(), picked);
}

void TstWidgets::comboShowsUnlistedColour()
{
    ColorComboBox combo;
    const int listed = combo.count();
    const QColor odd(1, 2, 3);
    combo.SetSelectedColor(odd);
    QCOMPARE(combo.SelectedColor(), odd);
    // The unlisted colour is shown, yet the lookup does not report it as an entry of the list.
    QCOMPARE(combo.IndexOfColor(odd), -1);
    // A second unlisted colour replaces the first instead of piling up.
    combo.SetSelectedColor(QColor(4, 5, 6));
    QCOMPARE(combo.count(), listed + 1);
    combo.SetSelectedColor(Qt::yellow);
    QCOMPARE(combo.currentText(), QStringLiteral("Yellow"));
}

void TstWidgets::aboutLayout()
{
    QWidget owner;
    // The owner gets a known place and size, since the last check measures the box's position
    // against it.
    owner.setGeometry(300, 200, 676, 527);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    AboutBox about(&owner);
    QLabel *productNameLabel = control<QLabel>(&about, "ProductName");
    QLabel *versionLabel = control<QLabel>(&about, "Version");
    QLabel *linkLabel = control<QLabel>(&about, "LinkLabel");
    ColorButton *closeButton = control<ColorButton>(&about, "CloseButton");
    QCOMPARE(about.windowTitle(), QStringLiteral("About Tarnwick"));
    QCOMPARE(about.size(), QSize(248, 213));
    QCOMPARE(about.minimumSize(), QSize(248, 213));
    // Equal minimum and maximum sizes are what keep the box from being resized.
    QCOMPARE(about.maximumSize(), QSize(248, 213));
    const Qt::WindowFlags flags = about.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    QCOMPARE(productNameLabel->text(), QStringLiteral("Tarnwick"));
    QCOMPARE(productNameLabel->geometry(), QRect(12, 8, 224, 65));
    QVERIFY(productNameLabel->font().bold());
    // The cast gives null both when there is no effect and when it is of another kind, so the
    // check below covers both.
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(productNameLabel->graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->offset(), QPointF(2, 2));

    QCOMPARE(versionLabel->text(), QStringLiteral("Version 1.9"));
    QCOMPARE(versionLabel->pos(), QPoint(152, 104));
    QCOMPARE(versionLabel->font().pixelSize(), 13);
    QVERIFY(versionLabel->font().bold());
    QCOMPARE(versionLabel->palette().color(QPalette::WindowText), QColor(Qt::blue));

    QCOMPARE(PlainText(linkLabel), WebBase());
    QCOMPARE(linkLabel->pos(), QPoint(8, 184));
    QCOMPARE(closeButton->text(), QStringLiteral("Close"));
    QCOMPARE(closeButton->geometry(), QRect(168, 168, 65, 33));
    QCOMPARE(closeButton->TextColor(), QColor(Qt::white));
    QVERIFY(closeButton->font().bold());

    auto *background = about.findChild<QLabel *>(QStringLiteral("Background"));
    QVERIFY(background && !background->pixmap().isNull());
    QCOMPARE(background->geometry(), about.rect());

    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QPoint offset = about.frameGeometry().center() - owner.frameGeometry().center();
    // The horizontal and vertical distances together may come to 4 pixels, which leaves room for
    // rounding when odd and even sizes are halved.
    QVERIFY2(offset.manhattanLength() <= 4, "centred on its owner");
}

// Measures the texts with the fonts really in use, so a substituted, wider font shows up here as a
// failure. The box is not shown; its geometry must be right from construction.
void TstWidgets::aboutTextsFit()
{
    QWidget owner;
    AboutBox about(&owner);
    QLabel *productNameLabel = control<QLabel>(&about, "ProductName");
    QLabel *versionLabel = control<QLabel>(&about, "Version");
    QLabel *linkLabel = control<QLabel>(&about, "LinkLabel");
    ColorButton *closeButton = control<ColorButton>(&about, "CloseButton");
    const QRect box = about.rect();

    const QFontMetrics name(productNameLabel->font());
    QVERIFY(name.horizontalAdvance(productNameLabel->text()) <= productNameLabel->width());
    QVERIFY(name.height() <= productNameLabel->height());

    for (QLabel *label : {versionLabel, linkLabel}) {
        const QFontMetrics fm(label->font());
        const QString text = PlainText(label);
        QVERIFY2(fm.horizontalAdvance(text) <= label->width(), qPrintable(text));
        QVERIFY2(box.contains(label->geometry()), qPrintable(text));
    }
    // The link must stay clickable: nothing of it under the Close button.
    QVERIFY(!linkLabel->geometry().intersects(closeButton->geometry()));

    const QFontMetrics button(closeButton->font());
    // Leaves at least two pixels on either side of the caption for the button's edge.
    QVERIFY(button.horizontalAdvance(QStringLiteral("Close")) < closeButton->width() - 4);
}

void TstWidgets::aboutLinkOpensWebBase()
{
    QList<QUrl> opened;
    SetUrlOpener([&opened](const QUrl &url) { opened << url; });
    {
        QWidget owner;
        AboutBox about(&owner);
        QLabel *linkLabel = control<QLabel>(&about, "LinkLabel");
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Clicks near the left end, because the label may be wider than its text and only the text
        // itself is a link.
        QTest::mouseClick(linkLabel, Qt::LeftButton, {}, QPoint(6, linkLabel->height() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, UiTimeoutMs);
    }
    // The lambda refers to a local list, so it must be gone before this function returns. The box
    // is already destroyed by then, at the end of the inner block.
    SetUrlOpener(nullptr);
    QCOMPARE(opened.at(0), QUrl(WebBase()));
}

void TstWidgets::aboutCloseEndsModalBox()
{
    QWidget owner;
    AboutBox about(&owner);
    ColorButton *closeButton = control<ColorButton>(&about, "CloseButton");
    // Clicked from inside the modal loop, as the operator does; the second
    // timer only keeps a broken Close button from hanging the test.
    QTimer::singleShot(0, &about, [&about, closeButton] {
        // The zero timer can fire only once exec() below runs its event loop, which is how this
        // code gets to run while exec() blocks.
        QTRY_VERIFY_WITH_TIMEOUT(about.isVisible(), UiTimeoutMs);
        QTest::mouseClick(closeButton, Qt::LeftButton);
    });
    QTimer::singleShot(UiTimeoutMs * 2, &about, &QDialog::reject);
    // Accepted proves that Close ended the box: the fallback timer calls reject(), which would
    // give Rejected after six seconds.
    QCOMPARE(about.exec(), int(QDialog::Accepted));
    QVERIFY(!about.isVisible());
}

void TstWidgets::webPagesGoThroughOpener_data()
{
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QUrl>("url");
    QTest::newRow("premium page") << false << "premium.htm" << QUrl(WebBase() + "premium.htm");
    QTest::newRow("editor premium page") << false << "tarnwickprem.html" << QUrl(WebBase() + "tarnwickprem.html");
    QTest::newRow("site base") << false << "" << QUrl(WebBase());
    QTest::newRow("help page") << true << "/opt/tarnwick/bin/tarnwick.html"
                               << QUrl("file:///opt/tarnwick/bin/tarnwick.html");
    // Parsed as an address, the # would start a fragment and cut the file name short.
    // fromLocalFile keeps it as part of the path.
    QTest::newRow("local name with blanks and #") << true << "/tmp/my show #2.html"
                                                  << QUrl::fromLocalFile("/tmp/my show #2.html");
}

void TstWidgets::webPagesGoThroughOpener()
{
    QFETCH(bool, local);
    QFETCH(QString, path);
    QFETCH(QUrl, url);
    QList<QUrl> opened;
    SetUrlOpener([&opened](const QUrl &u) { opened << u; });
    if (local)
        OpenLocalFile(path);
    else
        OpenWebPage(path);
    SetUrlOpener(nullptr);
    // Comparing the whole list checks the address and also that it was opened just once. There is
    // no wait before it, so the opener must have been called by the time OpenLocalFile or
    // OpenWebPage returns.
    QCOMPARE(opened, QList<QUrl>{url});
#ifdef TARNWICK_WEB_BASE
    // When the build sets its own base address, the program must use exactly that one.
    QCOMPARE(WebBase(), QStringLiteral(TARNWICK_WEB_BASE));
#endif
    QVERIFY(WebBase().startsWith(QLatin1String("http")));
}

// The meter holds its peak for a second and marks a clip with a red box
// holding a white triangle: a shape as well as a colour.
void TstWidgets::levelMeterHoldsPeaksAndMarksClips()
{
    LevelMeter meter;
    meter.resize(8, 102);
    meter.setLevel(-6);
    // The lower level follows at once while the peak stays at -6; both calls fall well within the
    // second for which it is held.
    meter.setLevel(-20);
    QCOMPARE(meter.level(), -20.0);
    QCOMPARE(meter.heldPeak(), -6.0);
    QVERIFY(!meter.clipping());
    const QImage quiet = meter.grab().toImage();
    // Near the top, where the clip mark will appear: no bright red may be there yet.
    QVERIFY(quiet.pixelColor(4, 3).red() < 200);
    // Zero itself already counts as a clip, not only levels above it.
    meter.setLevel(0);
    QVERIFY(meter.clipping());
    const QImage clipped = meter.grab().toImage();
    QCOMPARE(clipped.pixelColor(1, 5), QColor(240, 30, 30));
    QCOMPARE(clipped.pixelColor(4, 4), QColor(255, 255, 255));
    // Silence empties the bar.
    meter.setLevel(-std::numeric_limits<double>::infinity());
    const QImage silent = meter.grab().toImage();
    // Close to the bottom of the 102 pixel high meter, where even a low level would light the bar,
    // only the dark background is left.
    QCOMPARE(silent.pixelColor(4, 100), QColor(16, 16, 16));
}

// Supplies main() with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TstWidgets)
#include "tst_widgets.moc"
