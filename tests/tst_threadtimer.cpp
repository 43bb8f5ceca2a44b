#include "threadtimer.h"

#include <QThread>
#include <QtTest>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

// The run shares two cores with a parallel test run: waits are long, and
// timing bounds only check what the period arithmetic guarantees.
constexpr int kTickTimeoutMs = 5000;
// How long an absence of ticks is watched for.
constexpr int kQuietMs = 300;

void BusyWait(std::chrono::milliseconds howLong)
{
    const auto until = Clock::now() + howLong;
    while (Clock::now() < until) {
    }
}

// Records when each tick ran, on which thread.
struct TickLog {
    std::vector<Clock::time_point> Times;
    bool OffOwnerThread = false;

    void Attach(TThreadTimer &timer)
    {
        timer.OnTimer = [this](TThreadTimer *) {
            Times.push_back(Clock::now());
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                OffOwnerThread = true;
        };
    }
    int Count() const { return static_cast<int>(Times.size()); }
};

double MsSince(Clock::time_point from, Clock::time_point to)
{
    return Ms(to - from).count();
}

} // namespace

class TstThreadTimer : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void ticksOnOwnerThread_data();
    void ticksOnOwnerThread();
    void periodRestart_data();
    void periodRestart();
    void disabledTimerOnlyStoresInterval();
    void zeroIntervalNeverTicks();
    void handlerErrorIsDropped();
    void noTickAfterDisable_data();
    void noTickAfterDisable();
    void handlerMayDisableItself();
    void ticksNeverOverlap();
    void lateTickSkipsMissedDeadlines();
    void destroyWhileTickWaits();
};

void TstThreadTimer::defaults()
{
    TThreadTimer timer;
    QCOMPARE(timer.Enabled(), false);
    QCOMPARE(timer.Interval(), 1000u);
    QCOMPARE(timer.ThreadPriority(), 0);
    timer.SetThreadPriority(5);
    QCOMPARE(timer.ThreadPriority(), 5);
}

void TstThreadTimer::ticksOnOwnerThread_data()
{
    QTest::addColumn<uint32_t>("interval");
    QTest::newRow("fine period") << 10u;
    QTest::newRow("run timer period") << 100u;
}

void TstThreadTimer::ticksOnOwnerThread()
{
    QFETCH(uint32_t, interval);
    constexpr int ticks = 4;
    TThreadTimer timer;
    TickLog log;
    log.Attach(timer);
    timer.SetInterval(interval);
    QVERIFY(!timer.Enabled());

    const auto enabledAt = Clock::now();
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(log.Count() >= ticks, kTickTimeoutMs);
    timer.SetEnabled(false);

    QVERIFY(!log.OffOwnerThread);
    // The n-th tick is never due before n intervals.
    for (int n = 1; n <= ticks; ++n)
        QVERIFY2(MsSince(enabledAt, log.Times[n - 1]) >= n * interval - 1.0, qPrintable(QString::number(n)));
    QVERIFY(MsSince(enabledAt, log.Times[ticks - 1]) < ticks * interval + 2000.0);
}

namespace {
enum class Action { EnableAgain, DisableEnable, SameInterval, NewInterval };
}

void TstThreadTimer::periodRestart_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("restarts");
    QTest::addColumn<uint32_t>("intervalAfter");
    QTest::newRow("enabled again while enabled") << int(Action::EnableAgain) << false << 800u;
    QTest::newRow("same interval while enabled") << int(Action::SameInterval) << false << 800u;
    QTest::newRow("disabled and enabled") << int(Action::DisableEnable) << true << 800u;
    QTest::newRow("new interval while enabled") << int(Action::NewInterval) << true << 500u;
}

// The action comes halfway through an 800 ms period: a kept period ticks at
// 800 ms, a restarted one no earlier than 400 ms + the interval.
void TstThreadTimer::periodRestart()
{
    QFETCH(int, action);
    QFETCH(bool, restarts);
    QFETCH(uint32_t, intervalAfter);
    constexpr uint32_t interval = 800;

    TThreadTimer timer;
    TickLog log;
    log.Attach(timer);
    timer.SetInterval(interval);
    const auto enabledAt = Clock::now();
    timer.SetEnabled(true);

    QTRY_VERIFY_WITH_TIMEOUT(MsSince(enabledAt, Clock::now()) >= interval / 2, kTickTimeoutMs);
    QCOMPARE(log.Count(), 0);
    const auto actedAt = Clock::now();
    switch (Action(action)) {
    case Action::EnableAgain:
        timer.SetEnabled(true);
        break;
    case Action::DisableEnable:
        timer.SetEnabled(false);
        timer.SetEnabled(true);
        break;
    case Action::SameInterval:
        timer.SetInterval(interval);
        break;
    case Action::NewInterval:
        timer.SetInterval(intervalAfter);
        break;
    }
    QVERIFY(timer.Enabled());
    QCOMPARE(timer.Interval(), intervalAfter);

    QTRY_VERIFY_WITH_TIMEOUT(log.Count() >= 1, kTickTimeoutMs);
    const double first = MsSince(actedAt, log.Times[0]);
    if (restarts)
        QVERIFY2(first >= intervalAfter - 1.0, qPrintable(QString::number(first)));
    else
        QVERIFY2(MsSince(enabledAt, log.Times[0]) < interval / 2 + interval - 50.0,
                 qPrintable(QString::number(MsSince(enabledAt, log.Times[0]))));
}

void TstThreadTimer::disabledTimerOnlyStoresInterval()
{
    TThreadTimer timer;
    TickLog log;
    log.Attach(timer);
    timer.SetInterval(20);
    timer.SetEnabled(false);
    QCOMPARE(timer.Interval(), 20u);
    QVERIFY(!timer.Enabled());
    QTest::qWait(kQuietMs);
    QCOMPARE(log.Count(), 0);

    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(log.Count() >= 3, kTickTimeoutMs);
}

void TstThreadTimer::zeroIntervalNeverTicks()
{
    TThreadTimer timer;
    TickLog log;
    log.Attach(timer);
    timer.SetInterval(0);
    timer.SetEnabled(true);
    QVERIFY(timer.Enabled());
    QTest::qWait(kQuietMs);
    QCOMPARE(log.Count(), 0);

    // The remembered Enabled brings the timer to life with a real period.
    timer.SetInterval(20);
    QTRY_VERIFY_WITH_TIMEOUT(log.Count() >= 2, kTickTimeoutMs);
}

void TstThreadTimer::handlerErrorIsDropped()
{
    TThreadTimer timer;
    int calls = 0;
    timer.OnTimer = [&calls](TThreadTimer *) {
        ++calls;
        if (calls == 1)
            throw std::runtime_error("tick failed");
        throw 42;
    };
    timer.SetInterval(10);
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(calls >= 3, kTickTimeoutMs);
    QVERIFY(timer.Enabled());
}

void TstThreadTimer::noTickAfterDisable_data()
{
    QTest::addColumn<bool>("reenableLong");
    QTest::newRow("disabled") << false;
    // A stale tick of the old period must not pass for a tick of the new one.
    QTest::newRow("restarted with a long period") << true;
}

void TstThreadTimer::noTickAfterDisable()
{
    QFETCH(bool, reenableLong);
    TThreadTimer timer;
    TickLog log;
    log.Attach(timer);
    timer.SetInterval(1);
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(log.Count() >= 1, kTickTimeoutMs);

    // Keep the owner's thread away from its events so a tick is on its way.
    BusyWait(std::chrono::milliseconds(20));
    if (reenableLong)
        timer.SetInterval(60000);
    else
        timer.SetEnabled(false);
    const int before = log.Count();
    QTest::qWait(kQuietMs);
    QCOMPARE(log.Count(), before);
}

void TstThreadTimer::handlerMayDisableItself()
{
    TThreadTimer timer;
    int calls = 0;
    timer.OnTimer = [&calls](TThreadTimer *sender) {
        ++calls;
        sender->SetEnabled(false);
    };
    timer.SetInterval(5);
    timer.SetEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, kTickTimeoutMs);
    QVERIFY(!timer.Enabled());
    QTest::qWait(kQuietMs);
    QCOMPARE(calls, 1);
}

// A handler that is slower than the period and lets events through must not
// find itself entered a second time.
void TstThreadTimer::ticksNeverOverlap()
{
    TThreadTimer timer;
    int calls = 0;
    bool inside = false;
    bool overlapped = false;
    timer.OnTimer = [&](TThreadTimer *) {
        if (inside)
            overlapped = true;
        inside = true;
        ++calls;
        const auto until = Clock::now() + std::chrono::milliseconds(30);
        while (Clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        inside = false;
    };
    timer.SetInterval(5);
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(calls >= 4, kTickTimeoutMs);
    timer.SetEnabled(false);
    QVERIFY(!overlapped);
}

// After a handler that overran several periods, ticks go on at later deadlines
// of the same grid, one per period at most, instead of catching up in a burst.
void TstThreadTimer::lateTickSkipsMissedDeadlines()
{
    constexpr uint32_t interval = 50;
    TThreadTimer timer;
    std::vector<Clock::time_point> times;
    timer.OnTimer = [&times](TThreadTimer *) {
        times.push_back(Clock::now());
        if (times.size() == 1)
            BusyWait(std::chrono::milliseconds(5 * interval));
    };
    timer.SetInterval(interval);
    const auto enabledAt = Clock::now();
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(times.size() >= 4, kTickTimeoutMs);
    timer.SetEnabled(false);

    int64_t lastSlot = -1;
    for (const auto &t : times) {
        const auto slot = static_cast<int64_t>(MsSince(enabledAt, t) / interval);
        QVERIFY2(slot > lastSlot, qPrintable(QStringLiteral("two ticks in period %1").arg(slot)));
        lastSlot = slot;
    }
}

void TstThreadTimer::destroyWhileTickWaits()
{
    auto timer = std::make_unique<TThreadTimer>();
    int calls = 0;
    bool deleting = false;
    bool calledWhileDeleting = false;
    timer->OnTimer = [&](TThreadTimer *) {
        ++calls;
        if (deleting)
            calledWhileDeleting = true;
    };
    timer->SetInterval(1);
    timer->SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(calls >= 1, kTickTimeoutMs);

    // The worker is now blocked on a handoff that only this thread can run.
    BusyWait(std::chrono::milliseconds(20));
    deleting = true;
    timer.reset();
    QCoreApplication::processEvents();
    QVERIFY(!calledWhileDeleting);
}

QTEST_GUILESS_MAIN(TstThreadTimer)
#include "tst_threadtimer.moc"
