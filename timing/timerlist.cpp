#include "timerlist.h"

#include <QTimer>

struct TimerList::Event {
    QString Name;
    std::function<void()> OnTimer;
    QTimer *Timer = nullptr;
};

TimerList::TimerList(QObject *parent) : QObject(parent) {}

TimerList::~TimerList() = default;

void TimerList::Add(const QString &name, int intervalMs, bool cycled, std::function<void()> onTimer)
{
    // A second Add under the same name replaces the first rather than leaving
    // an event that no lookup can reach.
    Event *event = Find(name);
    if (!event) {
        FEvents.push_back(std::make_unique<Event>());
        event = FEvents.back().get();
        event->Timer = new QTimer(this);
        // Qt lets a coarse timer run up to 5 % late; the start-up wait before
        // the first cue loads is meant to be the time it says.
        event->Timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(event->Timer, &QTimer::timeout, this, [event] {
            // QTimer has already stopped a one-shot event here, so a handler
            // that enables it again gets exactly one more tick. The handler is
            // copied so that it may Add its own name again.
            const auto handler = event->OnTimer;
            if (handler)
                handler();
        });
    }
    event->Timer->stop();
    event->Name = name;
    event->OnTimer = std::move(onTimer);
    event->Timer->setInterval(intervalMs);
    event->Timer->setSingleShot(!cycled);
}

void TimerList::SetEnabled(const QString &name, bool enabled)
{
    Event *event = Find(name);
    if (!event || event->Timer->isActive() == enabled)
        return;
    if (enabled)
        event->Timer->start();
    else
        event->Timer->stop();
}

bool TimerList::Enabled(const QString &name) const
{
    const Event *event = Find(name);
    return event && event->Timer->isActive();
}

int TimerList::Interval(const QString &name) const
{
    const Event *event = Find(name);
    return event ? event->Timer->interval() : -1;
}

QTimer *TimerList::Timer(const QString &name) const
{
    const Event *event = Find(name);
    return event ? event->Timer : nullptr;
}

TimerList::Event *TimerList::Find(const QString &name) const
{
    for (const auto &event : FEvents) {
        if (event->Name.compare(name, Qt::CaseInsensitive) == 0)
            return event.get();
    }
    return nullptr;
}
