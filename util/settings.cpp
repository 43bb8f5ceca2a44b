/*
 * Keeps settings in memory as a parsed INI file and works out which path that file is read from
 * and written to. The TIniFile constructor loads the file once; the Read methods look only at that
 * copy, while the Write methods change it and, outside a batch, rewrite the whole file.
 * SettingsReadPath picks the file to load and SettingsWritePath derives the target from it. The
 * two paths can differ, so TIniFile keeps both.
 */
#include "settings.h"

#include "apputils.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <unistd.h>

struct TIniFile::Impl {
    QString FileName;
    // Only the base for relative names in ReadFileName; Save writes to FileName.
    QString ReadFrom;
    CSimpleIniA Ini{false, false, false}; // section and key names match regardless of case
    bool Batching = false;
    void Save();
};

void TIniFile::Impl::Save()
{
    std::string text;
    Ini.Save(text);
    // Written through a temporary file and renamed, so a crash never leaves a
    // half-written settings file; a folder we may not create files in falls
    // back to writing the file in place.
    QSaveFile file(FileName);
    file.setDirectWriteFallback(true);
    // The rename happens in commit(), so if open or write fails while a temporary file is in use,
    // the old settings stay in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !file.commit())
        throw ESettingsWriteError(QStringLiteral("Unable to write to %1").arg(FileName).toStdString());
}

void TIniFile::BeginBatch() { d->Batching = true; }

void TIniFile::Commit()
{
    // Cleared before saving: if Save throws, the batch is over all the same, and the next write
    // saves the changes still held in memory.
    d->Batching = false;
    d->Save();
}

TIniFile::TIniFile(const QString &fileName) : TIniFile(fileName, fileName) {}

TIniFile::TIniFile(const QString &readFrom, const QString &fileName) : d(std::make_unique<Impl>())
{
    d->FileName = fileName;
    d->ReadFrom = readFrom;
    d->Ini.SetUnicode(true);
    // A missing or unreadable file, or a folder in its place, simply gives
    // every key its default.
    if (!QFileInfo(readFrom).isFile() || d->Ini.LoadFile(QFile::encodeName(readFrom).constData()) < 0)
        d->Ini.Reset();
}

TIniFile::~TIniFile() = default;

QString TIniFile::FileName() const { return d->FileName; }

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    // The null default tells a missing key from one with an empty value: only the missing key
    // yields def.
    const char *v = d->Ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    if (!v)
        return def;
    return QString::fromUtf8(v).left(2047);
}

QString TIniFile::ReadFileName(const QString &section, const QString &key, const QString &def) const
{
    const QString name = ReadString(section, key, def);
    // An empty name must stay empty, since resolving it would give the folder itself. Otherwise
    // "../maps/a.txt" read from /opt/app/x.ini becomes /opt/maps/a.txt; a relative def is resolved
    // the same way.
    if (name.isEmpty())
        return name;
    return QDir::cleanPath(QFileInfo(d->ReadFrom).absoluteDir().absoluteFilePath(name));
}

int32_t TIniFile::ReadInteger(const QString &section, const QString &key, int32_t def) const
{
    const char *v = d->Ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    if (!v)
        return def;
    return ParseInt32(QString::fromUtf8(v).left(2047)).value_or(def);
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    // Any number but 0 counts as true, so 2 and -1 do too.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    d->Ini.SetValue(section.toUtf8().constData(), key.toUtf8().constData(), value.toUtf8().constData());
    if (!d->Batching)
        d->Save();
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int32_t value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString SettingsFileName()
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    // Only the last extension is dropped: "app.v2.bin" gives "app.v2.ini", whereas
    // ApplicationTitle cuts at the first full stop.
    return exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".ini");
}

QString ConfigSettingsFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tarnwick/tarnwick.ini");
}

QString SettingsReadPath() { return SettingsReadPath(SettingsFileName()); }

namespace {

// access() rather than the permission bits: it also knows a read-only
// medium, which the bits do not show (and root passes every bit).
bool CanWrite(const QString &path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }

} // namespace

QString SettingsReadPath(const QString &besideExecutable)
{
    const QString config = ConfigSettingsFileName();
    if (!QFileInfo(besideExecutable).isFile())
        return config;
    if (CanWrite(besideExecutable) || !QFileInfo(config).isFile())
        return besideExecutable;
    return config;
}

QString SettingsWritePath(const QString &readPath)
{
    const QFileInfo read(readPath);
    // A file that doesn't exist yet is judged by its folder. If that folder is missing too, as it
    // can be for the configuration path on a first start, the check fails and the code below
    // creates the configuration folder.
    if (CanWrite(read.exists() ? read.absoluteFilePath() : read.absolutePath()))
        return readPath;
    const QString config = ConfigSettingsFileName();
    QDir().mkpath(QFileInfo(config).absolutePath());
    return config;
}
