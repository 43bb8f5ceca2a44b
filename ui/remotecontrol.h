#pragma once

#include "remotedispatcher.h"
#include "remoteserver.h"

#include <QObject>
#include <QString>

class MainWindow;
class QAction;
class QTimer;
class TIniFile;

// The remote control's place in the window: the Options menu's line saying
// whether it is on, its port, the last command and how many were refused.
// The server and its window-free dispatcher (which carries commands out on
// the show engine) are the program's, started before any window.
class RemoteControl : public QObject {
    Q_OBJECT
public:
    // Settings of section [Remote]: OscPort (0: off), OscBind, OscAllow. A
    // value that is too long is refused, with the reason in settingsError.
    static RemoteSettings readSettings(const TIniFile &ini, QString *settingsError = nullptr);

    RemoteControl(MainWindow *window, RemoteServer *server, RemoteDispatcher *dispatcher,
                  const QString &settingsError = QString());
    ~RemoteControl() override;

    bool isOn() const { return server->running(); }
    RemoteServer &remoteServer() { return *server; }
    RemoteDispatcher &dispatcher() { return *commands; }
    QAction *statusAction() const { return action; }
    QString statusText() const;
    // Commands carried out so far (tests and benchmarks wait on it).
    quint64 commandsRun() const { return commands->commandsRun(); }
    // What the show lock does to the server: a locked show refuses the
    // commands that change the show itself; transport, selection and levels
    // go on as from the keys.
    void setShowLocked(bool locked) { server->setShowLocked(locked); }

private:
    void refreshStatus();

    MainWindow *window;
    RemoteServer *server;
    RemoteDispatcher *commands;
    QString refusedSetting;
    QAction *action = nullptr;
    QTimer *statusTimer = nullptr;
};
