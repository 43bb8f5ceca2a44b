#pragma once

#include <optional>
#include <utility>

// The level of the show's output as the engine sets it: left and right on
// the sliders' scale, 0..100. What carries it to the sound itself (a mixer,
// a sound server's channel pair) is the implementation's.
class OutputLevel {
public:
    virtual ~OutputLevel() = default;
    // Both sides at once; values outside 0..100 are held at the nearest end.
    virtual void set(int left, int right) = 0;
    // What was last set (clamped); nothing before the first set.
    virtual std::optional<std::pair<int, int>> lastSet() const = 0;
};
