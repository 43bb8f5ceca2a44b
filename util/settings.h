#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>

// Raised when a settings write fails: "Unable to write to <path>".
class ESettingsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings file: an INI file whose section and key names match regardless
// of case. Reading never fails (a missing file, section or key gives the
// default); each write goes to the file at once.
class TIniFile {
public:
    explicit TIniFile(const QString &fileName);
    // Reads readFrom and writes to writeTo: every key of the file read,
    // those never written by the program included, goes with the writes.
    TIniFile(const QString &readFrom, const QString &writeTo);
    ~TIniFile();

    QString FileName() const;
    int32_t ReadInteger(const QString &section, const QString &key, int32_t def) const;
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    QString ReadString(const QString &section, const QString &key, const QString &def) const; // at most 2047 characters
    // A file name, made absolute against the folder of the file read: a
    // relative name means the same file whatever the working folder is.
    QString ReadFileName(const QString &section, const QString &key, const QString &def) const;

    // Between the two, writes only change the file's contents in memory and
    // Commit puts them into the file in one go: closing writes a dozen keys,
    // and a dozen synced rewrites would hold up the end of the program on a
    // busy machine. Commit raises the write error; nothing is written then.
    void BeginBatch();
    void Commit();

    void WriteInteger(const QString &section, const QString &key, int32_t value);
    void WriteBool(const QString &section, const QString &key, bool value);
    void WriteString(const QString &section, const QString &key, const QString &value);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The executable's path with the extension ".ini".
QString SettingsFileName();

// The settings file of the user's configuration folder:
// $XDG_CONFIG_HOME/tarnwick/tarnwick.ini (~/.config/tarnwick/tarnwick.ini).
QString ConfigSettingsFileName();
// The file to read the settings from: the one beside the executable when it
// exists (a portable copy), otherwise the configuration folder's. A copy
// beside the executable that cannot be written sends the close's writes to
// the configuration folder; once that file exists it is the one read, so
// what a close wrote is what the next start reads.
// besideExecutable stands for SettingsFileName().
QString SettingsReadPath();
QString SettingsReadPath(const QString &besideExecutable);
// The file to write the settings to: readPath when it can be written there,
// otherwise the configuration folder's, whose folder is made when missing.
QString SettingsWritePath(const QString &readPath);
