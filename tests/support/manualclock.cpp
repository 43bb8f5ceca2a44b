/*
 * Keeps time that moves only inside advance(), and runs timers and posted events in the order they
 * fall due. Each timer enters itself in the clock's list when built and leaves it when destroyed,
 * so the clock must outlive its timers. Timers and events draw on one sequence counter, which
 * settles ties at the same millisecond: whichever was scheduled first runs first.
 */
#include "manualclock.h"

#include <algorithm>
#include <limits>

class ManualClock::Timer : public EngineTimer {
public:
    Timer(ManualClock *owner, int intervalMs, bool singleShot, std::function<void()> onTick)
        : clock(owner), period(intervalMs), once(singleShot), tick(std::move(onTick))
    {
        clock->timers.push_back(this);
    }
    ~Timer() override
    {
        auto &all = clock->timers;
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    void setEnabled(bool on) override
    {
        if (on == enabled)
            return;
        enabled = on;
        if (on) {
            due = clock->nowMs + period;
            order = clock->nextSequence++;
        }
    }
    bool isEnabled() const override { return enabled; }
    void setInterval(int ms) override
    {
        if (ms == period)
            return;
        // A running timer is stopped and started again so that the new period counts from now: at
        // time 70, going from 100 to 50 makes it due at 120. An unchanged period returned above
        // and keeps its deadline.
        const bool was = enabled;
        setEnabled(false);
        period = ms;
        setEnabled(was);
    }
    int interval() const override { return period; }

    ManualClock *clock;
    int period;
    bool once;
    std::function<void()> tick;
    bool enabled = false;
    qint64 due = 0;
    quint64 order = 0;
};

ManualClock::ManualClock() = default;
ManualClock::~ManualClock() = default;

std::unique_ptr<EngineTimer> ManualClock::createTimer(Kind, int intervalMs, bool singleShot,
                                                      std::function<void()> onTick)
{
    return std::make_unique<Timer>(this, intervalMs, singleShot, std::move(onTick));
}

void ManualClock::post(qint64 delayMs, std::function<void()> fn)
{
    events.emplace(std::make_pair(nowMs + delayMs, nextSequence++), std::move(fn));
}

void ManualClock::advance(qint64 ms)
{
    const qint64 until = nowMs + ms;
    // The earliest item is looked up afresh on each pass, because a callback may start or stop
    // timers or post events. Whatever it schedules up to until still runs in this call.
    for (;;) {
        Timer *nextTimer = nullptr;
        for (Timer *t : timers)
            if (t->enabled && t->due <= until
                && (!nextTimer || t->due < nextTimer->due || (t->due == nextTimer->due && t->order < nextTimer->order)))
                nextTimer = t;
        const bool eventFirst = !events.empty() && events.begin()->first.first <= until
            && (!nextTimer || events.begin()->first.first < nextTimer->due
                || (events.begin()->first.first == nextTimer->due && events.begin()->first.second < nextTimer->order));
        if (eventFirst) {
            auto it = events.begin();
            nowMs = it->first.first;
            auto fn = std::move(it->second);
            events.erase(it);
            fn();
            continue;
        }
        if (!nextTimer)
            break;
        nowMs = nextTimer->due;
        // The timer's state is settled before its tick runs, so a tick that stops or restarts its
        // own timer has the last word.
        if (nextTimer->once)
            nextTimer->enabled = false;
        else {
            nextTimer->due += nextTimer->period;
            nextTimer->order = nextSequence++;
        }
        nextTimer->tick();
    }
    nowMs = until;
}
