/*
 * Turns a sound name into a read-only descriptor, checking the path first and then the opened
 * file; refusals go through fail, and the lines after each one count on it not returning.
 */
#include "soundfile.h"

#include "devicefailure.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace mpvdevice {

struct stat statOf(const QString &path, bool &ok)
{
    struct stat st {};
    ok = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    return st;
}

int openChecked(const QString &path, struct stat *st)
{
    // O_NOCTTY keeps a terminal named here from becoming the controlling one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0) {
        // close may overwrite errno, which openSoundFile reads to choose its message.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int openSoundFile(const QString &name)
{
    auto refuse = [&](const QString &why) { fail(QStringLiteral("Cannot open %1: %2").arg(name, why)); };
    if (name.trimmed().isEmpty())
        fail(QStringLiteral("Cannot open: no file name given"));
    if (name.contains(QLatin1String("://")))
        refuse(QStringLiteral("not a local file"));
    QFileInfo info(name);
    if (!info.exists())
        refuse(QStringLiteral("file not found"));
    // Symbolic links are resolved once, so stat and open get the same path; it is empty if the
    // file has vanished since exists().
    const QString canonical = info.canonicalFilePath();
    bool ok = false;
    struct stat st = statOf(canonical, ok);
    if (canonical.isEmpty() || !ok)
        refuse(QStringLiteral("file not found"));
    if (!S_ISREG(st.st_mode))
        refuse(QStringLiteral("not a regular file"));
    // st is refilled from the descriptor, so the second S_ISREG tests the opened file.
    const int fd = openChecked(canonical, &st);
    if (fd < 0)
        refuse(errno == ENOENT || errno == ENOTDIR ? QStringLiteral("file not found") : QStringLiteral("loading failed"));
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse(QStringLiteral("not a regular file"));
    }
    // Reads of a regular file never wait anyway; mpv expects a plain descriptor.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace mpvdevice
