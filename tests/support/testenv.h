#pragma once

#include <QString>
#include <QStringList>
#include <functional>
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

// The text of the Error a command throws; empty when it throws none. Any
// other exception goes on to fail the test.
template <typename Error> QString ErrorText(const std::function<void()> &command)
{
    try {
        command();
    } catch (const Error &e) {
        return QString::fromStdString(e.what());
    }
    return QString();
}
