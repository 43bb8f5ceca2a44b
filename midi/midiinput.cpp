#include "midiinput.h"

#include <RtMidi.h>

#include <algorithm>
#include <cctype>
#include <unistd.h>

namespace {

const char *ClientName = "Tarnwick";
const char *InputPortName = "MIDI In";

// RtMidi reports through exceptions and this callback; without it, it
// prints every missing server to the terminal on each poll. A probe's
// failure to reach its server is noted for the backing off below.
void QuietErrors(RtMidiError::Type type, const std::string &, void *failed)
{
    if (failed && type != RtMidiError::DEBUG_WARNING)
        *static_cast<bool *>(failed) = true;
}

// A server that is not there is asked again only now and then: each try
// costs a connection attempt, and the libraries print their own complaint.
constexpr int PollsBetweenServerTries = 30;

// The ALSA library prints its own error when there is no sequencer device;
// looking for the device first keeps that out of the terminal.
bool AlsaSequencerPresent() { return ::access("/dev/snd/seq", R_OK | W_OK) == 0; }

std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool NameMatches(const std::string &filter, const std::string &name)
{
    if (filter.empty())
        return false;
    if (filter == "*")
        return true;
    return Lowered(name).find(Lowered(filter)) != std::string::npos;
}

} // namespace

struct MidiInput::Backend {
    RtMidi::Api api;
    std::string label;
    // Lists the ports; made again on each poll until its server runs.
    std::unique_ptr<RtMidiIn> probe;
    bool failed = false;
    int pollsToWait = 0;
};

struct MidiInput::Connection {
    MidiInput *owner = nullptr;
    Backend *backend = nullptr;
    std::string name;
    Source source;
    std::unique_ptr<RtMidiIn> in;
};

namespace {
void PortCallback(double, std::vector<unsigned char> *message, void *user)
{
    if (!message || message->empty())
        return;
    auto *connection = static_cast<MidiInput::Connection *>(user);
    connection->owner->receive(connection->source, message->data(), message->size());
}
} // namespace

MidiInput::MidiInput(std::function<void()> commandsWaiting) : notify(std::move(commandsWaiting))
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api api : apis) {
        if (api != RtMidi::LINUX_ALSA && api != RtMidi::UNIX_JACK)
            continue;
        auto backend = std::make_unique<Backend>();
        backend->api = api;
        backend->label = api == RtMidi::LINUX_ALSA ? "ALSA" : "JACK";
        backends.push_back(std::move(backend));
    }
}

MidiInput::~MidiInput()
{
    // Closing a port waits for its thread: no callback runs after this.
    connections.clear();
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

void MidiInput::pollPorts()
{
    std::vector<Port> now;
    std::vector<std::pair<Backend *, std::pair<unsigned, std::string>>> listed;
    for (auto &backend : backends) {
        if (backend->pollsToWait > 0) {
            --backend->pollsToWait;
            continue;
        }
        if (!backend->probe) {
            if (backend->api == RtMidi::LINUX_ALSA && !AlsaSequencerPresent()) {
                backend->pollsToWait = PollsBetweenServerTries;
                continue;
            }
            try {
                backend->probe = std::make_unique<RtMidiIn>(backend->api, std::string(ClientName) + " ports");
                backend->probe->setErrorCallback(&QuietErrors, &backend->failed);
            } catch (const RtMidiError &) {
                backend->pollsToWait = PollsBetweenServerTries;
                continue;
            }
        }
        try {
            backend->failed = false;
            const unsigned count = backend->probe->getPortCount();
            if (count == 0 && backend->failed) {
                // No server: the probe is made afresh once there may be one.
                backend->probe.reset();
                backend->pollsToWait = PollsBetweenServerTries;
                continue;
            }
            for (unsigned i = 0; i < count; ++i) {
                const std::string name = backend->probe->getPortName(i);
                if (name.empty())
                    continue;
                listed.push_back({backend.get(), {i, name}});
            }
        } catch (const RtMidiError &) {
            backend->probe.reset();
        }
    }
    // Let go of what went away or no longer matches: a port that vanished
    // mid-message takes its half message with it.
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [&](const std::unique_ptr<Connection> &c) {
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
    try {
        connection->in = std::make_unique<RtMidiIn>(backend.api, ClientName);
        connection->in->setErrorCallback(&QuietErrors);
        // Show control comes as system exclusive; clock and active sensing
        // are of no use here and are dropped before they reach the parser.
        connection->in->ignoreTypes(false, true, true);
        connection->in->setCallback(&PortCallback, connection.get());
        // The list may have moved since the probe read it.
        if (connection->in->getPortCount() <= index || connection->in->getPortName(index) != name)
            return;
        connection->in->openPort(index, InputPortName);
        if (!connection->in->isPortOpen())
            return;
    } catch (const RtMidiError &) {
        return;
    }
    connections.push_back(std::move(connection));
}

std::unique_ptr<MidiInput::Source> MidiInput::makeSource() { return std::make_unique<Source>(); }

void MidiInput::receive(Source &source, const uint8_t *data, size_t size)
{
    source.parser.feed(data, size, [this](const midi::Message &message) { handle(message); });
}

void MidiInput::handle(const midi::Message &message)
{
    bool wake = false;
    {
        const std::lock_guard lock(mutex);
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
        if (!callPending) {
            callPending = true;
            wake = true;
        }
    }
    if (wake && notify)
        notify();
}

std::vector<midi::Command> MidiInput::takeCommands()
{
    const std::lock_guard lock(mutex);
    callPending = false;
    return queue.take();
}

MidiInput::Status MidiInput::status() const
{
    const std::lock_guard lock(mutex);
    return counts;
}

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
