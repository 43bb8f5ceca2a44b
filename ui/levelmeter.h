#pragma once

#include <QElapsedTimer>
#include <QWidget>

// One channel's peak meter: a bar from -60 to 0 dB below full scale, a peak
// that holds for a second, and a clip mark at full scale that changes shape
// as well as colour, so it reads without colour and in a dark room.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget *parent = nullptr);

    static constexpr double FloorDb = -60;
    static constexpr double ClipDb = -0.1;
    static constexpr int HoldMs = 1000;

    // A new reading; -infinity is silence.
    void setLevel(double db);
    double level() const { return levelDb; }
    double heldPeak() const;
    bool clipping() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double levelDb;
    double peakDb;
    QElapsedTimer peakClock;
    QElapsedTimer clipClock;
};
