#pragma once

#include "audio.h"
#include "recordingmixer.h"
#include "cuerecord.h"
#include "scripteddialogs.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class CueEditor;
class MainWindow;
class ShowProgram;

// A cue built for a test: sound and picture names as given.
CueRecord MakeCue(const QString &prompt, const QString &sound, int startLeft = 80, int startRight = 80,
                  int endLeft = 0, int endRight = 0, int fadeTenths = 0, bool loop = false,
                  const QString &picture = QString());
void WriteCueFile(const QString &path, const QList<CueRecord> &cues);
QByteArray ReadBytes(const QString &path);

// The program and its windows, put together as program entry does, with
// the scripted dialogs answering and the settings file beside the test
// program written from `ini` (nothing written when it is null).
class ShowFixture {
public:
    explicit ShowFixture(const QByteArray &ini = QByteArray(), bool nullAudio = true);
    ~ShowFixture();
    MainWindow *Form() const;
    CueEditor *Editor() const;
    ShowProgram &Program() const { return *program; }
    // The program ends and starts again on the settings file as it is now
    // (as a close and a new start of the program would).
    void Restart();
    ScriptedDialogs *Dialogs = nullptr;
    static QString SettingsPath();
    static void RemoveSettings();

private:
    QString FOldCwd;
    std::unique_ptr<ShowProgram> program;
};
