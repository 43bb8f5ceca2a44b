#pragma once

#include <QString>
#include <memory>

class MediaDevice;
class MediaPlayerDevice;
class ShowEngine;
class SystemClock;
class TAudio;
class QObject;

// The show engine on the machine's own parts: the libmpv media device, the
// master output of ALSA's "default" card and the system's timers.
class ShowRuntime {
public:
    ShowRuntime();
    ~ShowRuntime();
    ShowEngine *engine() const { return engineObject.get(); }
    MediaDevice *device() const;
    // The output volume; tests put a recording mixer into it.
    TAudio *audio() const { return audioObject.get(); }
    // A show is being opened: libmpv is loaded and the media device made and
    // warmed on a thread of its own meanwhile, so that the show's first cue
    // loads as quickly as the later ones. Only once: later calls do nothing.
    void prepareForShow();
    // The CD device (drive or disc image) for CD track cues; empty is the
    // system's default drive.
    void setCdDevice(const QString &device);
    QString cdDevice() const;

private:
    std::unique_ptr<MediaPlayerDevice> mediaDevice;
    std::unique_ptr<TAudio> audioObject;
    std::unique_ptr<SystemClock> clock;
    std::unique_ptr<ShowEngine> engineObject;
};
