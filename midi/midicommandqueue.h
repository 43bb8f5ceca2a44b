#pragma once

#include "midiprotocol.h"

#include <cstddef>
#include <vector>

namespace midi {

// The commands waiting for the show's next turn, in the order they arrived,
// as the remote control's are: a pad pressed twice for Next between two turns
// moves two cues, and LOAD 3, GO runs as sent. MIDI carries no level moves, so
// nothing is merged. A queue that is full refuses more until the show's
// thread has taken it.
class CommandQueue {
public:
    static constexpr size_t Capacity = 512;

    enum class Pushed { Added, Full };
    Pushed push(const Command &command)
    {
        if (waiting.size() >= Capacity)
            return Pushed::Full;
        waiting.push_back(command);
        return Pushed::Added;
    }
    std::vector<Command> take()
    {
        std::vector<Command> taken;
        taken.swap(waiting);
        return taken;
    }
    bool empty() const { return waiting.empty(); }

private:
    std::vector<Command> waiting;
};

} // namespace midi
