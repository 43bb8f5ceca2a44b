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
// Commands that change the show itself (its cues or which cue file is open);
// a show lock refuses them. Transport, selection and levels are not such
// changes: a locked show is played from the desk as from the keys.
bool ChangesShow(CommandKind kind);

// A subscriber's token: what the main echoes in each state to it, so that a
// follower takes only the states meant for it.
constexpr size_t MaxTokenBytes = 32;
// New subscribers one host may have at once (each reply port counts).
constexpr size_t MaxSubscriptionsPerHost = 4;

struct Command {
    CommandKind kind = CommandKind::Go;
    int cue = 0;              // Select: 1-based, as the list numbers cues
    int left = 0, right = 0;  // Levels: 0..100
    NetAddress replyTo;       // where its answer (and, for Subscribe, the states) go
    std::string token;        // Subscribe: echoed in every state to this subscriber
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
    // The sender is another program of this kind (it has sent a reply or a
    // state): unknown and malformed messages from it are not answered, so
    // that two programs never keep answering each other.
    bool senderIsPeer = false;
};

// The judgement of one datagram. A refused item (a message, a malformed
// bundle, or the whole packet) counts once and yields no command. At most
// one reply answers a datagram, however many messages it holds: the first
// refusal, else "ok" (a bundle's is named "#bundle"). Replies and states are
// never answered, and neither is anything from a peer that is not a command.
struct PacketResult {
    std::vector<Command> commands; // accepted, in the order they came
    std::vector<Reply> replies;    // none or one
    int refused = 0;
    bool senderAllowed = false;
    bool fromPeer = false; // a reply or a state: the sender is a program of this kind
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
    std::string showChecksum; // see ShowFingerprint: 64 hex digits
    bool quickFade = false;   // the quick fade is running
    // Cues started from their start (loaded to playing) since the program
    // began: a follower that missed the Stop between two plays of the same
    // cue still sees that it was started again.
    uint32_t take = 0;
    // One more for each state published; set by the server. It starts from
    // the wall clock's milliseconds, so that a restarted program goes on
    // above where it left off (compared as serial numbers, wrapping).
    uint32_t sequence = 0;
    // The subscriber's own token, echoed (set by the server per subscriber),
    // and the main's identity for this run of the program: a follower takes
    // only states with its token and starts afresh when the identity changes.
    std::string token;
    std::string mainIdentity;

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
// subscriber reads, then the follower's five, then the subscriber's token
// and the main's identity.
constexpr const char *StateTypes = "issffiiisiiiss";
constexpr size_t MaxIdentityBytes = 32;
constexpr size_t ChecksumDigits = 64;

// Datagrams ready to send: /tarnwick/reply ,ss and /tarnwick/state (StateTypes).
// A reply is made to fit within limit bytes (the datagram it answers): the
// command it names is left out, then its outcome cut; empty when even that
// cannot fit, so that no reply is bigger than what it answers.
std::vector<uint8_t> EncodeReply(const Reply &reply, size_t limit = MaxPacketBytes);
std::vector<uint8_t> EncodeState(const StateSnapshot &state);

// Reads one /tarnwick/state datagram, as a follower receives it. False for
// anything else: a bundle, another address, a packet over MaxPacketBytes,
// other argument types, a text over its bound, an unknown state name, a
// level outside 0 to 100 or a number that is not finite. followerFields
// tells whether the follower's arguments were there (an older program
// sends the first seven only; one without tokens the first twelve).
bool DecodeState(const uint8_t *data, size_t size, StateSnapshot &state, bool &followerFields);

// Reads one /tarnwick/reply: the command it answers and its outcome, each
// cut to MaxAddressBytes and MaxPromptBytes.
bool DecodeReply(const uint8_t *data, size_t size, std::string &command, std::string &outcome);

// The message's type tags hold only the given types and its arguments fit in
// it; checked on the raw bytes, before liblo reads a single argument.
bool TypeTagsFit(const uint8_t *data, size_t size, const char *acceptedTypes);

// A message whose address is /tarnwick/reply or /tarnwick/state: what a
// program of this kind sends, never a command.
bool IsReplyOrState(const uint8_t *data, size_t size);

} // namespace osc
