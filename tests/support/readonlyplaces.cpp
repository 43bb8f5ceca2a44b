/*
 * Makes paths read-only for a test and restores them on destruction. Root gets bind mounts inside
 * a private mount namespace; other users get the write bits cleared. Mounts and Modes record each
 * change as it is made, and the destructor walks both backwards, so stacked mounts come off top
 * first and a path changed twice ends on its first saved mode.
 */
#include "readonlyplaces.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsRoot() { return ::geteuid() == 0; }

// Once per process: later mounts stay inside it.
QString PrivateMountNamespace()
{
    // The static initialiser runs once, so a failure on the first call is also the answer to later
    // ones.
    static const QString why = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("no mount namespace of our own: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Without private propagation, mounts made here could spread to the namespace this one was
        // copied from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("mounts cannot be made private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }();
    return why;
}

} // namespace

QString ReadOnlyPlaces::Method() { return IsRoot() ? QStringLiteral("bind mounts") : QStringLiteral("permission bits"); }

ReadOnlyPlaces::~ReadOnlyPlaces()
{
    // MNT_DETACH takes the mount out of the tree even while something still uses it.
    for (auto it = Mounts.crbegin(); it != Mounts.crend(); ++it)
        ::umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
    for (auto it = Modes.crbegin(); it != Modes.crend(); ++it)
        ::chmod(QFile::encodeName(it->first).constData(), it->second);
}

QString ReadOnlyPlaces::MakeReadOnly(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (IsRoot()) {
        if (const QString why = PrivateMountNamespace(); !why.isEmpty())
            return why;
        if (::mount(name.constData(), name.constData(), nullptr, MS_BIND, nullptr) != 0)
            return QStringLiteral("bind mount refused: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Recorded before the remount, so the bind is undone even when the remount is refused.
        Mounts << path;
        // The bind call does not apply MS_RDONLY itself; it takes this second call.
        if (::mount(nullptr, name.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return QStringLiteral("read-only remount refused: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // The old mode is saved with its special bits; the new one only loses write permission, so
    // 0644 becomes 0444.
    Modes.emplace_back(path, st.st_mode & 07777);
    if (::chmod(name.constData(), st.st_mode & 07555 & ~0222u) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

QString ReadOnlyPlaces::MakeWritable(const QString &path)
{
    if (!IsRoot())
        return QString(); // the bits of the folder do not reach the file
    const QByteArray name = QFile::encodeName(path);
    // Binding the file onto itself gives it a mount of its own, whose read-only flag can be
    // cleared without touching the folder's.
    if (::mount(name.constData(), name.constData(), nullptr, MS_BIND, nullptr) != 0)
        return QStringLiteral("bind mount refused: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    Mounts << path;
    if (::mount(nullptr, name.constData(), nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0)
        return QStringLiteral("writable remount refused: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}
