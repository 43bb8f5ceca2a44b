#include "cuenames.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// A name as Windows wrote it: a drive and a colon, or two separators before a
// server and a share.
bool IsWindowsAbsolute(const QString &name, QStringList &tail)
{
    QString rest;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter() && name.at(0).unicode() < 0x80) {
        rest = name.mid(2);
    } else if (name.startsWith(QLatin1String("//"))) {
        // The server and the share name no folder of ours.
        QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() < 3)
            return false;
        tail = parts.mid(2);
        return true;
    } else {
        return false;
    }
    tail = rest.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !tail.isEmpty();
}

} // namespace

QString ResolveCueFileName(const QString &stored, const QString &cueFolder)
{
    if (stored.isEmpty())
        return stored;
    const QDir folder(cueFolder);
    const QString asStored = folder.filePath(stored);
    if (QFileInfo::exists(asStored))
        return asStored;

    QString name = stored;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList tail;
    if (!IsWindowsAbsolute(name, tail))
        return folder.filePath(name);

    for (qsizetype first = 0; first < tail.size(); ++first) {
        const QString candidate = folder.filePath(tail.mid(first).join(QLatin1Char('/')));
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return folder.filePath(tail.join(QLatin1Char('/')));
}
