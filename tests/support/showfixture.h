#pragma once

#include "audio.h"
#include "cuerecord.h"
#include "scripteddialogs.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

class MainWindow;

// Records what would reach the output instead of moving the machine's volume.
class RecordingMixer : public TMixerSettings {
public:
    explicit RecordingMixer(TAudio *audio) : TMixerSettings(audio) { MixerReady = true; }
    QList<QPair<int, int>> Sent;
    bool SetControl(uint16_t, uint16_t, uint16_t left, uint16_t right, bool) override
    {
        Sent.append({left, right});
        return true;
    }
    // Puts a recording mixer in the place of the window's real one.
    static RecordingMixer *Install(TAudio *audio);
};

// A cue built for a test: sound and picture names as given.
CueRecord MakeCue(const QString &prompt, const QString &sound, int startLeft = 80, int startRight = 80,
                  int endLeft = 0, int endRight = 0, int fadeTenths = 0, bool loop = false,
                  const QString &picture = QString());
void WriteCueFile(const QString &path, const QList<CueRecord> &cues);
QByteArray ReadBytes(const QString &path);

// The windows of the program, created as program entry creates them, with
// the scripted dialogs answering and the settings file beside the test
// program written from `ini` (nothing written when it is null).
class ShowFixture {
public:
    explicit ShowFixture(const QByteArray &ini = QByteArray(), bool nullAudio = true);
    ~ShowFixture();
    MainWindow *Form() const;
    ScriptedDialogs *Dialogs = nullptr;
    static QString SettingsPath();
    static void RemoveSettings();

private:
    QString FOldCwd;
};
