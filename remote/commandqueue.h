#pragma once

#include "oscprotocol.h"

#include <algorithm>
#include <vector>

// The commands waiting for the show's next turn. Of each kind only the newest
// waits, at the place it arrived: a flood of levels or of Go presses becomes
// one of each per turn, in the order of their latest arrival. So the queue
// never holds more than one command of each kind.
class CommandQueue {
public:
    // Returns true when the queue was empty before.
    bool push(const osc::Command &command)
    {
        const bool wasEmpty = waiting.empty();
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                     [&](const osc::Command &c) { return c.kind == command.kind; }),
                      waiting.end());
        waiting.push_back(command);
        return wasEmpty;
    }
    std::vector<osc::Command> take()
    {
        std::vector<osc::Command> taken;
        taken.swap(waiting);
        return taken;
    }
    bool empty() const { return waiting.empty(); }
    size_t size() const { return waiting.size(); }

private:
    std::vector<osc::Command> waiting;
};
