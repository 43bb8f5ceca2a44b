#pragma once

#include <functional>
#include <memory>

// A periodic or one-shot timer of the show engine. Enabling an enabled timer
// keeps its period; the first tick comes one interval after enabling; no
// tick runs once it is disabled.
class EngineTimer {
public:
    virtual ~EngineTimer() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
};

// Where the engine's time comes from: the system's timers in the program, a
// clock the test turns in the model tests.
class EngineClock {
public:
    enum class Kind {
        Precise, // a worker thread's steady deadlines (running time, quick fade)
        Window   // an event-loop timer (programmed fade, advance, blink)
    };
    virtual ~EngineClock() = default;
    virtual std::unique_ptr<EngineTimer> createTimer(Kind kind, int intervalMs, bool singleShot,
                                                     std::function<void()> onTick) = 0;
};

// The system's timers: TThreadTimer for precise ones, precise QTimers else.
class SystemClock : public EngineClock {
public:
    std::unique_ptr<EngineTimer> createTimer(Kind kind, int intervalMs, bool singleShot,
                                             std::function<void()> onTick) override;
};
