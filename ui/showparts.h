#pragma once

#include "followmain.h"

#include <QString>

class MidiController;
class RemoteDispatcher;
class RemoteServer;
class ShowGate;
class ShowRuntime;

// What the program is made of, as the windows are handed it: the runtime's
// document, engine and devices, the gate every change asks, and the remote
// control, the backup link and MIDI, all made and started before any window.
// At the end the runtime goes before the windows (see ShowProgram), so a
// window's destruction must not call on the engine.
struct ShowParts {
    ShowRuntime *runtime = nullptr;
    ShowGate *gate = nullptr;
    RemoteServer *remoteServer = nullptr;
    RemoteDispatcher *remoteCommands = nullptr;
    // Why [Remote] was refused (a value the settings reader would cut).
    QString remoteSettingsError;
    Follower *follower = nullptr;
    FollowSettings follow;
    MidiController *midi = nullptr;
};
