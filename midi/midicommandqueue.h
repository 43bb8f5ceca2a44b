#pragma once

#include "midiprotocol.h"

#include <algorithm>
#include <vector>

namespace midi {

// The commands waiting for the show's next turn. Of each kind only the newest
// waits, at the place it arrived, as the remote control's do: a pad hammered
// ten times between two turns is one Go, and the queue never holds more than
// one command of each kind.
class CommandQueue {
public:
    // Returns true when the queue was empty before.
    bool push(const Command &command)
    {
        const bool wasEmpty = waiting.empty();
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [&](const Command &c) { return c.kind == command.kind; }),
                      waiting.end());
        waiting.push_back(command);
        return wasEmpty;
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
