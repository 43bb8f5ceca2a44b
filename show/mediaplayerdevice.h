#pragma once

#include "mediadevice.h"

#include <memory>

class TMediaPlayer;

// The program's media device: the libmpv media player behind the engine's
// device interface. It speaks the player's modes, reports, errors and
// packed CD times to the player and the engine's words to the engine.
class MediaPlayerDevice : public MediaDevice {
public:
    explicit MediaPlayerDevice(const QString &cdDevice = QString());
    ~MediaPlayerDevice() override;

    DeviceMode mode() const override;
    QString fileName() const override;
    bool isCdAudio() const override;
    QString cdDevice() const override;
    QString cdDrive() const override;
    void open(const QString &fileName, bool cdAudio) override;
    void close() override;
    void play() override;
    void pause() override;
    void resume() override;
    void stop() override;
    void rewind() override;
    int64_t position() const override;
    int64_t length() const override;
    CdPosition cdPosition() const override;
    int64_t trackLength(int track) const override;
    void startAtTrack(int track) override;
    std::pair<double, double> peakLevels() const override;

    TMediaPlayer *player() const { return playerObject.get(); }

private:
    std::unique_ptr<TMediaPlayer> playerObject;
};
