#pragma once

#include "midicontroller.h"

#include <QDialog>
#include <QPointer>
#include <array>

class MainWindow;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimer;
class TIniFile;

// Options > MIDI Input: the ports there are and which are connected, the
// last message taken and how many were refused, and the settings of section
// [MIDI], with a learn step for each command's note. OK puts them to work at
// once.
class MidiInputDialog : public QDialog {
    Q_OBJECT
public:
    MidiInputDialog(MidiController *controller, QWidget *parent);
    ~MidiInputDialog() override;

    // The settings as the window shows them now.
    MidiSettings shownSettings() const;

private:
    void showSettings(const MidiSettings &settings);
    void refresh();
    void learn(int command);
    void stopLearning();
    void accepted();

    // The program's MIDI input, which outlives this window.
    QPointer<MidiController> controller;
    QListWidget *portList = nullptr;
    QLineEdit *inputEdit = nullptr;
    QSpinBox *channelSpin = nullptr;
    std::array<QSpinBox *, midi::NoteCommandCount> noteSpins{};
    std::array<QPushButton *, midi::NoteCommandCount> learnButtons{};
    QCheckBox *programSelectsCheck = nullptr;
    QSpinBox *mscDeviceSpin = nullptr;
    QSpinBox *mscFormatSpin = nullptr;
    QLabel *lastMessageLabel = nullptr;
    QLabel *refusedLabel = nullptr;
    QTimer *refreshTimer = nullptr;
    int learningCommand = -1;
    int refreshes = 0;
};

// Gives the window its line in the Options menu for the program's MIDI
// input (on or off), which opens this window.
void AddMidiInputMenu(MainWindow *window, MidiController *controller);
// Writes [MIDI] when it was changed in the MIDI Input window.
void SaveMidiSettings(const MidiController *controller, TIniFile &ini);
