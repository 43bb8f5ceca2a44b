#pragma once

#include "midicommandqueue.h"
#include "midiports.h"
#include "midiprotocol.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The MIDI ports the show listens to, on the ALSA sequencer and on JACK,
// whichever of them runs (through the ports' module, midiports.h). Each
// port's messages are cut, judged and queued on the library's own thread;
// the show's thread is told once that there is something to take (never
// again until it has taken it), so a flood of clock or of notes costs it one
// call per turn at most.
class MidiInput {
public:
    struct Port {
        std::string api; // "ALSA" or "JACK"
        std::string name;
        bool connected = false;
        bool operator==(const Port &) const = default;
    };
    struct Status {
        uint64_t taken = 0;
        uint64_t refused = 0;
        std::string lastMessage; // the last one taken
        std::string lastRefused;
    };

    // commandsWaiting runs on a port's thread; it must only arrange for
    // takeCommands() to be called on the show's thread.
    explicit MidiInput(std::function<void()> commandsWaiting);
    ~MidiInput();
    MidiInput(const MidiInput &) = delete;
    MidiInput &operator=(const MidiInput &) = delete;

    // Part of a port's name (case ignored), "*" for every port, empty for
    // none: ports that no longer match are let go at the next poll.
    void setPortFilter(const std::string &filter);
    const std::string &portFilter() const { return filter; }
    void setMapping(const midi::Mapping &mapping);
    midi::Mapping mapping() const;
    void setCueCount(int count) { cueCount = count; }

    // Looks at the ports there are now: connects those that match and are
    // new, lets go of those that went away. Cheap enough for a timer.
    void pollPorts();
    std::vector<Port> ports() const { return seen; }
    // Why no port can be looked for (the ports' library would not load);
    // empty while it loads or has not been asked for yet.
    const std::string &portsProblem() const { return portsUnavailable; }

    std::vector<midi::Command> takeCommands();
    Status status() const;
    // Refusals the show itself decides (a cue deleted before the command's turn).
    void countRefused(int count);

    // While learning, note-ons run nothing: the last one is kept for the
    // operator to store (-1 until one comes).
    void setLearning(bool on);
    int learnedNote() const { return learned.load(); }

    // The bytes as one port's thread hands them over; the ports' callbacks
    // and the tests come in here.
    struct Source;
    struct Connection; // an open port, handed to its callback
    void receive(Source &source, const uint8_t *data, size_t size);
    std::unique_ptr<Source> makeSource();

private:
    struct Backend;
    void handle(const midi::Message &message);
    bool loadPorts();
    void connectPort(Backend &backend, unsigned index, const std::string &name);

    std::function<void()> notify;
    midi::PortSystem *portSystem = nullptr;
    std::string portsUnavailable;
    std::string filter;
    std::vector<std::unique_ptr<Backend>> backends;
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<Port> seen;

    std::atomic<int> cueCount{0};
    std::atomic<bool> learning{false};
    std::atomic<int> learned{-1};

    mutable std::mutex mutex; // guards what the ports' threads and the show's share, below
    midi::Mapping map;
    midi::CommandQueue queue;
    bool callPending = false;
    Status counts;
};

// One port's parser; a port's thread owns it while the port is open.
struct MidiInput::Source {
    midi::StreamParser parser;
};
