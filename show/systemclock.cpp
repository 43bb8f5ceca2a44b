#include "engineclock.h"

#include "threadtimer.h"

#include <QTimer>

namespace {

class ThreadEngineTimer : public EngineTimer {
public:
    ThreadEngineTimer(int intervalMs, bool singleShot, std::function<void()> onTick)
    {
        timer.SetInterval(static_cast<uint32_t>(intervalMs));
        timer.OnTimer = [this, singleShot, onTick = std::move(onTick)](TThreadTimer *) {
            if (singleShot)
                timer.SetEnabled(false);
            onTick();
        };
    }
    void setEnabled(bool enabled) override { timer.SetEnabled(enabled); }
    bool isEnabled() const override { return timer.Enabled(); }
    void setInterval(int ms) override { timer.SetInterval(static_cast<uint32_t>(ms)); }
    int interval() const override { return static_cast<int>(timer.Interval()); }

private:
    TThreadTimer timer;
};

class WindowEngineTimer : public EngineTimer {
public:
    WindowEngineTimer(int intervalMs, bool singleShot, std::function<void()> onTick)
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(intervalMs);
        timer.setSingleShot(singleShot);
        QObject::connect(&timer, &QTimer::timeout, [onTick = std::move(onTick)] { onTick(); });
    }
    void setEnabled(bool enabled) override
    {
        // Enabling a running timer leaves its period alone.
        if (enabled && !timer.isActive())
            timer.start();
        else if (!enabled && timer.isActive())
            timer.stop();
    }
    bool isEnabled() const override { return timer.isActive(); }
    void setInterval(int ms) override
    {
        if (ms != timer.interval())
            timer.setInterval(ms);
    }
    int interval() const override { return timer.interval(); }

private:
    QTimer timer;
};

} // namespace

std::unique_ptr<EngineTimer> SystemClock::createTimer(Kind kind, int intervalMs, bool singleShot,
                                                      std::function<void()> onTick)
{
    if (kind == Kind::Precise)
        return std::make_unique<ThreadEngineTimer>(intervalMs, singleShot, std::move(onTick));
    return std::make_unique<WindowEngineTimer>(intervalMs, singleShot, std::move(onTick));
}
