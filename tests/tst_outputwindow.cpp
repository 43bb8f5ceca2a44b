#include "mainwindow.h"
#include "showfixture.h"
#include "settings.h"
#include "showruntime.h"
#include "testenv.h"

#include <QLabel>
#include <QMenu>
#include <QtTest>

namespace {

const QString Box = QStringLiteral("tarnwick_window_box");

QString loadBox()
{
    return Pactl({"load-module", "module-null-sink", "sink_name=" + Box, "channels=4",
                  "channel_map=front-left,front-right,rear-left,rear-right", "sink_properties=device.description=WindowBox"})
        .trimmed();
}

QLabel *strip(MainWindow *w) { return w->findChild<QLabel *>(QStringLiteral("outputStrip")); }

} // namespace

// The operator's view of the show's own output: the menu, the strip that
// says it is lost, and the settings written at close.
class TestOutputWindow : public QObject {
    Q_OBJECT

private slots:
    // Missing at start: the show opens all the same, the strip and the
    // caption say so; plugged in, they clear; unplugged, they come back
    // with the output's description. The choice is written back at close.
    void lostAndBackInTheWindow()
    {
        ShowFixture fx("[Output]\nDevice=" + Box.toUtf8() + "\nChannels=3,4\n", false);
        MainWindow *w = fx.Form();
        QVERIFY(strip(w));
        QTRY_VERIFY(strip(w)->isVisible() || !strip(w)->isHidden());
        QCOMPARE(strip(w)->text(), QStringLiteral("OUTPUT LOST: ") + Box);
        QVERIFY2(w->windowTitle().startsWith(QStringLiteral("OUTPUT LOST: ") + Box + " - Tarnwick"),
                 qPrintable(w->windowTitle()));
        QCOMPARE(w->runtime()->output().device, Box);

        const QString module = loadBox();
        QVERIFY(!module.isEmpty());
        QTRY_VERIFY(strip(w)->isHidden());
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("Tarnwick")));
        QCOMPARE(w->runtime()->output().channelsText(), QStringLiteral("3,4"));

        Pactl({"unload-module", module});
        QTRY_VERIFY(!strip(w)->isHidden());
        QCOMPARE(strip(w)->text(), QStringLiteral("OUTPUT LOST: WindowBox"));

        w->close();
        QFile ini(ShowFixture::SettingsPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray written = ini.readAll().replace(' ', "");
        QVERIFY2(written.contains("Device=" + Box.toUtf8()) && written.contains("Channels=3,4"), written.constData());
    }

    // The menu lists the server's outputs by description after the system
    // default, and a choice there goes to the show at once.
    void chooseInTheMenu()
    {
        ShowFixture fx(QByteArray(), false);
        MainWindow *w = fx.Form();
        auto *devices = w->findChild<QMenu *>(QStringLiteral("menOutputDevice"));
        QVERIFY(devices);
        emit devices->aboutToShow();
        const QList<QAction *> actions = devices->actions();
        QCOMPARE(actions.first()->text(), QStringLiteral("System Default"));
        QVERIFY(actions.first()->isChecked());
        auto *null = devices->findChild<QAction *>(QStringLiteral("outputDevice:tarnwick_null"));
        QVERIFY(null);
        QCOMPARE(null->text(), QStringLiteral("TarnwickNull"));
        null->trigger();
        QCOMPARE(w->runtime()->output().device, QStringLiteral("tarnwick_null"));
        QTRY_VERIFY(strip(w)->isHidden());

        auto *channels = w->findChild<QMenu *>(QStringLiteral("menOutputChannels"));
        emit channels->aboutToShow();
        QVERIFY(channels->findChild<QAction *>(QStringLiteral("outputChannels1_2"))->isChecked());
        QVERIFY(!channels->findChild<QAction *>(QStringLiteral("outputChannels3_4")));
    }

    // What a person wrote by hand is used where it can be, named in the
    // strip where it cannot, and written back at close as it was.
    void writtenByHandStaysInTheFile_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QString>("used");    // the pair the show plays on
        QTest::addColumn<QString>("message"); // a part of the strip's text
        QTest::newRow("a name with spaces and odd characters")
            << "Stage Box ;#=[2] Bühne" << "3,4" << "3,4" << "OUTPUT LOST: Stage Box ;#=[2] Bühne";
        QTest::newRow("a pair given once") << "tarnwick_null" << "3" << "1,2" << "\"3\"";
        QTest::newRow("a pair given three times") << "tarnwick_null" << "3,4,5" << "1,2" << "\"3,4,5\"";
        QTest::newRow("a channel beyond the output's") << "tarnwick_null" << "3,4" << "1,2" << "has 2 channels, not 4";
    }
    void writtenByHandStaysInTheFile()
    {
        QFETCH(QString, device);
        QFETCH(QString, channels);
        QFETCH(QString, used);
        QFETCH(QString, message);
        ShowFixture fx("[Output]\nDevice=" + device.toUtf8() + "\nChannels=" + channels.toUtf8() + "\n", false);
        MainWindow *w = fx.Form();
        QCOMPARE(w->runtime()->output().channelsText(), used);
        QTRY_VERIFY(!strip(w)->isHidden());
        QTRY_VERIFY2(strip(w)->text().contains(message), qPrintable(strip(w)->text()));
        w->close();
        TIniFile ini(ShowFixture::SettingsPath());
        QCOMPARE(ini.ReadString(QStringLiteral("Output"), QStringLiteral("Device"), QString()), device);
        QCOMPARE(ini.ReadString(QStringLiteral("Output"), QStringLiteral("Channels"), QString()), channels);
    }

    // A pair written badly by hand is named in the strip and 1,2 is used.
    void badChannelsAreNamed()
    {
        ShowFixture fx("[Output]\nDevice=tarnwick_null\nChannels=2,2\n", false);
        MainWindow *w = fx.Form();
        QVERIFY(!strip(w)->isHidden());
        QVERIFY2(strip(w)->text().contains(QLatin1String("one channel twice")), qPrintable(strip(w)->text()));
        QCOMPARE(w->runtime()->output().channelsText(), QStringLiteral("1,2"));
    }
};

QTEST_MAIN(TestOutputWindow)
#include "tst_outputwindow.moc"
