#pragma once

#include <QColor>
#include <QFrame>
#include <QTime>
#include <functional>

class QTimer;

// The wall clock: a text style ("HH:mm:ss ampm", 12-hour with AM/PM) and an
// analog style (hour hand black 60 long 5 wide, minute hand black 80 long 3
// wide, second hand red 90 long 1 wide, hand lengths in percent of the
// radius, hour marks as points). Single border; runs from creation.
class ClockWidget : public QFrame {
    Q_OBJECT
public:
    enum class Style { Text, Analog };

    explicit ClockWidget(QWidget *parent = nullptr);

    Style ClockStyle() const;
    void SetClockStyle(Style style);

    // The text colour (what the settings file keeps).
    QColor TextColor() const;
    void SetTextColor(const QColor &color);
    QColor HourHandColor() const;
    QColor MinuteHandColor() const;
    QColor SecondHandColor() const;
    // A chosen colour: text, hour and minute hands; never the second hand.
    void SetChosenColor(const QColor &color);

    void SetBackgroundColor(const QColor &color);
    QColor BackgroundColor() const;

    // What the text style shows now.
    QString DisplayText() const;
    // Tests fix the time shown.
    void SetTimeSource(std::function<QTime()> source);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTime Now() const;
    Style FStyle = Style::Text;
    QColor FTextColor = Qt::red;
    QColor FHourColor = Qt::black;
    QColor FMinuteColor = Qt::black;
    QColor FSecondColor = Qt::red;
    QColor FBackground;
    std::function<QTime()> FTimeSource;
    QTimer *FTick = nullptr;
};
