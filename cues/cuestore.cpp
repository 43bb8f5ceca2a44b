#include "cuestore.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

EInOutError::EInOutError(int code, const QString &text)
    : std::runtime_error(text.toStdString()), ErrorCode(code)
{
}

EInOutError EInOutError::FromErrno(int err)
{
    switch (err) {
    case ENOENT:
        return EInOutError(2, QStringLiteral("File not found"));
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
        return EInOutError(3, QStringLiteral("Invalid filename"));
    case EMFILE:
    case ENFILE:
        return EInOutError(4, QStringLiteral("Too many open files"));
    case EACCES:
    case EPERM:
    case EROFS:
        return EInOutError(5, QStringLiteral("File access denied"));
    case ENOSPC:
    case EDQUOT:
        return DiskFull();
    default:
        return EInOutError(err, QStringLiteral("I/O error %1").arg(err));
    }
}

EInOutError EInOutError::NotOpen() { return EInOutError(103, QStringLiteral("I/O error 103")); }

EInOutError EInOutError::ReadBeyondEnd() { return EInOutError(100, QStringLiteral("Read beyond end of file")); }

EInOutError EInOutError::DiskFull() { return EInOutError(101, QStringLiteral("Disk full")); }

// Code 5 is what a refused write has always been reported as.
EInOutError EInOutError::ReadOnly() { return EInOutError(5, QStringLiteral("The cue file is read-only")); }

EInOutError EInOutError::NotRegular() { return EInOutError(5, QStringLiteral("The cue file is not a regular file")); }

ECueFileChanged::ECueFileChanged()
    : EInOutError(5, QStringLiteral("The cue file was changed by another program since it was read. Your change was not "
                                    "made; the cue list now shows the file as it is"))
{
}

int CueFileOps::Open(const char *path, int flags, int mode) { return ::open(path, flags, static_cast<mode_t>(mode)); }

int CueFileOps::Close(int fd) { return ::close(fd); }

long CueFileOps::PRead(int fd, void *buf, unsigned long count, long offset)
{
    return ::pread(fd, buf, count, static_cast<off_t>(offset));
}

long CueFileOps::PWrite(int fd, const void *buf, unsigned long count, long offset)
{
    return ::pwrite(fd, buf, count, static_cast<off_t>(offset));
}

int CueFileOps::FTruncate(int fd, long length) { return ::ftruncate(fd, static_cast<off_t>(length)); }

int CueFileOps::FSync(int fd) { return ::fsync(fd); }

int CueFileOps::Rename(const char *from, const char *to) { return ::rename(from, to); }

int CueFileOps::FChown(int fd, unsigned uid, unsigned gid)
{
    return ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid));
}

long CueFileOps::FileSize(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    return static_cast<long>(st.st_size);
}

void CueTable::AddRecord(const CueRecord &record)
{
    std::array<QString, ColumnCount> row;
    row[Number] = QString::number(RowCount() + 1);
    row[Prompt] = record.Prompt;
    row[Sound] = record.SoundFile;
    row[StartLeft] = QString::number(record.StartLeft);
    row[StartRight] = QString::number(record.StartRight);
    row[EndLeft] = QString::number(record.EndLeft);
    row[EndRight] = QString::number(record.EndRight);
    row[Fade] = QString::number(record.FadeTenths);
    row[Loop] = record.Loop;
    row[Picture] = record.PictureFile;
    FRows.push_back(std::move(row));
}

namespace {

constexpr long RecordSize = CueRecord::Size;
// LoadRecords reads this many records per system call: few calls for a long
// show, little memory for a huge file opened by mistake.
constexpr int RecordsPerRead = 1024;

// Reads exactly count bytes unless the file ends first; returns the number
// read, or -1 with errno set.
long ReadFully(CueFileOps &ops, int fd, char *buf, long count, long offset)
{
    long done = 0;
    while (done < count) {
        const long n = ops.PRead(fd, buf + done, static_cast<unsigned long>(count - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// Writes all count bytes; a write that makes no progress means the disk is full.
void WriteFully(CueFileOps &ops, int fd, const char *buf, long count, long offset)
{
    long done = 0;
    while (done < count) {
        const long n = ops.PWrite(fd, buf + done, static_cast<unsigned long>(count - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EInOutError::FromErrno(errno);
        }
        if (n == 0)
            throw EInOutError::DiskFull();
        done += n;
    }
}

constexpr char SuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int SuffixLength = 8;

QByteArray RandomSuffix()
{
    QByteArray s(SuffixLength, '\0');
    for (char &c : s)
        c = SuffixAlphabet[QRandomGenerator::system()->bounded(static_cast<int>(sizeof SuffixAlphabet - 1))];
    return s;
}

// The temporary file a rewrite of the cue file named base creates beside it.
QByteArray TempPrefix(const QByteArray &base) { return "." + base + ".tmp-"; }

bool IsOurTempName(const QByteArray &name, const QByteArray &prefix)
{
    if (name.size() != prefix.size() + SuffixLength || !name.startsWith(prefix))
        return false;
    return std::all_of(name.cbegin() + prefix.size(), name.cend(),
                       [](char c) { return std::strchr(SuffixAlphabet, c) != nullptr && c != '\0'; });
}

bool IsRefusal(int err) { return err == EACCES || err == EPERM || err == EROFS; }

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The same file with the same contents as far as its inode tells: what a
// change checks before it writes.
bool SameState(const struct stat &a, const struct stat &b)
{
    return SameFile(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
           && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// An exclusive advisory lock on the cue file for one change, taken on a
// descriptor of its own so that it lasts while a rewrite closes and reopens
// the store's descriptor. Another copy of the program changes the file in
// moments; a lock it still holds after half a second means the file is
// being changed now, which the change must not follow blindly.
class ChangeLock {
public:
    explicit ChangeLock(int fd) : held(::fcntl(fd, F_DUPFD_CLOEXEC, 0))
    {
        if (held < 0)
            throw EInOutError::FromErrno(errno);
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (::flock(held, LOCK_EX | LOCK_NB) == 0)
                return;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return; // a file system without locks: the identity check alone
            ::usleep(10000);
        }
        ::close(held);
        throw ECueFileChanged();
    }
    ~ChangeLock() { ::close(held); }
    ChangeLock(const ChangeLock &) = delete;
    ChangeLock &operator=(const ChangeLock &) = delete;

private:
    int held;
};

// Opens a cue file without waiting on a FIFO or taking a terminal; -1 with
// errno set, EINVAL for anything but a regular file.
int OpenRegular(CueFileOps &ops, const char *path, int access)
{
    const int fd = ops.Open(path, access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ops.Close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Where a file system has no locks, a temporary file untouched this long
// counts as left behind: a rewrite writes and renames it within moments.
constexpr time_t StaleAfterSeconds = 60;

// Removes the temporary files killed processes left beside the cue file. A
// rewrite holds an exclusive lock on its temporary file from the moment it
// exists until it is renamed or removed, and the system drops the lock when
// the process dies; so a file of our exact name pattern that can be locked
// belongs to nobody. The lock is taken on the open file and the name is
// checked to still be that file before it is removed, so a file of another
// rewrite that appears under the name meanwhile is never touched. A rewrite
// that finds its fresh file locked or gone before its own lock takes another
// name (see CreateTemp), which closes the moment between creating and locking.
void RemoveStaleTemps(const QByteArray &folder, const QByteArray &base)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const QByteArray prefix = TempPrefix(base);
    std::vector<QByteArray> candidates;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (IsOurTempName(name, prefix))
            candidates.push_back(folder + "/" + name);
    }
    ::closedir(dir);

    for (const QByteArray &path : candidates) {
        // Written by its creator, so opened for writing: a file system that
        // emulates these locks with record locks grants an exclusive one only
        // then. A file we may not open is left alone.
        const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        struct stat named {};
        bool stale = false;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode)) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                stale = true;
            else if (errno != EWOULDBLOCK && errno != EINTR)
                stale = held.st_mtime + StaleAfterSeconds < ::time(nullptr);
        }
        if (stale && ::lstat(path.constData(), &named) == 0 && SameFile(held, named))
            ::unlink(path.constData());
        ::close(fd);
    }
}

// The file a rename must replace: through any symbolic link, so that a link
// to a cue file stays a link.
QByteArray RealPath(const QByteArray &path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved) != nullptr)
        return QByteArray(resolved);
    return path;
}

QByteArray FolderOf(const QByteArray &path)
{
    const int slash = static_cast<int>(path.lastIndexOf('/'));
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

} // namespace

struct CueStore::Impl {
    std::shared_ptr<CueFileOps> Ops = std::make_shared<CueFileOps>();
    int Fd = -1;
    bool ReadOnly = false;
    QString Name;
    // Absolute, because entering the cue file's folder changes what a
    // relative name would mean.
    QByteArray Path;
    // The file as the store last read or wrote it.
    struct stat Known {};

    void Remember()
    {
        if (Fd >= 0 && ::fstat(Fd, &Known) != 0)
            Known = {};
    }

    // Refuses a change unless the name still leads to the file held open,
    // unchanged since the store last read or wrote it.
    void RequireUnchanged()
    {
        struct stat held {};
        struct stat named {};
        if (::fstat(Fd, &held) != 0)
            throw EInOutError::FromErrno(errno);
        if (held.st_nlink == 0 || ::stat(Path.constData(), &named) != 0 || !SameFile(held, named) || !SameState(held, Known))
            throw ECueFileChanged();
    }

    void WriteDurably(const char *record, long at)
    {
        try {
            WriteFully(*Ops, Fd, record, RecordSize, at);
            if (Ops->FSync(Fd) != 0)
                throw EInOutError::FromErrno(errno);
        } catch (...) {
            Remember();
            throw;
        }
        Remember();
    }

    void RequireOpen() const
    {
        if (Fd < 0)
            throw EInOutError::NotOpen();
    }

    void RequireWritable() const
    {
        RequireOpen();
        if (ReadOnly)
            throw EInOutError::ReadOnly();
    }

    void Forget()
    {
        Fd = -1;
        Known = {};
        ReadOnly = false;
        Name.clear();
        Path.clear();
    }

    long Size()
    {
        RequireOpen();
        const long size = Ops->FileSize(Fd);
        if (size < 0)
            throw EInOutError::FromErrno(errno);
        return size;
    }

    // The whole file as it is now, for a rewrite.
    QByteArray ReadAll()
    {
        const long size = Size();
        QByteArray data(static_cast<qsizetype>(size), '\0');
        const long got = ReadFully(*Ops, Fd, data.data(), size, 0);
        if (got < 0)
            throw EInOutError::FromErrno(errno);
        if (got < size)
            throw EInOutError::ReadBeyondEnd();
        return data;
    }

    // Makes a temporary file beside target, locked (see RemoveStaleTemps);
    // -1 with errno set when the folder refuses it.
    int CreateTemp(const QByteArray &folder, const QByteArray &base, QByteArray &temp)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp = folder + "/" + TempPrefix(base) + RandomSuffix();
            const int tfd = Ops->Open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (tfd < 0) {
                if (errno == EEXIST)
                    continue;
                return -1;
            }
            // A file system without locks leaves the file to the age rule.
            const int locked = ::flock(tfd, LOCK_EX | LOCK_NB);
            const bool takenAway = locked != 0 && errno == EWOULDBLOCK;
            struct stat held {};
            struct stat named {};
            if (!takenAway && ::fstat(tfd, &held) == 0 && ::lstat(temp.constData(), &named) == 0 && SameFile(held, named))
                return tfd;
            // Another process's clean-up took the file before our lock did.
            Ops->Close(tfd);
        }
        errno = EEXIST;
        return -1;
    }

    // Gives the temporary file the cue file's owner, group and permissions,
    // so a rewrite does not hand the show to whoever moved a cue last. A user
    // who may not give the file away still keeps its group where they belong
    // to it; the permissions come last, as a change of owner clears the
    // set-id bits.
    // False when the owner or the group cannot be given (a user other than
    // the owner, in a folder others may write): the caller then rewrites in
    // place, so the owner never changes.
    bool KeepOwnership(int tfd, const struct stat &original)
    {
        struct stat now {};
        if (::fstat(tfd, &now) != 0)
            throw EInOutError::FromErrno(errno);
        if (now.st_uid != original.st_uid || now.st_gid != original.st_gid) {
            if (Ops->FChown(tfd, original.st_uid, original.st_gid) != 0)
                return false;
            if (::fstat(tfd, &now) != 0)
                throw EInOutError::FromErrno(errno);
            if (now.st_uid != original.st_uid || now.st_gid != original.st_gid)
                return false;
        }
        if ((now.st_mode & 07777) != (original.st_mode & 07777) && ::fchmod(tfd, original.st_mode & 07777) != 0)
            throw EInOutError::FromErrno(errno);
        return true;
    }

    // Puts contents in place of the cue file (whose contents are old) as one
    // step: a temporary file next to it is written, flushed and renamed over
    // it, so that a failure or a killed process leaves either the old or the
    // new file, never a mixture. On failure the cue file and the open
    // descriptor are untouched. Where a rename would break the file's other
    // hard links, the folder does not let us create the temporary file or
    // rename it (a folder with the sticky bit and a file of another owner),
    // or the temporary file cannot be given the file's owner and group, the
    // file is rewritten in place instead.
    void Replace(const QByteArray &contents, const QByteArray &old, bool reopen)
    {
        struct stat st {};
        if (::fstat(Fd, &st) != 0)
            throw EInOutError::FromErrno(errno);
        if (st.st_nlink > 1) {
            RewriteInPlace(contents, old, reopen);
            return;
        }

        const QByteArray target = RealPath(Path);
        const QByteArray folder = FolderOf(target);
        const QByteArray base = target.mid(target.lastIndexOf('/') + 1);

        QByteArray temp;
        int tfd = CreateTemp(folder, base, temp);
        if (tfd < 0) {
            const int err = errno;
            if (IsRefusal(err)) {
                RewriteInPlace(contents, old, reopen);
                return;
            }
            throw EInOutError::FromErrno(err);
        }

        // A second descriptor keeps the lock until the rename is done, so
        // no clean-up takes the file for a leftover in between; the first is
        // closed before the rename because a network file system may report
        // a failed write only then.
        const int lockHolder = ::fcntl(tfd, F_DUPFD_CLOEXEC, 0);
        const auto dropTemp = [&] {
            if (tfd >= 0)
                Ops->Close(tfd);
            ::unlink(temp.constData());
            if (lockHolder >= 0)
                ::close(lockHolder);
        };
        bool inPlace = false;
        struct stat written {};
        try {
            if (!KeepOwnership(tfd, st)) {
                inPlace = true;
            } else {
                WriteFully(*Ops, tfd, contents.constData(), static_cast<long>(contents.size()), 0);
                if (Ops->FSync(tfd) != 0)
                    throw EInOutError::FromErrno(errno);
                if (::fstat(tfd, &written) != 0)
                    throw EInOutError::FromErrno(errno);
                const int closed = Ops->Close(tfd);
                tfd = -1;
                if (closed != 0)
                    throw EInOutError::FromErrno(errno);
                if (Ops->Rename(temp.constData(), target.constData()) != 0) {
                    if (!IsRefusal(errno))
                        throw EInOutError::FromErrno(errno);
                    inPlace = true;
                }
            }
        } catch (...) {
            dropTemp();
            throw;
        }
        if (inPlace) {
            dropTemp();
            RewriteInPlace(contents, old, reopen);
            return;
        }
        if (lockHolder >= 0)
            ::close(lockHolder);

        // The new contents are in place now and cannot be taken back; a
        // folder that refuses to be flushed (some file systems do) only
        // weakens durability, so it is not reported.
        const int dfd = Ops->Open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (dfd >= 0) {
            Ops->FSync(dfd);
            Ops->Close(dfd);
        }

        // The old descriptor refers to the replaced file; drop it whatever
        // happens, so that later operations cannot write into a file that is
        // no longer the cue file.
        const int former = Fd;
        Fd = -1;
        if (reopen) {
            Ops->Close(former);
            const int fd = OpenRegular(*Ops, Path.constData(), O_RDWR);
            if (fd < 0) {
                const int err = errno;
                Forget();
                throw EInOutError::FromErrno(err);
            }
            Fd = fd;
            // What we wrote, not what the name leads to now: should another
            // program have replaced it in between, the next change sees it.
            Known = written;
        } else {
            Forget();
            if (Ops->Close(former) != 0)
                throw EInOutError::FromErrno(errno);
        }
    }

    // The rewrite through the open descriptor. It is not proof against a
    // killed process, but it never loses the file to a failing write: the old
    // contents are held in memory before the first byte changes and are
    // written back when any step fails, and the error is raised with the file
    // as it was. Only a failure of that write-back too can leave it changed.
    void RewriteInPlace(const QByteArray &contents, const QByteArray &old, bool reopen)
    {
        try {
            WriteFully(*Ops, Fd, contents.constData(), static_cast<long>(contents.size()), 0);
            if (Ops->FSync(Fd) != 0)
                throw EInOutError::FromErrno(errno);
            if (contents.size() < old.size()) {
                if (Ops->FTruncate(Fd, static_cast<long>(contents.size())) != 0 || Ops->FSync(Fd) != 0)
                    throw EInOutError::FromErrno(errno);
            }
        } catch (const EInOutError &) {
            try {
                WriteFully(*Ops, Fd, old.constData(), static_cast<long>(old.size()), 0);
                Ops->FTruncate(Fd, static_cast<long>(old.size()));
                Ops->FSync(Fd);
            } catch (const EInOutError &) {
                // The first failure is the one to report.
            }
            Remember();
            throw;
        }
        Remember();
        if (!reopen) {
            const int former = Fd;
            Forget();
            if (Ops->Close(former) != 0)
                throw EInOutError::FromErrno(errno);
        }
    }
};

CueStore::CueStore() : d(std::make_unique<Impl>()) {}

CueStore::~CueStore() { CloseQuietly(); }

bool CueStore::Open(const QString &fileName)
{
    CloseQuietly();
    const QByteArray path = QFile::encodeName(QFileInfo(fileName).absoluteFilePath());
    bool readOnly = false;
    int fd = OpenRegular(*d->Ops, path.constData(), O_RDWR);
    if (fd < 0 && IsRefusal(errno)) {
        // A show on a write-protected file or medium still plays.
        fd = OpenRegular(*d->Ops, path.constData(), O_RDONLY);
        readOnly = true;
    }
    if (fd < 0)
        return false;
    d->Fd = fd;
    d->ReadOnly = readOnly;
    d->Name = fileName;
    d->Path = path;
    d->Remember();
    if (!readOnly) {
        const QByteArray target = RealPath(path);
        RemoveStaleTemps(FolderOf(target), target.mid(target.lastIndexOf('/') + 1));
    }
    return true;
}

void CueStore::CloseQuietly()
{
    if (d->Fd >= 0)
        d->Ops->Close(d->Fd);
    d->Forget();
}

void CueStore::Close()
{
    d->RequireOpen();
    const int fd = d->Fd;
    d->Forget();
    if (d->Ops->Close(fd) != 0)
        throw EInOutError::FromErrno(errno);
}

bool CueStore::IsOpen() const { return d->Fd >= 0; }

bool CueStore::IsReadOnly() const { return d->Fd >= 0 && d->ReadOnly; }

QString CueStore::FileName() const { return d->Name; }

int CueStore::Count()
{
    const long records = d->Size() / RecordSize;
    return static_cast<int>(std::min<long>(records, INT_MAX));
}

CueRecord CueStore::Read(int row)
{
    d->RequireOpen();
    if (row < 0)
        throw EInOutError::ReadBeyondEnd();
    char buf[CueRecord::Size];
    const long got = ReadFully(*d->Ops, d->Fd, buf, RecordSize, row * RecordSize);
    if (got < 0)
        throw EInOutError::FromErrno(errno);
    if (got < RecordSize)
        throw EInOutError::ReadBeyondEnd();
    return CueRecord::Decode(buf);
}

void CueStore::Append(const CueRecord &record)
{
    d->RequireWritable();
    const ChangeLock lock(d->Fd);
    d->RequireUnchanged();
    const long at = static_cast<long>(Count()) * RecordSize;
    const auto bytes = record.Encode();
    d->WriteDurably(bytes.data(), at);
}

void CueStore::Write(int row, const CueRecord &record)
{
    d->RequireWritable();
    const ChangeLock lock(d->Fd);
    d->RequireUnchanged();
    // Past the end would leave blank records nobody wrote in between; at the
    // end it is what Append does.
    if (row < 0 || row > Count())
        throw EInOutError::ReadBeyondEnd();
    const auto bytes = record.Encode();
    d->WriteDurably(bytes.data(), row * RecordSize);
}

void CueStore::Insert(int row, const CueRecord &record)
{
    d->RequireWritable();
    const ChangeLock lock(d->Fd);
    d->RequireUnchanged();
    if (row < 0)
        throw EInOutError::ReadBeyondEnd();
    const QByteArray old = d->ReadAll();
    const qsizetype n = old.size() / RecordSize;
    // A row past the end would leave a gap of records nobody wrote; the new
    // record goes to the end instead.
    const qsizetype at = std::min<qsizetype>(row, n) * RecordSize;
    const auto bytes = record.Encode();
    QByteArray contents;
    contents.reserve((n + 1) * RecordSize);
    contents.append(old.constData(), at);
    contents.append(bytes.data(), RecordSize);
    contents.append(old.constData() + at, n * RecordSize - at);
    d->Replace(contents, old, true);
}

void CueStore::Delete(int row)
{
    d->RequireWritable();
    const ChangeLock lock(d->Fd);
    d->RequireUnchanged();
    const QByteArray old = d->ReadAll();
    const qsizetype n = old.size() / RecordSize;
    if (row < 0 || row >= n)
        throw EInOutError::ReadBeyondEnd();
    const qsizetype at = row * RecordSize;
    QByteArray contents;
    contents.reserve((n - 1) * RecordSize);
    contents.append(old.constData(), at);
    contents.append(old.constData() + at + RecordSize, (n - 1) * RecordSize - at);
    d->Replace(contents, old, false);
}

void CueStore::Swap(int row)
{
    d->RequireWritable();
    const ChangeLock lock(d->Fd);
    d->RequireUnchanged();
    const QByteArray old = d->ReadAll();
    const qsizetype n = old.size() / RecordSize;
    if (row < 0 || row + 1 >= n)
        throw EInOutError::ReadBeyondEnd();
    // An exchange in place leaves a trailing partial record alone; so does this.
    QByteArray contents = old;
    char *a = contents.data() + row * RecordSize;
    std::swap_ranges(a, a + RecordSize, a + RecordSize);
    d->Replace(contents, old, true);
}

CueTable CueStore::LoadTable()
{
    CueTable table;
    for (const CueRecord &record : LoadRecords())
        table.AddRecord(record);
    return table;
}

std::vector<CueRecord> CueStore::LoadRecords()
{
    d->RequireOpen();
    d->Remember();
    const int n = Count();
    std::vector<CueRecord> records;
    records.reserve(static_cast<size_t>(n));
    std::vector<char> buf(static_cast<size_t>(RecordsPerRead) * RecordSize);
    for (int first = 0; first < n; first += RecordsPerRead) {
        const int chunk = std::min(RecordsPerRead, n - first);
        const long want = chunk * RecordSize;
        const long got = ReadFully(*d->Ops, d->Fd, buf.data(), want, first * RecordSize);
        if (got < 0)
            throw EInOutError::FromErrno(errno);
        if (got < want)
            throw EInOutError::ReadBeyondEnd();
        for (int i = 0; i < chunk; ++i)
            records.push_back(CueRecord::Decode(buf.data() + i * RecordSize));
    }
    return records;
}

void CueStore::Create(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Opening a FIFO for writing would wait for a reader, a device would be
    // written into: neither is made a cue file. The name is emptied only once
    // the open file is known to be a regular one.
    struct stat st {};
    if (::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        throw EInOutError::NotRegular();
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0)
        throw EInOutError::FromErrno(errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EInOutError::NotRegular();
    }
    if (::ftruncate(fd, 0) != 0 || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throw EInOutError::FromErrno(err);
    }
    if (::close(fd) != 0)
        throw EInOutError::FromErrno(errno);
}

void CueStore::SetFileOps(std::shared_ptr<CueFileOps> ops)
{
    d->Ops = ops ? std::move(ops) : std::make_shared<CueFileOps>();
}
