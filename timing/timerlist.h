#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

// Named timer events, one QTimer each, looked up regardless of case. A
// one-shot event disables itself after its tick. Handlers must not throw:
// the window wraps them in its error guard.
class TimerList : public QObject {
    Q_OBJECT
public:
    explicit TimerList(QObject *parent = nullptr);
    ~TimerList() override;

    void Add(const QString &name, int intervalMs, bool cycled, std::function<void()> onTimer);
    // Enabling a disabled event starts its interval afresh; setting the value
    // it already has changes nothing. Unknown names are ignored.
    void SetEnabled(const QString &name, bool enabled);
    bool Enabled(const QString &name) const;
    int Interval(const QString &name) const; // -1 when unknown
    QTimer *Timer(const QString &name) const;

private:
    struct Event;
    std::vector<std::unique_ptr<Event>> FEvents;
    Event *Find(const QString &name) const;
};
