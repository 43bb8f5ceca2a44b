#pragma once

#include "audio.h"

#include <QList>
#include <QPair>

// Records what would reach the output instead of moving the machine's volume.
class RecordingMixer : public TMixerSettings {
public:
    explicit RecordingMixer(TAudio *audio) : TMixerSettings(audio) { MixerReady = true; }
    QList<QPair<int, int>> Sent;
    bool SetControl(uint16_t, uint16_t, uint16_t left, uint16_t right, bool) override
    {
        Sent.append({left, right});
        return true;
    }
    // Puts a recording mixer in the place of the output's real one.
    static RecordingMixer *Install(TAudio *audio)
    {
        auto mixer = std::make_unique<RecordingMixer>(audio);
        RecordingMixer *raw = mixer.get();
        audio->ReplaceMixer(std::move(mixer));
        return raw;
    }
};
