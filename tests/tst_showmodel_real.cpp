#include "audio.h"
#include "engineclock.h"
#include "mediaplayer.h"
#include "mediaplayerdevice.h"
#include "mixeroutputlevel.h"
#include "showengine.h"
#include "showmodel.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The engine on the program's own parts: libmpv (its null output), the
// master output of the private sound server, the system's timers; time is
// the wall clock.
class RealWorld : public ShowModelWorld {
public:
    explicit RealWorld(const QString &folder) : player(TestData(QStringLiteral("disc.cue"))), dir(folder)
    {
        engineObject = std::make_unique<ShowEngine>(&player, &level, &clock);
        started.start();
    }
    ShowEngine &engine() override { return *engineObject; }
    MediaDevice &device() override { return player; }
    // Time passing is what is being tested here.
    void pass(int ms) override { QTest::qWait(ms); }
    qint64 now() const override { return started.elapsed(); }
    int slackMs() const override { return 300; }
    QString soundFile(Sound sound) const override
    {
        switch (sound) {
        case Short: return TestData(QStringLiteral("tone1s.wav"));
        case Long: return TestData(QStringLiteral("tone2s.wav"));
        case Missing: return dir + QStringLiteral("/missing.wav");
        case CdTrack: return QStringLiteral("Track02.cda");
        case CdNoTrack: return QStringLiteral("Track07.cda");
        case Broken:
        case SoundCount: break;
        }
        return TestData(QStringLiteral("broken.wav"));
    }

    MediaPlayerDevice player;
    TAudio audio;
    MixerOutputLevel level{&audio};
    SystemClock clock;
    QString dir;
    QElapsedTimer started;
    std::unique_ptr<ShowEngine> engineObject;
};

} // namespace

class TestShowModelReal : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

private slots:
    void initTestCase()
    {
        TMediaPlayer::SetAudioOutput(QStringLiteral("null"));
        RealWorld probe(FDir.path());
        QVERIFY2(probe.audio.Mixer()->MixerReady, "the private sound server's mixer is not there");
    }

    // A few dozen short random sequences in real time: the stand-in of the
    // fast model must not hide what the real device and timers do.
    // TARNWICK_REAL_MODEL_SEQUENCES runs more.
    void randomSequencesKeepEveryRule()
    {
        const int sequences = qEnvironmentVariableIntValue("TARNWICK_REAL_MODEL_SEQUENCES") > 0
                                  ? qEnvironmentVariableIntValue("TARNWICK_REAL_MODEL_SEQUENCES")
                                  : 16;
        for (int n = 0; n < sequences; ++n) {
            const quint32 seed = 1000 + quint32(n);
            QRandomGenerator rng(seed);
            const QList<ModelStep> steps = RandomSequence(rng, 14, 1200);
            RealWorld world(FDir.path());
            const ModelFailure f = RunSequence(world, steps);
            if (f.step >= 0)
                QFAIL(qPrintable(QStringLiteral("seed %1, step %2 (%3): %4\n  sequence: %5")
                                     .arg(seed)
                                     .arg(f.step)
                                     .arg(steps[f.step].describe(), f.rule, DescribeSequence(steps))));
        }
    }

    // The levels the engine sends are what the sound server ends up with.
    void levelsReachTheSink()
    {
        RealWorld world(FDir.path());
        RunSequence(world, {ModelStep{ModelStep::Select, 0}});
        QTRY_COMPARE_WITH_TIMEOUT(SinkVolumePercent(), (std::pair<int, int>(80, 60)), 5000);
        RunSequence(world, {ModelStep{ModelStep::Select, 5}, ModelStep{ModelStep::Play},
                            ModelStep{ModelStep::Wait, 1800}});
        QTRY_COMPARE_WITH_TIMEOUT(SinkVolumePercent(), (std::pair<int, int>(0, 0)), 5000);
    }
};

QTEST_GUILESS_MAIN(TestShowModelReal)
#include "tst_showmodel_real.moc"
