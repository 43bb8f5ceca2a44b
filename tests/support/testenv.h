#pragma once

#include <QString>
#include <QStringList>
#include <utility>

// Where the generated test media live (sounds, pictures, a CD image).
QString TestData(const QString &name);
// The private PulseAudio server of the test run.
QString PulseServer();
// Runs pactl against the private server; returns its standard output.
QString Pactl(const QStringList &args);
// The null sink's volume in percent, left and right; {-1, -1} on failure.
std::pair<int, int> SinkVolumePercent();
bool SinkMuted();
