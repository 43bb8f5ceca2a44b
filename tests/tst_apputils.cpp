/*
 * Checks the number conversions, the wait and the error report. The lenient conversion runs from a
 * table with one row per kind of input and answers bad text with 0, where the strict ones throw.
 * The waits are measured against real time, and the error report is read back from scripted
 * dialogs.
 */
#include "apputils.h"
#include "errorreport.h"
#include "scripteddialogs.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

class TestAppUtils : public QObject {
    Q_OBJECT
private slots:
    void safeStrToInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("digits") << "25" << 25;
        // A blank in front is accepted, one behind the number is not, as the trailing blank row
        // shows.
        QTest::newRow("leading blank") << " 25" << 25;
        QTest::newRow("sign") << "-17" << -17;
        QTest::newRow("plus") << "+8" << 8;
        QTest::newRow("dollar hex") << "$FF" << 255;
        QTest::newRow("0x hex") << "0xff" << 255;
        // Hex digits may fill all 32 bits, so the top bit becomes the sign.
        QTest::newRow("hex all bits") << "$FFFFFFFF" << -1;
        QTest::newRow("beyond 32 bits") << "4294967296" << 0;
        // Tells a range check from mere truncation: cutting to 32 bits would give 0 in the row
        // above as well, but -2147483648 here.
        QTest::newRow("just beyond int") << "2147483648" << 0;
        QTest::newRow("int max") << "2147483647" << 2147483647;
        // Written as a difference because 2147483648 does not fit an int before the minus is
        // applied.
        QTest::newRow("int min") << "-2147483648" << int(-2147483647 - 1);
        QTest::newRow("trailing text") << "12ab" << 0;
        QTest::newRow("trailing blank") << "12 " << 0;
        QTest::newRow("bare prefix") << "0x" << 0;
        QTest::newRow("bad hex digit") << "$FG" << 0;
    }
    void safeStrToInt()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(SafeStrToInt(text), expected);
    }

    void strictConversionsRaise()
    {
        QCOMPARE(StrToInt(QStringLiteral("40")), 40);
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToInt(QStringLiteral("forty")));
        QCOMPARE(StrToFloat(QStringLiteral("60")), 60.0);
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToFloat(QStringLiteral("x")));
        try {
            StrToInt(QStringLiteral("abc"));
        } catch (const EConvertError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("'abc' is not a valid integer value"));
        }
    }

    void delayWaitsWhileTimersRun()
    {
        int ticks = 0;
        QTimer t;
        connect(&t, &QTimer::timeout, [&] { ++ticks; });
        t.start(20);
        QElapsedTimer clock;
        clock.start();
        Delay(0, 250);
        QVERIFY(clock.elapsed() >= 250);
        // About 12 ticks of 20 ms fit into 250 ms; asking for 5 leaves room for a slow machine.
        QVERIFY2(ticks >= 5, "timers keep firing during the wait");
    }

    void delayOfZeroReturnsAtOnce()
    {
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        QElapsedTimer clock;
        clock.start();
        Delay(0, 0);
        QVERIFY(clock.elapsed() < 50);
        QVERIFY2(!ran, "no events are processed by a wait of 0");
    }

    void errorReport_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("full stop added") << "I/O error 103" << "I/O error 103.";
        QTest::newRow("full stop kept") << "Disk full." << "Disk full.";
    }
    void errorReport()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        ScriptedDialogs *dialogs = ScriptedDialogs::Install();
        Guard([&] { throw std::runtime_error(text.toStdString()); });
        QCOMPARE(dialogs->Messages.size(), 1);
        QCOMPARE(dialogs->Messages[0].Text, shown);
        // The caption expected is the test program's name with a capital first letter.
        QCOMPARE(dialogs->Messages[0].Caption, QStringLiteral("Tst_apputils"));
        QCOMPARE(dialogs->Messages[0].Icon, MsgIcon::Error);
        QCOMPARE(dialogs->Messages[0].Buttons, MsgButtons::Ok);
    }
};

QTEST_MAIN(TestAppUtils)
#include "tst_apputils.moc"
