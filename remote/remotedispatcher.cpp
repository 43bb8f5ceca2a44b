#include "remotedispatcher.h"

#include "errorreport.h"
#include "remoteserver.h"
#include "showfingerprint.h"

#include <QTimer>

namespace {
// While a show reloads its cue file the list is half filled: commands wait.
constexpr int BusyRetryMs = 20;
} // namespace

const char *RemoteDispatcher::StateName(ShowState state)
{
    switch (state) {
    case ShowState::Empty: return "empty";
    case ShowState::Loaded: return "loaded";
    case ShowState::Playing: return "playing";
    case ShowState::Paused: return "paused";
    case ShowState::Ended: return "ended";
    }
    return "empty";
}

RemoteDispatcher::RemoteDispatcher(ShowEngine *showEngine, RemoteServer *remoteServer, QObject *parent)
    : QObject(parent), engine(showEngine), server(remoteServer)
{
    setObjectName(QStringLiteral("RemoteDispatcher"));
    connect(engine, &ShowEngine::stateChanged, this, &RemoteDispatcher::schedulePublish);
    connect(engine, &ShowEngine::loadedCueChanged, this, &RemoteDispatcher::schedulePublish);
    connect(engine, &ShowEngine::levelsChanged, this, &RemoteDispatcher::schedulePublish);
    connect(engine, &ShowEngine::quickFadeStarted, this, &RemoteDispatcher::schedulePublish);
    connect(engine, &ShowEngine::cuesChanged, this, [this] {
        showChecksum.clear();
        schedulePublish();
    });
    connect(engine, &ShowEngine::stateChanged, this, [this](ShowState state) {
        // Counted here, not from the states sent: those of one turn are
        // merged, and a Stop and Play in one turn would hide the new start.
        // A test sound starts from Empty and is no take of a cue.
        if (state == ShowState::Playing && stateBefore == ShowState::Loaded && !engine->isTesting())
            ++take;
        stateBefore = state;
    });
    // The engine's own figures: also a CD track's time, and reset on every
    // load, Stop, Rewind and loop.
    connect(engine, &ShowEngine::progressChanged, this, [this](qint64 position, qint64 length) {
        lastPosition = position;
        lastLength = length;
        schedulePublish();
    });
    // From the engine's end on nothing may reach the show.
    connect(engine, &QObject::destroyed, this, [this] {
        engine = nullptr;
        server->stop();
    });
}

RemoteDispatcher::~RemoteDispatcher() { server->stop(); }

bool RemoteDispatcher::start()
{
    if (!engine)
        return false;
    server->setCueCount(engine->cues().RowCount());
    server->publishState(snapshot());
    // Runs on the network thread: only asks for a turn of this one.
    return server->start([this] { QMetaObject::invokeMethod(this, &RemoteDispatcher::runWaitingCommands, Qt::QueuedConnection); });
}

void RemoteDispatcher::runWaitingCommands()
{
    if (!engine)
        return;
    if (isBusy && isBusy()) {
        QTimer::singleShot(BusyRetryMs, this, &RemoteDispatcher::runWaitingCommands);
        return;
    }
    const std::vector<osc::Command> commands = server->takeCommands();
    for (const osc::Command &command : commands) {
        run(command);
        ++runCount;
        // Each command's outcome is a state of its own for subscribers,
        // even when the next one in the same turn changes it again.
        publishState();
    }
    server->setCueCount(engine->cues().RowCount());
    emit commandsRan();
}

void RemoteDispatcher::selectRow(int row)
{
    if (row < 0 || row >= engine->cues().RowCount()) {
        server->countRefused(1);
        return;
    }
    engine->selectCue(row);
}

void RemoteDispatcher::run(const osc::Command &command)
{
    if (!engine)
        return;
    if (server->showLocked() && osc::ChangesShow(command.kind)) {
        server->countRefused(1);
        return;
    }
    Guard([&] {
        switch (command.kind) {
        case osc::CommandKind::Go: engine->play(); break;
        case osc::CommandKind::Stop: engine->stop(); break;
        case osc::CommandKind::Pause: engine->pause(); break;
        case osc::CommandKind::Resume: engine->resume(); break;
        case osc::CommandKind::Rewind: engine->rewind(); break;
        case osc::CommandKind::Fade: engine->quickFade(); break;
        case osc::CommandKind::Select: selectRow(command.cue - 1); break;
        case osc::CommandKind::Next: {
            const int row = engine->currentRow();
            if (row + 1 < engine->cues().RowCount())
                selectRow(row < 0 ? 0 : row + 1);
            break;
        }
        case osc::CommandKind::Previous: {
            const int row = engine->currentRow();
            if (row > 0)
                selectRow(row - 1);
            break;
        }
        case osc::CommandKind::Levels:
            // As the two sliders do: while Linked is on, the second (moved
            // last) sets both.
            if (engine->isLinked()) {
                engine->setRightLevel(command.right);
            } else {
                engine->setLeftLevel(command.left);
                engine->setRightLevel(command.right);
            }
            break;
        case osc::CommandKind::Subscribe:
        case osc::CommandKind::Unsubscribe:
            break;
        }
    });
}

void RemoteDispatcher::schedulePublish()
{
    if (publishPosted || !server->running())
        return;
    // Once per turn: the passing states inside one operation (a selection
    // closes the old cue before it loads the new) are not news.
    publishPosted = true;
    QMetaObject::invokeMethod(this, [this] {
        publishPosted = false;
        publishState();
    }, Qt::QueuedConnection);
}

void RemoteDispatcher::publishState()
{
    if (!server->running() || !engine)
        return;
    server->setCueCount(engine->cues().RowCount());
    server->publishState(snapshot());
}

osc::StateSnapshot RemoteDispatcher::snapshot() const
{
    osc::StateSnapshot s;
    if (!engine)
        return s;
    s.left = engine->leftLevel();
    s.right = engine->rightLevel();
    s.cueCount = engine->cues().RowCount();
    if (showChecksum.empty())
        showChecksum = ShowFingerprint(engine->cues()).toStdString();
    s.showChecksum = showChecksum;
    s.take = take;
    // A sound tried out in the editor is no cue of the show: nothing of the
    // show is loaded while it plays, and a follower must not play a cue for it.
    if (engine->isTesting())
        return s;
    s.state = StateName(engine->state());
    s.quickFade = engine->quickFadeRunning();
    const int row = engine->loadedRow();
    if (row < 0)
        return s;
    s.cue = row + 1;
    s.prompt = engine->cues().Cell(CueTable::Prompt, row).toStdString();
    const qint64 position = lastPosition, length = lastLength;
    s.elapsedSeconds = double(position) / 1000.0;
    s.remainingSeconds = length > position ? double(length - position) / 1000.0 : 0.0;
    return s;
}
