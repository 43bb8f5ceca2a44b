#pragma once

#include "cuerecord.h"

#include <QFile>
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
