/*
 * Reads the state of the test sink by running pactl against the test server and picking the answer
 * out of its text; the sink helpers share one function that sets the server for the child process
 * alone.
 */
#include "testenv.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

QString TestData(const QString &name) { return QStringLiteral(TARNWICK_TESTDATA "/") + name; }

// The PipeWire leg runs the same tests on another server.
QString PulseServer()
{
    const QString other = qEnvironmentVariable("TARNWICK_TEST_PULSE_SERVER");
    return other.isEmpty() ? QStringLiteral("unix:" TARNWICK_PULSE_DIR "/native") : other;
}

QString Pactl(const QStringList &args)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), PulseServer());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("pactl"), args);
    // Also false when pactl cannot be started, so that case gives an empty text too.
    if (!p.waitForFinished(5000))
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

std::pair<int, int> SinkVolumePercent()
{
    const QString out = Pactl({QStringLiteral("get-sink-volume"), QStringLiteral("tarnwick_null")});
    static const QRegularExpression re(QStringLiteral("(\\d+)%"));
    auto it = re.globalMatch(out);
    QList<int> v;
    while (it.hasNext())
        v.append(it.next().captured(1).toInt());
    // A sink with one channel shows one percentage and counts as a failure too.
    if (v.size() < 2)
        return {-1, -1};
    return {v[0], v[1]};
}

bool SinkMuted()
{
    return Pactl({QStringLiteral("get-sink-mute"), QStringLiteral("tarnwick_null")}).contains(QStringLiteral("yes"));
}
