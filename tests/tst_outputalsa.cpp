#include "mainwindow.h"
#include "outputcheck.h"
#include "showengine.h"
#include "showfixture.h"
#include "showruntime.h"
#include "testenv.h"

#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QLabel *strip(MainWindow *w) { return w->findChild<QLabel *>(QStringLiteral("outputStrip")); }

// The loudest sample of each channel of a WAV file of 16-bit samples, as
// far as it is written (the file stays open while the device is).
QList<int> channelPeaks(const QString &path, int *channels)
{
    const QByteArray wav = ReadBytes(path);
    const qsizetype data = wav.indexOf("data");
    *channels = wav.size() > 36 ? qFromLittleEndian<quint16>(wav.constData() + 22) : 0;
    const int bits = wav.size() > 36 ? qFromLittleEndian<quint16>(wav.constData() + 34) : 0;
    QList<int> peaks(*channels, 0);
    if (data < 0 || bits != 16 || *channels == 0)
        return peaks;
    const auto *samples = reinterpret_cast<const int16_t *>(wav.constData() + data + 8);
    const qsizetype count = (wav.size() - data - 8) / 2 / *channels * *channels;
    for (qsizetype i = 0; i < count; ++i)
        peaks[i % *channels] = std::max(peaks[i % *channels], std::abs(int(samples[i])));
    return peaks;
}

} // namespace

// A machine with no sound server: the show's own output is one of ALSA's
// devices. The device here is an eight-channel plugin of a private ALSA
// configuration that writes what it is given to a file, so no sound card
// is needed and every channel can be read back.
class TestOutputAlsa : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString written;
    QString show;

    // The private ALSA configuration.
    void writeConfig() const
    {
        const QByteArray text =
            "pcm.stagebox { type null; chmap [ \"FL,FR,RL,RR,FC,LFE,SL,SR\" ] hint { show off } }\n"
            "pcm.stagefile { type file; slave.pcm \"stagebox\"; file \"" + QFile::encodeName(written)
            + "\"; format wav; hint { show off } }\n"
              "pcm.stage { type plug; slave { pcm \"stagefile\"; format S16_LE }\n"
              "  hint { show on; description \"Stage box\" } }\n";
        QFile asoundrc(dir.filePath(QStringLiteral("home/.asoundrc")));
        QVERIFY(asoundrc.open(QIODevice::WriteOnly | QIODevice::Truncate));
        asoundrc.write(text);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        written = dir.filePath(QStringLiteral("stage.wav"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("home"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("run"))));
        writeConfig();
        // ALSA reads the configuration of this home; no sound server is
        // there to be found.
        qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("run"))));
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(dir.filePath(QStringLiteral("run/no-server"))));
        qunsetenv("PIPEWIRE_REMOTE");
        show = dir.filePath(QStringLiteral("show.cue"));
        WriteCueFile(show, {MakeCue(QStringLiteral("Meter"), TestData(QStringLiteral("meter2s.wav")))});
    }

    // The menu offers ALSA's devices; the chosen one plays the cue on its
    // channels 3 and 4 and nothing on the others; the levels, which have no
    // mixer there, say so instead of doing nothing unseen.
    void playsOnTheChosenAlsaDevice()
    {
        ShowFixture fx("[Output]\nDevice=stage\nChannels=3,4\n", false);
        MainWindow *w = fx.Form();
        QCOMPARE(w->runtime()->output().channelsText(), QStringLiteral("3,4"));
        QVERIFY(!strip(w)->isHidden());
        QVERIFY2(strip(w)->text().contains(QLatin1String("no volume control")), qPrintable(strip(w)->text()));

        auto *devices = w->findChild<QMenu *>(QStringLiteral("menOutputDevice"));
        emit devices->aboutToShow();
        auto *stage = devices->findChild<QAction *>(QStringLiteral("outputDevice:stage"));
        QVERIFY(stage);
        QCOMPARE(stage->text(), QStringLiteral("Stage box (stage)"));
        QVERIFY(stage->isChecked());
        QVERIFY(!devices->findChild<QAction *>(QStringLiteral("outputDevice:stagebox")));
        auto *channels = w->findChild<QMenu *>(QStringLiteral("menOutputChannels"));
        emit channels->aboutToShow();
        QVERIFY(channels->findChild<QAction *>(QStringLiteral("outputChannels7_8")));
        QCOMPARE(OutputProblem(w->runtime()->output()), QString());

        w->openCueFileFromCommandLine(show);
        w->runtime()->engine()->selectCue(0);
        w->runtime()->engine()->play();
        // Half a second of eight 16-bit channels.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(written).size() > 44100 * 16 / 2, 5000);
        QVERIFY(!w->runtime()->outputLost());
        int count = 0;
        const QList<int> peaks = channelPeaks(written, &count);
        QCOMPARE(count, 8);
        // The file's left is at -12 dB, its right at -3 dB.
        QVERIFY2(peaks[2] > 7000 && peaks[2] < 9000 && peaks[3] > 20000, qPrintable(QStringLiteral("%1 %2").arg(peaks[2]).arg(peaks[3])));
        for (int channel : {0, 1, 4, 5, 6, 7})
            QVERIFY2(peaks[channel] < 50, qPrintable(QStringLiteral("channel %1: %2").arg(channel + 1).arg(peaks[channel])));
        w->runtime()->engine()->stop();
    }

    // A device ALSA does not have is lost, never replaced by another.
    void missingDeviceIsLost()
    {
        ShowFixture fx("[Output]\nDevice=no such box\nChannels=1,2\n", false);
        MainWindow *w = fx.Form();
        QTRY_VERIFY(!strip(w)->isHidden() && strip(w)->text().startsWith(QLatin1String("OUTPUT LOST")));
        QCOMPARE(strip(w)->text(), QStringLiteral("OUTPUT LOST: no such box"));
        QVERIFY(w->runtime()->outputLost());
        // What Check Show and --check head their report with.
        QVERIFY2(OutputProblem(w->runtime()->output()).contains(QLatin1String("no ALSA device of that name")),
                 qPrintable(OutputProblem(w->runtime()->output())));
    }
};

QTEST_MAIN(TestOutputAlsa)
#include "tst_outputalsa.moc"
