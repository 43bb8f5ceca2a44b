/*
 * Feeds MIDI bytes through the parser and the interpreter and compares the resulting commands with
 * text. A table row gives the bytes as hex; Bytes makes raw data of them, and Outcomes runs that
 * through a StreamParser and hands each finished message to Interpret with the Mapping from
 * TestMapping. The verdicts are joined into one string, so their order is checked too. Each run
 * starts with a new parser, and no state passes from row to row. Learning a note, describing a
 * message and the command queue are tested on their own, without that path.
 */
#include "midicommandqueue.h"
#include "midiprotocol.h"

#include <QtTest>

using namespace midi;

namespace {

// Go..Previous on notes 60..67, program changes selecting, device 5, sound format.
Mapping TestMapping(const QString &tweak)
{
    Mapping m;
    m.channel = 1;
    // In the hex of the rows below, the first note is 3C (Go), the second 3D (Stop) and the last
    // 43 (Previous).
    for (int i = 0; i < NoteCommandCount; ++i)
        m.notes[i] = 60 + i;
    m.programSelects = true;
    m.mscDevice = 5;
    m.mscFormat = 0x10;
    // An unlisted tweak, the empty one included, leaves the mapping as set above. Channel 0 stands
    // for any channel.
    if (tweak == QLatin1String("anychannel"))
        m.channel = 0;
    else if (tweak == QLatin1String("channel16"))
        m.channel = 16;
    else if (tweak == QLatin1String("noprogram"))
        m.programSelects = false;
    else if (tweak == QLatin1String("allformats"))
        m.mscFormat = 0x7F;
    return m;
}

QByteArray Bytes(const QString &hex)
{
    QByteArray out;
    // Words must be hex of at most two digits: toUInt gives 0 for a word it cannot read, and the
    // cast keeps only the low eight bits.
    for (const QString &word : hex.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.append(static_cast<char>(word.toUInt(nullptr, 16)));
    return out;
}

// An MSC message to device 5 in the sound format: command and cue field as text.
QString Msc(const QString &command, const QByteArray &cue = QByteArray(), const QString &device = QStringLiteral("05"),
            const QString &format = QStringLiteral("10"))
{
    // Msc("01", "2") gives F0 7F 05 02 10 01 32 F7: device, the 02 that marks show control,
    // format, command, then the cue's characters.
    QString hex = QStringLiteral("F0 7F %1 02 %2 %3").arg(device, format, command);
    for (char c : cue)
        hex += QStringLiteral(" %1").arg(static_cast<uint8_t>(c), 2, 16, QLatin1Char('0'));
    return hex + QStringLiteral(" F7");
}

// What the bytes come to, one outcome a word: "Go", "Go cue 2", "Select 3",
// "refused"; ignored messages leave nothing.
QString Outcomes(const QByteArray &bytes, const Mapping &mapping, int cueCount, bool byteByByte)
{
    StreamParser parser;
    QStringList words;
    const auto deliver = [&](const Message &message) {
        const Outcome o = Interpret(message, mapping, cueCount);
        if (o.verdict == Outcome::Verdict::Refused)
            words << QStringLiteral("refused");
        else if (o.verdict == Outcome::Verdict::Taken) {
            // The "cue" in "Go cue 2" comes from CommandName; only a blank and the number are
            // added here. Cue 0 means that none was named.
            QString word = QString::fromLatin1(CommandName(o.command->kind));
            if (o.command->cue)
                word += QStringLiteral(" %1").arg(o.command->cue);
            words << word;
        }
    };
    // The same parser takes every call, so a message half read after one byte has to be finished
    // by later ones.
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    if (byteByByte)
        for (qsizetype i = 0; i < bytes.size(); ++i)
            parser.feed(data + i, 1, deliver);
    else
        parser.feed(data, static_cast<size_t>(bytes.size()), deliver);
    return words.join(QLatin1Char(','));
}

} // namespace

class TestMidiProtocol : public QObject {
    Q_OBJECT
private slots:
    void messagesComeToCommands_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("tweak");
        QTest::addColumn<QString>("expected");
        const QByteArray longCue(300, '1');
        const QString longOther = QStringLiteral("F0 43") + QStringLiteral(" 00").repeated(300) + QStringLiteral(" F7");

        // Notes.
        QTest::newRow("note-on Go") << "90 3C 64" << "" << "Go";
        // One status byte serves eight notes: every further pair of data bytes is a note-on of its
        // own.
        QTest::newRow("every command, running status")
            << "90 3C 40 3D 40 3E 40 3F 40 40 40 41 40 42 40 43 40" << ""
            << "Go,Stop,Pause,Resume,Rewind,Fade,Next,Previous";
        QTest::newRow("note-on velocity 0 is a note-off") << "90 3C 00" << "" << "";
        QTest::newRow("note-off") << "80 3C 40" << "" << "";
        QTest::newRow("note not mapped") << "90 30 40" << "" << "";
        QTest::newRow("other channel") << "91 3C 40" << "" << "";
        QTest::newRow("any channel") << "91 3C 40" << "anychannel" << "Go";
        // 9F is channel 16 and is taken, 90 is channel 1 and is not, so two notes give one Go.
        QTest::newRow("channel 16") << "9F 3C 40 90 3C 40" << "channel16" << "Go";
        QTest::newRow("control change") << "B0 3C 40" << "" << "";
        QTest::newRow("data without a status") << "3C 40" << "" << "";
        // Real-time bytes may fall between the bytes of a message. They must neither end the note
        // nor count as its data.
        QTest::newRow("clock and sensing inside a note") << "90 F8 3C FE 40" << "" << "Go";
        QTest::newRow("clock flood") << "F8 F8 F8 FA FC FE F8" << "" << "";
        // F3 01 is complete in itself and clears the running status, so the second 3C 40 belongs
        // to nothing. Were the status kept, Go would come twice.
        QTest::newRow("system common ends running status") << "90 3C 40 F3 01 3C 40" << "" << "Go";
        QTest::newRow("sysex ends running status") << "90 3C 40 F0 7E 00 F7 3C 40" << "" << "Go";
        QTest::newRow("half a note") << "90 3C" << "" << "";
        // The lone 3C is thrown away when 91 arrives, 3D 40 then belongs to channel 2, and only
        // the last note counts.
        QTest::newRow("new status drops a half message") << "90 3C 91 3D 40 90 3D 40" << "" << "Stop";

        // Program changes.
        QTest::newRow("program 2 selects cue 3") << "C0 02" << "" << "Select 3";
        QTest::newRow("program running status") << "C0 01 02" << "" << "Select 2,Select 3";
        QTest::newRow("program to the last cue") << "C0 09" << "" << "Select 10";
        // Programs count from 0 and cues from 1: 09 is cue 10, the last of the ten, and 0A would
        // be cue 11.
        QTest::newRow("program past the list") << "C0 0A" << "" << "refused";
        QTest::newRow("program, other channel") << "C1 02" << "" << "";
        QTest::newRow("program changes not used") << "C0 02" << "noprogram" << "";

        // Show control.
        QTest::newRow("GO") << Msc("01") << "" << "Go";
        QTest::newRow("GO 2") << Msc("01", "2") << "" << "Go cue 2";
        // The size 5 keeps the zero bytes, which separate cue, list and path. The literal is split
        // so that no digit after \0 is read as part of the escape.
        QTest::newRow("GO 7 with list and path") << Msc("01", QByteArray("7\0" "1\0" "3", 5)) << "" << "Go cue 7";
        QTest::newRow("GO 002") << Msc("01", "002") << "" << "Go cue 2";
        QTest::newRow("GO, empty cue field before a list") << Msc("01", QByteArray("\0" "1", 2)) << "" << "Go";
        // A cue with a point is refused even when its fraction is zero, as in 2.0 below, while
        // leading zeros do no harm.
        QTest::newRow("GO 2.5") << Msc("01", "2.5") << "" << "refused";
        QTest::newRow("GO 2.0") << Msc("01", "2.0") << "" << "refused";
        QTest::newRow("GO past the list") << Msc("01", "11") << "" << "refused";
        QTest::newRow("GO 0") << Msc("01", "0") << "" << "refused";
        QTest::newRow("GO unreadable") << Msc("01", "1a") << "" << "refused";
        // Twenty nines do not fit in 64 bits. The number must not wrap round to a cue that exists.
        QTest::newRow("GO huge") << Msc("01", "99999999999999999999") << "" << "refused";
        QTest::newRow("STOP") << Msc("02") << "" << "Stop";
        // STOP and RESUME drop a cue sent along and still run. LOAD is the other way round: it is
        // refused without one.
        QTest::newRow("STOP 2") << Msc("02", "2") << "" << "Stop";
        QTest::newRow("RESUME") << Msc("03") << "" << "Resume";
        QTest::newRow("RESUME 2") << Msc("03", "2") << "" << "Resume";
        QTest::newRow("LOAD 3") << Msc("05", "3") << "" << "Select 3";
        QTest::newRow("LOAD without a cue") << Msc("05") << "" << "refused";
        QTest::newRow("LOAD past the list") << Msc("05", "11") << "" << "refused";
        QTest::newRow("ALL_OFF") << Msc("08") << "" << "Stop";
        QTest::newRow("RESET") << Msc("0A") << "" << "Stop";
        QTest::newRow("TIMED_GO not understood") << Msc("04") << "" << "refused";
        QTest::newRow("SET not understood") << Msc("06", "1") << "" << "refused";
        // The message ends where the command byte belongs. Device and format are ours, so it is
        // refused and not ignored.
        QTest::newRow("no command") << "F0 7F 05 02 10 F7" << "" << "refused";
        QTest::newRow("other device") << Msc("01", "2", "06") << "" << "";
        QTest::newRow("group device") << Msc("01", "2", "70") << "" << "";
        QTest::newRow("all call") << Msc("01", "2", "7F") << "" << "Go cue 2";
        QTest::newRow("lighting format") << Msc("01", "2", "05", "01") << "" << "";
        QTest::newRow("message for all formats") << Msc("01", "2", "05", "7F") << "" << "Go cue 2";
        QTest::newRow("answering all formats") << Msc("01", "2", "05", "01") << "allformats" << "Go cue 2";
        QTest::newRow("other universal message") << "F0 7F 05 01 01 00 00 00 00 F7" << "" << "";
        QTest::newRow("manufacturer sysex") << "F0 43 10 4C 00 00 7E 00 F7" << "" << "";

        // Broken system exclusive.
        QTest::newRow("cut short by a note") << "F0 7F 05 02 10 01 32 90 3C 40" << "" << "refused,Go";
        // A status byte ends the message before its F7. Show control for this device is then
        // refused, as in the row above, and a manufacturer's message leaves nothing; either way
        // the 90 is kept and begins a note.
        QTest::newRow("someone else's cut short") << "F0 43 01 02 90 3C 40" << "" << "Go";
        // The first message breaks off before its format, so nothing shows yet that it is meant
        // for us, and no refusal is due.
        QTest::newRow("restarted before its format") << "F0 7F 05 02 F0 7F 05 02 10 01 F7" << "" << "Go";
        QTest::newRow("never ended") << "F0 7F 05 02 10 01 32" << "" << "";
        QTest::newRow("end without a start") << "F7 90 3C 40" << "" << "Go";
        QTest::newRow("over-long show control") << Msc("01", longCue) << "" << "refused";
        QTest::newRow("over-long other, then a note") << longOther + QStringLiteral(" 90 3C 40") << "" << "Go";
        QTest::newRow("clock inside show control") << "F0 7F F8 05 02 10 01 F8 32 F7" << "" << "Go cue 2";
    }
    // The same outcome whether the bytes come at once or one at a time, as
    // a port may split them.
    void messagesComeToCommands()
    {
        QFETCH(QString, hex);
        QFETCH(QString, tweak);
        QFETCH(QString, expected);
        const Mapping mapping = TestMapping(tweak);
        QCOMPARE(Outcomes(Bytes(hex), mapping, 10, false), expected);
        QCOMPARE(Outcomes(Bytes(hex), mapping, 10, true), expected);
    }

    // LearnableNote gives the note of a note-on and -1 for a release, another channel or a program
    // change. Hex 24 is 36, outside the mapped 60 to 67, so a note need not be mapped to be
    // learnt. Starting at -1 lets std::max keep "nothing" when no message yields a note.
    void learnTakesNoteOnsOfTheChannel()
    {
        const Mapping mapping = TestMapping(QString());
        const auto learnt = [&](const char *hex) {
            int note = -1;
            StreamParser parser;
            const QByteArray bytes = Bytes(QString::fromLatin1(hex));
            parser.feed(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()),
                        [&](const Message &m) { note = std::max(note, LearnableNote(m, mapping)); });
            return note;
        };
        QCOMPARE(learnt("90 24 40"), 36);
        QCOMPARE(learnt("90 24 00"), -1);
        QCOMPARE(learnt("91 24 40"), -1);
        QCOMPARE(learnt("C0 24"), -1);
    }

    // The operator reads it in the MIDI Input window: bytes from the cable
    // must not come out as control characters.
    void descriptionsShowOnlyPrintableText()
    {
        Message m;
        m.type = Message::Type::SysEx;
        // 7F is a control character too, though it lies above the printable range, so both bytes
        // after the 2 must become question marks.
        const QByteArray bytes = Bytes(Msc("01", QByteArray("2\x07\x7f", 3)));
        m.sysEx.assign(bytes.begin(), bytes.end());
        QCOMPARE(QString::fromStdString(Describe(m)), QStringLiteral("MSC GO 2??"));
    }

    // Every command runs in the order it came: two Next presses between turns
    // move two cues. A full queue refuses and keeps what it holds.
    void queueKeepsEveryCommandInOrder()
    {
        CommandQueue queue;
        const std::vector<Command> sent = {{CommandKind::Next, 0}, {CommandKind::Next, 0}, {CommandKind::Select, 2},
                                           {CommandKind::Go, 0},   {CommandKind::Stop, 0}, {CommandKind::Go, 0}};
        for (const Command &command : sent)
            QVERIFY(queue.push(command) == CommandQueue::Pushed::Added);
        QVERIFY(queue.take() == sent);
        QVERIFY(queue.empty());

        // Equal commands are not merged here, so Capacity of them fill the queue. The Stop is then
        // turned away and does not push out a waiting Next, and take makes room again.
        for (size_t i = 0; i < CommandQueue::Capacity; ++i)
            QVERIFY(queue.push({CommandKind::Next, 0}) == CommandQueue::Pushed::Added);
        QVERIFY(queue.push({CommandKind::Stop, 0}) == CommandQueue::Pushed::Full);
        const std::vector<Command> taken = queue.take();
        QCOMPARE(taken.size(), CommandQueue::Capacity);
        QVERIFY(taken.back() == (Command{CommandKind::Next, 0}));
        QVERIFY(queue.push({CommandKind::Stop, 0}) == CommandQueue::Pushed::Added);
    }
};

// Runs without an application object, so no test may count on an event loop. The .moc is included
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_APPLESS_MAIN(TestMidiProtocol)
#include "tst_midiprotocol.moc"
