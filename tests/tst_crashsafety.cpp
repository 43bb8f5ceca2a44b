/*
 * Kills a helper process at random moments while it changes a cue file, and checks that the file
 * then holds the complete content from before or after the change. Each round starts the helper on
 * the same two files, waits for its first output, lets it run a few milliseconds, kills it and
 * reads both files. The state file says which two contents are allowed. The cue file carries over,
 * so each round begins with what the last kill left.
 */
#include "cuestore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int Kills = 200;
constexpr int StartTimeoutMs = 10000;
constexpr int MinDelayMs = 1;
constexpr int MaxDelayMs = 30;
// Stops starting new rounds after this, so a slow disk cannot stretch the run.
constexpr qint64 BudgetMs = 55000;

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct State {
    bool valid = false;
    QByteArray operation;
    QByteArray before;
    QByteArray after;
};

State ReadState(const QString &path)
{
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    State s;
    // Three lines are needed: the operation, then the content before and after. Base64 holds no
    // newline, so record bytes cannot upset the split.
    if (lines.size() < 3)
        return s;
    s.valid = true;
    s.operation = lines[0];
    s.before = QByteArray::fromBase64(lines[1]);
    s.after = QByteArray::fromBase64(lines[2]);
    return s;
}

// Every record the helper writes names itself twice; a torn or mixed record
// would not.
QString BadRecord(const QByteArray &data)
{
    static const QRegularExpression prompt(QStringLiteral("^Cue (\\d+-\\d+)$"));
    // Looks at whole records only; the caller has checked beforehand that no partial one trails.
    for (qsizetype at = 0; at + CueRecord::Size <= data.size(); at += CueRecord::Size) {
        const CueRecord r = CueRecord::Decode(data.constData() + at);
        // A prompt of "Cue 12-3" demands the sound file "12-3.wav".
        const auto m = prompt.match(r.Prompt);
        if (!m.hasMatch() || r.SoundFile != m.captured(1) + QStringLiteral(".wav"))
            return QStringLiteral("record %1: %2 / %3").arg(at / CueRecord::Size).arg(r.Prompt, r.SoundFile);
    }
    return QString();
}

} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

private slots:
    void killedChangeLeavesOldOrNewFile();
};

void TestCrashSafety::killedChangeLeavesOldOrNewFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cueFile = dir.filePath(QStringLiteral("show.cue"));
    const QString stateFile = dir.filePath(QStringLiteral("state"));
    CueStore::Create(cueFile);

    QElapsedTimer clock;
    clock.start();
    int survived = 0;
    int asBefore = 0;
    int leftovers = 0;
    for (int round = 0; round < Kills && clock.elapsed() < BudgetMs; ++round) {
        QProcess helper;
        helper.start(QStringLiteral(CUEFILE_TORTURE), {cueFile, stateFile, QString::number(round)});
        QVERIFY2(helper.waitForStarted(StartTimeoutMs), qPrintable(helper.errorString()));
        QVERIFY2(helper.waitForReadyRead(StartTimeoutMs), helper.readAllStandardError().constData());

        // The helper never ends by itself; if it does, it found a fault.
        const int delay = QRandomGenerator::global()->bounded(MinDelayMs, MaxDelayMs + 1);
        // bounded() leaves out its upper end, so the delay is 1 to 30 ms. Here a timeout is the
        // good outcome: the helper is still running.
        QVERIFY2(!helper.waitForFinished(delay), helper.readAllStandardError().constData());
        helper.kill();
        // The files are read only once the process is gone, so nothing can change them during the
        // checks.
        QVERIFY(helper.waitForFinished(StartTimeoutMs));

        const QByteArray data = ReadAll(cueFile);
        QVERIFY2(data.size() % CueRecord::Size == 0, qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(data.size())));
        const QString bad = BadRecord(data);
        QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(bad)));
        const State state = ReadState(stateFile);
        if (state.valid) {
            // The kill may land on either side of the moment the new content takes effect, so both
            // are right.
            QVERIFY2(data == state.before || data == state.after,
                     qPrintable(QStringLiteral("round %1: neither before nor after %2").arg(round).arg(QString::fromLatin1(state.operation))));
            if (data != state.after)
                ++asBefore;
        } else {
            // Without a complete state no change may have reached the file, which must still be as
            // empty as at the start.
            QVERIFY(data.isEmpty());
        }

        // A kill in the middle of a change may leave its temporary file;
        // nothing else may appear.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            if (name == QLatin1String("show.cue") || name.startsWith(QLatin1String("state")))
                continue;
            QVERIFY2(name.startsWith(QLatin1String(".show.cue.tmp-")), qPrintable(name));
            // Removed at once, so that the next round counts only its own leftovers.
            QVERIFY(QFile::remove(dir.filePath(name)));
            ++leftovers;
        }
        ++survived;
    }
    qInfo("%d kills survived in %lld ms (%d left the file as before the change under way, %d temporary files left behind)",
          survived, static_cast<long long>(clock.elapsed()), asBefore, leftovers);
}

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
