/*
 * Checks that a TAudio whose card cannot be opened stays quiet: its mixer is not ready,
 * SetControl() returns false, and neither an error message nor stderr output appears.
 * initTestCase() changes the environment before the first TAudio exists. Each data row then builds
 * one TAudio while StderrCapture diverts file descriptor 2 into a temporary file.
 */
#include "audio.h"

#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

// Everything ALSA or its plugins write to stderr while the block runs.
class StderrCapture {
public:
    StderrCapture()
    {
        if (!FFile.open())
            return;
        // Text buffered before the capture goes to the old stderr, not into the file.
        std::fflush(stderr);
        FSaved = dup(STDERR_FILENO);
        dup2(FFile.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }

    QByteArray Text()
    {
        Restore();
        FFile.seek(0);
        return FFile.readAll();
    }

private:
    void Restore()
    {
        if (FSaved < 0)
            return;
        std::fflush(stderr);
        dup2(FSaved, STDERR_FILENO);
        close(FSaved);
        // Text() restores and the destructor calls this again; -1 turns that second call into a
        // no-op.
        FSaved = -1;
    }

    QTemporaryFile FFile;
    int FSaved = -1;
};

class TstAudioNoMixer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void noMixerDoesNothing_data();
    void noMixerDoesNothing();

private:
    QTemporaryDir FHome;
};

void TstAudioNoMixer::initTestCase()
{
    QVERIFY(FHome.isValid());
    // ALSA reads its configuration at the first use: no .asoundrc of the
    // user's, and a sound server that is not there.
    qputenv("HOME", FHome.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", FHome.path().toLocal8Bit());
    qputenv("PULSE_SERVER", QByteArray("unix:") + FHome.filePath(QStringLiteral("no-such-socket")).toLocal8Bit());
}

void TstAudioNoMixer::noMixerDoesNothing_data()
{
    QTest::addColumn<QString>("card");
    QTest::newRow("default card without a sound server") << QStringLiteral("default");
    QTest::newRow("card that does not exist") << QStringLiteral("hw:99");
    QTest::newRow("name ALSA does not know") << QStringLiteral("no_such_device");
}

void TstAudioNoMixer::noMixerDoesNothing()
{
    QFETCH(QString, card);
    // Declared outside the inner block, so output from TAudio's destructor is captured as well.
    StderrCapture err;
    {
        TAudio audio(nullptr, card);
        QVERIFY(!audio.Mixer()->MixerReady);
        QVERIFY(!audio.Mixer()->SetControl(0, 0, 65535, 65535, false));
        QVERIFY(audio.ErrorMessage.isEmpty());
    }
    QCOMPARE(err.Text(), QByteArray());
}

QTEST_GUILESS_MAIN(TstAudioNoMixer)
#include "tst_audio_nomixer.moc"
