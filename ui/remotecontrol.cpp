#include "remotecontrol.h"

#include "errorreport.h"
#include "mainwindow.h"
#include "settings.h"
#include "showengine.h"
#include "showchecksum.h"

#include <QAction>
#include <QMenu>
#include <QSlider>
#include <QTimer>

namespace {
// While a show reloads its cue file the list is half filled: commands wait.
constexpr int ReloadRetryMs = 20;
constexpr int StatusRefreshMs = 500;

const char *StateName(ShowState state)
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
} // namespace

RemoteSettings RemoteControl::readSettings(const TIniFile &ini)
{
    const QString section = QStringLiteral("Remote");
    RemoteSettings s;
    s.port = ini.ReadInteger(section, QStringLiteral("OscPort"), 0);
    s.bind = ini.ReadString(section, QStringLiteral("OscBind"), QString::fromLatin1(s.bind.c_str())).trimmed().toStdString();
    const QString allow = ini.ReadString(section, QStringLiteral("OscAllow"), QString()).trimmed();
    if (!allow.isEmpty())
        s.allow = allow.toStdString();
    return s;
}

RemoteControl::RemoteControl(MainWindow *mainWindow, const RemoteSettings &settings)
    : QObject(mainWindow), window(mainWindow), server(std::make_unique<RemoteServer>(settings))
{
    setObjectName(QStringLiteral("RemoteControl"));
    window->optionsMenu->addSeparator();
    action = window->optionsMenu->addAction(QString());
    action->setObjectName(QStringLiteral("menRemote"));
    action->setEnabled(false);

    ShowEngine *engine = window->engine();
    connect(engine, &ShowEngine::stateChanged, this, &RemoteControl::schedulePublish);
    connect(engine, &ShowEngine::loadedCueChanged, this, &RemoteControl::schedulePublish);
    connect(engine, &ShowEngine::levelsChanged, this, &RemoteControl::schedulePublish);
    connect(engine, &ShowEngine::quickFadeStarted, this, &RemoteControl::schedulePublish);
    connect(engine, &ShowEngine::cuesChanged, this, [this] {
        showChecksum.clear();
        schedulePublish();
    });
    connect(engine, &ShowEngine::stateChanged, this, [this](ShowState state) {
        // Counted here, not from the states sent: those of one turn are
        // merged, and a Stop and Play in one turn would hide the new start.
        if (state == ShowState::Playing && stateBefore == ShowState::Loaded)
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
    // The engine goes before this object when the window closes down: from
    // then on nothing may reach the show.
    connect(engine, &QObject::destroyed, this, [this] { server->stop(); });

    if (settings.port != 0) {
        server->setCueCount(engine->cues().RowCount());
        server->publishState(snapshot());
        // Runs on the network thread: only asks for a turn of this one.
        server->start([this] { QMetaObject::invokeMethod(this, &RemoteControl::runWaitingCommands, Qt::QueuedConnection); });
        statusTimer = new QTimer(this);
        statusTimer->setInterval(StatusRefreshMs);
        connect(statusTimer, &QTimer::timeout, this, &RemoteControl::refreshStatus);
        statusTimer->start();
    }
    refreshStatus();
}

RemoteControl::~RemoteControl() { server->stop(); }

QString RemoteControl::statusText() const
{
    const RemoteSettings &s = server->settings();
    if (s.port == 0)
        return QStringLiteral("Remote: off");
    if (!server->running())
        return QStringLiteral("Remote: port %1 could not be opened (%2)").arg(s.port).arg(QString::fromStdString(server->error()));
    const RemoteServer::Status status = server->status();
    const QString last = status.lastCommand.empty() ? QStringLiteral("no command yet")
                                                    : QStringLiteral("last ") + QString::fromStdString(status.lastCommand);
    QString text = QStringLiteral("Remote: port %1, %2, %3 refused").arg(s.port).arg(last).arg(status.refused);
    // An allow-list entry that cannot be read lets nobody in; the operator
    // should see which one before the desk is blamed.
    QStringList ignored;
    for (const std::string &entry : server->allowList().rejected())
        ignored << QString::fromStdString(entry);
    if (!ignored.isEmpty())
        text += QStringLiteral(" (OscAllow ignores %1)").arg(ignored.join(QStringLiteral(", ")));
    return text;
}

void RemoteControl::refreshStatus()
{
    const QString text = statusText();
    if (action->text() != text)
        action->setText(text);
    // Cues added or deleted in the editor bring no signal of their own.
    server->setCueCount(window->engine()->cues().RowCount());
}

void RemoteControl::runWaitingCommands()
{
    if (window->isReloading()) {
        QTimer::singleShot(ReloadRetryMs, this, &RemoteControl::runWaitingCommands);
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
    refreshStatus();
}

void RemoteControl::selectRow(int row)
{
    if (row < 0 || row >= window->cueList->rowCount()) {
        server->countRefused(1);
        return;
    }
    // As a click on the row: the list shows it, the engine loads it.
    window->cueList->selectRowQuietly(row);
    window->cueListClicked();
}

void RemoteControl::run(const osc::Command &command)
{
    if (server->showLocked() && osc::ChangesShow(command.kind)) {
        server->countRefused(1);
        return;
    }
    Guard([&] {
        switch (command.kind) {
        case osc::CommandKind::Go: window->playClicked(); break;
        case osc::CommandKind::Stop: window->stopClicked(); break;
        case osc::CommandKind::Pause: window->pauseClicked(); break;
        case osc::CommandKind::Resume: window->resumeClicked(); break;
        case osc::CommandKind::Rewind: window->rewindClicked(); break;
        case osc::CommandKind::Fade: window->fadeClicked(); break;
        case osc::CommandKind::Select: selectRow(command.cue - 1); break;
        case osc::CommandKind::Next: {
            const int row = window->cueList->currentRow();
            if (row + 1 < window->cueList->rowCount())
                selectRow(row < 0 ? 0 : row + 1);
            break;
        }
        case osc::CommandKind::Previous: {
            const int row = window->cueList->currentRow();
            if (row > 0)
                selectRow(row - 1);
            break;
        }
        case osc::CommandKind::Levels:
            // The two sliders, as the operator moves them: while Linked is
            // ticked the second moves both.
            window->leftLevelSlider->setValue(command.left);
            window->rightLevelSlider->setValue(command.right);
            break;
        case osc::CommandKind::Subscribe:
        case osc::CommandKind::Unsubscribe:
            break;
        }
    });
}

void RemoteControl::schedulePublish()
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

void RemoteControl::publishState()
{
    if (!server->running())
        return;
    server->setCueCount(window->engine()->cues().RowCount());
    server->publishState(snapshot());
}

osc::StateSnapshot RemoteControl::snapshot() const
{
    const ShowEngine *engine = window->engine();
    osc::StateSnapshot s;
    s.state = StateName(engine->state());
    s.left = engine->leftLevel();
    s.right = engine->rightLevel();
    s.cueCount = engine->cues().RowCount();
    if (showChecksum.empty())
        showChecksum = ShowChecksum(engine->cues()).toStdString();
    s.showChecksum = showChecksum;
    s.quickFade = engine->quickFadeRunning();
    s.take = take;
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

RemoteControl *StartRemoteControl(MainWindow *window, const TIniFile &ini)
{
    return new RemoteControl(window, RemoteControl::readSettings(ini));
}
