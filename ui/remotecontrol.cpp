#include "remotecontrol.h"

#include "mainwindow.h"
#include "settings.h"
#include "showengine.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace {
constexpr int StatusRefreshMs = 500;
// The settings reader keeps this many characters of a value; one that
// reaches it may have been cut.
constexpr int SettingsValueLimit = 2047;
} // namespace

RemoteSettings RemoteControl::readSettings(const TIniFile &ini, QString *settingsError)
{
    const QString section = QStringLiteral("Remote");
    RemoteSettings s;
    s.port = ini.ReadInteger(section, QStringLiteral("OscPort"), 0);
    const QString bind = ini.ReadString(section, QStringLiteral("OscBind"), QString::fromLatin1(s.bind.c_str()));
    const QString allow = ini.ReadString(section, QStringLiteral("OscAllow"), QString());
    // A cut allow-list would let in other senders than the one written
    // (10.0.0.128/25 cut to 10.0.0.128/2): the remote stays off instead.
    for (const auto &[key, value] : {std::pair{QStringLiteral("OscBind"), bind}, std::pair{QStringLiteral("OscAllow"), allow}})
        if (value.size() >= SettingsValueLimit) {
            if (settingsError)
                *settingsError = QStringLiteral("%1 is longer than %2 characters").arg(key).arg(SettingsValueLimit - 1);
            s.port = 0;
        }
    s.bind = bind.trimmed().toStdString();
    if (!allow.trimmed().isEmpty())
        s.allow = allow.trimmed().toStdString();
    return s;
}

RemoteControl::RemoteControl(MainWindow *owner, RemoteServer *remoteServer, RemoteDispatcher *dispatcher,
                             const QString &settingsError)
    : QObject(owner), window(owner), server(remoteServer), commands(dispatcher), refusedSetting(settingsError)
{
    setObjectName(QStringLiteral("RemoteControl"));
    window->optionsMenu->addSeparator();
    action = window->optionsMenu->addAction(QString());
    action->setObjectName(QStringLiteral("menRemote"));
    action->setEnabled(false);

    connect(commands, &RemoteDispatcher::commandsRan, this, &RemoteControl::refreshStatus);
    if (server->settings().port != 0) {
        statusTimer = new QTimer(this);
        statusTimer->setInterval(StatusRefreshMs);
        connect(statusTimer, &QTimer::timeout, this, &RemoteControl::refreshStatus);
        statusTimer->start();
    }
    refreshStatus();
}

RemoteControl::~RemoteControl() = default;

QString RemoteControl::statusText() const
{
    if (!refusedSetting.isEmpty())
        return QStringLiteral("Remote: off (%1)").arg(refusedSetting);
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
