#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

struct OutputRoute;

enum class TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
enum class TMPDeviceTypes { dtAutoSelect, dtCDAudio };
enum class TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };
enum class TMPTimeFormats { tfMilliseconds, tfTMSF };

// A failure of the media device; what() is the text shown to the operator.
class EMCIDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The show's one media device, over libmpv. Sound names are only ever opened
// as local regular files. Open prerolls (the file is loaded paused), so Play
// only unpauses. Sound files report times in milliseconds; CD audio (a BIN/CUE
// image or a drive) in packed track/minute/second/frame values.
class TMediaPlayer : public QObject {
    Q_OBJECT
public:
    explicit TMediaPlayer(QObject *parent = nullptr);
    ~TMediaPlayer() override;

    TMPModes Mode() const;

    QString FileName() const;
    void SetFileName(const QString &name);
    TMPDeviceTypes DeviceType() const;
    void SetDeviceType(TMPDeviceTypes type);
    // The CD device (a drive or a .cue disc image); empty means the system's
    // default drive.
    QString CdDevice() const;
    void SetCdDevice(const QString &device);
    // The drive a CD track plays from: the CD device when one is set, else
    // the CD library's default drive (empty when the machine has none).
    static QString CdDriveFor(const QString &cdDevice);

    void Open();   // closes what is open first; EMCIDeviceError on failure, nothing open then
    void Close();  // nothing open: does nothing
    void Play();   // from StartPos when set since the last Play, else from the current position
    void Pause();
    void Resume();
    void Stop();
    void Rewind();

    // The peak of the left and right channel of the sound now leaving the
    // player, in dB below full scale (-infinity for silence, or when nothing
    // plays). Updated many times a second while a sound plays.
    std::pair<double, double> PeakLevels() const;
    int64_t Position() const;
    int64_t Length() const;
    int64_t TrackPosition(int track) const;
    int64_t TrackLength(int track) const;
    void SetStartPos(int64_t value);

    TMPTimeFormats TimeFormat() const;
    void SetTimeFormat(TMPTimeFormats format);
    bool Wait() const;
    void SetWait(bool value); // "No MCI device open" when nothing is open
    bool Notify() const;
    void SetNotify(bool value);
    TMPNotifyValues NotifyValue() const;

    // A player that only looks at sounds (the show check) leaves the device
    // prepared at start-up to the show's own player. Set before the first Open.
    void SetUsesPreparedDevice(bool value);

    // Runs on the owner's thread some time after a command that asked for it.
    std::function<void(TMediaPlayer *sender)> OnNotify;

    // mpv's audio output for players created afterwards ("null" in tests);
    // empty means mpv's automatic choice.
    static void SetAudioOutput(const QString &ao);

    // The show's own output and channels for every player's next sound;
    // an empty route is mpv's automatic output (see outputroute.h).
    static void SetOutputRoute(const OutputRoute &route);
    // The output came back: the open sound's output is opened again there,
    // so the next Play plays on it.
    void ReopenOutput();

    // Loads libmpv and makes the device a player will need on a thread of
    // its own, so the first Open does not wait for it; later calls do
    // nothing. Call once the C numeric locale is set. ReleasePreparedDevice
    // (at the program's end) drops the device when no player took it, and
    // cuts a preparation still under way short.
    static void PrepareDevice();
    static void ReleasePreparedDevice();
    // Where that device stands: not asked for yet, being made, made and
    // warmed, taken by a player, or dropped (released, or made for another
    // output than the player's).
    enum class PreparedDevice { NotStarted, Preparing, Ready, Taken, Dropped };
    static PreparedDevice PreparedDeviceState();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
