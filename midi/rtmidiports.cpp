// The ports' module: the sound servers' MIDI ports through RtMidi.
#include "midiports.h"

#include <RtMidi.h>

#include <unistd.h>

namespace {

const char *ClientName = "Tarnwick";
const char *InputPortName = "MIDI In";

// RtMidi reports through exceptions and this callback; without it, it
// prints every missing server to the terminal on each poll. A lister's
// failure to reach its server is noted for the caller's backing off.
void QuietErrors(RtMidiError::Type type, const std::string &, void *failed)
{
    if (failed && type != RtMidiError::DEBUG_WARNING)
        *static_cast<bool *>(failed) = true;
}

// The ALSA library prints its own error when there is no sequencer device;
// looking for the device first keeps that out of the terminal.
bool AlsaSequencerPresent() { return ::access("/dev/snd/seq", R_OK | W_OK) == 0; }

class RtMidiLister final : public midi::PortLister {
public:
    explicit RtMidiLister(RtMidi::Api api) : in(api, std::string(ClientName) + " ports")
    {
        in.setErrorCallback(&QuietErrors, &failed);
    }
    std::optional<std::vector<std::string>> portNames() override
    {
        try {
            failed = false;
            const unsigned count = in.getPortCount();
            if (count == 0 && failed)
                return std::nullopt;
            std::vector<std::string> names;
            for (unsigned i = 0; i < count; ++i)
                names.push_back(in.getPortName(i));
            return names;
        } catch (const RtMidiError &) {
            return std::nullopt;
        }
    }

private:
    RtMidiIn in;
    bool failed = false;
};

class RtMidiPort final : public midi::OpenPort {
public:
    RtMidiPort(RtMidi::Api api, midi::PortBytes bytes, void *user) : in(api, ClientName), bytes(bytes), user(user) {}
    // Closing the port waits for its thread: no callback runs after this.
    ~RtMidiPort() override = default;
    bool open(unsigned index, const std::string &name)
    {
        in.setErrorCallback(&QuietErrors);
        in.ignoreTypes(false, true, true);
        in.setCallback(&RtMidiPort::callback, this);
        // The list may have moved since the lister read it.
        if (in.getPortCount() <= index || in.getPortName(index) != name)
            return false;
        in.openPort(index, InputPortName);
        return in.isPortOpen();
    }

private:
    static void callback(double, std::vector<unsigned char> *message, void *self)
    {
        if (!message || message->empty())
            return;
        auto *port = static_cast<RtMidiPort *>(self);
        port->bytes(port->user, message->data(), message->size());
    }
    RtMidiIn in;
    midi::PortBytes bytes;
    void *user;
};

class RtMidiPortSystem final : public midi::PortSystem {
public:
    std::vector<Api> apis() override
    {
        std::vector<RtMidi::Api> compiled;
        RtMidi::getCompiledApi(compiled);
        std::vector<Api> result;
        for (RtMidi::Api api : compiled) {
            if (api == RtMidi::LINUX_ALSA)
                result.push_back({api, "ALSA"});
            else if (api == RtMidi::UNIX_JACK)
                result.push_back({api, "JACK"});
        }
        return result;
    }
    std::unique_ptr<midi::PortLister> makeLister(int api) override
    {
        if (api == RtMidi::LINUX_ALSA && !AlsaSequencerPresent())
            return nullptr;
        try {
            return std::make_unique<RtMidiLister>(static_cast<RtMidi::Api>(api));
        } catch (const RtMidiError &) {
            return nullptr;
        }
    }
    std::unique_ptr<midi::OpenPort> open(int api, unsigned index, const std::string &name, midi::PortBytes bytes,
                                         void *user) override
    {
        try {
            auto port = std::make_unique<RtMidiPort>(static_cast<RtMidi::Api>(api), bytes, user);
            if (!port->open(index, name))
                return nullptr;
            return port;
        } catch (const RtMidiError &) {
            return nullptr;
        }
    }
};

} // namespace

extern "C" midi::PortSystem *tarnwick_midi_port_system()
{
    static RtMidiPortSystem system;
    return &system;
}
