/*
 * Tests TimerList, which keeps named events, each with an interval, a one-shot or cycled mode and
 * a handler. Each test fills a list of its own, enables events by name and then runs the event
 * loop through the QTRY macros or qWait, since a timer can only tick while the loop runs. Tests
 * that count ticks wait for the expected number first and then, where extra ticks would be wrong,
 * watch a quiet period as well.
 */
#include "timerlist.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

namespace {

// Generous: the run shares two cores with a parallel test run.
constexpr int kTickTimeoutMs = 5000;
// How long an absence of ticks is watched for.
constexpr int kQuietMs = 300;

} // namespace

class TstTimerList : public QObject {
    Q_OBJECT
private slots:
    void lookupIgnoresCase_data();
    void lookupIgnoresCase();
    void oneShotFiresOnceAndDisablesItself();
    void oneShotHandlerMayEnableItselfAgain();
    void cycledRepeatsUntilItsHandlerDisablesIt();
    void enableRestartsInterval_data();
    void enableRestartsInterval();
    void addingANameAgainReplacesTheEvent();
};

void TstTimerList::lookupIgnoresCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("interval");
    QTest::newRow("as added") << "KeepTimer" << 60000;
    QTest::newRow("lower-case t") << "Keeptimer" << 60000;
    QTest::newRow("upper case") << "TPAUSE" << 100;
    // An interval of -1 stands for a name the list does not hold.
    QTest::newRow("unknown") << "Timer3" << -1;
    // A name has to match as a whole; the start of KeepTimer finds nothing.
    QTest::newRow("prefix only") << "Keep" << -1;
}

void TstTimerList::lookupIgnoresCase()
{
    QFETCH(QString, name);
    QFETCH(int, interval);
    TimerList list;
    list.Add(QStringLiteral("KeepTimer"), 60000, true, [] {});
    list.Add(QStringLiteral("Tpause"), 100, true, [] {});

    QCOMPARE(list.Interval(name), interval);
    // The interval column also tells whether the name exists, so one test body serves both kinds
    // of row.
    const bool known = interval >= 0;
    QCOMPARE(list.Timer(name) != nullptr, known);
    // For an unknown name this has to do nothing: no event is created, and Enabled stays false.
    list.SetEnabled(name, true);
    QCOMPARE(list.Enabled(name), known);
    if (known)
        QVERIFY(list.Timer(name)->isActive());
    list.SetEnabled(name, false);
    QVERIFY(!list.Enabled(name));
}

void TstTimerList::oneShotFiresOnceAndDisablesItself()
{
    TimerList list;
    int ticks = 0;
    list.Add(QStringLiteral("AdvTimer"), 50, false, [&ticks] { ++ticks; });
    // Add leaves an event disabled; it runs only once SetEnabled is called.
    QVERIFY(!list.Enabled(QStringLiteral("AdvTimer")));

    list.SetEnabled(QStringLiteral("AdvTimer"), true);
    QTRY_COMPARE_WITH_TIMEOUT(ticks, 1, kTickTimeoutMs);
    QVERIFY(!list.Enabled(QStringLiteral("AdvTimer")));
    // 300 ms is six times the 50 ms interval, so a timer that wrongly repeated would show up here.
    QTest::qWait(kQuietMs);
    QCOMPARE(ticks, 1);

    // A one-shot that has fired stays in the list and can be started again, here under a different
    // spelling.
    list.SetEnabled(QStringLiteral("advtimer"), true);
    QTRY_COMPARE_WITH_TIMEOUT(ticks, 2, kTickTimeoutMs);
    QTest::qWait(kQuietMs);
    QCOMPARE(ticks, 2);
    QVERIFY(!list.Enabled(QStringLiteral("AdvTimer")));
}

void TstTimerList::oneShotHandlerMayEnableItselfAgain()
{
    TimerList list;
    int ticks = 0;
    list.Add(QStringLiteral("Timer2"), 20, false, [&] {
        // The first tick enables the event from inside its own handler. This only survives if the
        // list disables a one-shot before calling the handler; disabling it afterwards would undo
        // the request and leave ticks at 1.
        if (++ticks == 1)
            list.SetEnabled(QStringLiteral("Timer2"), true);
    });
    list.SetEnabled(QStringLiteral("Timer2"), true);
    QTRY_COMPARE_WITH_TIMEOUT(ticks, 2, kTickTimeoutMs);
    QTest::qWait(kQuietMs);
    QCOMPARE(ticks, 2);
    QVERIFY(!list.Enabled(QStringLiteral("Timer2")));
}

void TstTimerList::cycledRepeatsUntilItsHandlerDisablesIt()
{
    TimerList list;
    int ticks = 0;
    list.Add(QStringLiteral("Tpause"), 20, true, [&] {
        // Stops the event from inside its third tick. At 20 ms, the quiet period below leaves room
        // for about 15 more ticks if the stop were lost.
        if (++ticks == 3)
            list.SetEnabled(QStringLiteral("tpause"), false);
    });
    list.SetEnabled(QStringLiteral("Tpause"), true);
    QTRY_COMPARE_WITH_TIMEOUT(ticks, 3, kTickTimeoutMs);
    QVERIFY(!list.Enabled(QStringLiteral("Tpause")));
    QTest::qWait(kQuietMs);
    QCOMPARE(ticks, 3);
}

void TstTimerList::enableRestartsInterval_data()
{
    QTest::addColumn<bool>("disableFirst");
    QTest::addColumn<bool>("restarts");
    // Enabling an event that is already enabled must not start its interval afresh.
    QTest::newRow("enabled again while enabled") << false << false;
    QTest::newRow("disabled and enabled") << true << true;
}

// Halfway through a 600 ms interval: a kept interval ticks at about 600 ms, a
// restarted one no earlier than 300 ms + the interval, less the 5 % a coarse
// timer may fire early and some slack for whole-millisecond readings.
void TstTimerList::enableRestartsInterval()
{
    QFETCH(bool, disableFirst);
    QFETCH(bool, restarts);
    constexpr int interval = 600;
    TimerList list;
    qint64 tickedAt = -1;
    QElapsedTimer clock;
    list.Add(QStringLiteral("Tpause"), interval, true, [&] {
        // The event is cycled, so only the first tick is kept; -1 means none has come yet.
        if (tickedAt < 0)
            tickedAt = clock.elapsed();
    });
    clock.start();
    list.SetEnabled(QStringLiteral("Tpause"), true);
    QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= interval / 2, kTickTimeoutMs);
    // A tick before this point would make the comparison below meaningless.
    QCOMPARE(tickedAt, -1);

    const qint64 actedAt = clock.elapsed();
    if (disableFirst)
        list.SetEnabled(QStringLiteral("Tpause"), false);
    list.SetEnabled(QStringLiteral("Tpause"), true);
    QTRY_VERIFY_WITH_TIMEOUT(tickedAt >= 0, kTickTimeoutMs);

    // With actedAt at 300 this gives 300 + 570 - 25 = 845, well clear of the 600 at which a kept
    // interval ticks.
    const qint64 earliestRestarted = actedAt + interval * 95 / 100 - 25;
    if (restarts)
        QVERIFY2(tickedAt >= earliestRestarted, qPrintable(QString::number(tickedAt)));
    else
        QVERIFY2(tickedAt < earliestRestarted, qPrintable(QString::number(tickedAt)));
}

void TstTimerList::addingANameAgainReplacesTheEvent()
{
    TimerList list;
    int first = 0;
    int second = 0;
    list.Add(QStringLiteral("AdvTimer"), 50, false, [&first] { ++first; });
    // The same name in other case takes over the entry with its interval, mode and handler.
    list.Add(QStringLiteral("ADVTIMER"), 20, true, [&second] { ++second; });
    QCOMPARE(list.Interval(QStringLiteral("AdvTimer")), 20);
    list.SetEnabled(QStringLiteral("AdvTimer"), true);
    // Two ticks show that the new cycled mode counts too, as a one-shot would stop at 1.
    QTRY_VERIFY_WITH_TIMEOUT(second >= 2, kTickTimeoutMs);
    QCOMPARE(first, 0);
}

QTEST_GUILESS_MAIN(TstTimerList)
#include "tst_timerlist.moc"
