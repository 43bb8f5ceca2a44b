#include "mainwindow.h"
#include "mediadevice.h"
#include "oscpeer.h"
#include "remotecontrol.h"
#include "settings.h"
#include "followplan.h"
#include "showfingerprint.h"
#include "showengine.h"
#include "showfixture.h"
#include "showruntime.h"
#include "testenv.h"
#include "windowcontrols.h"

#include <QAction>
#include <QCheckBox>
#include <QSlider>
#include <QtTest>

using oscpeer::Bundle;
using oscpeer::Message;

Q_DECLARE_METATYPE(std::string)

namespace {
constexpr int ReplyTimeoutMs = 3000;
constexpr int PlayTimeoutMs = 8000;

void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

QByteArray RemoteIni(uint16_t port, const char *allow = "127.0.0.1")
{
    return QStringLiteral("[Remote]\nOscPort=%1\nOscAllow=%2\n").arg(port).arg(QLatin1String(allow)).toUtf8();
}

// What an operator would see change.
struct Seen {
    ShowState state;
    int loadedRow, listRow, left, right;
    bool operator==(const Seen &) const = default;
};
} // namespace

// The remote control in the real window over real loopback sockets: commands
// do what the operator's keys do, bad packets change nothing, subscribers are
// told each state in order.
class TestRemote : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString show;
    uint16_t port = 0;
    std::unique_ptr<ShowFixture> fx;
    MainWindow *window = nullptr;
    MainWindowControls Ui;
    RemoteControl *remote = nullptr;

    Seen seen() const
    {
        const ShowEngine *e = window->engine();
        return {e->state(), e->loadedRow(), Ui.cueList->currentRow(), e->leftLevel(), e->rightLevel()};
    }
    std::optional<oscpeer::Received> awaitReply(const oscpeer::Peer &peer, const std::string &command) const
    {
        for (;;) {
            auto r = peer.receive(ReplyTimeoutMs, Pump);
            // A reply too big for the datagram it answers leaves the command out.
            if (!r || (r->path == "/tarnwick/reply" && r->text.size() == 2 && (r->text[0] == command || r->text[0].empty())))
                return r;
        }
    }
    // Everything sent before has had its turn once a harmless command has.
    void settle(const oscpeer::Peer &peer)
    {
        const quint64 before = remote->commandsRun();
        peer.send(port, Message("/tarnwick/resume"));
        QTRY_VERIFY_WITH_TIMEOUT(remote->commandsRun() > before, ReplyTimeoutMs);
    }
    // The last tests make windows of their own.
    void closeShow()
    {
        fx.reset();
        window = nullptr;
        remote = nullptr;
    }
    void loadFirstCueAgain()
    {
        Ui.stopButton->click();
        Ui.cueList->selectRowQuietly(0);
        window->cueListClicked();
        Ui.linkedCheck->setChecked(true);
        QCOMPARE(window->engine()->state(), ShowState::Loaded);
    }

private slots:
    // A value the settings reader would cut is refused whole: a cut
    // allow-list would let other senders in than the one written.
    void overlongSettingsAreRefusedNotCut()
    {
        const QString path = dir.filePath(QStringLiteral("long.ini"));
        const QString padding = QStringLiteral("127.0.0.1, ").repeated(190);
        for (const QString &allow : {padding + QStringLiteral("10.0.0.128/25"), QStringLiteral("10.0.0.128/25")}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QStringLiteral("[Remote]\nOscPort=9000\nOscAllow=%1\n").arg(allow).toUtf8());
            f.close();
            const TIniFile ini(path);
            QString error;
            const RemoteSettings s = RemoteControl::readSettings(ini, &error);
            if (allow.size() >= 2047) {
                QCOMPARE(s.port, 0);
                QVERIFY2(error.contains(QStringLiteral("OscAllow is longer than 2046 characters")), qPrintable(error));
            } else {
                QCOMPARE(s.port, 9000);
                QVERIFY(error.isEmpty());
                QCOMPARE(s.allow, allow.toStdString());
            }
        }
    }

    void initTestCase()
    {
        show = dir.filePath(QStringLiteral("show.cue"));
        WriteCueFile(show, {MakeCue(QStringLiteral("Door"), TestData(QStringLiteral("tone1s.wav")), 80, 60),
                            MakeCue(QStringLiteral("Rain"), TestData(QStringLiteral("tone5s.wav")), 70, 70),
                            MakeCue(QStringLiteral("Thunder"), TestData(QStringLiteral("tone2s.wav")), 90, 90)});
        port = oscpeer::FreePort();
        QVERIFY(port != 0);
        fx = std::make_unique<ShowFixture>(RemoteIni(port));
        window = fx->Form();
        Ui = MainWindowControls(window);
        window->openCueFileFromCommandLine(show);
        remote = window->findChild<RemoteControl *>();
        QVERIFY(remote);
        QVERIFY2(remote->isOn(), qPrintable(remote->statusText()));
    }
    void cleanupTestCase() { fx.reset(); }

    // What an earlier test sent has had its turn before this one starts, and
    // the state reported is the one it starts from.
    void init()
    {
        if (!fx)
            return;
        const oscpeer::Peer desk;
        settle(desk);
        loadFirstCueAgain();
        settle(desk);
    }

    void commandsActAsTheOperatorsKeys()
    {
        oscpeer::Peer desk;
        struct Step {
            std::string packet;
            ShowState state;
            int row;
        };
        const std::vector<Step> steps = {
            {Message("/tarnwick/select").i(2), ShowState::Loaded, 1},
            {Message("/tarnwick/next"), ShowState::Loaded, 2},
            {Message("/tarnwick/next"), ShowState::Loaded, 2}, // no cue after the last: nothing happens
            {Message("/tarnwick/previous"), ShowState::Loaded, 1},
            {Message("/tarnwick/go"), ShowState::Playing, 1},
            {Message("/tarnwick/pause"), ShowState::Paused, 1},
            {Message("/tarnwick/resume"), ShowState::Playing, 1},
            {Message("/tarnwick/stop"), ShowState::Loaded, 1},
            // Selecting and playing in one bundle: both run, in order.
            {Bundle({Message("/tarnwick/select").f(3), Message("/tarnwick/go")}), ShowState::Playing, 2},
        };
        for (const Step &step : steps) {
            QVERIFY(desk.send(port, step.packet));
            QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), step.state, PlayTimeoutMs);
            QTRY_COMPARE_WITH_TIMEOUT(window->engine()->loadedRow(), step.row, ReplyTimeoutMs);
            // The list follows, as it does for the operator's click.
            QCOMPARE(Ui.cueList->currentRow(), step.row);
        }
        if (window->engine()->state() == ShowState::Playing)
            QCOMPARE(window->runtime()->device()->mode(), DeviceMode::Playing);

        // The quick fade takes the cue to silence and stops it.
        desk.send(port, Message("/tarnwick/fade"));
        QTRY_VERIFY_WITH_TIMEOUT(window->engine()->state() != ShowState::Playing, PlayTimeoutMs);
        QVERIFY(remote->statusText().contains(QStringLiteral("last /tarnwick/fade")));
        QCOMPARE(remote->statusAction()->text(), remote->statusText());
    }

    void levelsMoveTheSliders()
    {
        oscpeer::Peer desk;
        // Linked, both sliders follow the last one moved, as under the hand.
        desk.send(port, Message("/tarnwick/levels").i(30).i(40));
        QTRY_COMPARE_WITH_TIMEOUT(Ui.rightLevelSlider->value(), 40, ReplyTimeoutMs);
        QCOMPARE(window->engine()->leftLevel(), 40);
        Ui.linkedCheck->setChecked(false);
        desk.send(port, Message("/tarnwick/levels").f(12.4f).f(87.6f));
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->leftLevel(), 12, ReplyTimeoutMs);
        QCOMPARE(window->engine()->rightLevel(), 88);
        QCOMPARE(Ui.leftLevelSlider->value(), 12);
    }

    // A command is answered at the sender's port or at the reply port it
    // names, within the size of the datagram it answers.
    void commandsAreAnsweredWithinTheirSize()
    {
        oscpeer::Peer desk, listener;
        desk.send(port, Message("/tarnwick/select").i(2));
        auto r = awaitReply(desk, "/tarnwick/select");
        QVERIFY(r);
        QCOMPARE(r->text[0], std::string()); // the address does not fit in 28 bytes
        QCOMPARE(r->text[1], std::string("ok"));
        desk.send(port, Message("/tarnwick/select").i(2).i(listener.port()));
        QVERIFY(awaitReply(listener, "/tarnwick/select"));
        // Room enough: the whole answer, naming the first refusal.
        desk.send(port, Bundle({Message("/tarnwick/select").i(7), Message("/tarnwick/resume"), Message("/tarnwick/resume"),
                                Message("/tarnwick/resume")}));
        r = awaitReply(desk, "/tarnwick/select");
        QVERIFY(r);
        QCOMPARE(r->text[0], std::string("/tarnwick/select"));
        QCOMPARE(r->text[1], std::string("no such cue: the list numbers cues 1 to 3"));
        // Too short for any answer: none.
        desk.send(port, Message("/tarnwick/resume"));
        QVERIFY(!desk.receive(200, Pump));
    }

    void badPacketsChangeNothing_data()
    {
        QTest::addColumn<std::string>("packet");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("reason"); // empty: no answer
        const QString desk = QStringLiteral("127.0.0.1");
        // Each would change something if it were taken.
        QTest::newRow("sender not allowed") << Message("/tarnwick/select").i(2).bytes() << "127.0.0.2" << false << "";
        QTest::newRow("string for a cue number") << Message("/tarnwick/select").s("2").bytes() << desk << false
                                                 << "argument 1 must be a number";
        // Too short to hold any answer: none is sent.
        QTest::newRow("missing cue number") << Message("/tarnwick/select").bytes() << desk << false << "";
        QTest::newRow("one level of two") << Message("/tarnwick/levels").i(5).bytes() << desk << false << "needs 2 numbers";
        QTest::newRow("level out of range") << Message("/tarnwick/levels").i(5).i(500).bytes() << desk << false << "0 to 100";
        QTest::newRow("cue out of range") << Message("/tarnwick/select").i(4).bytes() << desk << false << "cues 1 to 3";
        QTest::newRow("go with arguments") << Message("/tarnwick/go").s("now").i(1).bytes() << desk << false
                                           << "too many arguments";
        QTest::newRow("huge string") << Message("/tarnwick/go").s(std::string(3900, 'x')).bytes() << desk << false
                                     << "reply port";
        QTest::newRow("datagram too big") << Message("/tarnwick/go").s(std::string(60000, 'x')).bytes() << desk << false << "";
        QTest::newRow("unknown address") << Message("/tarnwick/play").bytes() << desk << false << "";
        QTest::newRow("unknown address, room for the reason") << Message("/tarnwick/play").s(std::string(40, 'x')).bytes()
                                                              << desk << false << "unknown address";
        QTest::newRow("bundles nested deep") << [] {
            std::string p = Message("/tarnwick/go");
            for (int i = 0; i < 50; ++i)
                p = Bundle({p});
            return p;
        }() << desk << false << "";
        QTest::newRow("garbage bytes") << std::string("\xff\xfe\x00\x01#bun\x7f\x80\x81\x82", 12) << desk << false << "";
    }
    void badPacketsChangeNothing()
    {
        QFETCH(std::string, packet);
        QFETCH(QString, from);
        QFETCH(bool, locked);
        QFETCH(QString, reason);
        oscpeer::Peer sender(from.toLatin1().constData()), desk;
        QVERIFY(sender.ok());
        remote->setShowLocked(locked);
        const Seen before = seen();
        const uint64_t refusedBefore = remote->remoteServer().status().refused;

        QVERIFY(sender.send(port, packet));
        if (!reason.isEmpty()) {
            const auto r = sender.receive(ReplyTimeoutMs, Pump);
            QVERIFY(r);
            QCOMPARE(r->path, std::string("/tarnwick/reply"));
            // Cut to the datagram's size (the reasons themselves are the
            // protocol test's): the start of the reason, where any fits.
            const QString said = QString::fromStdString(r->text[1]);
            QVERIFY2(said.contains(reason) || (!said.isEmpty() && reason.contains(said.left(4))) || said.isEmpty()
                         || packet.size() < 64,
                     r->text[1].c_str());
        }
        QTRY_COMPARE_WITH_TIMEOUT(remote->remoteServer().status().refused, refusedBefore + 1, ReplyTimeoutMs);
        remote->setShowLocked(false);
        settle(desk);
        if (QTest::currentTestFailed())
            return;
        const Seen after = seen();
        QCOMPARE(after.state, before.state);
        QCOMPARE(after.loadedRow, before.loadedRow);
        QCOMPARE(after.listRow, before.listRow);
        QCOMPARE(after.left, before.left);
        QCOMPARE(after.right, before.right);
        QCOMPARE(remote->remoteServer().status().refused, refusedBefore + 1);
        // A stranger, or a datagram too short for an answer, is not answered at all.
        if (reason.isEmpty())
            QVERIFY(!sender.receive(50));
        // The Options menu's line catches up by itself.
        QTRY_VERIFY_WITH_TIMEOUT(remote->statusAction()->text().endsWith(QStringLiteral("%1 refused").arg(refusedBefore + 1)),
                                 ReplyTimeoutMs);
    }

    void subscriberSeesTheStatesInOrder()
    {
        oscpeer::Peer desk, subscriber;
        desk.send(port, Message("/tarnwick/subscribe").i(subscriber.port()));
        std::vector<std::string> states;
        std::vector<double> elapsed, remaining;
        int cue = -1;
        auto collect = [&](const std::string &until) {
            for (;;) {
                const auto r = subscriber.receive(PlayTimeoutMs, Pump);
                if (!r)
                    return false;
                if (r->path != "/tarnwick/state")
                    continue;
                if (states.empty() || states.back() != r->text[2])
                    states.push_back(r->text[2]);
                if (r->text[2] == "playing") {
                    elapsed.push_back(r->number[3]);
                    remaining.push_back(r->number[4]);
                }
                cue = int(r->number[0]);
                if (r->text[2] == until && !(until == "playing" && elapsed.size() < 4))
                    return true;
            }
        };
        QVERIFY(collect("loaded")); // the current state, at once
        desk.send(port, Message("/tarnwick/select").i(2));
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->loadedRow(), 1, ReplyTimeoutMs);
        desk.send(port, Message("/tarnwick/go"));
        QVERIFY(collect("playing"));
        QCOMPARE(cue, 2);
        desk.send(port, Message("/tarnwick/stop"));
        QVERIFY(collect("loaded"));
        QCOMPARE(states, (std::vector<std::string>{"loaded", "playing", "loaded"}));
        QVERIFY(std::is_sorted(elapsed.begin(), elapsed.end()));
        QVERIFY(elapsed.back() > elapsed.front());
        QVERIFY(std::is_sorted(remaining.rbegin(), remaining.rend()));
        QVERIFY(remaining.front() <= 5.0 && remaining.front() > 3.0);

        // Unsubscribed, it hears no more.
        desk.send(port, Message("/tarnwick/unsubscribe").i(subscriber.port()));
        QVERIFY(awaitReply(subscriber, "/tarnwick/unsubscribe"));
        desk.send(port, Message("/tarnwick/select").i(3));
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->loadedRow(), 2, ReplyTimeoutMs);
        QVERIFY(!subscriber.receive(300, Pump));
    }

    // What a backup machine following this one needs: which show, each new
    // start of a cue, and the quick fade while it runs.
    void stateTellsAFollowerWhatItNeeds()
    {
        oscpeer::Peer desk, subscriber;
        desk.send(port, Message("/tarnwick/subscribe").i(subscriber.port()));
        auto next = [&](const std::function<bool(const osc::StateSnapshot &)> &until) -> std::optional<osc::StateSnapshot> {
            for (;;) {
                uint8_t buffer[osc::MaxPacketBytes];
                const auto r = subscriber.receiveRaw(buffer, sizeof buffer, PlayTimeoutMs, Pump);
                if (r == 0)
                    return std::nullopt;
                osc::StateSnapshot s;
                bool followerFields = false;
                if (osc::DecodeState(buffer, r, s, followerFields) && followerFields && until(s))
                    return s;
            }
        };
        const auto first = next([](const osc::StateSnapshot &s) { return s.state == "loaded"; });
        QVERIFY(first);
        QCOMPARE(first->cueCount, 3);
        QCOMPARE(QString::fromStdString(first->showChecksum), ShowFingerprint(window->engine()->cues()));
        const uint32_t take = first->take;
        uint32_t sequence = first->sequence;
        auto isNewer = [&](const osc::StateSnapshot &s) {
            const bool newer = follow::Newer(s.sequence, sequence);
            sequence = s.sequence;
            return newer;
        };

        desk.send(port, Message("/tarnwick/go"));
        const auto playing = next([&](const osc::StateSnapshot &s) { return isNewer(s) && s.state == "playing"; });
        QVERIFY(playing);
        QCOMPARE(playing->take, take + 1);
        QVERIFY(!playing->quickFade);
        desk.send(port, Message("/tarnwick/fade"));
        const auto fading = next([&](const osc::StateSnapshot &s) { return isNewer(s) && (s.quickFade || s.state != "playing"); });
        QVERIFY(fading);
        QVERIFY2(fading->quickFade && fading->state == "playing", fading->state.c_str());
        QVERIFY(next([&](const osc::StateSnapshot &s) { return isNewer(s) && s.state == "ended" && !s.quickFade; }));

        // Stop and go again: the same cue, a new take.
        desk.send(port, Message("/tarnwick/stop"));
        desk.send(port, Message("/tarnwick/go"));
        const auto again = next([&](const osc::StateSnapshot &s) { return isNewer(s) && s.state == "playing"; });
        QVERIFY(again);
        QCOMPARE(again->take, take + 2);
        desk.send(port, Message("/tarnwick/unsubscribe").i(subscriber.port()));
    }

    // A flood of level changes ends where the last one put it.
    void floodEndsAtTheNewestCommand()
    {
        Ui.linkedCheck->setChecked(false);
        oscpeer::Peer desk;
        const quint64 before = remote->commandsRun();
        constexpr int Packets = 2000;
        for (int i = 0; i < Packets; ++i)
            desk.send(port, Message("/tarnwick/levels").i(i % 100).i((i * 7) % 100));
        const int last = Packets - 1;
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->leftLevel(), last % 100, ReplyTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->rightLevel(), (last * 7) % 100, ReplyTimeoutMs);
        QVERIFY(remote->commandsRun() - before <= quint64(Packets));
    }

    // The Options menu's line: off by default, and what went wrong when it is not on.
    void menuLineTellsWhatIsWrong()
    {
        closeShow();
        {
            ShowFixture off{QByteArray("[Settings]\nAutoOpen=0\n")};
            auto *r = off.Form()->findChild<RemoteControl *>();
            QVERIFY(r && !r->isOn());
            QCOMPARE(r->statusAction()->text(), QStringLiteral("Remote: off"));
        }
        oscpeer::Peer squatter;
        ShowFixture taken{RemoteIni(squatter.port())};
        auto *r = taken.Form()->findChild<RemoteControl *>();
        QVERIFY(r && !r->isOn());
        QVERIFY2(r->statusAction()->text().contains(QStringLiteral("could not be opened")), qPrintable(r->statusAction()->text()));
    }

    void unreadableAllowEntriesAreShown()
    {
        closeShow();
        ShowFixture misspelt{RemoteIni(oscpeer::FreePort(), "desk.local, 127.0.0.1/40")};
        auto *r = misspelt.Form()->findChild<RemoteControl *>();
        QVERIFY(r && r->isOn());
        QVERIFY2(r->statusAction()->text().endsWith(QStringLiteral("(OscAllow ignores desk.local, 127.0.0.1/40)")),
                 qPrintable(r->statusAction()->text()));
    }
};

QTEST_MAIN(TestRemote)
#include "tst_remote.moc"
