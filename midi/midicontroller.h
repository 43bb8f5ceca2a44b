#pragma once

#include "midiinput.h"
#include "midiprotocol.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QTimer;
class ShowEngine;
class TIniFile;

// Section [MIDI] of the settings.
struct MidiSettings {
    QString input; // part of a port's name; empty: off; "*": every port
    midi::Mapping mapping;
    bool operator==(const MidiSettings &) const = default;

    static MidiSettings read(const TIniFile &ini);
    void write(TIniFile &ini) const;
};

// The show fired from MIDI: a desk's show control, a pedal's or a pad's
// notes, program changes. One more caller of the engine's own commands, run
// on the show's thread in turns, as the remote control's are. It lets ports
// that appear later in, and never touches a window.
class MidiController : public QObject {
    Q_OBJECT
public:
    MidiController(ShowEngine *engine, const MidiSettings &settings, QObject *parent = nullptr);
    ~MidiController() override;

    // While it answers true (the window reloading its cue file) commands wait.
    void setBusyCheck(std::function<bool()> busy) { isBusy = std::move(busy); }

    const MidiSettings &settings() const { return current; }
    // From the MIDI Input window: takes effect at once; the settings file
    // gets them at close only when they differ from what was read.
    void applySettings(const MidiSettings &settings);
    bool settingsChanged() const { return current != readAtStart; }

    MidiInput &input() { return *midiInput; }
    // Looks for ports now, as the timer does.
    void pollPorts();
    // Commands carried out so far (tests and benchmarks wait on it).
    quint64 commandsRun() const { return runCount; }

    static constexpr int PortPollMs = 1000;

signals:
    void commandRun();

private:
    void runWaitingCommands();
    void run(const midi::Command &command);
    void selectCue(int row);

    ShowEngine *engine;
    std::unique_ptr<MidiInput> midiInput;
    MidiSettings current, readAtStart;
    QTimer *pollTimer = nullptr;
    std::function<bool()> isBusy;
    quint64 runCount = 0;
};
