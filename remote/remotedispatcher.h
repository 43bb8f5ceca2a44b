#pragma once

#include "oscprotocol.h"
#include "showengine.h"

#include <QObject>
#include <functional>
#include <string>

class RemoteServer;

// The remote control's commands carried out on the show: each through the
// engine's own commands, the same ones the operator's keys reach, and the
// show's state published from the engine for subscribers. No window is
// needed: the cue list and the sliders follow the engine's signals.
class RemoteDispatcher : public QObject {
    Q_OBJECT
public:
    RemoteDispatcher(ShowEngine *engine, RemoteServer *server, QObject *parent = nullptr);
    ~RemoteDispatcher() override;

    // While busy() says so (a cue file is being read) commands wait their turn.
    void setBusyCheck(std::function<bool()> busy) { isBusy = std::move(busy); }
    // Starts the server's socket and thread; false as RemoteServer::start.
    bool start();
    // Commands carried out so far (tests and benchmarks wait on it).
    quint64 commandsRun() const { return runCount; }
    osc::StateSnapshot snapshot() const;
    static const char *StateName(ShowState state);

signals:
    // A turn of commands was carried out.
    void commandsRan();

private:
    void runWaitingCommands();
    void run(const osc::Command &command);
    void selectRow(int row);
    void schedulePublish();
    void publishState();

    ShowEngine *engine;
    RemoteServer *server;
    std::function<bool()> isBusy;
    bool publishPosted = false;
    qint64 lastPosition = 0, lastLength = 0;
    quint64 runCount = 0;
    // Worked out again only when the cue list changes.
    mutable std::string showChecksum;
    ShowState stateBefore = ShowState::Empty;
    uint32_t take = 0;
};
