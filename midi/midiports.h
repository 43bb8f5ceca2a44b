#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The MIDI ports of the sound servers (the ALSA sequencer, JACK), as the
// MIDI input needs them. The library behind them (RtMidi, which brings in
// JACK's client library and Berkeley DB) lives in a module of its own that is
// loaded the first time ports are looked for: a show that never turns MIDI on
// neither maps those libraries nor pays for loading them at start.
namespace midi {

// Hands a port's bytes over on the library's thread.
using PortBytes = void (*)(void *user, const uint8_t *data, size_t size);

// Lists one server's ports; made again while its server does not answer.
class PortLister {
public:
    virtual ~PortLister() = default;
    // nullopt when the server stopped answering.
    virtual std::optional<std::vector<std::string>> portNames() = 0;
};

// An open port: its bytes stop reaching the callback once it is gone.
class OpenPort {
public:
    virtual ~OpenPort() = default;
};

class PortSystem {
public:
    struct Api {
        int id;
        std::string label; // "ALSA" or "JACK"
    };
    virtual ~PortSystem() = default;
    virtual std::vector<Api> apis() = 0;
    // Null when the server is not there.
    virtual std::unique_ptr<PortLister> makeLister(int api) = 0;
    // Opens the port listed at index if it still has that name; null when
    // it cannot. Show control comes as system exclusive; clock and active
    // sensing are dropped before they reach the callback.
    virtual std::unique_ptr<OpenPort> open(int api, unsigned index, const std::string &name, PortBytes bytes,
                                           void *user) = 0;
};

// The ports' module, loaded on the first call and kept for the life of the
// process; null with the reason in why when it cannot be loaded.
PortSystem *LoadPortSystem(std::string *why);

} // namespace midi

// What the module exports, looked up by this name.
extern "C" midi::PortSystem *tarnwick_midi_port_system();
