#include "mainwindow.h"
#include "midicontroller.h"
#include "midiinputdialog.h"
#include "settings.h"
#include "showengine.h"
#include "showfixture.h"
#include "showprogram.h"
#include "testenv.h"
#include "windowcontrols.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <thread>

namespace {
constexpr int PlayTimeoutMs = 8000;
constexpr int TurnTimeoutMs = 3000;

// Notes 60.. for Go..Previous on channel 1, program changes selecting, and
// show control answered on device 3.
const QByteArray MidiIni = "[MIDI]\nInput=\nChannel=1\nGo=60\nStop=61\nPause=62\nResume=63\nRewind=64\nFade=65\n"
                           "Next=0x42\nPrevious=$43\nProgramSelects=1\nMscDevice=3\n";

bool Mapped(const char *part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}

QByteArray Bytes(const char *hex)
{
    QByteArray out;
    for (const QString &word : QString::fromLatin1(hex).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.append(static_cast<char>(word.toUInt(nullptr, 16)));
    return out;
}
} // namespace

// The MIDI controller in the real window: messages from a port run the
// engine's commands, the list follows, and the MIDI Input window learns
// notes and keeps its settings.
class TestMidi : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::unique_ptr<ShowFixture> fx;
    MainWindow *window = nullptr;
    MainWindowControls Ui;
    MidiController *controller = nullptr;
    std::unique_ptr<MidiInput::Source> port;

    void open(const QByteArray &ini)
    {
        fx.reset();
        fx = std::make_unique<ShowFixture>(ini);
        window = fx->Form();
        Ui = MainWindowControls(window);
        const QString show = dir.filePath(QStringLiteral("show.cue"));
        WriteCueFile(show, {MakeCue(QStringLiteral("Door"), TestData(QStringLiteral("tone5s.wav"))),
                            MakeCue(QStringLiteral("Rain"), TestData(QStringLiteral("tone5s.wav"))),
                            MakeCue(QStringLiteral("Thunder"), TestData(QStringLiteral("tone5s.wav")))});
        window->openCueFileFromCommandLine(show);
        controller = fx->Program().midi();
        QVERIFY(controller);
        port = controller->input().makeSource();
    }
    // Sends the bytes as a port would and waits for the show's turn.
    void send(const QByteArray &bytes)
    {
        const quint64 before = controller->commandsRun();
        const MidiInput::Status status = controller->input().status();
        controller->input().receive(*port, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        const MidiInput::Status after = controller->input().status();
        if (after.taken > status.taken)
            QTRY_VERIFY_WITH_TIMEOUT(controller->commandsRun() > before, TurnTimeoutMs);
    }

private slots:
    void init() { QVERIFY(dir.isValid()); }
    void cleanup() { fx.reset(); }

    // A show without MIDI never loads the ports' library (nor JACK's, which
    // it brings); opening the MIDI Input window loads it, found where the
    // program looks, and lists what the servers have. First of the tests:
    // once loaded, it stays.
    void portsLibraryLoadsOnlyWhenAsked()
    {
        open(MidiIni);
        QVERIFY(!Mapped("tarnwick_midiports"));
        QVERIFY(!Mapped("librtmidi"));
        window->findChild<QAction *>(QStringLiteral("menMidiInput"))->trigger();
        auto *dialog = window->findChild<MidiInputDialog *>();
        QVERIFY(dialog);
        QVERIFY2(controller->input().portsProblem().empty(), controller->input().portsProblem().c_str());
        QVERIFY(Mapped("tarnwick_midiports"));
        QVERIFY(Mapped("librtmidi"));
        auto *ports = dialog->findChild<QListWidget *>(QStringLiteral("portList"));
        QVERIFY(ports && ports->count() > 0);
        QVERIFY2(!ports->item(0)->text().startsWith(QStringLiteral("(no MIDI port can")), qPrintable(ports->item(0)->text()));
    }

    void messagesRunTheShow()
    {
        open(MidiIni);
        ShowEngine *engine = window->engine();
        struct Step {
            const char *what;
            const char *hex;
            ShowState state;
            int row;
        };
        const Step steps[] = {
            {"MSC GO 2", "F0 7F 03 02 10 01 32 F7", ShowState::Playing, 1},
            {"MSC STOP", "F0 7F 03 02 10 02 F7", ShowState::Loaded, 1},
            {"Next", "90 42 40", ShowState::Loaded, 2},
            {"Next at the end", "90 42 40", ShowState::Loaded, 2},
            {"Previous", "90 43 40", ShowState::Loaded, 1},
            {"program 0", "C0 00", ShowState::Loaded, 0},
            {"Previous at the top", "90 43 40", ShowState::Loaded, 0},
            {"Go", "90 3C 7F", ShowState::Playing, 0},
            {"Pause", "90 3E 7F", ShowState::Paused, 0},
            {"MSC RESUME, all call", "F0 7F 7F 02 10 03 F7", ShowState::Playing, 0},
            {"Stop", "90 3D 7F", ShowState::Loaded, 0},
            {"MSC LOAD 3", "F0 7F 03 02 10 05 33 F7", ShowState::Loaded, 2},
            {"MSC GO", "F0 7F 03 02 10 01 F7", ShowState::Playing, 2},
            {"MSC GO 2.5 refused", "F0 7F 03 02 10 01 32 2E 35 F7", ShowState::Playing, 2},
            {"note on channel 2", "91 3D 7F", ShowState::Playing, 2},
            {"MSC ALL_OFF", "F0 7F 03 02 10 08 F7", ShowState::Loaded, 2},
        };
        for (const Step &step : steps) {
            send(Bytes(step.hex));
            QTRY_COMPARE_WITH_TIMEOUT(engine->state(), step.state, PlayTimeoutMs);
            QCOMPARE(engine->loadedRow(), step.row);
            QVERIFY2(Ui.cueList->currentRow() == step.row, step.what);
        }
        QCOMPARE(controller->input().status().refused, 1u);
    }

    // Nothing of MIDI changes the cue file: the lock lets it all through.
    void lockedShowLetsTransportThrough()
    {
        open(MidiIni + "[Settings]\nLockShow=1\n");
        QVERIFY(window->findChild<QAction *>(QStringLiteral("menLockShow"))->isChecked());
        send(Bytes("F0 7F 03 02 10 01 33 F7"));
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), ShowState::Playing, PlayTimeoutMs);
        QCOMPARE(window->engine()->loadedRow(), 2);
    }

    // A cue number judged against a longer list than the show has when its
    // turn comes (cues deleted in between) is refused then, not run.
    void cueGoneByItsTurnIsRefused()
    {
        open(MidiIni);
        controller->input().setCueCount(10);
        send(Bytes("F0 7F 03 02 10 01 37 F7"));
        QCOMPARE(controller->input().status().refused, 1u);
        QCOMPARE(window->engine()->state(), ShowState::Loaded);
        QCOMPARE(window->engine()->loadedRow(), 0);
    }

    // A clock flood from the port's own thread leaves the show's thread one
    // turn for the GO that follows it.
    void clockFloodThenGoFromAnotherThread()
    {
        open(MidiIni);
        std::thread sender([this] {
            const uint8_t clock = 0xF8;
            for (int i = 0; i < 20000; ++i)
                controller->input().receive(*port, &clock, 1);
            const QByteArray go = Bytes("F0 7F 03 02 10 01 32 F7");
            controller->input().receive(*port, reinterpret_cast<const uint8_t *>(go.constData()), size_t(go.size()));
        });
        sender.join();
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), ShowState::Playing, PlayTimeoutMs);
        QCOMPARE(window->engine()->loadedRow(), 1);
        QCOMPARE(controller->commandsRun(), 1u);
    }

    // Learn: the next note-on is stored for the command and runs nothing
    // meanwhile; OK puts it to work and marks the settings to be written.
    void learnStoresTheNote()
    {
        open(MidiIni);
        QVERIFY(!controller->settingsChanged());
        window->findChild<QAction *>(QStringLiteral("menMidiInput"))->trigger();
        auto *dialog = window->findChild<MidiInputDialog *>();
        QVERIFY(dialog);
        dialog->findChild<QPushButton *>(QStringLiteral("learnStop"))->click();
        controller->input().receive(*port, reinterpret_cast<const uint8_t *>(Bytes("90 3C 40 90 24 40").constData()), 6);
        auto *stopNote = dialog->findChild<QSpinBox *>(QStringLiteral("noteStop"));
        QTRY_COMPARE_WITH_TIMEOUT(stopNote->value(), 36, TurnTimeoutMs);
        // Learnt again for Rewind: the pad moves there, Stop is left without one.
        dialog->findChild<QPushButton *>(QStringLiteral("learnRewind"))->click();
        controller->input().receive(*port, reinterpret_cast<const uint8_t *>(Bytes("90 24 40").constData()), 3);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->findChild<QSpinBox *>(QStringLiteral("noteRewind"))->value(), 36, TurnTimeoutMs);
        QCOMPARE(stopNote->value(), -1);
        dialog->findChild<QPushButton *>(QStringLiteral("learnStop"))->click();
        controller->input().receive(*port, reinterpret_cast<const uint8_t *>(Bytes("90 24 40").constData()), 3);
        QTRY_COMPARE_WITH_TIMEOUT(stopNote->value(), 36, TurnTimeoutMs);
        QCOMPARE(dialog->findChild<QSpinBox *>(QStringLiteral("noteRewind"))->value(), -1);
        QCOMPARE(controller->commandsRun(), 0u); // Go's note, sent while learning, ran nothing
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(controller->settings().mapping.notes[int(midi::CommandKind::Stop)], 36);
        QVERIFY(controller->settingsChanged());

        send(Bytes("90 3C 40"));
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), ShowState::Playing, PlayTimeoutMs);
        send(Bytes("90 24 40"));
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->state(), ShowState::Loaded, PlayTimeoutMs);

        // Written when changed, and read back the same.
        const QString path = dir.filePath(QStringLiteral("changed.ini"));
        {
            TIniFile ini(path);
            SaveMidiSettings(controller, ini);
        }
        QCOMPARE(MidiSettings::read(TIniFile(path)), controller->settings());
    }

    void unchangedSettingsAreNotWritten()
    {
        open(MidiIni);
        const QString path = dir.filePath(QStringLiteral("unchanged.ini"));
        {
            TIniFile ini(path);
            ini.WriteString(QStringLiteral("Settings"), QStringLiteral("AutoOpen"), QStringLiteral("0"));
            SaveMidiSettings(controller, ini);
        }
        QVERIFY(!ReadBytes(path).contains("[MIDI]"));
    }

    // Each port cuts its own stream: two ports' bytes interleaved do not mix,
    // a port gone mid-message takes its half with it, and the show's thread
    // is woken once until it has taken what waits.
    void portsKeepTheirOwnHalfMessages()
    {
        std::atomic<int> wakes{0};
        MidiInput input([&] { ++wakes; });
        midi::Mapping mapping;
        mapping.notes[0] = 60;
        mapping.mscDevice = 3;
        input.setMapping(mapping);
        input.setCueCount(3);
        const auto feed = [&](MidiInput::Source &source, const char *hex) {
            const QByteArray bytes = Bytes(hex);
            input.receive(source, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        };
        auto a = input.makeSource(), b = input.makeSource();
        feed(*a, "F0 7F 03 02 10 01");
        feed(*b, "90 3C 40");
        feed(*a, "32 F7");
        const std::vector<midi::Command> both = {{midi::CommandKind::Go, 0}, {midi::CommandKind::GoCue, 2}};
        QVERIFY(input.takeCommands() == both);
        QCOMPARE(wakes.load(), 1);

        feed(*a, "F0 7F 03 02 10 01");
        a.reset();
        auto c = input.makeSource();
        feed(*c, "33 F7");
        QVERIFY(input.takeCommands().empty());
        QCOMPARE(input.status().refused, 0u);
        feed(*c, "90 3C 40");
        QCOMPARE(wakes.load(), 2);
    }

    void settingsOutOfRangeFallBack()
    {
        const QString path = dir.filePath(QStringLiteral("odd.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[midi]\ninput= Desk \nCHANNEL=17\nGo=0x3c\nStop=128\nPause=-5\nResume=x\nProgramSelects=2\n"
                   "MscDevice=112\nMscFormat=0x80\n");
        file.close();
        const MidiSettings s = MidiSettings::read(TIniFile(path));
        QCOMPARE(s.input, QStringLiteral("Desk"));
        QCOMPARE(s.mapping.channel, 0);
        const std::array<int, midi::NoteCommandCount> notes = {60, -1, -1, -1, -1, -1, -1, -1};
        QVERIFY(s.mapping.notes == notes);
        QVERIFY(!s.mapping.programSelects);
        QCOMPARE(s.mapping.mscDevice, 0);
        QCOMPARE(s.mapping.mscFormat, 0x10);
    }
};

QTEST_MAIN(TestMidi)
#include "tst_midi.moc"
