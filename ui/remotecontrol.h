#pragma once

#include "remoteserver.h"
#include "showengine.h"

#include <QObject>
#include <QString>
#include <memory>

class MainWindow;
class QAction;
class QTimer;
class TIniFile;

// The show driven over Open Sound Control. Each command does what the
// operator's own key, button or slider does, through the main window where
// that is the one place it happens (the list follows a selection), so a
// command from the network and the operator's hand can never disagree. The
// Options menu shows whether it is on, its port, the last command and how
// many were refused.
class RemoteControl : public QObject {
    Q_OBJECT
public:
    // Settings of section [Remote]: OscPort (0: off), OscBind, OscAllow.
    static RemoteSettings readSettings(const TIniFile &ini);

    RemoteControl(MainWindow *window, const RemoteSettings &settings);
    ~RemoteControl() override;

    bool isOn() const { return server->running(); }
    RemoteServer &remoteServer() { return *server; }
    QAction *statusAction() const { return action; }
    QString statusText() const;
    // Commands carried out so far (tests and benchmarks wait on it).
    quint64 commandsRun() const { return runCount; }
    // The show lock's hook: the window sets it when the show is locked, and
    // every changing command is refused, on the network thread and again
    // here when its turn comes.
    void setShowLocked(bool locked) { server->setShowLocked(locked); }

private:
    void runWaitingCommands();
    void run(const osc::Command &command);
    void selectRow(int row);
    void schedulePublish();
    void publishState();
    osc::StateSnapshot snapshot() const;
    void refreshStatus();

    MainWindow *window;
    std::unique_ptr<RemoteServer> server;
    QAction *action = nullptr;
    QTimer *statusTimer = nullptr;
    bool publishPosted = false;
    qint64 lastPosition = 0, lastLength = 0;
    quint64 runCount = 0;
    // Worked out again only when the cue list changes.
    mutable std::string showChecksum;
    ShowState stateBefore = ShowState::Empty;
    uint32_t take = 0;
};

// Reads [Remote] from the settings and gives the window its remote control,
// on or off, with its line in the Options menu.
RemoteControl *StartRemoteControl(MainWindow *window, const TIniFile &ini);
