#pragma once

#include "engineclock.h"

#include <QtGlobal>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// Time the test turns by hand: every timer tick and every posted event runs
// at its own moment, in order, when the test advances the clock past it.
class ManualClock : public EngineClock {
public:
    ManualClock();
    ~ManualClock() override;
    std::unique_ptr<EngineTimer> createTimer(Kind kind, int intervalMs, bool singleShot,
                                             std::function<void()> onTick) override;

    qint64 now() const { return nowMs; }
    // Runs fn delayMs from now, after everything already due by then.
    void post(qint64 delayMs, std::function<void()> fn);
    // Runs everything due up to now + ms, in time order.
    void advance(qint64 ms);

private:
    class Timer;
    friend class Timer;
    qint64 nowMs = 0;
    quint64 nextSequence = 0;
    std::vector<Timer *> timers;
    std::map<std::pair<qint64, quint64>, std::function<void()>> events;
};
