/*
 * Checks three plain functions as a chain, with no window, sound server or player:
 * ReadOutputChoice turns two strings into a device and a channel pair, FitChannels holds that pair
 * against an output's channel count, and MakeOutputRoute turns it into a device name, a channel
 * layout and a filter. Two of the tests are table driven, Qt running the body once for each row of
 * its _data function. Trouble comes back as text, in a list for the first two functions and in a
 * single string for the route.
 */
#include "outputchoice.h"
#include "outputroute.h"

#include <QtTest>

// The [Output] settings as people write them by hand, and the way a chosen
// pair of channels becomes the player's route.
class TestOutputChoice : public QObject {
    Q_OBJECT

private slots:
    void readSettings_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QString>("wantDevice");
        QTest::addColumn<int>("wantLeft");
        QTest::addColumn<int>("wantRight");
        QTest::addColumn<QString>("problem"); // a part of the message; empty: none
        QTest::newRow("nothing written") << "" << "" << "" << 1 << 2 << "";
        // An empty device is also how the system default is expressed, so the word "default" in
        // the next row must come back as an empty string.
        QTest::newRow("default, any case") << " Default " << "1,2" << "" << 1 << 2 << "";
        QTest::newRow("stage 3,4") << "stage" << "3,4" << "stage" << 3 << 4 << "";
        // Only the outer spaces go; those inside the name stay. The order 4,3 is kept, as it says
        // which side plays where.
        QTest::newRow("spaces around") << "  alsa_output.usb-Box 8x8 (rev 2)  " << " 4 , 3 "
                                       << "alsa_output.usb-Box 8x8 (rev 2)" << 4 << 3 << "";
        QTest::newRow("odd characters kept") << "Bühne;=[Out]#1" << "7,8" << "Bühne;=[Out]#1" << 7 << 8 << "";
        // From here on the pair is unusable: it falls back to 1 and 2 as a whole, while the device
        // is kept.
        QTest::newRow("one channel only") << "stage" << "3" << "stage" << 1 << 2 << "\"3\"";
        QTest::newRow("three channels") << "stage" << "3,4,5" << "stage" << 1 << 2 << "\"3,4,5\"";
        QTest::newRow("the same twice") << "stage" << "4,4" << "stage" << 1 << 2 << "one channel twice";
        QTest::newRow("zero") << "stage" << "0,1" << "stage" << 1 << 2 << "\"0,1\"";
        QTest::newRow("not numbers") << "stage" << "left,right" << "stage" << 1 << 2 << "two channel numbers";
        QTest::newRow("negative") << "stage" << "-1,2" << "stage" << 1 << 2 << "\"-1,2\"";
        // Too large for a 32-bit int, so it is reported like text that is no number.
        QTest::newRow("huge") << "stage" << "99999999999,2" << "stage" << 1 << 2 << "two channel numbers";
    }
    void readSettings()
    {
        QFETCH(QString, device);
        QFETCH(QString, channels);
        QFETCH(QString, wantDevice);
        QFETCH(int, wantLeft);
        QFETCH(int, wantRight);
        QFETCH(QString, problem);
        QStringList problems;
        const OutputChoice choice = ReadOutputChoice(device, channels, &problems);
        QCOMPARE(choice.device, wantDevice);
        QCOMPARE(choice.left, wantLeft);
        QCOMPARE(choice.right, wantRight);
        if (problem.isEmpty()) {
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        } else {
            // The count comes first: a failed QCOMPARE leaves the function, so problems[0] is not
            // read from an empty list.
            QCOMPARE(problems.size(), 1);
            QVERIFY2(problems[0].contains(problem), qPrintable(problems[0]));
            QVERIFY(problems[0].contains(QLatin1String("channels 1,2 are used")));
        }
    }

    // A pair beyond the output's channels is named and the first two are used.
    void channelsBeyondTheOutput()
    {
        QStringList problems;
        // The message names 4, the higher channel of the pair, against the 2 the output has.
        OutputChoice choice = FitChannels(ReadOutputChoice("house", "3,4"), 2, &problems);
        QCOMPARE(choice.channelsText(), QStringLiteral("1,2"));
        QCOMPARE(choice.device, QStringLiteral("house"));
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].contains(QLatin1String("has 2 channels, not 4")), qPrintable(problems[0]));

        // Emptied so that the last check speaks of the second call alone.
        problems.clear();
        choice = FitChannels(ReadOutputChoice("stage", "7,8"), 8, &problems);
        QCOMPARE(choice.channelsText(), QStringLiteral("7,8"));
        QVERIFY(problems.isEmpty());
    }

    void route_data()
    {
        QTest::addColumn<QStringList>("positions");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<QString>("channels"); // empty: refused
        QTest::addColumn<QString>("pan");
        const QStringList surround{"front-left", "front-right", "rear-left", "rear-right",
                                   "front-center", "lfe", "side-left", "side-right"};
        // Channels count from 1, so 3 and 4 are the third and fourth positions, rear-left and
        // rear-right, which the filter calls BL and BR. c0 and c1 are the left and right of the
        // sound; channels given no source stay silent.
        QTest::newRow("7.1 channels 3,4") << surround << 3 << 4 << "fl-fr-bl-br-fc-lfe-sl-sr"
                                          << "pan=FL+FR+FC+LFE+BL+BR+SL+SR|BL=c0|BR=c1]";
        // Left goes to channel 8, side-right, and right to channel 7, side-left.
        QTest::newRow("7.1 swapped 8,7") << surround << 8 << 7 << "fl-fr-bl-br-fc-lfe-sl-sr"
                                         << "|SR=c0|SL=c1]";
        QTest::newRow("stereo 1,2") << QStringList{"front-left", "front-right"} << 1 << 2 << "fl-fr"
                                    << "pan=FL+FR|FL=c0|FR=c1]";
        // One channel takes both sides at half level, so two full-scale sides add up to full scale
        // and no more.
        QTest::newRow("mono output") << QStringList{"mono"} << 1 << 1 << "fc" << "pan=FC|FC=0.5*c0+0.5*c1]";
        QTest::newRow("beyond the output") << QStringList{"front-left", "front-right"} << 2 << 3 << "" << "";
        // Refused although channels 1 and 2 have ordinary positions: the layout has to describe
        // the whole output, aux0 and aux1 included.
        QTest::newRow("aux channels") << QStringList{"front-left", "front-right", "aux0", "aux1"} << 1 << 2 << ""
                                      << "";
    }
    void route()
    {
        QFETCH(QStringList, positions);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(QString, channels);
        QFETCH(QString, pan);
        QString error;
        const OutputRoute r = MakeOutputRoute(QStringLiteral("out put"), positions, left, right, &error);
        // A refusal must give both an empty route and a reason; there is nothing further to
        // compare.
        if (channels.isEmpty()) {
            QVERIFY(r.isEmpty());
            QVERIFY(!error.isEmpty());
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(r.device, QByteArray("pulse/out put"));
        QCOMPARE(QString::fromLatin1(r.channels), channels);
        // The sound is made stereo before the pan, so that c0 and c1 both exist whatever the file
        // holds.
        QVERIFY2(r.filter.startsWith("@route:lavfi=[aformat=channel_layouts=stereo,"), r.filter.constData());
        QVERIFY2(r.filter.endsWith(pan.toLatin1()), r.filter.constData());
    }
};

QTEST_GUILESS_MAIN(TestOutputChoice)
#include "tst_outputchoice.moc"
