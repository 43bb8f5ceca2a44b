#pragma once

#include <QString>
#include <QStringList>

// Where the show's sound goes: the sound server's output by its own name
// (empty: the system's default output, as before) and the two of its
// channels, counted from 1, that carry the cue's left and right.
struct OutputChoice {
    QString device;
    int left = 1;
    int right = 2;

    bool isSystemDefault() const { return device.isEmpty(); }
    QString channelsText() const;
    bool operator==(const OutputChoice &) const = default;
};

// The [Output] Device and Channels settings as written by hand. A value that
// cannot be used gives its part's default and a line in problems saying what
// was wrong; the device name is kept as written (trimmed), whatever its
// characters, so that a name is never lost.
OutputChoice ReadOutputChoice(const QString &device, const QString &channels, QStringList *problems = nullptr);

// The chosen channels checked against the output's own channel count; a pair
// beyond it falls back to 1,2 with a problem line.
OutputChoice FitChannels(OutputChoice choice, int outputChannels, QStringList *problems = nullptr);
