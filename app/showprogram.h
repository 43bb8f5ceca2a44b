#pragma once

#include "showparts.h"

#include <QObject>
#include <QPointer>
#include <memory>

class CueDocument;
class CueEditor;
class MainWindow;
class ShowEngine;
class TIniFile;

// What the program is made of, put together in one place at start, in this
// order: the cue document, the show engine and the devices; the gate every
// change to the show asks; the remote control's server and dispatcher; the
// backup link; the MIDI input. Each starts as the settings say, with or
// without windows. The windows are made afterwards, each handed the parts it
// needs; this object connects them, so no window calls another. On the way
// out the engine and its device go first, then the windows, then what drove
// the engine.
class ShowProgram : public QObject {
    Q_OBJECT
public:
    // Reads [Remote] and [MIDI] from the settings file the main window reads.
    ShowProgram();
    explicit ShowProgram(const TIniFile &ini);
    ~ShowProgram() override;

    // The main window (which reads its settings and opens the last show as
    // it is made) and the cue editor, both hidden.
    void makeWindows();
    void destroyWindows();
    MainWindow *window() const;
    CueEditor *editor() const;

    const ShowParts &parts() const { return showParts; }
    ShowRuntime *runtime() const { return runtimeObject.get(); }
    ShowEngine *engine() const;
    CueDocument *document() const;
    ShowGate *gate() const { return showParts.gate; }
    RemoteServer *remoteServer() const { return remoteServerObject.get(); }
    RemoteDispatcher *remoteCommands() const { return showParts.remoteCommands; }
    Follower *follower() const { return showParts.follower; }
    MidiController *midi() const { return showParts.midi; }

private:
    void startRemote(const TIniFile &ini);
    void startFollowing(const TIniFile &ini);
    void startMidi(const TIniFile &ini);

    std::unique_ptr<ShowRuntime> runtimeObject;
    std::unique_ptr<RemoteServer> remoteServerObject;
    ShowParts showParts;
    QPointer<MainWindow> mainWindowObject;
    QPointer<CueEditor> editorObject;
};
