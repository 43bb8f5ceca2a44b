/*
 * Shows the MIDI input settings for editing and the state of the input beside them. The widgets
 * hold the working copy: showSettings fills them from the controller, shownSettings reads them
 * back, and accepted hands the result over. A timer runs refresh, which looks for ports, updates
 * the list and labels, and ends a learn step once the input reports a note. A learn step gives the
 * running input the mapping as shown, so stopLearning has to run on OK, on Cancel and on a change
 * of button to put the applied mapping back.
 */
#include "midiinputdialog.h"

#include "mainwindow.h"
#include "settings.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int RefreshMs = 200;
// One refresh in five looks for ports: 5 x 200 ms, so about once a second.
constexpr int PortPollRefreshes = 5;
const char *LearnText = "Learn";
const char *LearningText = "Press...";
} // namespace

// The controller is used here without a null test, so it must exist when the window is made. Later
// calls test it, as the QPointer turns null if the controller goes first.
MidiInputDialog::MidiInputDialog(MidiController *midiController, QWidget *parent)
    : QDialog(parent), controller(midiController)
{
    setObjectName(QStringLiteral("MidiInputDialog"));
    setWindowTitle(QStringLiteral("MIDI Input"));
    // The window deletes itself once closed, by OK or Cancel, so whoever opens it keeps no pointer
    // to it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);

    auto *portsBox = new QGroupBox(QStringLiteral("Ports"), this);
    portsBox->setObjectName(QStringLiteral("portsBox"));
    auto *portsLayout = new QVBoxLayout(portsBox);
    portList = new QListWidget(portsBox);
    portList->setObjectName(QStringLiteral("portList"));
    portList->setMaximumHeight(100);
    portsLayout->addWidget(portList);
    auto *form = new QFormLayout;
    inputEdit = new QLineEdit(portsBox);
    inputEdit->setObjectName(QStringLiteral("inputEdit"));
    inputEdit->setPlaceholderText(QStringLiteral("part of a port's name; * for every port; empty: off"));
    form->addRow(QStringLiteral("Input:"), inputEdit);
    channelSpin = new QSpinBox(portsBox);
    channelSpin->setObjectName(QStringLiteral("channelSpin"));
    // The special text replaces the lowest value, so 0 reads "Any" and 1 to 16 read as numbers.
    channelSpin->setRange(0, 16);
    channelSpin->setSpecialValueText(QStringLiteral("Any"));
    form->addRow(QStringLiteral("Channel:"), channelSpin);
    portsLayout->addLayout(form);
    lastMessageLabel = new QLabel(portsBox);
    lastMessageLabel->setObjectName(QStringLiteral("lastMessageLabel"));
    portsLayout->addWidget(lastMessageLabel);
    refusedLabel = new QLabel(portsBox);
    refusedLabel->setObjectName(QStringLiteral("refusedLabel"));
    portsLayout->addWidget(refusedLabel);
    layout->addWidget(portsBox);

    auto *notesBox = new QGroupBox(QStringLiteral("Notes"), this);
    notesBox->setObjectName(QStringLiteral("notesBox"));
    auto *grid = new QGridLayout(notesBox);
    for (int i = 0; i < midi::NoteCommandCount; ++i) {
        const QString name = QString::fromLatin1(midi::CommandName(static_cast<midi::CommandKind>(i)));
        // Two commands share a row, each taking three columns for label, note and button: command
        // 3 lands in row 1, columns 3 to 5.
        grid->addWidget(new QLabel(name + QLatin1Char(':'), notesBox), i / 2, (i % 2) * 3);
        QSpinBox *spin = new QSpinBox(notesBox);
        spin->setObjectName(QStringLiteral("note") + name);
        // Note 0 is a real note, so "none" has to be -1, the lowest value.
        spin->setRange(-1, 127);
        spin->setSpecialValueText(QStringLiteral("none"));
        grid->addWidget(spin, i / 2, (i % 2) * 3 + 1);
        noteSpins[i] = spin;
        QPushButton *button = new QPushButton(QString::fromLatin1(LearnText), notesBox);
        button->setObjectName(QStringLiteral("learn") + name);
        // Push buttons in a dialog are auto-default: with the focus on it, this one would take
        // Enter in place of OK.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, i] { learn(i); });
        grid->addWidget(button, i / 2, (i % 2) * 3 + 2);
        learnButtons[i] = button;
    }
    programSelectsCheck = new QCheckBox(QStringLiteral("Program change N selects cue N+1"), notesBox);
    programSelectsCheck->setObjectName(QStringLiteral("programSelectsCheck"));
    // Row 4 is free while there are at most eight commands, which fill rows 0 to 3. More commands
    // need this row moved down.
    grid->addWidget(programSelectsCheck, 4, 0, 1, 6);
    layout->addWidget(notesBox);

    auto *mscBox = new QGroupBox(QStringLiteral("MIDI Show Control"), this);
    mscBox->setObjectName(QStringLiteral("mscBox"));
    auto *mscForm = new QFormLayout(mscBox);
    mscDeviceSpin = new QSpinBox(mscBox);
    mscDeviceSpin->setObjectName(QStringLiteral("mscDeviceSpin"));
    mscDeviceSpin->setRange(0, 111);
    mscForm->addRow(QStringLiteral("Device ID (127, all call, is always answered):"), mscDeviceSpin);
    mscFormatSpin = new QSpinBox(mscBox);
    mscFormatSpin->setObjectName(QStringLiteral("mscFormatSpin"));
    mscFormatSpin->setRange(1, 0x7F);
    // Shown and typed in hexadecimal, to match the label: the value 16 reads 0x10.
    mscFormatSpin->setDisplayIntegerBase(16);
    mscFormatSpin->setPrefix(QStringLiteral("0x"));
    mscForm->addRow(QStringLiteral("Command format (10 sound, 7F all):"), mscFormatSpin);
    layout->addWidget(mscBox);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &MidiInputDialog::accepted);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    showSettings(controller->settings());
    // Asked for here because refresh, at its first run, does not poll; its fifth run comes four
    // ticks later, after 800 ms.
    controller->pollPorts();
    refresh();
    refreshTimer = new QTimer(this);
    refreshTimer->setInterval(RefreshMs);
    connect(refreshTimer, &QTimer::timeout, this, &MidiInputDialog::refresh);
    refreshTimer->start();
}

// Cancel does not go through accepted, so a learn step still waiting is ended here. The buttons
// still exist at this point, as child widgets are deleted after this body has run.
MidiInputDialog::~MidiInputDialog() { stopLearning(); }

// A spin box holds a value to its range, so a setting outside it shows as the nearest end, and OK
// then hands over the value shown.
void MidiInputDialog::showSettings(const MidiSettings &settings)
{
    inputEdit->setText(settings.input);
    channelSpin->setValue(settings.mapping.channel);
    for (int i = 0; i < midi::NoteCommandCount; ++i)
        noteSpins[i]->setValue(settings.mapping.notes[i]);
    programSelectsCheck->setChecked(settings.mapping.programSelects);
    mscDeviceSpin->setValue(settings.mapping.mscDevice);
    mscFormatSpin->setValue(settings.mapping.mscFormat);
}

// Starts from default settings, not from the controller's. A field added to MidiSettings must be
// both shown and read back here, or OK would reset it to its default.
MidiSettings MidiInputDialog::shownSettings() const
{
    MidiSettings s;
    s.input = inputEdit->text().trimmed();
    s.mapping.channel = channelSpin->value();
    for (int i = 0; i < midi::NoteCommandCount; ++i)
        s.mapping.notes[i] = noteSpins[i]->value();
    s.mapping.programSelects = programSelectsCheck->isChecked();
    s.mapping.mscDevice = mscDeviceSpin->value();
    s.mapping.mscFormat = mscFormatSpin->value();
    return s;
}

void MidiInputDialog::refresh()
{
    if (!controller)
        return;
    // The ports are looked for while the window is open, also with MIDI off.
    if (++refreshes % PortPollRefreshes == 0)
        controller->pollPorts();
    MidiInput &input = controller->input();
    QStringList lines;
    // The three texts go in with one arg call, so a port name that itself holds "%1" is not filled
    // in again.
    for (const MidiInput::Port &port : input.ports())
        lines << QStringLiteral("%1 %2%3").arg(QString::fromStdString(port.api), QString::fromStdString(port.name),
                                               port.connected ? QStringLiteral(" (connected)") : QString());
    // The reason for a failed search is shown only when there is no port to list.
    if (lines.isEmpty() && !input.portsProblem().empty())
        lines << QStringLiteral("(no MIDI port can be looked for: %1)").arg(QString::fromStdString(input.portsProblem()));
    else if (lines.isEmpty())
        lines << QStringLiteral("(no MIDI port seen)");
    QStringList shown;
    for (int i = 0; i < portList->count(); ++i)
        shown << portList->item(i)->text();
    // Refilling the list at each tick would lose the selection and the scroll position five times
    // a second, so it is done only when a line differs.
    if (shown != lines) {
        portList->clear();
        portList->addItems(lines);
    }
    const MidiInput::Status status = input.status();
    lastMessageLabel->setText(QStringLiteral("Last message: %1").arg(
        status.lastMessage.empty() ? QStringLiteral("none yet") : QString::fromStdString(status.lastMessage)));
    QString refused = QStringLiteral("Refused: %1").arg(status.refused);
    if (!status.lastRefused.empty())
        refused += QStringLiteral(" (last: %1)").arg(QString::fromStdString(status.lastRefused));
    refusedLabel->setText(refused);

    if (learningCommand >= 0 && input.learnedNote() >= 0) {
        // With note 60 on command 2 and learnt for command 0, box 2 goes to "none" and box 0 gets
        // 60. If the command already had the note, its own box is cleared and then set again.
        const int note = input.learnedNote();
        // One pad, one command: the first set would hide the others.
        for (QSpinBox *spin : noteSpins)
            if (spin->value() == note)
                spin->setValue(-1);
        noteSpins[learningCommand]->setValue(note);
        // Comes after the box is set, because it turns learningCommand back to -1. The note now
        // stands in the window only and reaches the settings with OK.
        stopLearning();
    }
}

void MidiInputDialog::learn(int command)
{
    // Another button may still be waiting; this gives it back its "Learn" text before
    // learningCommand is overwritten.
    stopLearning();
    learningCommand = command;
    learnButtons[command]->setText(QString::fromLatin1(LearningText));
    // The mapping as shown, so the channel set here is the one learnt from.
    controller->input().setMapping(shownSettings().mapping);
    controller->input().setLearning(true);
}

// Does nothing when no step is running, so it can be called at any time, and learnButtons is never
// indexed with -1. Otherwise it drops the mapping that learn put in and restores the one from the
// applied settings.
void MidiInputDialog::stopLearning()
{
    if (learningCommand < 0 || !controller)
        return;
    learnButtons[learningCommand]->setText(QString::fromLatin1(LearnText));
    learningCommand = -1;
    controller->input().setLearning(false);
    controller->input().setMapping(controller->settings().mapping);
}

// Connected to the button box in place of QDialog's signal of the same name, which it hides. The
// learn step ends first, so its temporary mapping is gone before the new settings go in.
void MidiInputDialog::accepted()
{
    stopLearning();
    controller->applySettings(shownSettings());
    accept();
}

// The menu item keeps the plain controller pointer, so the controller must live as long as the
// item can be chosen.
void AddMidiInputMenu(MainWindow *window, MidiController *controller)
{
    QAction *action = window->optionsMenu->addAction(QStringLiteral("MIDI Input..."));
    action->setObjectName(QStringLiteral("menMidiInput"));
    QObject::connect(action, &QAction::triggered, window, [window, controller] {
        // The dialog is a child of the window and deletes itself on closing, so finding one means
        // it is still open, and a second is not made.
        if (window->findChild<MidiInputDialog *>())
            return;
        (new MidiInputDialog(controller, window))->open();
    });
}

void SaveMidiSettings(const MidiController *controller, TIniFile &ini)
{
    // Unchanged settings are not written, which leaves the section in the file as it is.
    if (controller && controller->settingsChanged())
        controller->settings().write(ini);
}
