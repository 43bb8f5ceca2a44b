#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How the player reaches one chosen output of the sound server: mpv's
// audio device, the channel layout it opens the output with (the output's
// own, so the server passes every channel through unmixed) and the filter
// that puts the sound's left and right on the two chosen channels and
// silence on every other one. Empty: mpv's automatic output, as before.
struct OutputRoute {
    QByteArray device;   // "pulse/<sink name>", or "alsa/<device name>" where no sound server runs
    QByteArray channels; // mpv layout, e.g. "fl-fr-bl-br"
    QByteArray filter;   // mpv audio filter, after the level meter's

    bool isEmpty() const { return device.isEmpty(); }
    // mpv's audio output the device belongs to: "pulse" or "alsa".
    QByteArray driver() const { return device.left(device.indexOf('/')); }
    bool operator==(const OutputRoute &) const = default;
};

// sinkName: the output's own name; positions: its channel map as the server
// names the positions ("front-left", "rear-right", ...); left and right are
// 1-based channel numbers. An empty route and *error set when the output's
// channels cannot be addressed that way (a channel the player has no name
// for, such as the server's "aux0").
// driver: "pulse", or "alsa" for one of ALSA's own devices (then streams
// cannot be moved by any server anyway).
OutputRoute MakeOutputRoute(const QString &sinkName, const QStringList &positions, int left, int right,
                            QString *error = nullptr, const QByteArray &driver = QByteArrayLiteral("pulse"));

// Streams this process opens on a named output stay there: the sound
// server may not move them to another output when theirs goes away (it
// ends them instead). Applies to streams opened afterwards.
void SetStreamsStayOnTheirOutput(bool stay);
bool StreamsStayOnTheirOutput();
