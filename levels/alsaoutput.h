#pragma once

#include "audio.h"
#include "pulseoutput.h"

#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// ALSA's own playback devices, for a machine where no sound server runs:
// the cards' devices and the plugins defined in the ALSA configuration
// (~/.asoundrc among them), by the names ALSA opens them with.
namespace AlsaOutputs {
// As ALSA lists them, "default" left out (it is the system default).
std::vector<OutputInfo> List();
// The device of that name with its channels; nullopt when ALSA lists no
// such device and cannot open it. A device that is busy is there, its
// channels unknown (none).
std::optional<OutputInfo> Find(const QString &name);
// There now, as far as ALSA tells without opening the device (listed, its
// card present, or a plugin of the configuration), so that asking cannot
// take the device from the player at the moment the player opens it. No
// channels given.
std::optional<OutputInfo> Present(const QString &name);
// The sound card a device plays on; -1 for a plugin of no card.
int CardOf(const QString &name);
} // namespace AlsaOutputs

// The level sliders on an ALSA device with a mixer of its own: the cue's
// left and right level go to the card's master line on the two chosen
// channels only. Where the device has no such line, MixerReady stays false
// and Problem() says what the levels cannot do.
class AlsaPairMixer : public TMixerSettings {
public:
    AlsaPairMixer(TAudio *audio, const QString &deviceName, int left, int right);
    ~AlsaPairMixer() override;
    bool SetControl(uint16_t Dest, uint16_t Source, uint16_t LeftVolume, uint16_t RightVolume, bool Mute) override;
    QString Problem() const { return problem; }
    // The levels last asked for, kept for a mixer found afresh when the card
    // is back (none before the first).
    std::optional<std::pair<uint16_t, uint16_t>> LastLevels() const { return last; }

private:
    std::optional<std::pair<uint16_t, uint16_t>> last;
    struct Line;
    std::unique_ptr<Line> line;
    QString problem;
};
