#include "cuestore.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
// LoadTable reads this many records per system call: few calls for a long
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

QByteArray RandomSuffix()
{
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray s(8, '\0');
    for (char &c : s)
        c = Alphabet[QRandomGenerator::system()->bounded(static_cast<int>(sizeof Alphabet - 1))];
    return s;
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
    QString Name;
    // Absolute, because entering the cue file's folder changes what a
    // relative name would mean.
    QByteArray Path;

    void RequireOpen() const
    {
        if (Fd < 0)
            throw EInOutError::NotOpen();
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

    // Puts contents in place of the cue file as one step: a temporary file
    // next to it is written, flushed and renamed over it, so that a failure
    // or a killed process leaves either the old or the new file, never a
    // mixture. On failure the cue file and the open descriptor are untouched.
    void Replace(const QByteArray &contents, bool reopen)
    {
        struct stat st {};
        if (::fstat(Fd, &st) != 0)
            throw EInOutError::FromErrno(errno);

        const QByteArray target = RealPath(Path);
        const QByteArray folder = FolderOf(target);
        const QByteArray base = target.mid(target.lastIndexOf('/') + 1);

        QByteArray temp;
        int tfd = -1;
        for (int attempt = 0; attempt < 100 && tfd < 0; ++attempt) {
            temp = folder + "/." + base + ".tmp-" + RandomSuffix();
            tfd = Ops->Open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (tfd < 0 && errno != EEXIST)
                throw EInOutError::FromErrno(errno);
        }
        if (tfd < 0)
            throw EInOutError::FromErrno(EEXIST);

        try {
            // Keep the cue file's permissions and, where we may, its owner.
            if (::fchmod(tfd, st.st_mode & 07777) != 0)
                throw EInOutError::FromErrno(errno);
            if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
                (void)!::fchown(tfd, st.st_uid, st.st_gid);
            WriteFully(*Ops, tfd, contents.constData(), static_cast<long>(contents.size()), 0);
            if (Ops->FSync(tfd) != 0)
                throw EInOutError::FromErrno(errno);
            const int closed = Ops->Close(tfd);
            tfd = -1;
            if (closed != 0)
                throw EInOutError::FromErrno(errno);
            if (Ops->Rename(temp.constData(), target.constData()) != 0)
                throw EInOutError::FromErrno(errno);
        } catch (...) {
            if (tfd >= 0)
                Ops->Close(tfd);
            ::unlink(temp.constData());
            throw;
        }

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
        const int old = Fd;
        Fd = -1;
        if (reopen) {
            Ops->Close(old);
            const int fd = Ops->Open(Path.constData(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0) {
                Name.clear();
                Path.clear();
                throw EInOutError::FromErrno(errno);
            }
            Fd = fd;
        } else {
            Name.clear();
            Path.clear();
            if (Ops->Close(old) != 0)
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
    const int fd = d->Ops->Open(path.constData(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    d->Fd = fd;
    d->Name = fileName;
    d->Path = path;
    return true;
}

void CueStore::CloseQuietly()
{
    if (d->Fd >= 0)
        d->Ops->Close(d->Fd);
    d->Fd = -1;
    d->Name.clear();
    d->Path.clear();
}

void CueStore::Close()
{
    d->RequireOpen();
    const int fd = d->Fd;
    d->Fd = -1;
    d->Name.clear();
    d->Path.clear();
    if (d->Ops->Close(fd) != 0)
        throw EInOutError::FromErrno(errno);
}

bool CueStore::IsOpen() const { return d->Fd >= 0; }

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
    const long at = static_cast<long>(Count()) * RecordSize;
    const auto bytes = record.Encode();
    WriteFully(*d->Ops, d->Fd, bytes.data(), RecordSize, at);
}

void CueStore::Write(int row, const CueRecord &record)
{
    d->RequireOpen();
    if (row < 0)
        throw EInOutError::ReadBeyondEnd();
    const auto bytes = record.Encode();
    WriteFully(*d->Ops, d->Fd, bytes.data(), RecordSize, row * RecordSize);
}

void CueStore::Insert(int row, const CueRecord &record)
{
    d->RequireOpen();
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
    d->Replace(contents, true);
}

void CueStore::Delete(int row)
{
    d->RequireOpen();
    const QByteArray old = d->ReadAll();
    const qsizetype n = old.size() / RecordSize;
    if (row < 0 || row >= n)
        throw EInOutError::ReadBeyondEnd();
    const qsizetype at = row * RecordSize;
    QByteArray contents;
    contents.reserve((n - 1) * RecordSize);
    contents.append(old.constData(), at);
    contents.append(old.constData() + at + RecordSize, (n - 1) * RecordSize - at);
    d->Replace(contents, false);
}

void CueStore::Swap(int row)
{
    d->RequireOpen();
    QByteArray contents = d->ReadAll();
    const qsizetype n = contents.size() / RecordSize;
    if (row < 0 || row + 1 >= n)
        throw EInOutError::ReadBeyondEnd();
    // An exchange in place leaves a trailing partial record alone; so does this.
    char *a = contents.data() + row * RecordSize;
    std::swap_ranges(a, a + RecordSize, a + RecordSize);
    d->Replace(contents, true);
}

CueTable CueStore::LoadTable()
{
    const int n = Count();
    CueTable table;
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
            table.AddRecord(CueRecord::Decode(buf.data() + i * RecordSize));
    }
    return table;
}

void CueStore::Create(const QString &fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        throw EInOutError::FromErrno(errno);
    if (::close(fd) != 0)
        throw EInOutError::FromErrno(errno);
}

void CueStore::EnterFolderOf(const QString &fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (::chdir(QFile::encodeName(folder).constData()) != 0)
        throw EInOutError::FromErrno(errno);
}

void CueStore::SetFileOps(std::shared_ptr<CueFileOps> ops)
{
    d->Ops = ops ? std::move(ops) : std::make_shared<CueFileOps>();
}
