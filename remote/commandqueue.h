#pragma once

#include "oscprotocol.h"

#include <vector>

// The commands waiting for the show's next turn, in the order they arrived.
// Only a level move right after another level move is merged into it (the
// newer one wins): a fader sweep becomes one move per turn, while a select,
// GO, select runs as sent. A queue that is full refuses more until the
// show's thread has taken it.
class CommandQueue {
public:
    static constexpr size_t Capacity = 512;

    enum class Pushed { Added, Merged, Full };
    Pushed push(const osc::Command &command)
    {
        if (!waiting.empty() && command.kind == osc::CommandKind::Levels
            && waiting.back().kind == osc::CommandKind::Levels) {
            waiting.back() = command;
            return Pushed::Merged;
        }
        if (waiting.size() >= Capacity)
            return Pushed::Full;
        waiting.push_back(command);
        return Pushed::Added;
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
