/*
 * Cuts a port's raw bytes into whole messages and judges each one against the operator's mapping.
 * StreamParser::feed keeps its half-finished state between calls, so a message may be split over
 * several buffers, and it hands each finished one to the deliver callback before reading on.
 * Interpret turns such a message into an outcome: ignored, taken with a command, or refused with a
 * reason. It keeps no state of its own. System exclusive messages go on to InterpretShowControl,
 * which looks at the address before anything else. Describe supplies the wording that Take and
 * Refuse put before their result.
 */
#include "midiprotocol.h"

#include <algorithm>

namespace midi {

namespace {

constexpr uint8_t SysExStart = 0xF0;
constexpr uint8_t SysExEnd = 0xF7;
constexpr uint8_t UniversalRealTime = 0x7F;
constexpr uint8_t ShowControl = 0x02;
constexpr int AllCall = 0x7F;
constexpr int AllFormats = 0x7F;
// Past this a cue number is past any list; stops the sum from overflowing.
constexpr int CueNumberCeiling = 1000000;

enum MscCommand : uint8_t { MscGo = 0x01, MscStop = 0x02, MscResume = 0x03, MscLoad = 0x05, MscAllOff = 0x08, MscReset = 0x0A };

// Also names commands that InterpretShowControl refuses, so the operator reads "MSC FIRE" and not
// a bare number. Null makes Describe fall back to the number.
const char *MscName(uint8_t command)
{
    switch (command) {
    case 0x01: return "GO";
    case 0x02: return "STOP";
    case 0x03: return "RESUME";
    case 0x04: return "TIMED_GO";
    case 0x05: return "LOAD";
    case 0x06: return "SET";
    case 0x07: return "FIRE";
    case 0x08: return "ALL_OFF";
    case 0x09: return "RESTORE";
    case 0x0A: return "RESET";
    case 0x0B: return "GO_OFF";
    default: return nullptr;
    }
}

bool IsShowControl(const std::vector<uint8_t> &bytes)
{
    // The device byte at index 2 is not judged here, so Describe can also name show control sent
    // to other devices.
    return bytes.size() >= 4 && bytes[0] == SysExStart && bytes[1] == UniversalRealTime && bytes[3] == ShowControl;
}

// A show control message (or the start of one) for this program: its device
// or all call, and its command format or all formats. Needs the format byte.
bool AddressedHere(const std::vector<uint8_t> &bytes, const Mapping &mapping)
{
    // Five bytes reach just as far as the format byte; a message cut off before it is ignored, not
    // refused.
    if (!IsShowControl(bytes) || bytes.size() < 5)
        return false;
    const int device = bytes[2];
    const int format = bytes[4];
    if (device != mapping.mscDevice && device != AllCall)
        return false;
    // The wildcard works from either side: a mapping set to 0x7F hears every format, and a message
    // sent to 0x7F reaches every mapping.
    return mapping.mscFormat == AllFormats || format == AllFormats || format == mapping.mscFormat;
}

// The cue number field: the bytes before the first 00 (a cue list and path
// may follow it, and are not used). Empty when there is none.
std::string CueField(const std::vector<uint8_t> &bytes)
{
    // F0 7F 00 02 10 01 31 32 00 31 F7 gives "12": the 00 stops the loop, and without one the
    // loop's bound leaves out the closing F7.
    std::string field;
    // F0 7F dev 02 fmt cmd <data> F7
    for (size_t i = 6; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0x00)
            break;
        field.push_back(static_cast<char>(bytes[i]));
    }
    return field;
}

bool ChannelMatches(const Message &message, const Mapping &mapping)
{
    return mapping.channel == 0 || message.channel == mapping.channel;
}

Outcome Refuse(const Message &message, const char *why)
{
    Outcome o;
    o.verdict = Outcome::Verdict::Refused;
    o.text = Describe(message) + ": " + why;
    return o;
}

Outcome Take(const Message &message, Command command)
{
    Outcome o;
    o.verdict = Outcome::Verdict::Taken;
    o.command = command;
    o.text = Describe(message) + ": " + CommandName(command.kind);
    if (command.kind == CommandKind::Select || command.kind == CommandKind::GoCue)
        o.text += " " + std::to_string(command.cue);
    return o;
}

Outcome InterpretShowControl(const Message &message, const Mapping &mapping, int cueCount)
{
    const std::vector<uint8_t> &bytes = message.sysEx;
    // Comes first so that another device's message is ignored even when it is broken; the refusals
    // below concern only messages meant for this program.
    if (!AddressedHere(bytes, mapping))
        return {};
    // Must come before the command is read: a GO for cue 12 that was cut inside its number could
    // otherwise run something else.
    if (message.type == Message::Type::TruncatedSysEx)
        return Refuse(message, "cut short");
    if (message.overLong)
        return Refuse(message, "too long");
    // The shortest message with a command is F0 7F dev 02 fmt cmd F7, seven bytes; with six,
    // bytes[5] would be the end byte.
    if (bytes.size() < 7)
        return Refuse(message, "no command");
    const uint8_t command = bytes[5];
    switch (command) {
    case MscStop:
    case MscAllOff:
    case MscReset: return Take(message, {CommandKind::Stop, 0});
    case MscResume: return Take(message, {CommandKind::Resume, 0});
    case MscGo:
    case MscLoad: break;
    default: return Refuse(message, "command not understood");
    }
    const std::string field = CueField(bytes);
    // GO without a number is the plain Go command, but LOAD has nothing to select without one.
    if (field.empty()) {
        if (command == MscLoad)
            return Refuse(message, "no cue number");
        return Take(message, {CommandKind::Go, 0});
    }
    int cue = 0;
    for (char c : field) {
        if (c == '.')
            return Refuse(message, "cue number with a decimal part");
        if (c < '0' || c > '9')
            return Refuse(message, "cue number unreadable");
        // Clamped at every digit, so the largest sum is 1000000 * 10 + 9 however many digits
        // arrive. "12" goes 0, 1, 12; leading zeros change nothing.
        cue = std::min(cue * 10 + (c - '0'), CueNumberCeiling);
    }
    if (cue < 1 || cue > cueCount)
        return Refuse(message, "no such cue");
    return Take(message, {command == MscGo ? CommandKind::GoCue : CommandKind::Select, cue});
}

} // namespace

const char *CommandName(CommandKind kind)
{
    switch (kind) {
    case CommandKind::Go: return "Go";
    case CommandKind::Stop: return "Stop";
    case CommandKind::Pause: return "Pause";
    case CommandKind::Resume: return "Resume";
    case CommandKind::Rewind: return "Rewind";
    case CommandKind::Fade: return "Fade";
    case CommandKind::Next: return "Next";
    case CommandKind::Previous: return "Previous";
    case CommandKind::Select: return "Select";
    case CommandKind::GoCue: return "Go cue";
    }
    // Reached only by a value outside the enum.
    return "";
}

// An open message must be finished first, because the bytes gathered so far are cleared here.
void StreamParser::startSysEx()
{
    inSysEx = true;
    sysExOverLong = false;
    sysEx.clear();
    // Kept once: the port's thread should not allocate per message.
    sysEx.reserve(MaxSysExBytes);
    sysEx.push_back(SysExStart);
}

void StreamParser::finishSysEx(bool complete, const std::function<void(const Message &)> &deliver)
{
    inSysEx = false;
    Message m;
    m.type = complete ? Message::Type::SysEx : Message::Type::TruncatedSysEx;
    m.overLong = sysExOverLong;
    // Copied, not moved, so that the member keeps its reserved buffer for the next message.
    m.sysEx = sysEx;
    sysEx.clear();
    deliver(m);
}

// F0 and F7 have the high bit set too, so both must be caught before the general status test.
// deliver runs inside this call, on the caller's thread.
void StreamParser::feed(const uint8_t *data, size_t size, const std::function<void(const Message &)> &deliver)
{
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b >= 0xF8)
            continue; // real time (clock, active sensing, ...): may come anywhere, changes nothing
        if (b == SysExStart) {
            if (inSysEx)
                finishSysEx(false, deliver);
            runningStatus = 0;
            pendingCount = 0;
            startSysEx();
            continue;
        }
        if (b == SysExEnd) {
            // A stray F7 with no message open delivers nothing, but still ends running status.
            if (inSysEx) {
                if (sysEx.size() < MaxSysExBytes)
                    sysEx.push_back(b);
                finishSysEx(true, deliver);
            }
            runningStatus = 0;
            continue;
        }
        if (b & 0x80) {
            // The status byte that cuts the message short is not lost: it goes on to set the
            // running status below.
            if (inSysEx)
                finishSysEx(false, deliver);
            // A system common message ends running status; its data bytes
            // then find no status and are dropped.
            runningStatus = b < 0xF0 ? b : 0;
            pendingCount = 0;
            continue;
        }
        if (inSysEx) {
            // Bytes past the limit are dropped while the message stays open, so the excess is not
            // mistaken for channel data.
            if (sysEx.size() < MaxSysExBytes)
                sysEx.push_back(b);
            else
                sysExOverLong = true;
            continue;
        }
        if (runningStatus == 0)
            continue;
        // The count is 0 or 1 here, so the index stays within the two slots: it goes back to 0
        // with each whole message and each new channel status.
        pending[pendingCount++] = b;
        const uint8_t kind = runningStatus & 0xF0;
        // Program change (C0) and channel pressure (D0) carry one data byte, the other channel
        // messages two.
        const int needed = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        if (pendingCount < needed)
            continue;
        // runningStatus stays set, so 90 3C 64 3E 64 gives two note-ons, 60 and 62, both on
        // channel 1.
        pendingCount = 0;
        Message m;
        m.channel = (runningStatus & 0x0F) + 1;
        m.data1 = pending[0];
        m.data2 = needed == 2 ? pending[1] : 0;
        switch (kind) {
        // A note-on with velocity 0 is MIDI's other way to send a note-off. Sorting it out here
        // spares Interpret and LearnableNote a velocity check.
        case 0x90: m.type = m.data2 > 0 ? Message::Type::NoteOn : Message::Type::NoteOff; break;
        case 0x80: m.type = Message::Type::NoteOff; break;
        case 0xC0: m.type = Message::Type::ProgramChange; break;
        default: m.type = Message::Type::OtherChannel; break;
        }
        deliver(m);
    }
}

Outcome Interpret(const Message &message, const Mapping &mapping, int cueCount)
{
    switch (message.type) {
    case Message::Type::NoteOn:
        if (!ChannelMatches(message, mapping))
            return {};
        // The index is the command, so the first eight CommandKind values must keep the order of
        // notes. When two commands share a note the lower index wins; -1 matches nothing, as data1
        // is 0 to 127.
        for (int i = 0; i < NoteCommandCount; ++i)
            if (mapping.notes[i] == message.data1)
                return Take(message, {static_cast<CommandKind>(i), 0});
        return {};
    case Message::Type::ProgramChange:
        if (!mapping.programSelects || !ChannelMatches(message, mapping))
            return {};
        // Programs count from 0 and cues from 1: with 12 cues, program 11 selects cue 12 and
        // program 12 is refused.
        if (message.data1 + 1 > cueCount)
            return Refuse(message, "no such cue");
        return Take(message, {CommandKind::Select, message.data1 + 1});
    case Message::Type::SysEx:
    case Message::Type::TruncatedSysEx: return InterpretShowControl(message, mapping, cueCount);
    case Message::Type::NoteOff:
    case Message::Type::OtherChannel: return {};
    }
    return {};
}

int LearnableNote(const Message &message, const Mapping &mapping)
{
    // The same channel test as in Interpret, so a learned note is one the mapping would also hear.
    if (message.type != Message::Type::NoteOn || !ChannelMatches(message, mapping))
        return -1;
    return message.data1;
}

std::string Describe(const Message &message)
{
    const std::string channel = " ch " + std::to_string(message.channel);
    switch (message.type) {
    case Message::Type::NoteOn: return "note-on " + std::to_string(message.data1) + channel;
    case Message::Type::NoteOff: return "note-off " + std::to_string(message.data1) + channel;
    case Message::Type::ProgramChange: return "program " + std::to_string(message.data1) + channel;
    case Message::Type::OtherChannel: return "channel message" + channel;
    case Message::Type::SysEx:
    case Message::Type::TruncatedSysEx: break;
    }
    const std::vector<uint8_t> &bytes = message.sysEx;
    if (!IsShowControl(bytes) || bytes.size() < 6)
        return "SysEx (" + std::to_string(bytes.size()) + " bytes)";
    std::string text = "MSC ";
    const char *name = MscName(bytes[5]);
    text += name ? name : "command " + std::to_string(bytes[5]);
    std::string field = CueField(bytes);
    // Only what can be shown as it stands.
    for (char &c : field)
        if (c < 0x20 || c > 0x7E)
            c = '?';
    // The field can be nearly as long as the message limit; the operator sees 12 characters and
    // the dots.
    if (field.size() > 12)
        field = field.substr(0, 12) + "...";
    if (!field.empty())
        text += " " + field;
    return text;
}

} // namespace midi
