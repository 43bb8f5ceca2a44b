#pragma once

#include "allowlist.h"
#include "subscriptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The show's remote control over Open Sound Control: what a packet asks for,
// whether it may, and what is said back. Nothing here touches a socket, a
// window or the show, so a packet can be judged (and fuzzed) on its own.
namespace osc {

// Bounds of what is read: anything bigger is refused before it is looked at.
constexpr size_t MaxPacketBytes = 4096;
constexpr size_t MaxAddressBytes = 64;
constexpr int MaxBundleDepth = 4;
constexpr size_t MaxPromptBytes = 200;

enum class CommandKind : uint8_t { Go, Stop, Pause, Resume, Rewind, Fade, Select, Next, Previous, Levels, Subscribe, Unsubscribe };
constexpr int CommandKindCount = 12;

const char *AddressOf(CommandKind kind);
// Commands that change what the show does; a show lock refuses them.
bool ChangesShow(CommandKind kind);

struct Command {
    CommandKind kind = CommandKind::Go;
    int cue = 0;              // Select: 1-based, as the list numbers cues
    int left = 0, right = 0;  // Levels: 0..100
    NetAddress replyTo;       // where its answer (and, for Subscribe, the states) go
};

struct Reply {
    NetAddress to;
    std::string command;  // the address the sender used, cut to MaxAddressBytes
    std::string outcome;  // "ok" or the reason it was refused
};

// What the show is now, as far as judging a command needs it.
struct ShowFacts {
    int cueCount = 0;
    bool locked = false;
    // Subscribe is refused when a new subscriber would not fit; none: no room.
    const Subscriptions *subscriptions = nullptr;
};

// The judgement of one datagram. A refused item (a message, a malformed
// bundle, or the whole packet) counts once and yields no command.
struct PacketResult {
    std::vector<Command> commands; // accepted, in the order they came
    std::vector<Reply> replies;
    int refused = 0;
    bool senderAllowed = false;
};

// Judges one datagram from sender: the sender first, before a byte is read;
// then bundles (timetags are not waited for: a bundle's messages run at once,
// in order), each message's address and arguments. A number may be sent as
// int32, float32, int64 or double. Any command may end with one more int32, a
// reply port on the sender's own host; without it the answer goes to the port
// it came from.
PacketResult HandlePacket(const uint8_t *data, size_t size, const NetAddress &sender, const AllowList &allow,
                          const ShowFacts &facts);

// What a subscriber is told at each change.
struct StateSnapshot {
    int cue = 0;                // 1-based; 0 when none is loaded
    std::string prompt;         // UTF-8, cut to MaxPromptBytes
    std::string state = "empty"; // empty, loaded, playing, paused, ended
    double elapsedSeconds = 0;
    double remainingSeconds = 0;
    int left = 0, right = 0;
    // What a machine following this one needs beyond that; sent after the
    // levels, so a subscriber that reads the first seven arguments is served
    // as before.
    int cueCount = 0;
    std::string showChecksum; // see ShowChecksum: 64 hex digits
    bool quickFade = false;   // the quick fade is running
    // Cues started from their start (loaded to playing) since the program
    // began: a follower that missed the Stop between two plays of the same
    // cue still sees that it was started again.
    uint32_t take = 0;
    // One more for each state published; set by the server. It starts from
    // the wall clock's milliseconds, so that a restarted program goes on
    // above where it left off (compared as serial numbers, wrapping).
    uint32_t sequence = 0;

    // Only elapsed, remaining or levels differ: a change that may be held back.
    bool sameExceptProgress(const StateSnapshot &other) const
    {
        return cue == other.cue && prompt == other.prompt && state == other.state && cueCount == other.cueCount
            && showChecksum == other.showChecksum && quickFade == other.quickFade && take == other.take;
    }
    // The sequence number does not make a state new.
    bool operator==(const StateSnapshot &other) const
    {
        return sameExceptProgress(other) && elapsedSeconds == other.elapsedSeconds
            && remainingSeconds == other.remainingSeconds && left == other.left && right == other.right;
    }
};

// The OSC type tags of /tarnwick/state: the seven arguments every
// subscriber reads, then the follower's five.
constexpr const char *StateTypes = "issffiiisiii";
constexpr size_t ChecksumDigits = 64;

// Datagrams ready to send: /tarnwick/reply ,ss and /tarnwick/state (StateTypes).
std::vector<uint8_t> EncodeReply(const Reply &reply);
std::vector<uint8_t> EncodeState(const StateSnapshot &state);

// Reads one /tarnwick/state datagram, as a follower receives it. False for
// anything else: a bundle, another address, a packet over MaxPacketBytes,
// other argument types, a text over its bound, an unknown state name, a
// level outside 0 to 100 or a number that is not finite. followerFields
// tells whether the five trailing arguments were there (an older program
// sends the first seven only).
bool DecodeState(const uint8_t *data, size_t size, StateSnapshot &state, bool &followerFields);

// Reads one /tarnwick/reply: the command it answers and its outcome, each
// cut to MaxAddressBytes and MaxPromptBytes.
bool DecodeReply(const uint8_t *data, size_t size, std::string &command, std::string &outcome);

} // namespace osc
