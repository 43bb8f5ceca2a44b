#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// MIDI as the show hears it: a byte stream cut into messages, and a message
// judged against the operator's mapping. Pure: no threads, no I/O, no Qt, so
// that every case can be tried from a table and by the fuzzer.
namespace midi {

// What a message asks the show to do. Select and GoCue carry a cue number
// (1 is the list's first cue).
enum class CommandKind { Go, Stop, Pause, Resume, Rewind, Fade, Next, Previous, Select, GoCue };
// The commands a note can be set to run, in the order of the settings' keys.
constexpr int NoteCommandCount = 8;
const char *CommandName(CommandKind kind); // "Go", "Stop", ... as the settings' keys spell them

struct Command {
    CommandKind kind = CommandKind::Go;
    int cue = 0;
    bool operator==(const Command &) const = default;
};

// Which messages run which commands (section [MIDI] of the settings).
struct Mapping {
    int channel = 0;                                  // 1..16, 0 for any
    std::array<int, NoteCommandCount> notes = {-1, -1, -1, -1, -1, -1, -1, -1}; // per command, -1: none
    bool programSelects = false;                      // program change N selects cue N+1
    int mscDevice = 0;                                // 0..111; 127 (all call) is always answered
    int mscFormat = 0x10;                             // 0x10 sound, 0x7F every format
    bool operator==(const Mapping &) const = default;
};

// The longest system exclusive message kept; a show control message is a
// few dozen bytes, anything longer is someone else's data dump.
constexpr size_t MaxSysExBytes = 256;

// One whole message from the stream. Channel messages carry their channel
// (1..16); a system exclusive message keeps its bytes from F0 to F7, or only
// its first MaxSysExBytes when it ran over (overLong).
struct Message {
    enum class Type { NoteOn, NoteOff, ProgramChange, OtherChannel, SysEx, TruncatedSysEx };
    Type type = Type::OtherChannel;
    int channel = 0;
    int data1 = 0;
    int data2 = 0;
    bool overLong = false;
    std::vector<uint8_t> sysEx;
};

// Cuts one port's byte stream into messages: running status, system real
// time bytes between (and inside) other messages, data bytes without a
// status, and system exclusive messages cut short by a new status byte.
// One per port: a port that goes away mid-message takes its half message
// with it.
class StreamParser {
public:
    void feed(const uint8_t *data, size_t size, const std::function<void(const Message &)> &deliver);

private:
    void startSysEx();
    void finishSysEx(bool complete, const std::function<void(const Message &)> &deliver);

    uint8_t runningStatus = 0; // 0: none
    uint8_t pending[2] = {0, 0};
    int pendingCount = 0;
    bool inSysEx = false;
    bool sysExOverLong = false;
    std::vector<uint8_t> sysEx;
};

// What one message comes to.
struct Outcome {
    enum class Verdict { Ignored, Taken, Refused };
    Verdict verdict = Verdict::Ignored;
    std::optional<Command> command;
    std::string text; // for the operator: the message and what it did or why it was refused
};

// A message judged against the mapping and the number of cues in the list.
// Ignored: not meant for this program (another channel, an unmapped note, a
// note-off, another device's show control). Refused: meant for it but
// unusable (a cue number with a decimal part, 0 or past the list, a broken
// show control message).
Outcome Interpret(const Message &message, const Mapping &mapping, int cueCount);

// The note a learn step would store from this message, or -1: a note-on
// with a velocity above 0 on the mapping's channel.
int LearnableNote(const Message &message, const Mapping &mapping);

// Describes a message for the operator ("note-on 60 ch 1", "MSC GO 2").
std::string Describe(const Message &message);

} // namespace midi
