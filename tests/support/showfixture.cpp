/*
 * Builds cue records and files for tests, and runs a ShowProgram on a settings file the test
 * controls. The constructor puts the dialogs, audio output and settings in place before it starts
 * the program, so start-up already meets them. The destructor ends the program before it removes
 * the settings and returns to the saved directory.
 */
#include "showfixture.h"

#include "cueeditor.h"
#include "mediaplayer.h"
#include "settings.h"
#include "mainwindow.h"
#include "showprogram.h"

#include <QDir>

CueRecord MakeCue(const QString &prompt, const QString &sound, int startLeft, int startRight, int endLeft, int endRight,
                  int fadeTenths, bool loop, const QString &picture)
{
    CueRecord r;
    r.Prompt = prompt;
    r.SoundFile = sound;
    r.StartLeft = startLeft;
    r.StartRight = startRight;
    r.EndLeft = endLeft;
    r.EndRight = endRight;
    r.FadeTenths = fadeTenths;
    r.Loop = loop ? QStringLiteral("1") : QStringLiteral("0");
    r.PictureFile = picture;
    return r;
}

void WriteCueFile(const QString &path, const QList<CueRecord> &cues)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    for (const CueRecord &c : cues) {
        const auto bytes = c.Encode();
        // Records follow one another at a fixed size with no header, so cue n, counted from zero,
        // starts at n * CueRecord::Size.
        f.write(bytes.data(), CueRecord::Size);
    }
}

QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QString ShowFixture::SettingsPath() { return SettingsFileName(); }

void ShowFixture::RemoveSettings()
{
    for (const QString &path : {SettingsPath(), ConfigSettingsFileName()}) {
        QFileInfo info(path);
        // QFile::remove does not delete folders, so a folder standing at a settings path is
        // removed with its contents.
        if (info.isDir())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

ShowFixture::ShowFixture(const QByteArray &ini, bool nullAudio)
{
    FOldCwd = QDir::currentPath();
    Dialogs = ScriptedDialogs::Install();
    if (nullAudio)
        TMediaPlayer::SetAudioOutput(QStringLiteral("null"));
    RemoveSettings();
    // An empty array that is not null still creates a file, with nothing in it.
    if (!ini.isNull()) {
        QFile f(SettingsPath());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(ini);
    }
    Restart();
}

ShowFixture::~ShowFixture()
{
    program.reset();
    RemoveSettings();
    QDir::setCurrent(FOldCwd);
}

void ShowFixture::Restart()
{
    // Without this reset the new program would be built while the old one still existed.
    program.reset();
    program = std::make_unique<ShowProgram>();
    program->makeWindows();
}

MainWindow *ShowFixture::Form() const { return program->window(); }

CueEditor *ShowFixture::Editor() const { return program->editor(); }
