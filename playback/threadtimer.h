#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

// A precise periodic timer: a worker thread sleeps to steady-clock deadlines
// (the n-th tick is due at start + n * interval) and hands each tick to the
// thread that owns the timer, waiting until the handler has run. Ticks never
// overlap; no handler runs once Enabled became false; errors thrown by the
// handler are dropped.
class TThreadTimer : public QObject {
    Q_OBJECT
public:
    explicit TThreadTimer(QObject *owner = nullptr);
    ~TThreadTimer() override;

    bool Enabled() const;
    void SetEnabled(bool value);
    uint32_t Interval() const;
    void SetInterval(uint32_t value);
    int ThreadPriority() const;
    void SetThreadPriority(int value); // a nice-style value, 0 is normal

    std::function<void(TThreadTimer *sender)> OnTimer;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    friend struct Impl;
};
