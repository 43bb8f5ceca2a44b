#pragma once

// Linux Show Player, the peer show program of the benchmarks: where it is,
// the private home it runs in, and its sessions. bench/run-benchmarks.sh
// installs it; without it the peer's figures are marked as not measured.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

struct ShowPlayerPeer {
    QString Program; // empty when it is not installed
    QString Home;

    // home: a folder of its own, so that nothing of the user's (or of an
    // earlier run's) configuration, cache or recent files takes part.
    bool Prepare(const QString &home)
    {
        Program = QStandardPaths::findExecutable(QStringLiteral("linux-show-player"));
        Home = home;
        return !Program.isEmpty() && QDir().mkpath(home);
    }

    bool Installed() const { return !Program.isEmpty(); }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), Home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), Home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), Home + QStringLiteral("/.local/state"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    // No session: it starts on its layout choice, as on a first start.
    QStringList Arguments(const QString &session = QString()) const
    {
        return session.isEmpty() ? QStringList() : QStringList{QStringLiteral("-f"), session};
    }

    // A session of its list layout with one media cue per sound, as its
    // File > Save writes one: the cue's media under "_media_", with the
    // pipeline of its default configuration and the sound's file URI.
    static bool WriteSession(const QString &path, const QStringList &sounds)
    {
        QJsonArray cues;
        for (int i = 0; i < sounds.size(); ++i) {
            const QJsonObject uriInput{{QStringLiteral("uri"), QUrl::fromLocalFile(sounds[i]).toString()}};
            const QJsonObject media{
                {QStringLiteral("pipe"), QJsonArray{QStringLiteral("UriInput"), QStringLiteral("Volume"),
                                                    QStringLiteral("Equalizer10"), QStringLiteral("DbMeter"),
                                                    QStringLiteral("AutoSink")}},
                {QStringLiteral("elements"), QJsonObject{{QStringLiteral("UriInput"), uriInput}}}};
            cues.append(QJsonObject{{QStringLiteral("_type_"), QStringLiteral("MediaCue")},
                                    {QStringLiteral("id"), QStringLiteral("bench-cue-%1").arg(i)},
                                    {QStringLiteral("index"), i},
                                    {QStringLiteral("name"), QStringLiteral("Cue %1").arg(i + 1)},
                                    {QStringLiteral("_media_"), media}});
        }
        const QJsonObject session{{QStringLiteral("application"),
                                   QJsonObject{{QStringLiteral("layout"), QStringLiteral("List Layout")}}},
                                  {QStringLiteral("cues"), cues},
                                  {QStringLiteral("plugins"), QJsonObject()}};
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && f.write(QJsonDocument(session).toJson()) > 0;
    }
};
