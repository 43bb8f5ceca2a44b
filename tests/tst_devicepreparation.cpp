// When the media device is made: libmpv is loaded only once a show is
// opened, and a show opened long after start still gets a device made and
// warmed ahead of its first cue. A program of its own: libmpv, once loaded,
// stays loaded for the life of the process.
#include "mainwindow.h"
#include "mediaplayer.h"
#include "showfixture.h"
#include "testenv.h"
#include "windowcontrols.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int LoadTimeoutMs = 10000;

bool LibmpvLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libmpv.so");
}
} // namespace

class TestDevicePreparation : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { ShowFixture::RemoveSettings(); }

    void showOpenedLaterGetsAPreparedDevice()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString show = dir.filePath(QStringLiteral("later.cue"));
        WriteCueFile(show, {MakeCue(QStringLiteral("First"), TestData(QStringLiteral("tone1s.wav")), 40, 60)});

        ShowFixture fx;
        MainWindow *f = fx.Form();
        const MainWindowControls ui(f);
        // Made without a show: nothing of libmpv is there.
        QCOMPARE(TMediaPlayer::PreparedDeviceState(), TMediaPlayer::PreparedDevice::NotStarted);
        QVERIFY(!LibmpvLoaded());

        fx.Dialogs->FileAnswers = {show};
        ui.openCueFileAction->trigger();
        QVERIFY(f->isCueFileLoaded());
        QTRY_COMPARE_WITH_TIMEOUT(ui.cueLengthLabel->text(), QStringLiteral("00:01.0"), LoadTimeoutMs);
        // The first cue's player took the device made while the file was read.
        QCOMPARE(TMediaPlayer::PreparedDeviceState(), TMediaPlayer::PreparedDevice::Taken);
        QVERIFY(LibmpvLoaded());
    }
};

QTEST_MAIN(TestDevicePreparation)
#include "tst_devicepreparation.moc"
