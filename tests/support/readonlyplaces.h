#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Read-only files and folders that hold even for root, who passes every
// permission bit. As root they are read-only bind mounts, made in a mount
// namespace of the test process's own, so they vanish with the process
// whatever happens; for a normal user the permission bits do. Everything is
// undone when the object goes, so a temporary folder can be removed after.
class ReadOnlyPlaces {
public:
    ReadOnlyPlaces() = default;
    ~ReadOnlyPlaces();
    ReadOnlyPlaces(const ReadOnlyPlaces &) = delete;
    ReadOnlyPlaces &operator=(const ReadOnlyPlaces &) = delete;

    // Empty on success, else why the machine does not allow it (for QSKIP).
    QString MakeReadOnly(const QString &path);
    // A file inside a folder made read-only, writable again itself.
    QString MakeWritable(const QString &path);
    // How the places are made here: "bind mounts" or "permission bits".
    static QString Method();

private:
    QStringList Mounts;
    std::vector<std::pair<QString, unsigned>> Modes;
};
