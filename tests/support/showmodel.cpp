#include "showmodel.h"

#include "cuenames.h"
#include "errorreport.h"
#include "fakemain.h"
#include "follower.h"
#include "levels.h"
#include "oscpeer.h"
#include "remotedispatcher.h"
#include "remoteserver.h"
#include "scripteddialogs.h"
#include "weightedpick.h"
#include "showfingerprint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

struct ModelCue {
    QString prompt;
    ShowModelWorld::Sound sound;
    int startLeft, startRight, endLeft, endRight, fade;
    bool loop;
};

QList<ModelCue> StartingShow()
{
    using W = ShowModelWorld;
    return {
        {QStringLiteral("c0"), W::Short, 80, 60, 20, 20, 10, false},
        {QStringLiteral("c1"), W::Long, 50, 50, 50, 50, 0, true},
        {QStringLiteral("c2"), W::Missing, 70, 70, 0, 0, 0, false},
        {QStringLiteral("c3"), W::Short, 30, 30, 90, 90, 5, true},
        {QStringLiteral("c4"), W::Broken, 40, 40, 0, 0, 0, false},
        {QStringLiteral("c5"), W::Long, 100, 100, 0, 0, 15, false},
        {QStringLiteral("c6"), W::CdTrack, 60, 40, 10, 90, 8, false},
        {QStringLiteral("c7"), W::CdNoTrack, 20, 20, 0, 0, 0, false},
    };
}

// A sound the device opens and plays.
bool Playable(ShowModelWorld::Sound s)
{
    return s == ShowModelWorld::Short || s == ShowModelWorld::Long || s == ShowModelWorld::CdTrack;
}

// A sound that is there but cannot be loaded: opening it fails.
bool Unopenable(ShowModelWorld::Sound s) { return s == ShowModelWorld::Broken || s == ShowModelWorld::CdNoTrack; }

QPair<int, int> OnMixer(int left, int right)
{
    return {LevelToMixer(std::clamp(left, 0, 100)), LevelToMixer(std::clamp(right, 0, 100))};
}

ShowModelWorld::Sound TestSoundOf(const ModelStep &s) { return static_cast<ShowModelWorld::Sound>(s.a % ShowModelWorld::SoundCount); }

CueRecord RecordOf(const ShowModelWorld &world, const ModelCue &c)
{
    CueRecord r;
    r.Prompt = c.prompt;
    r.SoundFile = world.soundFile(c.sound);
    r.StartLeft = c.startLeft;
    r.StartRight = c.startRight;
    r.EndLeft = c.endLeft;
    r.EndRight = c.endRight;
    r.FadeTenths = c.fade;
    r.Loop = c.loop ? QStringLiteral("1") : QStringLiteral("0");
    return r;
}

// A new show: the cue file written afresh and opened in the document.
void OpenShow(ShowModelWorld &world, const QList<ModelCue> &cues)
{
    QFile f(world.showFile());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("the model's cue file cannot be written");
    for (const ModelCue &c : cues)
        f.write(RecordOf(world, c).Encode().data(), CueRecord::Size);
    f.close();
    if (!world.document().open(world.showFile()))
        throw std::runtime_error("the model's cue file cannot be opened");
}

class NoFlushOps : public CueFileOps {
public:
    int FSync(int) override { return 0; }
};

struct Snapshot {
    ShowState state;
    int row, left, right;
    bool linked;
    DeviceMode mode;
    int64_t position;
    bool programmed, quick, run, blink;
    bool operator==(const Snapshot &o) const
    {
        return state == o.state && row == o.row && left == o.left && right == o.right && linked == o.linked
            && mode == o.mode && position == o.position && programmed == o.programmed && quick == o.quick
            && run == o.run && blink == o.blink;
    }
};

Snapshot Take(ShowModelWorld &w)
{
    ShowEngine &e = w.engine();
    const DeviceMode mode = w.device().mode();
    // A playing sound moves on by itself; only a halted one must stand still.
    const int64_t position = mode == DeviceMode::Playing ? -1 : w.device().position();
    return {e.state(), e.loadedRow(), e.leftLevel(), e.rightLevel(), e.isLinked(), mode, position,
            e.programmedFadeRunning(), e.quickFadeRunning(), e.runTimerRunning(), e.blinking()};
}

bool IsTransport(ModelStep::Kind k)
{
    switch (k) {
    case ModelStep::Play:
    case ModelStep::Stop:
    case ModelStep::Pause:
    case ModelStep::Resume:
    case ModelStep::Rewind:
    case ModelStep::QuickFade:
        return true;
    default:
        return false;
    }
}

// Lets the event loop run until done() holds; false after timeoutMs.
bool PumpUntil(const std::function<bool()> &done, int timeoutMs = 3000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::yield();
    }
    return true;
}

// The other ways to the show than the operator's keys: a desk on the
// remote control (the real server on loopback and the window-free
// dispatcher), and a main machine this one follows as its backup (the real
// follower, a main on loopback). Made when a sequence first uses them.
class ModelLinks {
public:
    explicit ModelLinks(ShowEngine &showEngine) : engine(showEngine) {}
    ~ModelLinks()
    {
        follower.reset();
        dispatcher.reset();
        server.reset();
    }

    // Sends one datagram of `count` commands and waits until the show has
    // carried out what the server let through.
    void sendRemote(const std::string &datagram, int count)
    {
        // Between two actions the program's event loop runs.
        QCoreApplication::processEvents();
        if (!server)
            startRemote();
        const RemoteServer::Status before = server->status();
        const quint64 turnsBefore = turns;
        if (!desk.send(server->settings().port, datagram))
            throw std::runtime_error("the desk's datagram could not be sent");
        if (!PumpUntil([&] {
                const RemoteServer::Status now = server->status();
                return now.accepted + now.refused >= before.accepted + before.refused + uint64_t(count);
            }))
            throw std::runtime_error("the remote control did not judge the desk's commands");
        if (server->status().accepted > before.accepted
            && !PumpUntil([&] { return turns > turnsBefore; }))
            throw std::runtime_error("the remote control's commands did not reach the show");
    }

    // The main publishes `state`; the follower here takes it and brings
    // the engine where the main stands.
    void sendMainState(osc::StateSnapshot state)
    {
        if (!follower)
            startFollower();
        state.cueCount = engine.cues().RowCount();
        state.showChecksum = ShowFingerprint(engine.cues()).toStdString();
        const quint64 before = follower->statesTaken();
        main.send(std::move(state));
        if (!PumpUntil([&] { return follower->statesTaken() > before; }))
            throw std::runtime_error(("the backup did not take the main's state: "
                                      + follower->statusText()).toStdString());
    }
    // What the remote control tells its subscribers differs from where the
    // show stands; empty when it is the same (or there is no remote).
    QString publishedWrongly() const
    {
        if (!dispatcher)
            return QString();
        const osc::StateSnapshot s = dispatcher->snapshot();
        // A sound tried out is no cue of the show.
        const std::string state = engine.isTesting() ? "empty" : RemoteDispatcher::StateName(engine.state());
        const int cue = engine.isTesting() || engine.state() == ShowState::Empty ? 0 : engine.loadedRow() + 1;
        if (s.state != state || s.cue != cue)
            return QStringLiteral("the remote control says %1 of cue %2, the show stands %3 at cue %4")
                .arg(QString::fromStdString(s.state))
                .arg(s.cue)
                .arg(QString::fromStdString(state))
                .arg(cue);
        return QString();
    }
    uint32_t mainTake = 0;
    std::string mainState = "empty";

private:
    void startRemote()
    {
        for (int attempt = 0; attempt < 5 && !dispatcher; ++attempt) {
            RemoteSettings settings;
            settings.port = oscpeer::FreePort();
            settings.bind = "127.0.0.1";
            settings.allow = "127.0.0.1";
            server = std::make_unique<RemoteServer>(settings);
            auto made = std::make_unique<RemoteDispatcher>(&engine, server.get());
            if (made->start())
                dispatcher = std::move(made);
        }
        if (!dispatcher)
            throw std::runtime_error("the remote control could not start on loopback");
        QObject::connect(dispatcher.get(), &RemoteDispatcher::commandsRan, dispatcher.get(), [this] { ++turns; });
    }
    void startFollower()
    {
        follower = std::make_unique<Follower>(&engine);
        // Long enough that the main is never lost in a sequence.
        follower->start(NetAddress::fromText("127.0.0.1", main.port), QStringLiteral("main"), 600000);
        if (!PumpUntil([&] { return !main.token.empty(); }))
            throw std::runtime_error("the backup did not subscribe to the main");
    }

    ShowEngine &engine;
    oscpeer::Peer desk;
    std::unique_ptr<RemoteServer> server;
    std::unique_ptr<RemoteDispatcher> dispatcher;
    quint64 turns = 0;
    FakeMain main;
    std::unique_ptr<Follower> follower;
};

// One desk command as the remote control reads it.
oscpeer::Message RemoteMessage(int command, int number)
{
    using M = oscpeer::Message;
    switch (command % ModelStep::RemoteCommandCount) {
    case ModelStep::Go: return M("/tarnwick/go");
    case ModelStep::RemoteStop: return M("/tarnwick/stop");
    case ModelStep::RemotePause: return M("/tarnwick/pause");
    case ModelStep::RemoteResume: return M("/tarnwick/resume");
    case ModelStep::RemoteRewind: return M("/tarnwick/rewind");
    case ModelStep::Fade: return M("/tarnwick/fade");
    case ModelStep::SelectCue: return std::move(M("/tarnwick/select").i(number % 10));
    case ModelStep::Next: return M("/tarnwick/next");
    case ModelStep::Previous: return M("/tarnwick/previous");
    default: return std::move(M("/tarnwick/levels").i(number % 101).i(number * 7 % 101));
    }
}

// The commands of a desk's bundle, from its seed: two to four of them.
QList<QPair<int, int>> BundleCommands(int seed)
{
    QList<QPair<int, int>> commands;
    const int count = 2 + seed % 3;
    // Unsigned, so the generator wraps as it is meant to.
    uint32_t state = uint32_t(seed);
    for (int k = 0; k < count; ++k) {
        state = state * 1103515245u + 12345u;
        const int v = int((state >> 8) & 0xffff);
        commands.append({v % ModelStep::RemoteCommandCount, v / 16});
    }
    return commands;
}

// The main's state from its seeds; the main counts its own takes.
osc::StateSnapshot MainStateOf(ModelLinks &links, const ModelStep &s, int cueCount)
{
    static const char *const states[] = {"loaded", "playing", "paused", "ended", "empty"};
    osc::StateSnapshot m;
    m.state = cueCount == 0 ? "empty" : states[s.a % 5];
    m.cue = m.state == "empty" ? 0 : 1 + s.b % cueCount;
    if (m.state == "playing" && (links.mainState != "playing" || s.b % 4 == 0))
        ++links.mainTake;
    links.mainState = m.state;
    m.take = links.mainTake;
    if (m.state == "playing" || m.state == "paused")
        m.elapsedSeconds = (s.b % 4) * 0.2;
    m.remainingSeconds = 1.5;
    m.left = s.b * 7 % 101;
    m.right = s.b * 13 % 101;
    m.quickFade = m.state == "playing" && s.b % 5 == 0;
    return m;
}

void SendRemote(ModelLinks &links, int command, int number)
{
    links.sendRemote(RemoteMessage(command, number).bytes(), 1);
}

// Runs one step against the engine; true when the step raised an error
// (whether the show allows that is the caller's to judge).
bool Apply(ShowModelWorld &w, QList<ModelCue> &cues, const ModelStep &s, int &newCues,
           std::unique_ptr<ModelLinks> &links)
{
    const auto linked = [&]() -> ModelLinks & {
        if (!links)
            links = std::make_unique<ModelLinks>(w.engine());
        return *links;
    };
    ShowEngine &e = w.engine();
    CueDocument &d = w.document();
    // What the engine reports while it follows a change is the change's
    // error, as a throw from the change would be.
    bool reported = false;
    const QMetaObject::Connection reports =
        QObject::connect(&e, &ShowEngine::errorOccurred, &e, [&reported](const QString &text) {
            reported = true;
            // As the window does: the operator is told in a message box.
            ShowErrorReport(text);
        });
    struct Unwatch {
        QMetaObject::Connection c;
        ~Unwatch() { QObject::disconnect(c); }
    } unwatch{reports};
    const auto record = [&](int row) { return RecordOf(w, cues[row]); };
    auto newCue = [&](int seed) {
        static const ShowModelWorld::Sound kinds[] = {ShowModelWorld::Short, ShowModelWorld::Long,
                                                      ShowModelWorld::Missing, ShowModelWorld::CdTrack,
                                                      ShowModelWorld::CdNoTrack};
        const auto sound = kinds[seed % 5];
        return ModelCue{QStringLiteral("n%1").arg(newCues++), sound, seed * 7 % 101, seed * 13 % 101, seed * 3 % 101,
                        seed * 11 % 101, seed % 4 == 0 ? 0 : seed % 12 + 1, seed % 5 == 0};
    };
    try {
        switch (s.kind) {
        case ModelStep::Select: e.selectCue(s.a); break;
        case ModelStep::Play: e.play(); break;
        case ModelStep::Stop: e.stop(); break;
        case ModelStep::Pause: e.pause(); break;
        case ModelStep::Resume: e.resume(); break;
        case ModelStep::Rewind: e.rewind(); break;
        case ModelStep::QuickFade: e.quickFade(); break;
        case ModelStep::LeftLevel: e.setLeftLevel(s.a); break;
        case ModelStep::RightLevel: e.setRightLevel(s.a); break;
        case ModelStep::Link: e.setLinked(s.a != 0); break;
        case ModelStep::Wait: w.pass(s.a); break;
        case ModelStep::Rewrite:
            if (s.a < cues.size()) {
                const QString keep = cues[s.a].prompt;
                cues[s.a] = newCue(s.b);
                cues[s.a].prompt = keep;
                --newCues;
                d.write(s.a, record(s.a));
            }
            break;
        case ModelStep::Insert:
            if (s.a <= cues.size()) {
                cues.insert(s.a, newCue(s.b));
                d.insert(s.a, record(s.a));
            }
            break;
        case ModelStep::Append:
            cues.append(newCue(s.b));
            d.append(record(int(cues.size()) - 1));
            break;
        case ModelStep::Remove:
            if (s.a < cues.size()) {
                cues.removeAt(s.a);
                d.remove(s.a);
            }
            break;
        case ModelStep::Swap:
            if (s.a + 1 < cues.size()) {
                cues.swapItemsAt(s.a, s.a + 1);
                d.swap(s.a);
            }
            break;
        case ModelStep::Test: {
            TestSound t;
            t.soundFile = w.soundFile(TestSoundOf(s));
            t.startLeft = s.b % 101;
            t.startRight = s.b * 3 % 101;
            t.endLeft = s.b * 7 % 101;
            t.endRight = s.b * 5 % 101;
            t.fadeTenths = s.b % 3;
            e.testSound(t);
            break;
        }
        case ModelStep::AutoAdvance: e.setAutoAdvance(s.a != 0); break;
        case ModelStep::EditorOpen: e.setEditorOpen(s.a != 0); break;
        case ModelStep::NewShow:
            cues = s.a == 0 ? QList<ModelCue>() : StartingShow();
            OpenShow(w, cues);
            break;
        case ModelStep::CountDown: e.setCountDown(s.a != 0); break;
        case ModelStep::QuickFadeLength: e.setQuickFadeTicks(s.a); break;
        case ModelStep::Remote: SendRemote(linked(), s.a, s.b); break;
        case ModelStep::Bundle: {
            std::vector<std::string> parts;
            const auto commands = BundleCommands(s.a);
            for (const auto &c : commands)
                parts.push_back(RemoteMessage(c.first, c.second).bytes());
            linked().sendRemote(oscpeer::Bundle(parts), int(commands.size()));
            break;
        }
        case ModelStep::MainState: {
            ModelLinks &l = linked();
            l.sendMainState(MainStateOf(l, s, int(cues.size())));
            break;
        }
        case ModelStep::DuringBox: break;
        }
    } catch (const std::exception &error) {
        // As the window's guard does.
        ShowErrorReport(error);
        return true;
    }
    const bool edit = s.kind == ModelStep::Rewrite || s.kind == ModelStep::Insert || s.kind == ModelStep::Append
        || s.kind == ModelStep::Remove || s.kind == ModelStep::Swap || s.kind == ModelStep::NewShow;
    return edit && reported;
}

int CueIndex(const QList<ModelCue> &cues, const QString &prompt)
{
    for (int i = 0; i < cues.size(); ++i)
        if (cues[i].prompt == prompt)
            return i;
    return -1;
}

} // namespace

QString ModelStep::describe() const
{
    static const char *const names[] = {"select", "play", "stop", "pause", "resume", "rewind", "fade", "left",
                                        "right", "link", "wait", "rewrite", "insert", "append", "remove",
                                        "swap", "test", "auto-advance", "editor-open", "new-show",
                                        "count-down", "quick-fade-ticks", "remote", "bundle", "main-state",
                                        "during-box"};
    QString text = QString::fromLatin1(names[kind]);
    switch (kind) {
    case Select: case LeftLevel: case RightLevel: case Link: case Wait: case Remove: case Swap:
    case AutoAdvance: case EditorOpen: case NewShow: case CountDown: case QuickFadeLength:
        return text + QLatin1Char(' ') + QString::number(a);
    case Rewrite: case Insert: case Append: case Test: case MainState: case DuringBox:
        return text + QStringLiteral(" %1/%2").arg(a).arg(b);
    case Bundle:
        return text + QLatin1Char(' ') + QString::number(a);
    case Remote: {
        static const char *const commands[] = {"go", "stop", "pause", "resume", "rewind", "fade",
                                               "select", "next", "previous", "levels"};
        return text + QLatin1Char(' ') + QLatin1String(commands[a % RemoteCommandCount])
            + (a == SelectCue || a == Levels ? QStringLiteral(" %1").arg(b) : QString());
    }
    default:
        return text;
    }
}

QString DescribeSequence(const QList<ModelStep> &steps)
{
    QStringList parts;
    for (const ModelStep &s : steps)
        parts << s.describe();
    return parts.join(QStringLiteral(", "));
}

QList<ModelStep> RandomSequence(QRandomGenerator &rng, int length, int maxWaitMs)
{
    // Weights: time passing and the transport most, edits and options less.
    static const std::pair<ModelStep::Kind, int> weights[] = {
        {ModelStep::Select, 10}, {ModelStep::Play, 10}, {ModelStep::Stop, 6}, {ModelStep::Pause, 5},
        {ModelStep::Resume, 4}, {ModelStep::Rewind, 3}, {ModelStep::QuickFade, 4}, {ModelStep::LeftLevel, 3},
        {ModelStep::RightLevel, 2}, {ModelStep::Link, 1}, {ModelStep::Wait, 18}, {ModelStep::Rewrite, 2},
        {ModelStep::Insert, 2}, {ModelStep::Append, 1}, {ModelStep::Remove, 2}, {ModelStep::Swap, 2},
        {ModelStep::Test, 2}, {ModelStep::AutoAdvance, 2}, {ModelStep::EditorOpen, 1}, {ModelStep::NewShow, 1},
        {ModelStep::CountDown, 1}, {ModelStep::QuickFadeLength, 1}, {ModelStep::Remote, 3}, {ModelStep::Bundle, 1},
        {ModelStep::MainState, 2}, {ModelStep::DuringBox, 2},
    };
    QList<ModelStep> steps;
    for (int i = 0; i < length; ++i) {
        const ModelStep::Kind kind = PickWeighted(rng, weights);
        ModelStep s{kind};
        switch (kind) {
        case ModelStep::Select: s.a = int(rng.bounded(9)) - 1; break;
        case ModelStep::LeftLevel:
        case ModelStep::RightLevel: s.a = int(rng.bounded(101)); break;
        case ModelStep::Wait: s.a = 10 + int(rng.bounded(maxWaitMs)); break;
        case ModelStep::Link:
        case ModelStep::AutoAdvance:
        case ModelStep::EditorOpen:
        case ModelStep::CountDown: s.a = int(rng.bounded(2)); break;
        case ModelStep::QuickFadeLength: s.a = 1 + int(rng.bounded(30)); break;
        case ModelStep::NewShow: s.a = int(rng.bounded(3)) == 0 ? 0 : 1; break;
        case ModelStep::Remote:
            s.a = int(rng.bounded(int(ModelStep::RemoteCommandCount)));
            s.b = int(rng.bounded(1000));
            break;
        case ModelStep::Bundle: s.a = int(rng.bounded(100000)); break;
        case ModelStep::MainState:
            s.a = int(rng.bounded(5));
            s.b = int(rng.bounded(1000));
            break;
        case ModelStep::DuringBox: {
            s.a = int(rng.bounded(3)) == 0 ? 0 : 1 + int(rng.bounded(int(ModelStep::RemoteCommandCount)));
            s.b = s.a == 0 ? 10 + int(rng.bounded(maxWaitMs)) : int(rng.bounded(1000));
            steps << s;
            // A step that may well open a box: a cue or a test sound that
            // cannot be loaded, or any other.
            if (++i < length)
                steps << (rng.bounded(2) ? ModelStep{ModelStep::Select, 4 + 3 * int(rng.bounded(2))}
                                         : ModelStep{ModelStep::Test, int(rng.bounded(8)), 1 + int(rng.bounded(1000))});
            continue;
        }
        default:
            s.a = int(rng.bounded(8));
            s.b = 1 + int(rng.bounded(1000));
            break;
        }
        steps << s;
    }
    return steps;
}

ModelFailure RunSequence(ShowModelWorld &w, const QList<ModelStep> &steps)
{
    ShowEngine &e = w.engine();
    QList<ModelCue> cues = StartingShow();
    e.followDocument(&w.document());
    OpenShow(w, cues);
    int newCues = 0;
    QString loadedPrompt; // the cue the engine should hold, by its prompt
    QString testFile;     // the sound the last test tried out
    const QList<QPair<int, int>> *sent = w.sentLevels();
    // What the windows were last told is the loaded cue.
    int announced = -2;
    const QMetaObject::Connection watch =
        QObject::connect(&e, &ShowEngine::loadedCueChanged, &e, [&announced](int row) { announced = row; });
    struct Unwatch {
        QMetaObject::Connection c;
        ~Unwatch() { QObject::disconnect(c); }
    } unwatch{watch};

    // The fade deadlines the engine must meet while only time passes.
    qint64 fadeDeadline = -1;
    int fadeEndLeft = 0, fadeEndRight = 0;
    qint64 quickDeadline = -1;

    std::unique_ptr<ModelLinks> links;
    const auto linked = [&]() -> ModelLinks & {
        if (!links)
            links = std::make_unique<ModelLinks>(e);
        return *links;
    };
    // The operator who reads each message box; a step may run while one is open.
    ScriptedDialogs *dialogs = ScriptedDialogs::Install();
    std::optional<ModelStep> duringBox;

    for (int i = 0; i < steps.size(); ++i) {
        const ModelStep &given = steps[i];
        if (given.kind == ModelStep::DuringBox) {
            duringBox = given;
            continue;
        }
        // The step as the engine meets it: a desk's command is the operator's
        // own, and is checked as such; what cannot be told in advance (a
        // bundle, the main's state, a box with something happening under it)
        // is checked by the rules alone, and the model takes up where the
        // engine then stands.
        ModelStep s = given;
        bool resync = given.kind == ModelStep::Bundle || given.kind == ModelStep::MainState;
        bool refused = false;
        std::optional<QPair<int, int>> deskLevels;
        if (given.kind == ModelStep::Remote) {
            const int row = e.currentRow();
            const int count = int(cues.size());
            switch (given.a) {
            case ModelStep::Go: s = {ModelStep::Play}; break;
            case ModelStep::RemoteStop: s = {ModelStep::Stop}; break;
            case ModelStep::RemotePause: s = {ModelStep::Pause}; break;
            case ModelStep::RemoteResume: s = {ModelStep::Resume}; break;
            case ModelStep::RemoteRewind: s = {ModelStep::Rewind}; break;
            case ModelStep::Fade: s = {ModelStep::QuickFade}; break;
            case ModelStep::SelectCue: {
                const int n = given.b % 10;
                n >= 1 && n <= count ? void(s = {ModelStep::Select, n - 1}) : void(refused = true);
                break;
            }
            case ModelStep::Next:
                row + 1 < count ? void(s = {ModelStep::Select, row < 0 ? 0 : row + 1}) : void(refused = true);
                break;
            case ModelStep::Previous: row > 0 ? void(s = {ModelStep::Select, row - 1}) : void(refused = true); break;
            default: {
                const int left = given.b % 101, right = given.b * 7 % 101;
                // As the two sliders: with Linked on, the one moved last sets both.
                deskLevels = e.isLinked() ? QPair<int, int>(right, right) : QPair<int, int>(left, right);
                resync = true;
                break;
            }
            }
            if (refused)
                resync = true;
        }
        bool boxRan = false;
        QString underBoxError;
        if (duringBox) {
            const ModelStep box = *std::exchange(duringBox, std::nullopt);
            dialogs->WhileAsking = [&, box] {
                boxRan = true;
                try {
                    if (box.a == 0)
                        w.pass(box.b);
                    else
                        SendRemote(linked(), box.a - 1, box.b);
                } catch (const std::exception &error) {
                    underBoxError = QString::fromUtf8(error.what());
                }
            };
        }
        const qsizetype boxesBefore = dialogs->Messages.size();
        const Snapshot before = Take(w);
        const QString loadedBefore = loadedPrompt;
        const int rowBefore = e.loadedRow();
        const bool testingBefore = e.isTesting();
        const bool autoAdvance = e.autoAdvanceOn();
        if (s.kind != ModelStep::Wait) {
            fadeDeadline = -1;
            quickDeadline = -1;
        }
        const qsizetype sentBefore = sent ? sent->size() : 0;
        // Whether an error may come out of this step: only where a sound
        // cannot be loaded (the operator is told), and then nothing stays loaded.
        bool mayFail = false;
        if (s.kind == ModelStep::Select)
            mayFail = s.a >= 0 && s.a < cues.size() && Unopenable(cues[s.a].sound);
        else if (s.kind == ModelStep::Test)
            mayFail = !Playable(TestSoundOf(s));
        if (s.kind == ModelStep::Test)
            testFile = ResolveCueFileName(w.soundFile(TestSoundOf(s)), w.document().folder());
        announced = -2;
        bool threw = Apply(w, cues, given, newCues, links);
        dialogs->WhileAsking = nullptr;
        // The remote control tells the operator of an error as the keys do.
        if (given.kind == ModelStep::Remote)
            threw = dialogs->Messages.size() > boxesBefore;
        resync = resync || boxRan;
        const Snapshot after = Take(w);
        auto fail = [&](const QString &rule) { return ModelFailure{i, rule}; };

        const QString broken = e.checkRules();
        if (!broken.isEmpty())
            return fail(broken);
        if (links) {
            const QString wrong = links->publishedWrongly();
            if (!wrong.isEmpty())
                return fail(wrong);
        }
        if (!underBoxError.isEmpty())
            return fail(QStringLiteral("while a message box was open: ") + underBoxError);
        if (threw && !resync) {
            // A test that failed, or a cue taken up again after an edit,
            // may fail to load when its sound is one that cannot be.
            const bool reloading = s.kind == ModelStep::Stop || s.kind == ModelStep::Rewind
                || s.kind == ModelStep::Rewrite || s.kind == ModelStep::Test;
            if (!mayFail && !(reloading && e.state() == ShowState::Empty && !e.isTesting()))
                return fail(QStringLiteral("the step raised an error"));
        }
        if (e.state() == ShowState::Empty && !e.isTesting() && w.device().mode() != DeviceMode::Closed)
            return fail(QStringLiteral("nothing is loaded but the device holds something"));
        // The output holds what the sliders show, whatever moved them.
        if (sent && !sent->isEmpty() && sent->last() != OnMixer(e.leftLevel(), e.rightLevel()))
            return fail(QStringLiteral("the output holds other levels than the sliders show"));
        // A test sound is no cue of the show.
        if (e.isTesting()) {
            if (e.loadedRow() != -1 || e.currentRow() != -1 || e.showState() != ShowState::Empty)
                return fail(QStringLiteral("a test sound is reported as the show's cue"));
            if (w.device().mode() != DeviceMode::Closed && w.device().fileName() != testFile)
                return fail(QStringLiteral("the device holds another sound than the one tested"));
        }
        // A cue waiting at its start holds the sound its record names, read
        // against the cue file's folder.
        if (e.state() == ShowState::Loaded && !e.isTesting() && e.loadedRow() >= 0 && e.loadedRow() < cues.size()
            && w.device().fileName()
                != ResolveCueFileName(w.soundFile(cues[e.loadedRow()].sound), w.document().folder()))
            return fail(QStringLiteral("the device holds another sound than the loaded cue names"));
        // Putting a cue at its start sends its start levels, every time.
        const bool toStart = !resync
            && ((s.kind == ModelStep::Select && s.a == e.loadedRow())
                || ((s.kind == ModelStep::Stop || s.kind == ModelStep::Rewind) && before.state != ShowState::Empty
                    && !testingBefore));
        if (toStart && e.state() == ShowState::Loaded && !e.isTesting()) {
            const ModelCue &c = cues[e.loadedRow()];
            if (sent && (sent->size() == sentBefore || sent->last() != OnMixer(c.startLeft, c.startRight)))
                return fail(QStringLiteral("the start levels did not go to the output"));
        }
        if (s.kind == ModelStep::Test && !resync && e.isTesting() && announced != -1 && before.row >= 0)
            return fail(QStringLiteral("the windows were not told the show's cue gave way to a test"));

        if (resync) {
            if (refused && !boxRan && !(after == before))
                return fail(QStringLiteral("a desk's command that was refused changed the show"));
            if (deskLevels && !boxRan && (e.leftLevel() != deskLevels->first || e.rightLevel() != deskLevels->second))
                return fail(QStringLiteral("the desk's levels are not what the sliders show"));
            const int row = e.loadedRow();
            loadedPrompt = e.state() != ShowState::Empty && !e.isTesting() && row >= 0 && row < cues.size()
                ? cues[row].prompt
                : QString();
            continue;
        }

        // The loaded cue is the same cue, wherever its row went.
        if (s.kind == ModelStep::Select && s.a >= 0 && s.a < cues.size() && !e.isTesting()) {
            const ModelCue &c = cues[s.a];
            const bool alive = before.state == ShowState::Playing || before.state == ShowState::Paused;
            if (Playable(c.sound)) {
                if (e.loadedRow() != s.a || e.state() != ShowState::Loaded)
                    return fail(QStringLiteral("selecting a good cue did not load it"));
                loadedPrompt = c.prompt;
            } else if (c.sound == ShowModelWorld::Missing && alive && !testingBefore) {
                if (!(after == before))
                    return fail(QStringLiteral("selecting a missing sound disturbed the playing cue"));
            } else {
                if (e.state() != ShowState::Empty)
                    return fail(QStringLiteral("a cue that cannot be loaded left something loaded"));
                loadedPrompt.clear();
            }
        }
        if (s.kind == ModelStep::NewShow)
            loadedPrompt.clear();
        if (s.kind == ModelStep::Wait && e.loadedRow() >= 0 && !e.isTesting() && !testingBefore
            && cues[e.loadedRow()].prompt != loadedBefore) {
            // Only the automatic advance loads a cue while time passes: the
            // one after the cue that ended.
            const int was = CueIndex(cues, loadedBefore);
            if (!autoAdvance || was < 0 || e.loadedRow() != was + 1)
                return fail(QStringLiteral("a cue was loaded that is not the next one"));
            loadedPrompt = cues[e.loadedRow()].prompt;
        }
        if (e.isTesting() || (testingBefore && !e.isTesting())) {
            // A test ends by loading the cue that was there before it, if
            // it still exists.
            if (!e.isTesting() && e.loadedRow() >= 0)
                loadedPrompt = cues[e.loadedRow()].prompt;
            else if (!e.isTesting())
                loadedPrompt.clear();
        }
        if (s.kind == ModelStep::Remove && CueIndex(cues, loadedPrompt) < 0 && !e.isTesting()) {
            if (e.state() != ShowState::Empty)
                return fail(QStringLiteral("the loaded cue was deleted but its sound is still loaded"));
            loadedPrompt.clear();
        }
        if (e.state() != ShowState::Empty && !e.isTesting()) {
            if (loadedPrompt.isEmpty() || e.loadedRow() < 0 || e.loadedRow() >= cues.size()
                || cues[e.loadedRow()].prompt != loadedPrompt)
                return fail(QStringLiteral("the loaded row is not the cue that was loaded"));
        }

        // With nothing loaded the transport does nothing.
        if (IsTransport(s.kind) && before.state == ShowState::Empty && !(after == before))
            return fail(QStringLiteral("a transport command changed something with nothing loaded"));
        // Resume on a cue that is not paused changes nothing.
        if (s.kind == ModelStep::Resume && before.state != ShowState::Paused && !(after == before))
            return fail(QStringLiteral("Resume changed a cue that was not paused"));
        // After Stop: no fade, the start levels, the cue waiting at its start.
        if (s.kind == ModelStep::Stop && before.state != ShowState::Empty && !testingBefore) {
            const int row = CueIndex(cues, loadedPrompt);
            const bool playable = row >= 0 && Playable(cues[row].sound);
            if (row < 0 || (playable && e.state() != ShowState::Loaded) || (!playable && e.state() != ShowState::Empty))
                return fail(QStringLiteral("Stop did not leave the cue loaded"));
            if (e.programmedFadeRunning() || e.quickFadeRunning())
                return fail(QStringLiteral("a fade runs after Stop"));
            const ModelCue &c = cues[row];
            if (e.state() == ShowState::Empty && !Playable(c.sound))
                continue; // edited to a sound that is not there: nothing can stay loaded
            if (e.leftLevel() != std::clamp(c.startLeft, 0, 100) || e.rightLevel() != std::clamp(c.startRight, 0, 100))
                return fail(QStringLiteral("Stop did not restore the start levels"));
            if (w.device().position() != 0 && !w.device().isCdAudio())
                return fail(QStringLiteral("Stop did not put the cue back to its start"));
        }
        if (e.state() == ShowState::Empty && !e.isTesting())
            loadedPrompt.clear();
        // A cue waiting at its start holds its start levels while time passes.
        if (s.kind == ModelStep::Wait && before.state == ShowState::Loaded && e.state() == ShowState::Loaded
            && e.loadedRow() == rowBefore && (e.leftLevel() != before.left || e.rightLevel() != before.right))
            return fail(QStringLiteral("the levels of a cue waiting at its start moved"));

        // Play starts the programmed fade from the sliders and reaches the
        // end levels when its time is up.
        if (s.kind == ModelStep::Play && before.state == ShowState::Loaded && !e.isTesting()
            && e.state() == ShowState::Playing) {
            const ModelCue &c = cues[e.loadedRow()];
            if (c.fade > 0) {
                fadeDeadline = w.now() + c.fade * 100 + 100 + w.slackMs();
                fadeEndLeft = std::clamp(c.endLeft, 0, 100);
                fadeEndRight = std::clamp(c.endRight, 0, 100);
            }
        }
        // A cue started from its start has no quick fade left from before.
        if (s.kind == ModelStep::Play && before.state == ShowState::Loaded && e.quickFadeRunning())
            return fail(QStringLiteral("a quick fade from before runs on the started cue"));
        if (s.kind == ModelStep::QuickFade && e.quickFadeRunning())
            quickDeadline = w.now() + (e.quickFadeTicks() + 2) * 100 + w.slackMs();
        if (s.kind == ModelStep::Wait) {
            if (fadeDeadline >= 0 && w.now() >= fadeDeadline) {
                if (e.state() == ShowState::Playing && !e.isTesting()
                    && (e.leftLevel() != fadeEndLeft || e.rightLevel() != fadeEndRight))
                    return fail(QStringLiteral("the programmed fade did not reach the end levels in its time"));
                fadeDeadline = -1;
            }
            if (quickDeadline >= 0 && w.now() >= quickDeadline) {
                if (e.quickFadeRunning())
                    return fail(QStringLiteral("the quick fade did not end"));
                quickDeadline = -1;
            }
        }
        if (e.quickFadeRunning() && (e.fadeValues().FadeStepLeft < 0 || e.fadeValues().FadeStepRight < 0))
            return fail(QStringLiteral("the quick fade goes up"));
    }
    return {};
}

QList<ModelStep> ShrinkSequence(const std::function<std::unique_ptr<ShowModelWorld>()> &makeWorld,
                                QList<ModelStep> steps)
{
    auto fails = [&](const QList<ModelStep> &candidate) {
        auto world = makeWorld();
        return RunSequence(*world, candidate).step >= 0;
    };
    // Everything after the failing step is not needed.
    {
        auto world = makeWorld();
        const ModelFailure f = RunSequence(*world, steps);
        if (f.step >= 0)
            steps = steps.mid(0, f.step + 1);
    }
    bool smaller = true;
    while (smaller) {
        smaller = false;
        for (int i = 0; i < steps.size(); ++i) {
            QList<ModelStep> candidate = steps;
            candidate.removeAt(i);
            if (fails(candidate)) {
                steps = candidate;
                smaller = true;
                --i;
            }
        }
    }
    return steps;
}

void ShowModelWorld::skipCueFileFlush() { cueDocument.setFileOps(std::make_shared<NoFlushOps>()); }
