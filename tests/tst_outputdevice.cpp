#include "audio.h"
#include "mediaplayer.h"
#include "outputroute.h"
#include "pulseoutput.h"
#include "testenv.h"

#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// Two outputs of the private sound server as a theatre has them: the house
// pair, which is also the desktop's default, and an eight-channel box
// patched to the desk.
const QString House = QStringLiteral("tarnwick_house");
const QString Stage = QStringLiteral("tarnwick_stage");
const QString StageMap = QStringLiteral("front-left,front-right,rear-left,rear-right,front-center,lfe,side-left,side-right");

QString loadSink(const QString &name, int channels, const QString &map)
{
    QStringList args{"load-module", "module-null-sink", "sink_name=" + name, QStringLiteral("channels=%1").arg(channels),
                     "sink_properties=device.description=" + name.toUpper()};
    if (!map.isEmpty())
        args << "channel_map=" + map;
    return Pactl(args).trimmed();
}

QList<int> volumes(const QString &sink)
{
    const QString out = Pactl({"get-sink-volume", sink});
    static const QRegularExpression re(QStringLiteral("(\\d+)%"));
    QList<int> v;
    for (auto it = re.globalMatch(out.section(QLatin1String("balance"), 0, 0)); it.hasNext();)
        v.append(it.next().captured(1).toInt());
    return v;
}

// What reaches one output, channel by channel: the loudest sample of each
// since the last reset, read from the output's monitor.
class MonitorPeaks {
public:
    MonitorPeaks(const QString &sink, int channels) : count(channels), peaks(channels, 0)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), PulseServer());
        recorder.setProcessEnvironment(env);
        QObject::connect(&recorder, &QProcess::readyReadStandardOutput, [this] { take(); });
        // The monitor's own channel map, so no channel is remixed on the way.
        recorder.start(QStringLiteral("parec"), {"-d", sink + ".monitor", "--raw", "--format=s16le", "--rate=44100",
                                                 "--fix-channels", "--latency-msec=20"});
        recorder.waitForStarted();
    }
    ~MonitorPeaks()
    {
        recorder.kill();
        recorder.waitForFinished();
    }
    void reset() { peaks.fill(0); }
    int peak(int channel) const { return peaks[channel]; }
    int loudest() const { return *std::max_element(peaks.begin(), peaks.end()); }
    bool running() const { return recorder.state() == QProcess::Running; }

private:
    void take()
    {
        pending += recorder.readAllStandardOutput();
        const int frame = 2 * count;
        const qsizetype whole = pending.size() / frame * frame;
        const auto *samples = reinterpret_cast<const int16_t *>(pending.constData());
        for (qsizetype i = 0; i < whole / 2; ++i)
            peaks[i % count] = std::max(peaks[i % count], std::abs(int(samples[i])));
        pending.remove(0, whole);
    }
    int count;
    QList<int> peaks;
    QByteArray pending;
    QProcess recorder;
};

} // namespace

class TestOutputDevice : public QObject {
    Q_OBJECT

    QString houseModule, stageModule;
    QString defaultBefore;

    void routeToStage(int left, int right)
    {
        const std::optional<OutputInfo> stage = SoundServerOutputs::Find(Stage);
        QVERIFY(stage && stage->name == Stage);
        QString error;
        const OutputRoute route = MakeOutputRoute(Stage, stage->positions, left, right, &error);
        QVERIFY2(!route.isEmpty(), qPrintable(error));
        TMediaPlayer::SetOutputRoute(route);
    }

private slots:
    void initTestCase()
    {
        defaultBefore = Pactl({"get-default-sink"}).trimmed();
        houseModule = loadSink(House, 2, QString());
        stageModule = loadSink(Stage, 8, StageMap);
        QVERIFY(!houseModule.isEmpty() && !stageModule.isEmpty());
        // A stream that leaves its output goes to the default one: the house.
        Pactl({"set-default-sink", House});
        SetStreamsStayOnTheirOutput(true);
    }

    void cleanupTestCase()
    {
        TMediaPlayer::SetOutputRoute({});
        for (const QString &module : {stageModule, houseModule})
            Pactl({"unload-module", module});
        Pactl({"set-default-sink", defaultBefore});
    }

    // The server lists its outputs by name and description, with their
    // channels; a name it does not have is no output.
    void listsOutputs()
    {
        const auto outputs = SoundServerOutputs::List();
        QVERIFY(outputs);
        auto stage = std::find_if(outputs->begin(), outputs->end(), [](const OutputInfo &o) { return o.name == Stage; });
        QVERIFY(stage != outputs->end());
        QCOMPARE(stage->description, Stage.toUpper());
        QCOMPARE(stage->positions.join(','), StageMap);
        const auto missing = SoundServerOutputs::Find(QStringLiteral("no such output"));
        QVERIFY(missing && missing->name.isEmpty());
    }

    // A cue is heard on the stage's channels 3 and 4 and nowhere else.
    void playsOnTheChosenChannelsOnly()
    {
        routeToStage(3, 4);
        MonitorPeaks stage(Stage, 8), house(House, 2);
        QTRY_VERIFY(stage.running() && house.running());
        TMediaPlayer player;
        player.SetFileName(TestData(QStringLiteral("meter2s.wav")));
        player.Open();
        stage.reset();
        house.reset();
        player.Play();
        // The file's left is at -12 dB, its right at -3 dB: each side on its
        // own channel, not mixed.
        QTRY_VERIFY_WITH_TIMEOUT(stage.peak(2) > 7000 && stage.peak(3) > 20000, 3000);
        QTest::qWait(300);
        QVERIFY2(stage.peak(2) < 9000, qPrintable(QString::number(stage.peak(2))));
        for (int channel : {0, 1, 4, 5, 6, 7})
            QVERIFY2(stage.peak(channel) < 50, qPrintable(QStringLiteral("channel %1: %2").arg(channel + 1).arg(stage.peak(channel))));
        QVERIFY2(house.loudest() < 50, qPrintable(QString::number(house.loudest())));
    }

    // The levels move the stage's channels 3 and 4 only; its other channels
    // and the house keep theirs.
    void levelsMoveTheTwoChannelsOnly()
    {
        Pactl({"set-sink-volume", Stage, "50%"});
        Pactl({"set-sink-volume", House, "70%"});
        TAudio audio(nullptr, QStringLiteral("none"));
        audio.ReplaceMixer(std::make_unique<ChannelPairMixer>(&audio, Stage, 3, 4));
        QVERIFY(audio.Mixer()->SetControl(0, 0, 65535, 0, false));
        const QList<int> want{50, 50, 100, 0, 50, 50, 50, 50};
        QTRY_COMPARE(volumes(Stage), want);
        QCOMPARE(volumes(House), (QList<int>{70, 70}));
        Pactl({"set-sink-volume", Stage, "100%"});
        Pactl({"set-sink-volume", House, "100%"});
    }

    // Unplugged mid-cue: the sound stops there and never reaches the house;
    // plugged in again, the next cue plays there.
    void lostAndBack()
    {
        routeToStage(3, 4);
        OutputWatch watch(Stage);
        QSignalSpy changes(&watch, &OutputWatch::presentChanged);
        QTRY_VERIFY(watch.present());
        QCOMPARE(changes.last().at(1).toString(), Stage.toUpper());

        auto stage = std::make_unique<MonitorPeaks>(Stage, 8);
        MonitorPeaks house(House, 2);
        TMediaPlayer player;
        player.SetFileName(TestData(QStringLiteral("long60s.wav")));
        player.Open();
        player.Play();
        QTRY_VERIFY_WITH_TIMEOUT(stage->peak(2) > 7000, 3000);

        house.reset();
        Pactl({"unload-module", stageModule});
        QTRY_VERIFY(!watch.present());
        // Whatever the server does with the stream, it does at once.
        QTest::qWait(700);
        QVERIFY2(house.loudest() < 50, qPrintable(QString::number(house.loudest())));
        QVERIFY(!Pactl({"list", "sink-inputs"}).contains(QLatin1String("Tarnwick")));

        stageModule = loadSink(Stage, 8, StageMap);
        QTRY_VERIFY(watch.present());
        stage = std::make_unique<MonitorPeaks>(Stage, 8);
        QTRY_VERIFY(stage->running());
        player.ReopenOutput();
        player.SetFileName(TestData(QStringLiteral("tone2s.wav")));
        player.Open();
        player.Play();
        QTRY_VERIFY_WITH_TIMEOUT(stage->peak(2) > 7000 && stage->peak(3) > 7000, 3000);
        QVERIFY2(house.loudest() < 50, qPrintable(QString::number(house.loudest())));
    }
};

QTEST_GUILESS_MAIN(TestOutputDevice)
#include "tst_outputdevice.moc"
