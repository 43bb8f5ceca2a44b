#include "midicontroller.h"

#include "settings.h"
#include "showengine.h"

#include <QTimer>

namespace {

const QString Section = QStringLiteral("MIDI");
// While a show reloads its cue file the list is half filled: commands wait.
constexpr int BusyRetryMs = 20;

int InRange(int value, int low, int high, int fallback) { return value >= low && value <= high ? value : fallback; }

} // namespace

MidiSettings MidiSettings::read(const TIniFile &ini)
{
    MidiSettings s;
    s.input = ini.ReadString(Section, QStringLiteral("Input"), QString()).trimmed();
    midi::Mapping &m = s.mapping;
    m.channel = InRange(ini.ReadInteger(Section, QStringLiteral("Channel"), 0), 0, 16, 0);
    for (int i = 0; i < midi::NoteCommandCount; ++i) {
        const QString key = QString::fromLatin1(midi::CommandName(static_cast<midi::CommandKind>(i)));
        m.notes[i] = InRange(ini.ReadInteger(Section, key, -1), 0, 127, -1);
    }
    m.programSelects = ini.ReadInteger(Section, QStringLiteral("ProgramSelects"), 0) == 1;
    m.mscDevice = InRange(ini.ReadInteger(Section, QStringLiteral("MscDevice"), 0), 0, 111, 0);
    m.mscFormat = InRange(ini.ReadInteger(Section, QStringLiteral("MscFormat"), 0x10), 1, 0x7F, 0x10);
    return s;
}

void MidiSettings::write(TIniFile &ini) const
{
    ini.WriteString(Section, QStringLiteral("Input"), input);
    ini.WriteInteger(Section, QStringLiteral("Channel"), mapping.channel);
    for (int i = 0; i < midi::NoteCommandCount; ++i) {
        const QString key = QString::fromLatin1(midi::CommandName(static_cast<midi::CommandKind>(i)));
        ini.WriteString(Section, key, mapping.notes[i] < 0 ? QString() : QString::number(mapping.notes[i]));
    }
    ini.WriteInteger(Section, QStringLiteral("ProgramSelects"), mapping.programSelects ? 1 : 0);
    ini.WriteInteger(Section, QStringLiteral("MscDevice"), mapping.mscDevice);
    ini.WriteString(Section, QStringLiteral("MscFormat"), QStringLiteral("0x") + QString::number(mapping.mscFormat, 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

MidiController::MidiController(ShowEngine *showEngine, const MidiSettings &settings, QObject *parent)
    : QObject(parent), engine(showEngine), readAtStart(settings)
{
    setObjectName(QStringLiteral("MidiController"));
    // Runs on a port's thread: only asks for a turn of this one.
    midiInput = std::make_unique<MidiInput>(
        [this] { QMetaObject::invokeMethod(this, &MidiController::runWaitingCommands, Qt::QueuedConnection); });
    midiInput->setCueCount(engine->cues().RowCount());
    connect(engine, &ShowEngine::cuesChanged, this, [this] { midiInput->setCueCount(engine->cues().RowCount()); });
    // The engine goes before this object when the window closes down: from
    // then on nothing may reach the show.
    connect(engine, &QObject::destroyed, this, [this] {
        engine = nullptr;
        midiInput.reset();
    });
    pollTimer = new QTimer(this);
    pollTimer->setInterval(PortPollMs);
    connect(pollTimer, &QTimer::timeout, this, &MidiController::pollPorts);
    applySettings(settings);
}

MidiController::~MidiController() = default;

void MidiController::applySettings(const MidiSettings &settings)
{
    const bool wasOn = !current.input.isEmpty();
    current = settings;
    if (!midiInput)
        return;
    midiInput->setMapping(settings.mapping);
    midiInput->setPortFilter(settings.input.toStdString());
    // With MIDI off no port is looked for (the MIDI Input window looks while
    // it is open), and no client of a sound server is made.
    if (settings.input.isEmpty()) {
        pollTimer->stop();
        if (wasOn)
            pollPorts(); // lets go of every port
    } else {
        pollPorts();
        pollTimer->start();
    }
}

void MidiController::pollPorts()
{
    if (midiInput)
        midiInput->pollPorts();
}

void MidiController::runWaitingCommands()
{
    if (!midiInput || !engine)
        return;
    if (isBusy && isBusy()) {
        QTimer::singleShot(BusyRetryMs, this, &MidiController::runWaitingCommands);
        return;
    }
    // Cues added or deleted in the editor bring no signal of their own.
    midiInput->setCueCount(engine->cues().RowCount());
    for (const midi::Command &command : midiInput->takeCommands()) {
        run(command);
        ++runCount;
    }
    emit commandRun();
}

void MidiController::selectCue(int row)
{
    if (row < 0 || row >= engine->cues().RowCount()) {
        midiInput->countRefused(1);
        return;
    }
    engine->selectCue(row);
}

void MidiController::run(const midi::Command &command)
{
    // None of these changes the cue file, so the show lock lets them all
    // through, as it does the keys.
    switch (command.kind) {
    case midi::CommandKind::Go: engine->play(); break;
    case midi::CommandKind::Stop: engine->stop(); break;
    case midi::CommandKind::Pause: engine->pause(); break;
    case midi::CommandKind::Resume: engine->resume(); break;
    case midi::CommandKind::Rewind: engine->rewind(); break;
    case midi::CommandKind::Fade: engine->quickFade(); break;
    case midi::CommandKind::Select: selectCue(command.cue - 1); break;
    case midi::CommandKind::GoCue:
        selectCue(command.cue - 1);
        // A cue whose sound is missing leaves the playing one loaded: that
        // one must not start again in its place.
        if (engine->loadedRow() == command.cue - 1)
            engine->play();
        break;
    case midi::CommandKind::Next: {
        const int row = engine->currentRow();
        if (row + 1 < engine->cues().RowCount())
            selectCue(row + 1);
        break;
    }
    case midi::CommandKind::Previous: {
        const int row = engine->currentRow();
        if (row > 0)
            selectCue(row - 1);
        break;
    }
    }
}
