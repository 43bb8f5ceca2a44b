#pragma once

#include "cuerecord.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <vector>

// A cue file holding exactly these cues, for a benchmark's show.
inline void WriteCueFile(const QString &path, const std::vector<CueRecord> &cues)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    for (const CueRecord &c : cues) {
        const auto bytes = c.Encode();
        f.write(bytes.data(), CueRecord::Size);
    }
}

// A tone of the given length made with sox in folder, and beside it a show of
// one cue playing it at 80/80: what the go latency benchmarks play. The show's
// path, or empty when sox could not make the tone.
inline QString WriteToneShow(const QString &folder, const QString &soundName, int seconds)
{
    const QString wav = QDir(folder).filePath(soundName);
    QProcess sox;
    sox.start(QStringLiteral("sox"), {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                                      QString::number(seconds), "sine", "440", "vol", "0.5"});
    if (!sox.waitForFinished(30000) || sox.exitStatus() != QProcess::NormalExit || sox.exitCode() != 0)
        return QString();
    CueRecord r;
    r.Prompt = QStringLiteral("Thunder");
    r.SoundFile = soundName;
    r.StartLeft = r.StartRight = 80;
    const QString show = QDir(folder).filePath(QStringLiteral("Show.cue"));
    WriteCueFile(show, {r});
    return show;
}
