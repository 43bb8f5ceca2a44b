#include "showprogram.h"

#include "cuedocument.h"
#include "cueeditor.h"
#include "followlink.h"
#include "mainwindow.h"
#include "midicontroller.h"
#include "remotecontrol.h"
#include "remotedispatcher.h"
#include "remoteserver.h"
#include "settings.h"
#include "showengine.h"
#include "showgate.h"
#include "showruntime.h"

#include <QTimer>

ShowProgram::ShowProgram() : ShowProgram(TIniFile(SettingsReadPath())) {}

ShowProgram::ShowProgram(const TIniFile &ini) : runtimeObject(std::make_unique<ShowRuntime>())
{
    setObjectName(QStringLiteral("ShowProgram"));
    showParts.runtime = runtimeObject.get();
    showParts.gate = new ShowGate(runtimeObject->document(), this);
    startRemote(ini);
    startFollowing(ini);
    startMidi(ini);
}

ShowProgram::~ShowProgram()
{
    document()->disconnect(this);
    // The engine and its media device go first, as they always went before
    // the windows' parts: a show check still opening sounds on threads of its
    // own may wait for the output the device holds, and the window waits for
    // those threads as it goes. Nothing below touches the engine on its way.
    runtimeObject.reset();
    destroyWindows();
    // Then what drove the engine: MIDI, the follower (which tells the main it
    // goes), the dispatcher before its server.
    delete showParts.midi;
    delete showParts.follower;
    delete showParts.remoteCommands;
    remoteServerObject->stop();
    remoteServerObject.reset();
    delete showParts.gate;
}

ShowEngine *ShowProgram::engine() const { return runtimeObject->engine(); }

CueDocument *ShowProgram::document() const { return runtimeObject->document(); }

// [Remote]: read at start, never written; off unless OscPort is set.
void ShowProgram::startRemote(const TIniFile &ini)
{
    const RemoteSettings settings = RemoteControl::readSettings(ini, &showParts.remoteSettingsError);
    remoteServerObject = std::make_unique<RemoteServer>(settings);
    showParts.remoteServer = remoteServerObject.get();
    auto *commands = new RemoteDispatcher(engine(), remoteServerObject.get(), this);
    showParts.remoteCommands = commands;
    commands->setBusyCheck([gate = showParts.gate] { return gate->isReloading(); });
    // A locked show refuses the remote's changing commands as well.
    connect(showParts.gate, &ShowGate::lockedChanged, this,
            [server = remoteServerObject.get()](bool locked) { server->setShowLocked(locked); });
    // A desk's select is judged against the cue count on the network side;
    // the count follows the document, with or without a window.
    const auto countCues = [this] { remoteServerObject->setCueCount(document()->count()); };
    connect(document(), &CueDocument::opened, this, countCues);
    connect(document(), &CueDocument::edited, this, countCues);
    if (settings.port != 0)
        commands->start();
}

// [Remote] Follow: this machine as the backup of a main one. Following
// starts once the show named on the command line is open too.
void ShowProgram::startFollowing(const TIniFile &ini)
{
    showParts.follow = FollowMain::readSettings(ini);
    auto *follower = new Follower(engine(), this);
    showParts.follower = follower;
    follower->setBusyCheck([gate = showParts.gate] { return gate->isReloading(); });
    const NetAddress main = FollowLink::parseTarget(showParts.follow.target.toStdString());
    if (!main.valid())
        return;
    QTimer::singleShot(0, follower, [follower, main, text = showParts.follow.target, timeout = showParts.follow.timeoutMs] {
        if (!follower->isFollowing() && follower->currentStatus() == Follower::Status::Off)
            follower->start(main, text, timeout);
    });
}

// [MIDI]: a desk's show control, a pedal's or a pad's notes.
void ShowProgram::startMidi(const TIniFile &ini)
{
    auto *controller = new MidiController(engine(), MidiSettings::read(ini), this);
    showParts.midi = controller;
    controller->setBusyCheck([gate = showParts.gate] { return gate->isReloading(); });
}

void ShowProgram::makeWindows()
{
    destroyWindows();
    auto *window = new MainWindow(showParts);
    mainWindowObject = window;
    auto *editor = new CueEditor(window, document(), engine(), showParts.gate);
    editorObject = editor;
    // The main window's Add, Insert and Edit open the editor; the editor's
    // fields follow the cue the engine applies, whoever selected it.
    connect(window, &MainWindow::editorRequested, editor, [editor](EditorMode mode, int row) { editor->openFor(mode, row); });
    connect(engine(), &ShowEngine::cueApplied, editor, &CueEditor::followAppliedCue);
    connect(window, &MainWindow::closing, editor, &QWidget::hide);
    // No About box is made ahead: Help > About makes the one it shows.
}

MainWindow *ShowProgram::window() const { return mainWindowObject.data(); }

CueEditor *ShowProgram::editor() const { return editorObject.data(); }

void ShowProgram::destroyWindows()
{
    // The editor is the main window's child and goes with it.
    delete mainWindowObject.data();
}
