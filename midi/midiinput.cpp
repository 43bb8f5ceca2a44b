/*
 * Keeps the MIDI ports that match a name filter open and turns their bytes into a queue of show
 * commands. pollPorts has to be called again and again: it lists the ports, closes those that went
 * and opens new ones. Each port's bytes go through PortBytes and receive into a parser of its own,
 * and handle judges each whole message and queues the command. The owner is then notified once and
 * fetches the batch with takeCommands; the mutex guards queue, counts and map between these
 * threads.
 */
#include "midiinput.h"

#include "midiports.h"

#include <algorithm>
#include <cctype>

namespace {

// A server that is not there is asked again only now and then: each try
// costs a connection attempt, and the libraries print their own complaint.
constexpr int PollsBetweenServerTries = 30;

std::string Lowered(std::string text)
{
    // The unsigned char matters: tolower is undefined for the negative values a plain char can
    // hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool NameMatches(const std::string &filter, const std::string &name)
{
    // Needed because searching for an empty text succeeds in every name, while an empty filter has
    // to match none.
    if (filter.empty())
        return false;
    if (filter == "*")
        return true;
    return Lowered(name).find(Lowered(filter)) != std::string::npos;
}

} // namespace

struct MidiInput::Backend {
    int api = 0;
    std::string label;
    // Lists the ports; made again on each poll until its server runs.
    std::unique_ptr<midi::PortLister> lister;
    int pollsToWait = 0;
};

// The port's callback holds this object's address, so it lives on the heap and stays put when the
// list grows. port is declared last and thus destroyed first, while the source it feeds still
// exists.
struct MidiInput::Connection {
    MidiInput *owner = nullptr;
    Backend *backend = nullptr;
    std::string name;
    Source source;
    std::unique_ptr<midi::OpenPort> port;
};

namespace {
void PortBytes(void *user, const uint8_t *data, size_t size)
{
    auto *connection = static_cast<MidiInput::Connection *>(user);
    connection->owner->receive(connection->source, data, size);
}
} // namespace

MidiInput::MidiInput(std::function<void()> commandsWaiting) : notify(std::move(commandsWaiting)) {}

MidiInput::~MidiInput()
{
    // Closing a port waits for its thread: no callback runs after this.
    connections.clear();
    // Only after the connections, which point to their backends.
    backends.clear();
}

void MidiInput::setPortFilter(const std::string &newFilter) { filter = newFilter; }

void MidiInput::setMapping(const midi::Mapping &mapping)
{
    const std::lock_guard lock(mutex);
    map = mapping;
}

midi::Mapping MidiInput::mapping() const
{
    const std::lock_guard lock(mutex);
    return map;
}

// Tries once: after a failure that left a text in portsUnavailable, later calls return false
// without loading again.
bool MidiInput::loadPorts()
{
    if (portSystem || !portsUnavailable.empty())
        return portSystem != nullptr;
    portSystem = midi::LoadPortSystem(&portsUnavailable);
    if (!portSystem)
        return false;
    for (const midi::PortSystem::Api &api : portSystem->apis()) {
        auto backend = std::make_unique<Backend>();
        backend->api = api.id;
        backend->label = api.label;
        backends.push_back(std::move(backend));
    }
    return true;
}

void MidiInput::pollPorts()
{
    // The first look loads the ports' library: until MIDI is turned on or
    // its window opened, nothing asks for it.
    if (!loadPorts())
        return;
    std::vector<Port> now;
    std::vector<std::pair<Backend *, std::pair<unsigned, std::string>>> listed;
    for (auto &backend : backends) {
        if (backend->pollsToWait > 0) {
            --backend->pollsToWait;
            continue;
        }
        if (!backend->lister) {
            backend->lister = portSystem->makeLister(backend->api);
            if (!backend->lister) {
                backend->pollsToWait = PollsBetweenServerTries;
                continue;
            }
        }
        const std::optional<std::vector<std::string>> names = backend->lister->portNames();
        if (!names) {
            // No server: the lister is made afresh once there may be one.
            backend->lister.reset();
            // Set to 30, it makes the next 30 polls skip this backend and the 31st try again.
            // Nothing of it is in listed, so its open connections are closed below.
            backend->pollsToWait = PollsBetweenServerTries;
            continue;
        }
        // The index must stay the lister's own, so unnamed ports are skipped, not renumbered: with
        // an empty name first, the second port keeps index 1.
        for (unsigned i = 0; i < names->size(); ++i)
            if (!(*names)[i].empty())
                listed.push_back({backend.get(), {i, (*names)[i]}});
    }
    // Let go of what went away or no longer matches: a port that vanished
    // mid-message takes its half message with it.
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [&](const std::unique_ptr<Connection> &c) {
                                         // Compared by backend and name, not by index: when port 0
                                         // is unplugged, port 1 moves down to 0 but its connection
                                         // stays open.
                                         const bool stillThere = std::any_of(listed.begin(), listed.end(), [&](const auto &l) {
                                             return l.first == c->backend && l.second.second == c->name;
                                         });
                                         return !stillThere || !NameMatches(filter, c->name);
                                     }),
                      connections.end());
    for (const auto &entry : listed) {
        // Plain names, not a structured binding: clang 14 cannot capture
        // one in a lambda, and the sanitizer build may use clang.
        Backend *const backend = entry.first;
        const auto &port = entry.second;
        const auto isOpen = [&] {
            return std::any_of(connections.begin(), connections.end(),
                               [&](const auto &c) { return c->backend == backend && c->name == port.second; });
        };
        if (NameMatches(filter, port.second) && !isOpen())
            connectPort(*backend, port.first, port.second);
        // Asked again, since opening may have failed; such a port is listed as not open and tried
        // at the next poll.
        now.push_back({backend->label, port.second, isOpen()});
    }
    seen = std::move(now);
}

void MidiInput::connectPort(Backend &backend, unsigned index, const std::string &name)
{
    auto connection = std::make_unique<Connection>();
    connection->owner = this;
    connection->backend = &backend;
    connection->name = name;
    // Bytes may arrive as soon as the port is open, so owner and name are filled in first.
    connection->port = portSystem->open(backend.api, index, name, &PortBytes, connection.get());
    if (connection->port)
        connections.push_back(std::move(connection));
}

std::unique_ptr<MidiInput::Source> MidiInput::makeSource() { return std::make_unique<Source>(); }

// The parser keeps half messages between calls and is fed outside the mutex, so one source belongs
// to one thread at a time.
void MidiInput::receive(Source &source, const uint8_t *data, size_t size)
{
    source.parser.feed(data, size, [this](const midi::Message &message) { handle(message); });
}

void MidiInput::handle(const midi::Message &message)
{
    bool wake = false;
    {
        const std::lock_guard lock(mutex);
        // While learning, no message becomes a command, whether or not its note can be learned.
        if (learning) {
            const int note = midi::LearnableNote(message, map);
            if (note >= 0) {
                learned = note;
                counts.lastMessage = midi::Describe(message);
            }
            return;
        }
        const midi::Outcome outcome = midi::Interpret(message, map, cueCount);
        switch (outcome.verdict) {
        case midi::Outcome::Verdict::Ignored: return;
        case midi::Outcome::Verdict::Refused:
            ++counts.refused;
            counts.lastRefused = outcome.text;
            return;
        case midi::Outcome::Verdict::Taken: break;
        }
        if (queue.push(*outcome.command) == midi::CommandQueue::Pushed::Full) {
            ++counts.refused;
            counts.lastRefused = "too many commands waiting: " + outcome.text;
            return;
        }
        ++counts.taken;
        counts.lastMessage = outcome.text;
        // Several commands between two takes ask for one call only; takeCommands opens the way for
        // the next.
        if (!callPending) {
            callPending = true;
            wake = true;
        }
    }
    // Called with the mutex released, so the callback may itself call takeCommands or status.
    if (wake && notify)
        notify();
}

std::vector<midi::Command> MidiInput::takeCommands()
{
    const std::lock_guard lock(mutex);
    // Cleared under the same lock that empties the queue: a command arriving later notifies anew,
    // so none is left waiting unannounced.
    callPending = false;
    return queue.take();
}

MidiInput::Status MidiInput::status() const
{
    const std::lock_guard lock(mutex);
    return counts;
}

// For commands that were queued and counted as taken but could not be carried out, such as a cue
// number past the list. lastRefused keeps its text.
void MidiInput::countRefused(int count)
{
    const std::lock_guard lock(mutex);
    counts.refused += static_cast<uint64_t>(count);
}

void MidiInput::setLearning(bool on)
{
    learned = -1;
    learning = on;
}
