/*
 * Drives a follower window and a fake main machine through the same show, then puts the follower's
 * planner, checksum and address parsing through tables of cases. In the window tests a state built
 * by MainState gets this show's count and checksum from sameShow, goes out over the network, and
 * its effect is read back from the engine, the controls and the banner. One window and one fake
 * main serve the whole run, so init brings both back to cue 1 before each test and turns following
 * on again where a test ended it. A raised take number marks a new play, which is why tests count
 * on from main->state.take. The planner tests need no network: they hand states straight to a
 * planner and compare the steps it returns.
 */
#include "colorbutton.h"
#include "fakemain.h"
#include "followlink.h"
#include "followmain.h"
#include "followplan.h"
#include "mainwindow.h"
#include "oscpeer.h"
#include "showfingerprint.h"
#include "showengine.h"
#include "showfixture.h"
#include "testenv.h"
#include "windowcontrols.h"

#include <QAction>
#include <QSlider>
#include <QSocketNotifier>
#include <QtTest>

#include <arpa/inet.h>

using follow::StepKind;
using oscpeer::Message;

namespace {
// Goes into the follower's settings in initTestCase, and the waits for a lost main are built on
// it. The banner test spells it out as "0.6 s", so the two must change together.
constexpr int FollowTimeoutMs = 600;
// An upper limit for the polling waits, not a delay: each wait ends as soon as its condition
// holds.
constexpr int WaitMs = 5000;

// Cues count from 1 here and rows from 0 in the engine, so cue 2 is row 1. Sequence, token,
// identity, cue count and checksum are left as the snapshot has them; sameShow, seq and from fill
// in what a test needs.
osc::StateSnapshot MainState(int cue, const char *state, uint32_t take, double elapsed = 0, int left = 50,
                             int right = 50, bool quickFade = false)
{
    osc::StateSnapshot s;
    s.cue = cue;
    s.state = state;
    s.take = take;
    s.elapsedSeconds = elapsed;
    s.left = left;
    s.right = right;
    s.quickFade = quickFade;
    return s;
}

// The planner's view of this machine. The 4.0 seconds left by default is well short of a natural
// end; the cases where the main has ended pass their own value, because there it decides between a
// fade and no step.
follow::Local Here(int cue, follow::Transport state, int left = 50, int right = 50, bool fading = false,
                   double remaining = 4.0)
{
    follow::Local l;
    l.cue = cue;
    l.state = state;
    l.left = left;
    l.right = right;
    l.fading = fading;
    l.remainingSeconds = remaining;
    return l;
}

// Used only for failure messages. A step shows its numbers only where its kind uses them, for
// example "Select 3, Levels 30/70, Play".
QString Describe(const std::vector<follow::Step> &steps)
{
    // Indexed by the value of StepKind, so the names must stand in the order of that enum, with
    // one for each kind; a kind added there without a name here would read past the end.
    static const char *names[] = {"Select", "Levels", "Stop", "Play", "Pause", "Resume", "QuickFade"};
    QStringList out;
    for (const follow::Step &s : steps)
        out << QString::fromLatin1(names[int(s.kind)])
                   + (s.kind == StepKind::Select   ? QStringLiteral(" %1").arg(s.cue)
                      : s.kind == StepKind::Levels ? QStringLiteral(" %1/%2").arg(s.left).arg(s.right)
                                                   : QString());
    return out.join(QStringLiteral(", "));
}

// The operator's hand on the follower, each a way the show is taken over.
enum class LocalCommand { SpaceKey, StopButton, ClickOnACue, LevelSlider };
} // namespace

// Lets QtTest carry the enum as a data column and fetch it again. It has to stand at global scope,
// outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(LocalCommand)

// The follower in the real window, against a main machine on loopback; and
// its parts on their own: the steps it takes for each state of the main, the
// show's checksum and the Follow setting.
class TestFollow : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString show;
    // Declared before the fixture and so destroyed after it, the same order cleanupTestCase uses.
    std::unique_ptr<FakeMain> main;
    std::unique_ptr<ShowFixture> fx;
    // Belongs to the fixture, as do the controls and the follower found inside it; none of these
    // may be used once fx is reset.
    MainWindow *window = nullptr;
    MainWindowControls Ui;
    FollowMain *follower = nullptr;
    // Computed from the cues the window itself loaded, so a state that carries it describes the
    // same show by construction.
    QString checksum;

    // The main's state for this show.
    osc::StateSnapshot sameShow(osc::StateSnapshot s) const
    {
        // The number of cues written in initTestCase, counting the one whose sound is absent. A
        // cue added there needs this changed too, or the follower takes the states for another
        // show's.
        s.cueCount = 4;
        s.showChecksum = checksum.toStdString();
        return s;
    }
    // Sends a state and waits until the follower has carried it out.
    void sendAndTake(const osc::StateSnapshot &s)
    {
        // Read before sending, so that the wait ends on a state taken after this point. A timeout
        // leaves only this helper, not the test that called it; the checks after the call still
        // run.
        const quint64 before = follower->statesTaken();
        main->send(s);
        QTRY_VERIFY_WITH_TIMEOUT(follower->statesTaken() > before, WaitMs);
    }
    void pressSpace()
    {
        // No widget has the focus when the window is not active, as can happen on a test machine;
        // the key then goes to the window itself.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        // Delivered before sendEvent returns, so the events may live on the stack and callers can
        // check the outcome at once. The release is sent as well because a button acts on it, not
        // on the press.
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }

private slots:
    void initTestCase()
    {
        show = dir.filePath(QStringLiteral("show.cue"));
        WriteCueFile(show, {MakeCue(QStringLiteral("Door"), TestData(QStringLiteral("tone1s.wav")), 80, 60),
                            MakeCue(QStringLiteral("Rain"), TestData(QStringLiteral("tone5s.wav")), 70, 70),
                            MakeCue(QStringLiteral("Wind"), TestData(QStringLiteral("tone2s.wav")), 90, 90),
                            // Its sound is on the main machine only.
                            MakeCue(QStringLiteral("Gone"), dir.filePath(QStringLiteral("not-here.wav")), 50, 50)});
        // Made before the window, because the port it listens on goes into the settings the window
        // starts with.
        main = std::make_unique<FakeMain>();
        fx = std::make_unique<ShowFixture>(QStringLiteral("[Remote]\nFollow=127.0.0.1:%1\nFollowTimeout=%2\n")
                                               .arg(main->port)
                                               .arg(FollowTimeoutMs)
                                               .toUtf8());
        window = fx->Form();
        Ui = MainWindowControls(window);
        // The show must be open before the checksum is taken from the engine's cues; an empty
        // table has a different one.
        window->openCueFileFromCommandLine(show);
        follower = window->findChild<FollowMain *>();
        QVERIFY(follower);
        checksum = ShowFingerprint(window->engine()->cues());
        // Cue 1 with its own start levels of 80 and 60, as written in the show above. This is the
        // state init returns to.
        main->state = sameShow(MainState(1, "loaded", 0, 0, 80, 60));
    }
    void cleanupTestCase()
    {
        // The window goes first, while the main it follows still exists.
        fx.reset();
        main.reset();
    }

    // Each window test starts following afresh, the main at cue 1 and alive.
    void init()
    {
        if (!fx)
            return;
        // Undoes what single tests switch off: the silent main stops answering, and one data row
        // stops echoing the token.
        main->answering = true;
        main->echoToken = true;
        // The take number is carried over from the last state rather than set to 0, so that a
        // test's take + 1 is a number this run has not used yet.
        main->state = sameShow(MainState(1, "loaded", main->state.take, 0, 80, 60));
        // The action is a toggle: triggering it while already following would switch following
        // off.
        if (!follower->isFollowing())
            follower->menuAction()->trigger();
        QVERIFY(follower->isFollowing());
        QVERIFY(follower->menuAction()->isChecked());
        // Following again starts with a subscription, and the main's answer brings cue 1 back, so
        // the outcome is waited for. A cue still playing from the test before is stopped on the
        // way.
        QTRY_VERIFY_WITH_TIMEOUT(follower->bannerText().startsWith(QStringLiteral("Following")), WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), ShowState::Loaded, WaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->loadedRow(), 0, WaitMs);
    }

    void followsTheMainStepByStep()
    {
        QVERIFY(window->windowTitle().endsWith(QStringLiteral(" - following 127.0.0.1:%1").arg(main->port)));
        // Renewed well within the subscription's minute: each renewal's
        // answer is the main's sign of life.
        const int before = main->subscribes;
        // Two renewals inside 1200 ms means one about every 600 ms at the slowest. Slower ones
        // would let the timeout run out between two answers of a living main.
        QTRY_VERIFY_WITH_TIMEOUT(main->subscribes >= before + 2, FollowTimeoutMs * 2);

        // One state to send and what the window must show afterwards, with the row counted from 0.
        struct Step {
            osc::StateSnapshot state;
            ShowState expected;
            int row, left, right;
        };
        // The first step uses take - 1, the current number, since only a cue is selected. Pause,
        // resume and a change of levels keep the number of the running play; cue 3 then gets take
        // + 1 as a play of its own.
        const uint32_t take = main->state.take + 1;
        const std::vector<Step> steps = {
            // Levels the cue does not have and Linked does not allow: as the main has them.
            {MainState(2, "loaded", take - 1, 0, 65, 45), ShowState::Loaded, 1, 65, 45},
            {MainState(2, "playing", take, 0.01, 65, 45), ShowState::Playing, 1, 65, 45},
            {MainState(2, "paused", take, 0.8, 65, 45), ShowState::Paused, 1, 65, 45},
            {MainState(2, "playing", take, 0.8, 65, 45), ShowState::Playing, 1, 65, 45},
            {MainState(2, "playing", take, 1.2, 30, 20), ShowState::Playing, 1, 30, 20},
            {MainState(2, "loaded", take, 0, 70, 70), ShowState::Loaded, 1, 70, 70},
            {MainState(3, "playing", take + 1, 0.0, 90, 90), ShowState::Playing, 2, 90, 90},
        };
        for (const Step &step : steps) {
            sendAndTake(sameShow(step.state));
            const QByteArray what = QByteArray("after ") + step.state.state.c_str() + " of cue " + QByteArray::number(step.state.cue);
            // Only the engine's state is polled, as a player may need time to start. Row and
            // levels are compared once, so they must already be right by the time the state is.
            QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), step.expected, WaitMs);
            QVERIFY2(window->engine()->loadedRow() == step.row, what);
            QVERIFY2(Ui.cueList->currentRow() == step.row, what);
            QVERIFY2(window->engine()->leftLevel() == step.left && window->engine()->rightLevel() == step.right, what);
        }
        // The quick fade runs here as on the main and ends the cue.
        sendAndTake(sameShow(MainState(3, "playing", take + 1, 0.3, 90, 90, true)));
        // Checked straight after the state is taken, while the fade still runs; after it the cue
        // counts as ended, not as loaded again.
        QVERIFY(window->engine()->quickFadeRunning());
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), ShowState::Ended, WaitMs);
        QVERIFY(follower->isFollowing());
    }

    void onlyTheMainsStateIsTaken()
    {
        // A stranger on another address and one on the main's own host but
        // another port, both claiming the main plays cue 3.
        const std::vector<uint8_t> forged = osc::EncodeState(sameShow(MainState(3, "playing", 999, 0, 10, 10)));
        const std::string bytes(forged.begin(), forged.end());
        // On Linux the whole 127 range is loopback, so a second address can be bound without any
        // setup. The neighbour shares the main's address and differs only by port, which shows
        // that the port is compared too.
        oscpeer::Peer stranger("127.0.0.2"), neighbour;
        QVERIFY(stranger.ok() && neighbour.ok());
        stranger.send(main->followerPort, bytes);
        neighbour.send(main->followerPort, bytes);
        // From the main itself, nothing but a well-formed state is acted on.
        main->sendRaw(Message("/tarnwick/go"));
        main->sendRaw(Message("/tarnwick/select").i(3));
        // The state inside is well formed; only the bundle around it is the reason to refuse it.
        main->sendRaw(oscpeer::Bundle({bytes}));
        // The padding alone is as long as the largest packet allowed, so the whole is over the
        // limit whatever the state's own length.
        main->sendRaw(bytes + std::string(osc::MaxPacketBytes, '\0'));
        auto tampered = bytes;
        // Seven letters replace seven, so lengths and alignment in the packet stay valid and only
        // the word for the state is unknown.
        tampered.replace(tampered.find("playing"), 7, "PLAYING");
        main->sendRaw(tampered);
        // Forged from the main's own address and port, far ahead of its
        // sequence: without this follower's token it is not taken, and the
        // real main's next state still is.
        osc::StateSnapshot farAhead = sameShow(MainState(3, "playing", 999, 0, 10, 10));
        // Ahead by 2^30, less than half the 32-bit range, so it counts as newer even with wrapping
        // numbers. Once taken, it would make the main's following states look old and have them
        // dropped.
        farAhead.sequence = main->state.sequence + 0x40000000u;
        farAhead.token = "not-the-token";
        // The identity is the right one, which leaves the token as the only thing wrong.
        farAhead.mainIdentity = main->identity;
        main->sendRaw(osc::EncodeState(farAhead));
        // The main's next real state is taken: all of the above came before it.
        sendAndTake(sameShow(MainState(1, "loaded", main->state.take, 0, 80, 60)));
        // A refused state that got through would show here: each asks for cue 3, which is row 2,
        // at levels 10 and 10.
        QCOMPARE(window->engine()->state(), ShowState::Loaded);
        QCOMPARE(window->engine()->loadedRow(), 0);
        QCOMPARE(window->engine()->leftLevel(), 80);
        QVERIFY(follower->isFollowing());
    }

    // A state that cannot be taken changes nothing here and never ends
    // following quietly; when nothing else comes, the alarm is the one for
    // silence, with the reason.
    void untakenStatesRaiseTheAlarmOfSilence_data()
    {
        // The first row differs in count and checksum and is reported by its count; the second
        // keeps the count, so the checksum alone gives it away; the third is the right show and
        // lacks only the token.
        QTest::addColumn<int>("cueCount");
        QTest::addColumn<bool>("sameChecksum");
        QTest::addColumn<bool>("echoToken");
        QTest::addColumn<QString>("reason");
        QTest::newRow("more cues") << 12 << false << true << "it plays another show (12 cues) than this one (4 cues)";
        QTest::newRow("same count, other prompts or sounds")
            << 4 << false << true << "it plays another show than this one (4 cues each, but other prompts or sound names)";
        QTest::newRow("a main that does not echo the token") << 4 << true << false << "its states carry no token";
    }
    void untakenStatesRaiseTheAlarmOfSilence()
    {
        QFETCH(int, cueCount);
        QFETCH(bool, sameChecksum);
        QFETCH(bool, echoToken);
        QFETCH(QString, reason);
        // A new take of another cue at other levels, so that taking it by mistake would change the
        // state, the row and the levels together.
        osc::StateSnapshot s = sameShow(MainState(3, "playing", main->state.take + 1, 0, 10, 10));
        s.cueCount = cueCount;
        if (!sameChecksum)
            s.showChecksum = std::string(osc::ChecksumDigits, 'a');
        main->echoToken = echoToken;
        // Sent now, and again as the answer to each renewal.
        main->send(s);
        // Half the timeout: long enough for the state to arrive, too short for the alarm.
        // Following must still be on here.
        QTest::qWait(FollowTimeoutMs / 2);
        QVERIFY(follower->isFollowing());
        QCOMPARE(window->engine()->state(), ShowState::Loaded);
        QCOMPARE(window->engine()->loadedRow(), 0);
        // The main goes on answering renewals all this time. Only states that are taken count as a
        // sign of life, so the timeout runs out all the same.
        QTRY_VERIFY_WITH_TIMEOUT(follower->isMainLost(), FollowTimeoutMs + WaitMs);
        QVERIFY2(follower->bannerText().startsWith(QStringLiteral("MAIN LOST")), qPrintable(follower->bannerText()));
        QVERIFY2(follower->bannerText().contains(reason), qPrintable(follower->bannerText()));
        QCOMPARE(window->engine()->state(), ShowState::Loaded);
        QCOMPARE(window->engine()->loadedRow(), 0);
    }

    // A main started again within the timeout counts its takes and states
    // from the start: its next GO still plays here.
    void restartedMainIsFollowedAfresh()
    {
        const uint32_t take = main->state.take + 1;
        sendAndTake(sameShow(MainState(2, "playing", take, 0, 70, 70)));
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), ShowState::Playing, WaitMs);
        sendAndTake(sameShow(MainState(2, "loaded", take, 0, 70, 70)));
        QCOMPARE(window->engine()->state(), ShowState::Loaded);
        // The same host and port with a new identity, counting from 1 again. The identity is what
        // tells the follower to forget the old run's numbers.
        main->restart("main-run-2", 1);
        sendAndTake(sameShow(MainState(2, "loaded", 0, 0, 70, 70)));
        // Its first take has the number the old run's had.
        sendAndTake(sameShow(MainState(2, "playing", take, 0.01, 70, 70)));
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), ShowState::Playing, WaitMs);
        QCOMPARE(window->engine()->loadedRow(), 1);
        main->restart("main-run-1", 5000);
        // Keeps the sound from running into the next test. Should this end following, init turns
        // it on again.
        window->engine()->stop();
    }

    // The main moves to a cue whose sound this machine lacks: what played
    // here stops once, the banner says so once, no message box opens, and
    // the next cue the main takes is followed.
    void missingSoundStopsOnceAndSaysSoInTheBanner()
    {
        const uint32_t take = main->state.take + 1;
        sendAndTake(sameShow(MainState(2, "playing", take, 0, 70, 70)));
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), ShowState::Playing, WaitMs);
        // Earlier tests may have left messages in this list, so the size is compared and not
        // checked for 0.
        const qsizetype boxes = fx->Dialogs->Messages.size();
        sendAndTake(sameShow(MainState(4, "loaded", take, 0, 50, 50)));
        QCOMPARE(window->engine()->state(), ShowState::Loaded);
        QVERIFY(follower->isFollowing());
        QVERIFY2(follower->bannerText().contains(QStringLiteral("cue 4's sound is missing")), qPrintable(follower->bannerText()));
        // Four states of one take, at 0, 0.1, 0.2 and 0.3 seconds. The main repeats itself while a
        // cue plays, and none of the repeats may try the sound again or open a box.
        for (int i = 0; i < 4; ++i)
            sendAndTake(sameShow(MainState(4, "playing", take + 1, 0.1 * i, 50, 50)));
        QCOMPARE(window->engine()->state(), ShowState::Loaded);
        QCOMPARE(fx->Dialogs->Messages.size(), boxes);
        sendAndTake(sameShow(MainState(3, "playing", take + 2, 0, 90, 90)));
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), ShowState::Playing, WaitMs);
        QCOMPARE(window->engine()->loadedRow(), 2);
        // The notice belongs to the cue that lacks its sound and must go once another one plays.
        QVERIFY(!follower->bannerText().contains(QStringLiteral("missing")));
        window->engine()->stop();
    }

    void localCommandEndsFollowing_data()
    {
        QTest::addColumn<LocalCommand>("command");
        QTest::newRow("Space") << LocalCommand::SpaceKey;
        QTest::newRow("Stop button") << LocalCommand::StopButton;
        QTest::newRow("a click on cue 2") << LocalCommand::ClickOnACue;
        QTest::newRow("a level slider") << LocalCommand::LevelSlider;
    }
    // The same checks for each way of taking over: following ends, the main is told, and its later
    // states have no effect here.
    void localCommandEndsFollowing()
    {
        QFETCH(LocalCommand, command);
        const int unsubscribesBefore = main->unsubscribes;
        switch (command) {
        case LocalCommand::SpaceKey: pressSpace(); break;
        case LocalCommand::StopButton: Ui.stopButton->click(); break;
        case LocalCommand::ClickOnACue: {
            // Row 1 is cue 2. The rectangle is in the viewport's coordinates, and the viewport is
            // also the widget that receives an item view's mouse events.
            const QRect cell = Ui.cueList->visualRect(Ui.cueList->model()->index(1, 1));
            QTest::mouseClick(Ui.cueList->viewport(), Qt::LeftButton, {}, cell.center());
            break;
        }
        // Emits actionTriggered as a user's own move of the slider does; setValue would not, and
        // so would look like a change made by the program.
        case LocalCommand::LevelSlider: Ui.leftLevelSlider->triggerAction(QAbstractSlider::SliderPageStepSub); break;
        }
        // Not waited for: following must have ended by the time the command returns, before
        // another state can come in.
        QVERIFY(!follower->isFollowing());
        QVERIFY(!follower->menuAction()->isChecked());
        QVERIFY(follower->bannerText().startsWith(QStringLiteral("Taken over here")));
        QVERIFY(!window->windowTitle().contains(QStringLiteral("following")));
        // This one is polled, because the message has to travel to the main's socket first.
        QTRY_VERIFY_WITH_TIMEOUT(main->unsubscribes > unsubscribesBefore, WaitMs);
        // The main's next command is not this machine's any more.
        const ShowState stateHere = window->engine()->state();
        // Where the window stands now depends on the command just given, so the later comparison
        // is with these values and not with fixed ones.
        const int rowHere = window->engine()->loadedRow();
        // Not sendAndTake, which would wait for a state to be taken, and here none may be.
        main->send(sameShow(MainState(3, "playing", main->state.take + 1, 0, 10, 10)));
        QTest::qWait(100);
        QCOMPARE(window->engine()->state(), stateHere);
        QCOMPARE(window->engine()->loadedRow(), rowHere);
        window->engine()->stop();
    }

    void silentMainIsLostAndTheCuePlaysOn()
    {
        // Cue 2 has the five second sound, long enough to be still playing when the 0.6 second
        // timeout strikes.
        sendAndTake(sameShow(MainState(2, "playing", main->state.take + 1, 0, 70, 70)));
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), ShowState::Playing, WaitMs);
        main->answering = false;
        QTRY_VERIFY_WITH_TIMEOUT(follower->isMainLost(), FollowTimeoutMs + WaitMs);
        // A lost main also ends following, so its states would no longer steer this window if it
        // came back by itself.
        QVERIFY(!follower->isFollowing());
        QVERIFY2(follower->bannerText().startsWith(QStringLiteral("MAIN LOST: no word from 127.0.0.1:%1 for 0.6 s")
                                                       .arg(main->port)),
                 qPrintable(follower->bannerText()));
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("MAIN LOST - Tarnwick - using show.cue")));
        auto *banner = window->findChild<QLabel *>(QStringLiteral("FollowBanner"));
        // isVisibleTo asks whether the banner would show with its window, so the check does not
        // depend on the window being on screen.
        QVERIFY(banner && banner->isVisibleTo(window));
        // Big and red, and clear of every control the operator works with.
        QCOMPARE(banner->palette().color(QPalette::Window), QColor(200, 0, 0));
        for (QWidget *w : std::initializer_list<QWidget *>{Ui.transportPanel, Ui.fadePanel, Ui.leftLevelSlider,
                                                           Ui.rightLevelSlider, Ui.timeGroup, Ui.cueList})
            QVERIFY2(!banner->geometry().intersects(w->geometry()), qPrintable(w->objectName()));
        QCOMPARE(window->engine()->state(), ShowState::Playing);

        // The operator carries on alone; MAIN LOST stays in view.
        Ui.stopButton->click();
        // Taking over by hand after the loss works as usual, but the banner must not change to
        // "Taken over here" as it does when the main is alive.
        QCOMPARE(window->engine()->state(), ShowState::Loaded);
        QVERIFY(window->windowTitle().startsWith(QStringLiteral("MAIN LOST - ")));
        QVERIFY(follower->bannerText().startsWith(QStringLiteral("MAIN LOST")));
        // A title the window sets itself keeps the mark.
        window->setWindowTitle(QStringLiteral("Tarnwick - using other.cue"));
        QCOMPARE(window->windowTitle(), QStringLiteral("MAIN LOST - Tarnwick - using other.cue"));
        // Puts the show's own title back for the tests that follow.
        window->setWindowTitle(QStringLiteral("Tarnwick - using show.cue"));
    }

    // ---------------------------------------------------------------- the parts on their own

    void stepsForEachStateOfTheMain()
    {
        using T = follow::Transport;
        // A planner is first given joinedOn with hereThen, as when following begins, and then next
        // with hereNow. Its answer depends on the change between the two, so both are needed.
        // Joining gives no steps in the cases that leave expectedOnJoining out.
        struct Case {
            const char *name;
            osc::StateSnapshot joinedOn;
            follow::Local hereThen;
            osc::StateSnapshot next;
            follow::Local hereNow;
            std::vector<follow::Step> expected;
            std::vector<follow::Step> expectedOnJoining = {};
        };
        // Only the cases about order set a sequence; the others leave both states with the same
        // default.
        auto seq = [](osc::StateSnapshot s, uint32_t sequence) {
            s.sequence = sequence;
            return s;
        };
        // A step lists kind, cue, left and right, so {Levels, 0, 30, 70} leaves the cue unused.
        // The times lie well to either side of the planner's limits: a new take 0.1 seconds old is
        // still started and one 3 seconds old is not; with the main ended, 3 seconds left here are
        // faded and 0.2 are left to run out. In the wrapping case 5 comes 21 after 0xfffffff0 and
        // so counts as newer.
        const std::vector<Case> cases = {
            {"go on the main plays here", MainState(2, "loaded", 5), Here(2, T::Loaded), MainState(2, "playing", 6, 0.01),
             Here(2, T::Loaded), {{StepKind::Play}}},
            {"a cue the main started long ago is not started late", MainState(2, "loaded", 5), Here(2, T::Loaded),
             MainState(2, "playing", 6, 3.0), Here(2, T::Loaded), {}},
            {"a selection loads the cue with the main's levels", MainState(1, "loaded", 5), Here(1, T::Loaded),
             MainState(3, "loaded", 5, 0, 30, 70), Here(1, T::Loaded), {{StepKind::Select, 3}, {StepKind::Levels, 0, 30, 70}}},
            {"select and go in one state", MainState(1, "loaded", 5), Here(1, T::Loaded), MainState(3, "playing", 6, 0.05),
             Here(1, T::Loaded), {{StepKind::Select, 3}, {StepKind::Levels, 0, 50, 50}, {StepKind::Play}}},
            {"pause", MainState(2, "playing", 6, 1), Here(2, T::Playing), MainState(2, "paused", 6, 1.2), Here(2, T::Playing),
             {{StepKind::Pause}}},
            {"resume", MainState(2, "paused", 6, 1), Here(2, T::Paused), MainState(2, "playing", 6, 1), Here(2, T::Paused),
             {{StepKind::Resume}}},
            {"stop or rewind: back to the start, then the main's levels", MainState(2, "playing", 6, 1), Here(2, T::Playing),
             MainState(2, "loaded", 6, 0, 40, 40), Here(2, T::Playing), {{StepKind::Stop}, {StepKind::Levels, 0, 40, 40}}},
            {"a Stop missed between two plays starts the cue again", MainState(2, "playing", 6, 1), Here(2, T::Playing),
             MainState(2, "playing", 7, 0.1), Here(2, T::Playing),
             {{StepKind::Stop}, {StepKind::Levels, 0, 50, 50}, {StepKind::Play}}},
            {"the quick fade, and no levels while it runs", MainState(2, "playing", 6, 1), Here(2, T::Playing),
             MainState(2, "playing", 6, 1.1, 20, 20, true), Here(2, T::Playing), {{StepKind::QuickFade}}},
            {"a fade here sets the levels itself", MainState(2, "playing", 6, 1), Here(2, T::Playing),
             MainState(2, "playing", 6, 1.1, 30, 30), Here(2, T::Playing, 40, 40, true), {}},
            {"levels moved on the main", MainState(2, "loaded", 6), Here(2, T::Loaded), MainState(2, "loaded", 6, 0, 20, 90),
             Here(2, T::Loaded), {{StepKind::Levels, 0, 20, 90}}},
            {"the main ended early: the cue here fades", MainState(2, "playing", 6, 1), Here(2, T::Playing),
             MainState(2, "ended", 6, 5), Here(2, T::Playing, 50, 50, false, 3.0), {{StepKind::QuickFade}}},
            {"the main ended a moment sooner: the cue here ends by itself", MainState(2, "playing", 6, 1),
             Here(2, T::Playing), MainState(2, "ended", 6, 5), Here(2, T::Playing, 50, 50, false, 0.2), {}},
            {"nothing loaded on the main: silence here", MainState(2, "playing", 6, 1), Here(2, T::Playing),
             MainState(0, "empty", 6), Here(2, T::Playing), {{StepKind::Stop}}},
            {"a sound missing here is not asked for again", MainState(3, "loaded", 5), Here(3, T::Empty),
             MainState(3, "playing", 6, 0), Here(3, T::Empty), {}},
            {"following again keeps a cue that plays along", MainState(2, "playing", 9, 30), Here(2, T::Playing),
             MainState(2, "playing", 9, 30.1), Here(2, T::Playing), {}},
            {"following again while the main waits stops the cue here", MainState(2, "loaded", 9), Here(2, T::Playing),
             MainState(2, "loaded", 9), Here(2, T::Loaded), {}, {{StepKind::Stop}, {StepKind::Levels, 0, 50, 50}}},
            {"an older state overtaken by a newer one is dropped", seq(MainState(2, "loaded", 5), 100), Here(2, T::Loaded),
             seq(MainState(2, "playing", 6, 0), 99), Here(2, T::Loaded), {}},
            {"sequence numbers wrap", seq(MainState(2, "loaded", 5), 0xfffffff0u), Here(2, T::Loaded),
             seq(MainState(2, "playing", 6, 0), 5), Here(2, T::Loaded), {{StepKind::Play}}},
        };
        for (const Case &c : cases) {
            // New for each case, because a planner remembers the last state it took. Without a
            // reset to a token it also takes states that carry none.
            follow::Planner planner;
            const auto onJoining = planner.stepsFor(c.joinedOn, c.hereThen);
            QVERIFY2(onJoining == c.expectedOnJoining, qPrintable(QStringLiteral("%1, on joining: %2")
                                                                      .arg(QLatin1String(c.name), Describe(onJoining))));
            const auto steps = planner.stepsFor(c.next, c.hereNow);
            QVERIFY2(steps == c.expected, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), Describe(steps))));
        }
    }

    // With a token, the planner takes only states that echo it; a main of
    // another identity is followed afresh.
    void plannerTakesOnlyStatesMeantForIt()
    {
        using T = follow::Transport;
        using V = follow::Verdict;
        auto from = [](osc::StateSnapshot s, uint32_t sequence, const char *token, const char *identity) {
            s.sequence = sequence;
            s.token = token;
            s.mainIdentity = identity;
            return s;
        };
        // The intruder comes between the history set up below and the main's next state. That next
        // state must give the expected steps, which shows that a refused intruder left no trace in
        // the planner.
        struct Case {
            const char *name;
            osc::StateSnapshot intruder;
            V intruderVerdict;
            osc::StateSnapshot next; // the real main's next state, with here as Here(2, Loaded)
            std::vector<follow::Step> expected;
        };
        // The forged state has sequence 100 + 2^30: if its number were remembered, the real 101
        // would be dropped as old. In the last row 3 is below the 100 seen before and take 5 has
        // been played already, so only the new identity run2 lets the second state play.
        const std::vector<Case> cases = {
            {"a forged state far ahead", from(MainState(3, "playing", 99, 0, 10, 10), 100 + 0x40000000u, "forged", "run1"),
             V::WrongToken, from(MainState(2, "playing", 6, 0.01), 101, "tok", "run1"), {{StepKind::Play}}},
            {"a state for another follower", from(MainState(3, "playing", 99), 101, "other", "run1"), V::WrongToken,
             from(MainState(2, "playing", 6, 0.01), 102, "tok", "run1"), {{StepKind::Play}}},
            {"a state without a token", from(MainState(3, "playing", 99), 101, "", "run1"), V::NoToken,
             from(MainState(2, "playing", 6, 0.01), 102, "tok", "run1"), {{StepKind::Play}}},
            // Started again: its sequence is lower and its first take has the
            // number of the one played here before.
            {"a restarted main with a colliding take", from(MainState(2, "loaded", 0), 3, "tok", "run2"), V::Taken,
             from(MainState(2, "playing", 5, 0.01), 4, "tok", "run2"), {{StepKind::Play}}},
        };
        for (const Case &c : cases) {
            follow::Planner planner;
            planner.reset("tok");
            // Cue 2's take 5 played here and was stopped on the main.
            planner.stepsFor(from(MainState(2, "playing", 5, 0.01), 99, "tok", "run1"), Here(2, T::Loaded));
            // Leaves the planner at sequence 100 of run1 with take 5 played and stopped, the
            // ground on which each case is judged.
            planner.stepsFor(from(MainState(2, "loaded", 5), 100, "tok", "run1"), Here(2, T::Playing));
            const auto intruderSteps = planner.stepsFor(c.intruder, Here(2, T::Loaded));
            QVERIFY2(planner.verdict() == c.intruderVerdict, c.name);
            // A restarted main's state is taken and may rightly give steps, so only refused states
            // must give none.
            if (c.intruderVerdict != V::Taken)
                QVERIFY2(intruderSteps.empty(), c.name);
            const auto steps = planner.stepsFor(c.next, Here(2, T::Loaded));
            QVERIFY2(planner.verdict() == V::Taken, c.name);
            QVERIFY2(steps == c.expected, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), Describe(steps))));
        }
    }

    void showChecksumCoversCountPromptsAndSoundNames()
    {
        auto table = [](const QList<CueRecord> &records) {
            CueTable t;
            for (const CueRecord &r : records)
                t.AddRecord(r);
            return t;
        };
        // The backslash and the accented letter are there on purpose: path separators and letters
        // beyond ASCII must give the same sum on every machine.
        const QList<CueRecord> base = {MakeCue(QStringLiteral("Door"), QStringLiteral("sounds\\door.wav"), 80, 60),
                                       MakeCue(QStringLiteral("Café"), QStringLiteral("rain.wav"), 70, 70)};
        const QString sum = ShowFingerprint(table(base));
        // The same on every machine and in every version: a follower and a
        // main of different builds must agree.
        QCOMPARE(sum, QStringLiteral("7f54b923f7e8c189c78c2c818c1870709d2046dd9b7f70f4bf3980cd782c2377"));
        // A show without cues has a fixed sum of its own, not an empty text.
        QCOMPARE(ShowFingerprint(CueTable()), QStringLiteral("df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b81119"));

        QList<CueRecord> levels = base;
        levels[0].StartLeft = 10;
        levels[1].FadeTenths = 30;
        QCOMPARE(ShowFingerprint(table(levels)), sum); // set up for the room, still the same show
        // Each copy differs from the base in one respect, so a part left out of the sum shows up
        // as a match.
        QList<CueRecord> prompt = base, sound = base, shifted = base, order = base, fewer = base;
        prompt[1].Prompt = QStringLiteral("Cafe");
        // Names count as written: the other slash makes another show, even if both would lead to
        // the same file.
        sound[0].SoundFile = QStringLiteral("sounds/door.wav");
        shifted[0].Prompt = QStringLiteral("Doo");
        // "Door" with "sounds\door.wav" and "Doo" with "rsounds\door.wav" join to the same text,
        // so the sum must also cover where the prompt ends and the name begins.
        shifted[0].SoundFile = QStringLiteral("rsounds\\door.wav"); // the same bytes run together
        order.swapItemsAt(0, 1);
        fewer.removeLast();
        for (const auto &other : {prompt, sound, shifted, order, fewer})
            QVERIFY(ShowFingerprint(table(other)) != sum);
    }

    void followSettingIsANumericHostAndPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // empty: refused
        QTest::newRow("IPv4") << "192.168.1.10:9000" << "192.168.1.10:9000";
        QTest::newRow("localhost") << "localhost:9000" << "127.0.0.1:9000";
        QTest::newRow("IPv6 in brackets") << "[::1]:53000" << "[::1]:53000";
        // Without brackets this is also a complete IPv6 address, so where the port begins cannot
        // be told.
        QTest::newRow("IPv6 without brackets") << "::1:9000" << "";
        // Of the names, localhost is accepted and turned into its number; this one is refused, not
        // looked up.
        QTest::newRow("a host name") << "main.local:9000" << "";
        QTest::newRow("no port") << "192.168.1.10" << "";
        QTest::newRow("port 0") << "192.168.1.10:0" << "";
        // One more than 16 bits can hold; cut to size it would become 0.
        QTest::newRow("port too big") << "192.168.1.10:65536" << "";
        // A parser that stops at the first odd character would read 90 here, so the whole text has
        // to be digits.
        QTest::newRow("port not a number") << "192.168.1.10:90a" << "";
    }
    void followSettingIsANumericHostAndPort()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        const NetAddress a = FollowLink::parseTarget(text.toStdString());
        QCOMPARE(a.valid() ? QString::fromStdString(a.text()) : QString(), address);
    }
};

QTEST_MAIN(TestFollow)
#include "tst_follow.moc"
