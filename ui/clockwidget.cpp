/*
 * Paints a clock as text or as a dial, repainted by a one-shot timer that re-arms itself on each
 * tick. Setters store their value and request a repaint, and paintEvent reads that state back.
 * Both styles take the time from Now(), so a replaced time source changes what is shown, while the
 * ticks still follow the system clock.
 */
#include "clockwidget.h"

#include <QPainter>
#include <QTimer>
#include <QtMath>

namespace {

// Hand geometry: length in percent of the dial's radius, width in pixels.
struct Hand {
    int LengthPercent;
    qreal Width;
};
constexpr Hand HourHand{60, 5};
constexpr Hand MinuteHand{80, 3};
constexpr Hand SecondHand{90, 1};

// Ticking a few milliseconds after the second boundary keeps the display
// from showing a second late when the timer fires marginally early.
constexpr int TickSlackMs = 15;

// Expects the painter's origin at the dial's centre. The line is drawn straight up, so angle 0 is
// twelve o'clock and positive angles turn clockwise; restoring the painter keeps one hand's
// rotation out of the next.
void DrawHand(QPainter &p, qreal radius, qreal angleDegrees, const Hand &hand, const QColor &color)
{
    p.save();
    p.rotate(angleDegrees);
    p.setPen(QPen(color, hand.Width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 0), QPointF(0, -radius * hand.LengthPercent / 100.0));
    p.restore();
}

} // namespace

ClockWidget::ClockWidget(QWidget *parent)
    : QFrame(parent)
    , FTick(new QTimer(this))
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    QFont f = font();
    f.setPixelSize(19);
    f.setBold(true);
    setFont(f);

    FTick->setSingleShot(true);
    FTick->setTimerType(Qt::PreciseTimer);
    connect(FTick, &QTimer::timeout, this, [this] {
        update();
        // The delay is worked out anew each time so that lateness does not add up: a tick handled
        // at .200 waits 815 ms and lands at .015 of the next second.
        FTick->start(1000 - QTime::currentTime().msec() + TickSlackMs);
    });
    FTick->start(1000 - QTime::currentTime().msec() + TickSlackMs);
}

ClockWidget::Style ClockWidget::ClockStyle() const
{
    return FStyle;
}

void ClockWidget::SetClockStyle(Style style)
{
    if (FStyle == style)
        return;
    FStyle = style;
    update();
}

QColor ClockWidget::TextColor() const
{
    return FTextColor;
}

void ClockWidget::SetTextColor(const QColor &color)
{
    FTextColor = color;
    update();
}

QColor ClockWidget::HourHandColor() const
{
    return FHourColor;
}

QColor ClockWidget::MinuteHandColor() const
{
    return FMinuteColor;
}

QColor ClockWidget::SecondHandColor() const
{
    return FSecondColor;
}

void ClockWidget::SetChosenColor(const QColor &color)
{
    FTextColor = color;
    FHourColor = color;
    FMinuteColor = color;
    update();
}

void ClockWidget::SetBackgroundColor(const QColor &color)
{
    FBackground = color;
    update();
}

QColor ClockWidget::BackgroundColor() const
{
    // Until a valid colour is set, the background follows the widget's palette.
    return FBackground.isValid() ? FBackground : palette().color(backgroundRole());
}

QString ClockWidget::DisplayText() const
{
    // QTime's own format writes "AM"/"PM" whatever the locale, which is what
    // the operators know from the clock.
    return Now().toString(QStringLiteral("hh:mm:ss AP"));
}

void ClockWidget::SetTimeSource(std::function<QTime()> source)
{
    FTimeSource = std::move(source);
    update();
}

QTime ClockWidget::Now() const
{
    return FTimeSource ? FTimeSource() : QTime::currentTime();
}

void ClockWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), BackgroundColor());
    const QRect area = contentsRect();

    if (FStyle == Style::Text) {
        p.setPen(FTextColor);
        p.setFont(font());
        p.drawText(area, Qt::AlignCenter, DisplayText());
    } else {
        p.setRenderHint(QPainter::Antialiasing);
        // Leaves a two-pixel margin around the circle: an area of 104 by 60 gives radius 28.
        const qreal radius = (qMin(area.width(), area.height()) - 4) / 2.0;
        if (radius > 2) {
            p.translate(QRectF(area).center());

            p.setPen(QPen(palette().color(QPalette::Mid), 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(0, 0), radius, radius);

            p.setPen(Qt::NoPen);
            p.setBrush(palette().color(QPalette::WindowText));
            // The marks grow with the dial but stay at least one pixel in radius; a dial radius of
            // 110 gives 5.
            const qreal dot = qMax(1.0, radius / 22.0);
            for (int i = 0; i < 12; ++i) {
                const qreal a = qDegreesToRadians(i * 30.0);
                // Starts at twelve o'clock and runs clockwise, so i = 3 falls at three o'clock.
                // The inset keeps each mark inside the circle.
                p.drawEllipse(QPointF(qSin(a), -qCos(a)) * (radius - 2 * dot - 1), dot, dot);
            }

            const QTime t = Now();
            const qreal seconds = t.second();
            const qreal minutes = t.minute() + seconds / 60.0;
            // The fraction moves the hand between marks: 15:30:00 gives 3.5, hence 105 degrees.
            const qreal hours = (t.hour() % 12) + minutes / 60.0;
            DrawHand(p, radius, hours * 30.0, HourHand, FHourColor);
            DrawHand(p, radius, minutes * 6.0, MinuteHand, FMinuteColor);
            DrawHand(p, radius, seconds * 6.0, SecondHand, FSecondColor);
        }
        // Undoes the shift to the dial's centre, since the frame is drawn in widget coordinates.
        p.resetTransform();
    }
    // Comes last because the background fill covers the border area too.
    drawFrame(&p);
}
