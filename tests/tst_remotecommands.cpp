#include "cuedocument.h"
#include "follower.h"
#include "mediaplayer.h"
#include "oscpeer.h"
#include "remotedispatcher.h"
#include "remoteserver.h"
#include "showengine.h"
#include "showruntime.h"
#include "sinkmonitor.h"
#include "testenv.h"

#include <QTemporaryDir>
#include <QtTest>

using oscpeer::Message;

namespace {
constexpr int WaitMs = 5000;

CueRecord Cue(const QString &prompt, const QString &sound, int left, int right)
{
    CueRecord r;
    r.Prompt = prompt;
    r.SoundFile = sound;
    r.StartLeft = r.EndLeft = left;
    r.StartRight = r.EndRight = right;
    return r;
}

// The show's cue file, opened in the runtime's document: the engine
// follows it as it follows the window's.
bool OpenShow(ShowRuntime &runtime, const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("show.cue"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const CueRecord &c : {Cue(QStringLiteral("Door"), TestData(QStringLiteral("tone1s.wav")), 80, 80),
                               Cue(QStringLiteral("Rain"), TestData(QStringLiteral("tone5s.wav")), 70, 70)})
        f.write(c.Encode().data(), CueRecord::Size);
    f.close();
    return runtime.document()->open(path) && runtime.engine()->cues().RowCount() == 2;
}

RemoteSettings Settings(uint16_t port, const char *allow = "127.0.0.1")
{
    RemoteSettings s;
    s.port = port;
    s.bind = "127.0.0.1";
    s.allow = allow;
    return s;
}
// The show in a runtime of its own, served by the remote control on a free
// loopback port.
struct ServedShow {
    ShowRuntime runtime;
    ShowEngine *engine = runtime.engine();
    uint16_t port = oscpeer::FreePort();
    RemoteServer server{Settings(port)};
    RemoteDispatcher dispatcher{engine, &server};

    // Opens the show in the runtime's document and starts serving it.
    bool start(const QTemporaryDir &dir) { return OpenShow(runtime, dir) && dispatcher.start(); }
};
} // namespace

// The remote's commands and the backup's follower on the show engine and
// its cue list alone: no window anywhere, the real media device, the output
// heard at the private sound server's null sink.
class TestRemoteCommands : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void oscCommandsAreHeardAtTheSink()
    {
        ServedShow show;
        QVERIFY2(show.start(dir), show.server.error().c_str());
        // A locked show is played from the desk as from the keys.
        show.server.setShowLocked(true);
        sinkmonitor::MonitorRecorder sink;
        QVERIFY(sink.Start());

        oscpeer::Peer desk;
        desk.send(show.port, Message("/tarnwick/select").i(2));
        QTRY_COMPARE_WITH_TIMEOUT(show.engine->loadedRow(), 1, WaitMs);
        QCOMPARE(show.engine->state(), ShowState::Loaded);
        QVERIFY(sink.WaitQuiet());
        sink.Arm(sinkmonitor::Now());
        desk.send(show.port, Message("/tarnwick/go"));
        QTRY_VERIFY_WITH_TIMEOUT(sink.Heard() != 0, WaitMs);
        QCOMPARE(show.engine->state(), ShowState::Playing);
        QCOMPARE(show.dispatcher.snapshot().state, std::string("playing"));
        QCOMPARE(show.dispatcher.snapshot().cue, 2);
        desk.send(show.port, Message("/tarnwick/stop"));
        QTRY_COMPARE_WITH_TIMEOUT(show.engine->state(), ShowState::Loaded, WaitMs);
        QVERIFY(sink.WaitQuiet());
        show.engine->shutDown();
    }

    // While the editor's test sound plays, nothing of the show is loaded,
    // and that is what subscribers are told: not that the cue plays.
    void aTestSoundIsNotPublishedAsTheCue()
    {
        TMediaPlayer::SetAudioOutput(QStringLiteral("null"));
        ServedShow show;
        QVERIFY(show.start(dir));
        show.engine->selectCue(1);
        QCOMPARE(show.dispatcher.snapshot().state, std::string("loaded"));
        const uint32_t take = show.dispatcher.snapshot().take;

        TestSound test;
        test.soundFile = TestData(QStringLiteral("tone5s.wav"));
        test.startLeft = test.startRight = test.endLeft = test.endRight = 60;
        show.engine->testSound(test);
        QVERIFY(show.engine->isTesting());
        const osc::StateSnapshot s = show.dispatcher.snapshot();
        QCOMPARE(s.state, std::string("empty"));
        QCOMPARE(s.cue, 0);
        QCOMPARE(s.take, take);
        // A subscriber hears the same.
        oscpeer::Peer subscriber;
        subscriber.send(show.port, Message("/tarnwick/subscribe"));
        std::optional<oscpeer::Received> r;
        do
            r = subscriber.receive(WaitMs, [] { QCoreApplication::processEvents(); });
        while (r && r->path != "/tarnwick/state");
        QVERIFY(r);
        QCOMPARE(r->text[2], std::string("empty"));
        QCOMPARE(int(r->number[0]), 0);
        show.engine->shutDown();
    }

    // A backup's follower on an engine of its own follows a main's engine
    // through the main's remote control: its GO plays here, and so does the
    // first GO of a main started again within the timeout.
    void followerDrivesAnEngineAlone()
    {
        TMediaPlayer::SetAudioOutput(QStringLiteral("null"));
        ShowRuntime mainRuntime, backupRuntime;
        ShowEngine *mainEngine = mainRuntime.engine(), *backup = backupRuntime.engine();
        QVERIFY(OpenShow(mainRuntime, dir));
        QVERIFY(OpenShow(backupRuntime, dir));
        const uint16_t port = oscpeer::FreePort();
        auto server = std::make_unique<RemoteServer>(Settings(port));
        auto dispatcher = std::make_unique<RemoteDispatcher>(mainEngine, server.get());
        QVERIFY(dispatcher->start());

        Follower follower(backup);
        follower.start(NetAddress::fromText("127.0.0.1", port), QStringLiteral("main"), 2000);
        mainEngine->selectCue(1);
        QTRY_COMPARE_WITH_TIMEOUT(backup->loadedRow(), 1, WaitMs);
        QCOMPARE(follower.currentStatus(), Follower::Status::Following);
        mainEngine->play();
        QTRY_COMPARE_WITH_TIMEOUT(backup->state(), ShowState::Playing, WaitMs);
        mainEngine->stop();
        QTRY_COMPARE_WITH_TIMEOUT(backup->state(), ShowState::Loaded, WaitMs);

        // The main goes and comes back on the same port: its takes count from 0 again.
        dispatcher.reset();
        server.reset();
        server = std::make_unique<RemoteServer>(Settings(port));
        dispatcher = std::make_unique<RemoteDispatcher>(mainEngine, server.get());
        QVERIFY(dispatcher->start());
        mainEngine->play();
        QTRY_COMPARE_WITH_TIMEOUT(backup->state(), ShowState::Playing, WaitMs);
        QVERIFY(follower.isFollowing());
        QVERIFY(!follower.isMainLost());
        // An idle main stays alive through the answers to the renewals alone.
        mainEngine->stop();
        QTRY_COMPARE_WITH_TIMEOUT(backup->state(), ShowState::Loaded, WaitMs);
        const quint64 takenBefore = follower.statesTaken();
        QTest::qWait(3000);
        QVERIFY(follower.statesTaken() > takenBefore + 4);
        QVERIFY2(!follower.isMainLost(), qPrintable(follower.statusText()));
        mainEngine->shutDown();
        backup->shutDown();
    }

    // A desk's select, GO, select in one bundle runs as sent: cue 1 is
    // played and then left for cue 2, which waits loaded. Run out of order
    // (the GO after the last select) cue 2 would be playing.
    void aBundleRunsInTheOrderSent()
    {
        TMediaPlayer::SetAudioOutput(QStringLiteral("null"));
        ServedShow show;
        QVERIFY(show.start(dir));
        const uint32_t take = show.dispatcher.snapshot().take;
        oscpeer::Peer desk;
        desk.send(show.port, oscpeer::Bundle({Message("/tarnwick/select").i(1).bytes(), Message("/tarnwick/go").bytes(),
                                              Message("/tarnwick/select").i(2).bytes()}));
        QTRY_VERIFY_WITH_TIMEOUT(show.engine->loadedRow() == 1 && show.dispatcher.snapshot().take == take + 1, WaitMs);
        QCOMPARE(show.engine->state(), ShowState::Loaded);
        show.engine->shutDown();
    }

    // Bound to an IPv6 address, the remote takes no IPv4 sender through a
    // mapped address, even one OscAllow names.
    void anIpv6BindIsIpv6Only()
    {
        const uint16_t port = oscpeer::FreePort();
        RemoteSettings s = Settings(port, "127.0.0.0/8, ::1");
        s.bind = "::";
        RemoteServer server(s);
        if (!server.start([] {}))
            QSKIP(qPrintable(QStringLiteral("no IPv6 socket here: %1").arg(QString::fromStdString(server.error()))));
        oscpeer::Peer v4;
        QVERIFY(v4.send(port, Message("/tarnwick/go")));
        QTest::qWait(150);
        QCOMPARE(server.status().packets, uint64_t(0));
    }

    // Two programs that allow each other, and a program asked to answer
    // itself: one stray datagram brings a bounded exchange, not a loop.
    void strayDatagramsDoNotStartAnExchange()
    {
        const uint16_t portA = oscpeer::FreePort();
        RemoteServer a(Settings(portA, "127.0.0.0/8"));
        QVERIFY(a.start([] {}));
        const uint16_t portB = oscpeer::FreePort();
        RemoteServer b(Settings(portB, "127.0.0.0/8"));
        QVERIFY(b.start([] {}));
        oscpeer::Peer stray;
        // Each asks for an answer at the other's port, and one at its own.
        stray.send(portA, Message("/tarnwick/select").i(999).i(portB));
        stray.send(portB, Message("/tarnwick/select").i(999).i(portA));
        stray.send(portA, Message("/tarnwick/select").i(999).i(portA));
        QTest::qWait(200);
        const uint64_t packets = a.status().packets + b.status().packets;
        QVERIFY2(packets < 5 + 3, qPrintable(QString::number(packets)));
        QTest::qWait(300);
        QCOMPARE(a.status().packets + b.status().packets, packets);
    }
};

QTEST_GUILESS_MAIN(TestRemoteCommands)
#include "tst_remotecommands.moc"
