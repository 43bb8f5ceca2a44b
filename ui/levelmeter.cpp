#include "levelmeter.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {
constexpr double Silence = -std::numeric_limits<double>::infinity();
constexpr int ClipMarkHeight = 7;

// The part of the bar's height a level reaches.
double Fraction(double db)
{
    if (!(db > LevelMeter::FloorDb))
        return 0;
    return std::clamp((db - LevelMeter::FloorDb) / -LevelMeter::FloorDb, 0.0, 1.0);
}
} // namespace

LevelMeter::LevelMeter(QWidget *parent) : QWidget(parent), levelDb(Silence), peakDb(Silence)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LevelMeter::setLevel(double db)
{
    if (std::isnan(db))
        db = Silence;
    // What the meter would draw now, to paint only when that changes: a
    // steady sound then costs no painting at all.
    const auto drawn = [this] {
        const int span = std::max(1, height() - ClipMarkHeight - 1);
        return std::array<int, 3>{int(std::lround(Fraction(levelDb) * span)), int(std::lround(Fraction(heldPeak()) * span)),
                                  clipping() ? 1 : 0};
    };
    const auto before = drawn();
    if (db >= peakDb || !peakClock.isValid() || peakClock.elapsed() > HoldMs) {
        peakDb = db;
        peakClock.start();
    }
    if (db >= ClipDb)
        clipClock.start();
    levelDb = db;
    if (drawn() != before)
        update();
}

double LevelMeter::heldPeak() const
{
    return peakClock.isValid() && peakClock.elapsed() <= HoldMs ? peakDb : levelDb;
}

bool LevelMeter::clipping() const { return clipClock.isValid() && clipClock.elapsed() <= HoldMs; }

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect all = rect();
    p.fillRect(all, QColor(16, 16, 16));
    const QRect bar(0, ClipMarkHeight + 1, width(), height() - ClipMarkHeight - 1);

    // The bar: green, then yellow from -12 dB, red from -3 dB.
    const int filled = int(std::lround(Fraction(levelDb) * bar.height()));
    if (filled > 0) {
        QLinearGradient g(0, bar.bottom(), 0, bar.top());
        g.setColorAt(0, QColor(0, 200, 60));
        g.setColorAt(Fraction(-12), QColor(0, 220, 60));
        g.setColorAt(Fraction(-12) + 0.001, QColor(240, 220, 0));
        g.setColorAt(Fraction(-3), QColor(240, 220, 0));
        g.setColorAt(Fraction(-3) + 0.001, QColor(240, 40, 30));
        g.setColorAt(1, QColor(240, 40, 30));
        p.fillRect(QRect(bar.left(), bar.bottom() - filled + 1, bar.width(), filled), g);
    }
    // The held peak: a white line.
    const double held = heldPeak();
    if (held > FloorDb) {
        const int y = bar.bottom() - int(std::lround(Fraction(held) * (bar.height() - 1)));
        p.fillRect(QRect(bar.left(), y, bar.width(), 2), QColor(240, 240, 240));
    }
    // The clip mark: an empty box, or a red box with a white triangle in it.
    const QRect mark(0, 0, width() - 1, ClipMarkHeight - 1);
    if (clipping()) {
        p.fillRect(mark, QColor(240, 30, 30));
        QPainterPath triangle;
        triangle.moveTo(mark.center().x() + 0.5, mark.top() + 1);
        triangle.lineTo(mark.right() - 1, mark.bottom());
        triangle.lineTo(mark.left() + 1, mark.bottom());
        triangle.closeSubpath();
        p.fillPath(triangle, QColor(255, 255, 255));
    } else {
        p.setPen(QColor(150, 150, 150));
        p.drawRect(mark);
    }
}
