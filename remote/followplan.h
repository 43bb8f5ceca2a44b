#pragma once

#include "oscprotocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a machine that follows another does on each state the main machine
// publishes. The main sends where it stands, not what was pressed; the
// follower compares that with where it stands itself and takes the steps
// that bring it there, as the operator's own keys would. Nothing here
// touches a socket or the show, so every case can be tried on its own.
namespace follow {

enum class Transport : uint8_t { Empty, Loaded, Playing, Paused, Ended };
std::optional<Transport> TransportNamed(const std::string &name);

// The follower's own show, as it stands before the steps.
struct Local {
    int cue = 0; // 1-based: the cue the list shows as current; 0 when none
    Transport state = Transport::Empty;
    bool quickFade = false; // its quick fade runs
    bool fading = false;    // any fade runs (programmed or quick)
    int left = 0, right = 0;
    double remainingSeconds = 0;
};

enum class StepKind : uint8_t { Select, Levels, Stop, Play, Pause, Resume, QuickFade };

struct Step {
    StepKind kind;
    int cue = 0;             // Select
    int left = 0, right = 0; // Levels
    bool operator==(const Step &) const = default;
};

// A cue the main started more than this long ago is not started here: it
// would sound out of step with the main for the whole cue.
constexpr double LateStartLimitSeconds = 0.5;
// A cue that still has this long to run here when the main's has ended is
// faded out as the main's was (the main's fade went unseen).
constexpr double EndSlackSeconds = 1.0;

// Whether a state of the main was taken. Only taken states count as the
// main's sign of life; the others change nothing here.
enum class Verdict : uint8_t {
    Taken,
    NoToken,    // the state carries no token (a main that does not echo it)
    WrongToken, // not meant for this follower: forged, or for another one
    Old,        // older than one already taken (overtaken by a later one)
    Unreadable  // a transport state this follower does not know
};

class Planner {
public:
    // Following begins (again): whatever the follower did before counts as
    // its own, except a cue it plays along with the main's. With a token,
    // only states that echo it are taken.
    void reset(const std::string &token = {})
    {
        joined = false;
        expectedToken = token;
        mainIdentity.clear();
    }

    // The steps for one state of the main, in order; none for a state it
    // does not take (verdict() says why). A main with a new identity (it was
    // started again) is followed afresh: its sequence and take numbers start
    // anew.
    std::vector<Step> stepsFor(const osc::StateSnapshot &main, const Local &local);
    Verdict verdict() const { return lastVerdict; }

private:
    bool joined = false;
    std::string expectedToken;
    std::string mainIdentity;
    Verdict lastVerdict = Verdict::Taken;
    uint32_t lastSequence = 0;
    // The main's take that the follower's loaded cue plays (or chose not to
    // play, having come too late for it); none after a new cue is loaded.
    std::optional<uint32_t> takeHere;
};

// The main's sequence number a is newer than b (serial numbers that wrap).
inline bool Newer(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

} // namespace follow
