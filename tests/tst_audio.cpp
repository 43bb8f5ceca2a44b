#include "audio.h"
#include "testenv.h"

#include <QRegularExpression>
#include <QtTest>

#include <utility>

using Percent = std::pair<int, int>;

namespace {

// The server applies a write at once, but pactl and the server's notices to
// this client come a moment later.
constexpr int kServerTimeout = 5000;

const QString kNullSink = QStringLiteral("tarnwick_null");
const QString kMonoSink = QStringLiteral("tarnwick_mono");

// The percentages pactl shows for a sink, one per channel.
QList<int> SinkPercents(const QString &sink)
{
    static const QRegularExpression re(QStringLiteral("(\\d+)%"));
    QList<int> v;
    auto it = re.globalMatch(Pactl({QStringLiteral("get-sink-volume"), sink}));
    while (it.hasNext())
        v.append(it.next().captured(1).toInt());
    return v;
}

// Connections of this process to the sound server.
int OwnServerClients()
{
    const QString pid = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    return static_cast<int>(Pactl({QStringLiteral("list"), QStringLiteral("clients")}).count(pid));
}

void MuteFromOutside()
{
    Pactl({QStringLiteral("set-sink-mute"), kNullSink, QStringLiteral("1")});
}

} // namespace

class TstAudio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void setsLeftAndRight_data();
    void setsLeftAndRight();
    void undoesOutsideChanges_data();
    void undoesOutsideChanges();
    void otherLinesWriteNothing_data();
    void otherLinesWriteNothing();
    void monoLineTakesLeft();
    void oneServerConnection();

private:
    std::unique_ptr<TAudio> FAudio;
};

void TstAudio::initTestCase()
{
    TAudio::SetAlsaOnly(qgetenv("TARNWICK_TEST_MIXER") == "alsa");
}

void TstAudio::init()
{
    FAudio = std::make_unique<TAudio>();
    QVERIFY(FAudio->Mixer()->MixerReady);
}

// Other test programs find the sink as the server made it.
void TstAudio::cleanupTestCase()
{
    Pactl({QStringLiteral("set-sink-mute"), kNullSink, QStringLiteral("0")});
    Pactl({QStringLiteral("set-sink-volume"), kNullSink, QStringLiteral("100%")});
}

void TstAudio::setsLeftAndRight_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<Percent>("expected");
    // pulse's "Master" runs linearly over 0..65536 of the sink's volume.
    QTest::newRow("full left, silent right") << 65535 << 0 << Percent(100, 0);
    QTest::newRow("half both") << 32768 << 32768 << Percent(50, 50);
    QTest::newRow("quarter and three quarters") << 16384 << 49152 << Percent(25, 75);
    QTest::newRow("levels 1 and 40") << 655 << 26214 << Percent(1, 40);
    QTest::newRow("silence") << 0 << 0 << Percent(0, 0);
    QTest::newRow("full both") << 65535 << 65535 << Percent(100, 100);
}

void TstAudio::setsLeftAndRight()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(Percent, expected);
    QVERIFY(FAudio->Mixer()->SetControl(0, 0, uint16_t(left), uint16_t(right), false));
    QTRY_COMPARE_WITH_TIMEOUT(SinkVolumePercent(), expected, kServerTimeout);
    QVERIFY(!SinkMuted());
    QVERIFY(FAudio->ErrorMessage.isEmpty());
}

void TstAudio::undoesOutsideChanges_data()
{
    const QStringList mute{"set-sink-mute", kNullSink, "1"};
    const QStringList volume{"set-sink-volume", kNullSink, "30%"};
    QTest::addColumn<QList<QStringList>>("changes");
    QTest::newRow("muted from outside") << QList<QStringList>{mute};
    QTest::newRow("volume moved from outside") << QList<QStringList>{volume};
    QTest::newRow("muted and moved") << QList<QStringList>{mute, volume};
}

void TstAudio::undoesOutsideChanges()
{
    QFETCH(QList<QStringList>, changes);
    QVERIFY(FAudio->Mixer()->SetControl(0, 0, 32768, 16384, false));
    QTRY_COMPARE_WITH_TIMEOUT(SinkVolumePercent(), Percent(50, 25), kServerTimeout);

    for (const QStringList &args : changes)
        Pactl(args);
    QTRY_VERIFY_WITH_TIMEOUT(SinkMuted() || SinkVolumePercent() != Percent(50, 25), kServerTimeout);
    // The same levels once more: a mixer that trusted its own memory of the
    // line would see nothing to write. The server's notice of the outside
    // change reaches this client a moment after pactl returns, so the call
    // is repeated until it has.
    QTRY_VERIFY_WITH_TIMEOUT(FAudio->Mixer()->SetControl(0, 0, 32768, 16384, false)
                                 && SinkVolumePercent() == Percent(50, 25) && !SinkMuted(),
                             kServerTimeout);
}

void TstAudio::otherLinesWriteNothing_data()
{
    QTest::addColumn<int>("dest");
    QTest::addColumn<int>("source");
    QTest::newRow("second destination") << 1 << 0;
    QTest::newRow("first source line") << 0 << 1;
    QTest::newRow("both other") << 3 << 7;
    QTest::newRow("largest numbers") << 65535 << 65535;
}

void TstAudio::otherLinesWriteNothing()
{
    QFETCH(int, dest);
    QFETCH(int, source);
    QVERIFY(FAudio->Mixer()->SetControl(0, 0, 16384, 16384, false));
    QTRY_COMPARE_WITH_TIMEOUT(SinkVolumePercent(), Percent(25, 25), kServerTimeout);
    MuteFromOutside();
    QTRY_VERIFY_WITH_TIMEOUT(SinkMuted(), kServerTimeout);

    QVERIFY(!FAudio->Mixer()->SetControl(uint16_t(dest), uint16_t(source), 65535, 65535, false));
    // The server has applied a write by the time the call returns.
    QCOMPARE(SinkVolumePercent(), Percent(25, 25));
    QVERIFY(SinkMuted());
    QVERIFY(FAudio->ErrorMessage.isEmpty());
}

void TstAudio::monoLineTakesLeft()
{
    const QString module = Pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                  QStringLiteral("sink_name=") + kMonoSink, QStringLiteral("channels=1")})
                               .trimmed();
    QVERIFY2(!module.isEmpty(), "the mono sink could not be loaded");
    auto unload = qScopeGuard([&] { Pactl({QStringLiteral("unload-module"), module}); });
    QTRY_COMPARE_WITH_TIMEOUT(SinkPercents(kMonoSink).size(), 1, kServerTimeout);

    TAudio mono(nullptr, QStringLiteral("pulse:") + kMonoSink);
    QVERIFY(mono.Mixer()->MixerReady);
    QVERIFY(mono.Mixer()->SetControl(0, 0, 65535, 0, false));
    QTRY_COMPARE_WITH_TIMEOUT(SinkPercents(kMonoSink), QList<int>{100}, kServerTimeout);
    QVERIFY(mono.Mixer()->SetControl(0, 0, 16384, 65535, false));
    QTRY_COMPARE_WITH_TIMEOUT(SinkPercents(kMonoSink), QList<int>{25}, kServerTimeout);
}

// A mixer that has written nothing holds no connection to the server where
// the control is the server's own; its first write makes the one it writes
// over. Through ALSA the plugin connects when the mixer is opened.
void TstAudio::oneServerConnection()
{
    const bool throughAlsa = qgetenv("TARNWICK_TEST_MIXER") == "alsa";
    QTRY_COMPARE_WITH_TIMEOUT(OwnServerClients(), throughAlsa ? 1 : 0, kServerTimeout);
    QVERIFY(FAudio->Mixer()->SetControl(0, 0, 16384, 49152, false));
    QTRY_COMPARE_WITH_TIMEOUT(SinkVolumePercent(), Percent(25, 75), kServerTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(OwnServerClients(), 1, kServerTimeout);
}

QTEST_GUILESS_MAIN(TstAudio)
#include "tst_audio.moc"
