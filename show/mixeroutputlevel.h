#pragma once

#include "outputlevel.h"

class TAudio;

// The output level on the output volume's mixer (the master line of the
// system's default output, or a chosen output's channel pair, whichever
// mixer the volume holds at the time).
class MixerOutputLevel : public OutputLevel {
public:
    explicit MixerOutputLevel(TAudio *audio) : audio(audio) {}
    void set(int left, int right) override;
    std::optional<std::pair<int, int>> lastSet() const override { return last; }

private:
    TAudio *audio;
    std::optional<std::pair<int, int>> last;
};
