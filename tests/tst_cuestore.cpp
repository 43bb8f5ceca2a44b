/*
 * Exercises CueStore on real files in a fresh temporary folder. Helpers turn lists of record
 * numbers into the exact bytes a cue file should hold, so a test can write a file, run one
 * operation and compare the whole file afterwards. Run and ErrorOf let a table row name an
 * operation and expect an error text. FailingOps stands between the store and the system to make
 * chosen calls fail. Insert, Delete and Swap are tested as rewrites, which go by a temporary file
 * and a rename or, where that cannot serve, in place.
 */
#include "cuestore.h"
#include "readonlyplaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The fields differ so that mixed-up fields or records show. Rec(3) is "Cue 3", sound3.wav,
// pic3.png, levels 3, 97, 4 and 96, a fade of 30 and the flag "1"; even numbers have no picture,
// and multiples of 3 loop.
CueRecord Rec(int i)
{
    CueRecord r;
    r.Prompt = QStringLiteral("Cue %1").arg(i);
    r.SoundFile = QStringLiteral("sound%1.wav").arg(i);
    r.PictureFile = i % 2 ? QStringLiteral("pic%1.png").arg(i) : QString();
    r.StartLeft = i;
    r.StartRight = 100 - i;
    r.EndLeft = i + 1;
    r.EndRight = 99 - i;
    r.FadeTenths = 10 * i;
    r.Loop = i % 3 == 0 ? QStringLiteral("1") : QStringLiteral("0");
    return r;
}

// Its texts carry no number, so it differs from the numbered records. The end levels, the fade,
// the picture and the flag keep their defaults.
CueRecord NewRec()
{
    CueRecord r;
    r.Prompt = QStringLiteral("Inserted");
    r.SoundFile = QStringLiteral("new.mp3");
    r.StartLeft = 42;
    r.StartRight = 24;
    return r;
}

// The result has exactly CueRecord::Size bytes, so records can simply be joined to form a file.
QByteArray Bytes(const CueRecord &record)
{
    const auto encoded = record.Encode();
    return QByteArray(encoded.data(), CueRecord::Size);
}

// Records by number (Rec(i)); -1 stands for NewRec().
QByteArray Records(const QList<int> &order)
{
    // Records({0, -1, 1}) is a file of 984 bytes: Rec(0), NewRec(), Rec(1). An empty list gives an
    // empty file.
    QByteArray out;
    for (int i : order)
        out += Bytes(i < 0 ? NewRec() : Rec(i));
    return out;
}

// The numbers 0 to n - 1, the starting state of a file of n records; for 0 the list is empty.
QList<int> Range(int n)
{
    QList<int> out;
    for (int i = 0; i < n; ++i)
        out << i;
    return out;
}

// Bytes behind the last whole record. Fewer than 328 of them stand for a record cut short, and the
// filler is easy to tell from the zeros inside a record.
QByteArray Tail(int length) { return QByteArray(length, '\xAB'); }

// An existing file is emptied and filled again, not replaced by another. The data is flushed when
// f closes at the end of the function, so a caller can open the file right after.
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// An unreadable file gives a text that no list of records produces; an empty result would pass for
// an empty cue file.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<cannot open>");
    return f.readAll();
}

// Hidden is needed because the store's temporary names start with a dot, System for entries such
// as FIFOs. Sorted by name, the list can be compared as a whole.
QStringList FolderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs one named store operation, so that a table row can name it.
void Run(CueStore &store, const QString &op, int row)
{
    // Results are thrown away: what counts is the effect on the file or the exception, which
    // passes through to the caller. The row is ignored by the operations that take none.
    if (op == QLatin1String("count"))
        store.Count();
    else if (op == QLatin1String("read"))
        store.Read(row);
    else if (op == QLatin1String("append"))
        store.Append(NewRec());
    else if (op == QLatin1String("write"))
        store.Write(row, NewRec());
    else if (op == QLatin1String("insert"))
        store.Insert(row, NewRec());
    else if (op == QLatin1String("delete"))
        store.Delete(row);
    else if (op == QLatin1String("swap"))
        store.Swap(row);
    else if (op == QLatin1String("load"))
        store.LoadTable();
    else if (op == QLatin1String("close"))
        store.Close();
    else
        QFAIL("unknown operation");
}

// The error text of an operation, or an empty text when it succeeded.
QString ErrorOf(CueStore &store, const QString &op, int row, int *code = nullptr)
{
    // An empty text means success, so the tests rely on errors having a text. The code is written
    // on an error alone, so a caller gives its variable a value first.
    try {
        Run(store, op, row);
    } catch (const EInOutError &e) {
        if (code)
            *code = e.ErrorCode;
        return QString::fromStdString(e.what());
    }
    return QString();
}

// The word struct is required, since the function stat hides the type of the same name. Links are
// followed, and a failed call leaves inode 0.
struct stat StatOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_ino = 0;
    return st;
}

// Makes chosen system calls of the store fail.
class FailingOps : public CueFileOps {
public:
    // One fault is active at a time, next to refuseTemp. RenameRefused is the one fault an
    // operation is expected to survive, by rewriting in place; the others must end in an error.
    enum Fault {
        None, WriteFails, WriteComesUpShort, WriteFailsPartway, WriteNoSpace, SyncFails, TruncateFails, RenameFails,
        RenameRefused, TempCreateFails, OpenDenied
    };
    Fault fault = None;
    // The folder refuses the temporary file, so rewrites go in place.
    bool refuseTemp = false;
    // Counts the PWrite calls over the life of the object and is not reset, so the faults that
    // depend on the first or second write need a fresh object.
    int writes = 0;
    // Runs at the first flush, while a rewrite is under way.
    std::function<void()> onSync;

    int Open(const char *path, int flags, int mode) override
    {
        // O_CREAT tells the making of the temporary file from the opening of an existing one.
        // EACCES for the temporary file makes the store go on in place, while EMFILE below is an
        // error it has to report.
        if (fault == OpenDenied || (refuseTemp && (flags & O_CREAT))) {
            errno = EACCES;
            return -1;
        }
        if (fault == TempCreateFails && (flags & O_CREAT)) {
            errno = EMFILE;
            return -1;
        }
        return CueFileOps::Open(path, flags, mode);
    }
    // Keeps the contract of pwrite: the number of bytes written, or -1 with errno set.
    long PWrite(int fd, const void *buf, unsigned long count, long offset) override
    {
        ++writes;
        switch (fault) {
        case WriteFails:
            errno = EIO;
            return -1;
        case WriteNoSpace:
            errno = ENOSPC;
            return -1;
        case WriteComesUpShort:
            // Half the data lands, then each further call writes 0 bytes without an error. The
            // store has to give up with "Disk full" here and not try for ever.
            return writes == 1 ? CueFileOps::PWrite(fd, buf, count / 2, offset) : 0;
        case WriteFailsPartway:
            // Half of the first write lands, the second finds the disk full,
            // later ones (putting things back) succeed.
            if (writes == 1)
                return CueFileOps::PWrite(fd, buf, count / 2, offset);
            // By now half of the first write is in the file. In a rewrite in place that is the cue
            // file itself, so the old bytes have to be put back.
            if (writes == 2) {
                errno = ENOSPC;
                return -1;
            }
            return CueFileOps::PWrite(fd, buf, count, offset);
        default:
            return CueFileOps::PWrite(fd, buf, count, offset);
        }
    }
    int FTruncate(int fd, long length) override
    {
        if (fault == TruncateFails) {
            fault = None; // putting the old length back works
            errno = EIO;
            return -1;
        }
        return CueFileOps::FTruncate(fd, length);
    }
    int FSync(int fd) override
    {
        // The callback is taken out before it runs, so it happens once even if it should lead to
        // another flush. It runs ahead of the fault check and so does not depend on the chosen
        // fault.
        if (auto run = std::exchange(onSync, nullptr))
            run();
        if (fault == SyncFails) {
            errno = EIO;
            return -1;
        }
        return CueFileOps::FSync(fd);
    }
    int Rename(const char *from, const char *to) override
    {
        // EXDEV counts as a plain failure and ends the operation; EPERM, below, is a refusal after
        // which the cue file is rewritten in place.
        if (fault == RenameFails) {
            errno = EXDEV;
            return -1;
        }
        if (fault == RenameRefused) {
            errno = EPERM;
            return -1;
        }
        return CueFileOps::Rename(from, to);
    }
};

// The records after one store operation on row 0 (-1 is NewRec()).
QList<int> AfterOp(QList<int> records, const QString &op)
{
    // Works on its own copy of the list, which needs two records for swap. {5, 6, 7} becomes {-1,
    // 5, 6, 7} after insert and {6, 5, 7} after swap; an unknown name leaves the list as it is.
    if (op == QLatin1String("write"))
        records[0] = -1;
    else if (op == QLatin1String("append"))
        records.append(-1);
    else if (op == QLatin1String("insert"))
        records.prepend(-1);
    else if (op == QLatin1String("delete"))
        records.removeFirst();
    else if (op == QLatin1String("swap"))
        records.swapItemsAt(0, 1);
    return records;
}

// File times come from a clock that moves in steps of a few milliseconds:
// true once a write now would carry a later time than the file's.
bool ClockMovedOn(const QString &probe, const QString &file)
{
    // Stamps the probe with the current time and compares that with the time of the file. The
    // probe must exist and lie on the same file system, so that both get their times in the same
    // way. A failed stamp counts as not yet, and the caller tries again.
    const QByteArray name = QFile::encodeName(probe);
    if (::utimensat(AT_FDCWD, name.constData(), nullptr, 0) != 0)
        return false;
    const struct stat a = StatOf(probe);
    const struct stat b = StatOf(file);
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec || a.st_mtim.tv_nsec != b.st_mtim.tv_nsec;
}

} // namespace

// QTest runs the slots in the order of their declaration. A slot whose name ends in _data supplies
// the rows for the slot of the same name without that ending, and init runs before each row.
class TestCueStore : public QObject {
    Q_OBJECT

private slots:
    void init();

    void count_data();
    void count();
    void readBackAndBeyondEnd();
    void openFailures_data();
    void openFailures();
    void openClosesFormerFile();
    void append_data();
    void append();
    void writeInPlace();
    void insert_data();
    void insert();
    void remove_data();
    void remove();
    void swap_data();
    void swap();
    void rowOutOfRange_data();
    void rowOutOfRange();
    void notOpen_data();
    void notOpen();
    void rewriteFailureLeavesFileAsBefore_data();
    void rewriteFailureLeavesFileAsBefore();
    void writeFailure_data();
    void writeFailure();
    void rewriteKeepsModeAndLink();
    void outsideChange_data();
    void outsideChange();
    void rewriteKeepsOwnerAndGroup_data();
    void rewriteKeepsOwnerAndGroup();
    void rewriteInPlace_data();
    void rewriteInPlace();
    void readOnlyFile_data();
    void readOnlyFile();
    void staleTemporaryFilesRemovedOnOpen();
    void rewriteUnderWayIsNotStale();
    void loadTable();
    void create_data();
    void create();
    void errorTexts_data();
    void errorTexts();

private:
    // Held by pointer because a QTemporaryDir cannot be copied; replacing it in init removes the
    // former folder with its contents.
    std::unique_ptr<QTemporaryDir> dir;
    // The cue file of the current row, show.cue. init sets the name but does not make the file.
    QString path;
};

// Gives each row its own folder, so that FIFOs, links or changed modes left by one row cannot
// reach the next.
void TestCueStore::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    path = dir->filePath(QStringLiteral("show.cue"));
}

// The count is the size divided by 328, rounded down: 984 bytes hold 3 records, 983 hold 2, since
// a partial record does not count.
void TestCueStore::count_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("count");

    QTest::newRow("empty file") << 0 << 0;
    QTest::newRow("one record") << 328 << 1;
    QTest::newRow("one record and a byte") << 329 << 1;
    QTest::newRow("three records") << 984 << 3;
    QTest::newRow("three records less a byte") << 983 << 2;
}

void TestCueStore::count()
{
    QFETCH(int, size);
    QFETCH(int, count);

    // A record of zero bytes decodes to empty texts, so the table can be loaded from this file and
    // must have as many rows as Count reports.
    WriteFile(path, QByteArray(size, '\0'));
    CueStore store;
    QVERIFY(store.Open(path));
    QVERIFY(store.IsOpen());
    QVERIFY(!store.IsReadOnly());
    QCOMPARE(store.FileName(), path);
    QCOMPARE(store.Count(), count);
    QCOMPARE(store.LoadTable().RowCount(), count);
}

void TestCueStore::readBackAndBeyondEnd()
{
    // 3 * 328 + 327 = 1311 bytes, while a fourth record would need 1312. Row 3 is one byte short
    // of existing and must not be read in part.
    WriteFile(path, Records(Range(3)) + Tail(327));
    CueStore store;
    QVERIFY(store.Open(path));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(store.Read(i), Rec(i));
    QCOMPARE(ErrorOf(store, QStringLiteral("read"), 3), QStringLiteral("Read beyond end of file"));
    QCOMPARE(ErrorOf(store, QStringLiteral("read"), -1), QStringLiteral("Read beyond end of file"));
    // A refused read leaves the file open, unlike a refused Open.
    QVERIFY(store.IsOpen());
}

void TestCueStore::openFailures_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("missing file") << QStringLiteral("missing.cue");
    QTest::newRow("folder") << QStringLiteral("sub");
    QTest::newRow("path through a file") << QStringLiteral("plain.txt/show.cue");
    // Reading a FIFO would wait for a writer; neither is a cue file.
    QTest::newRow("FIFO") << QStringLiteral("fifo.cue");
    QTest::newRow("character device") << QStringLiteral("/dev/null");
    QTest::newRow("link to a FIFO") << QStringLiteral("fifolink.cue");
}

void TestCueStore::openFailures()
{
    QFETCH(QString, name);

    // The targets are made for each row, also those it does not use. A name starting with a slash
    // is taken as it is; the others lie in the temporary folder.
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("sub")));
    WriteFile(dir->filePath(QStringLiteral("plain.txt")), "x");
    QCOMPARE(::mkfifo(QFile::encodeName(dir->filePath(QStringLiteral("fifo.cue"))).constData(), 0666), 0);
    QVERIFY(QFile::link(dir->filePath(QStringLiteral("fifo.cue")), dir->filePath(QStringLiteral("fifolink.cue"))));
    const QString target = name.startsWith(u'/') ? name : dir->filePath(name);

    // A failed open still closes the file that was open before.
    WriteFile(path, Records({1}));
    CueStore store;
    QVERIFY(store.Open(path));
    QVERIFY(!store.Open(target));
    QVERIFY(!store.IsOpen());
    // 103 is the code for an operation without an open file; the one record of the former file
    // must not be counted any more.
    QCOMPARE(ErrorOf(store, QStringLiteral("count"), 0), QStringLiteral("I/O error 103"));
}

void TestCueStore::openClosesFormerFile()
{
    const QString other = dir->filePath(QStringLiteral("other.cue"));
    // Ten records against three: a row count or a cell taken from the former file would show.
    WriteFile(path, Records(Range(10)));
    WriteFile(other, Records({7, 8, 9}));
    CueStore store;
    QVERIFY(store.Open(path));
    QVERIFY(store.Open(other));
    QCOMPARE(store.FileName(), other);
    const CueTable table = store.LoadTable();
    QCOMPARE(table.RowCount(), 3);
    QCOMPARE(table.Cell(CueTable::Prompt, 0), QStringLiteral("Cue 7"));
}

void TestCueStore::append_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("tail");

    QTest::newRow("empty file") << 0 << 0;
    QTest::newRow("two records") << 2 << 0;
    QTest::newRow("trailing byte overwritten") << 1 << 1;
    // 2 * 328 + 327 = 983 bytes. The new record starts at 656, after the last whole one, and ends
    // at 984, so it covers the partial record fully, as it does any shorter one.
    QTest::newRow("trailing partial record overwritten") << 2 << 327;
}

void TestCueStore::append()
{
    QFETCH(int, records);
    QFETCH(int, tail);

    WriteFile(path, Records(Range(records)) + Tail(tail));
    CueStore store;
    QVERIFY(store.Open(path));
    store.Append(NewRec());
    QCOMPARE(ReadFile(path), Records(Range(records) << -1));
    QCOMPARE(store.Count(), records + 1);
}

void TestCueStore::writeInPlace()
{
    WriteFile(path, Records(Range(3)) + Tail(5));
    CueStore store;
    QVERIFY(store.Open(path));
    // Row 1 occupies bytes 328 to 655; the rest, including the five bytes at the end, must stay as
    // it was.
    store.Write(1, NewRec());
    QCOMPARE(ReadFile(path), Records({0, -1, 2}) + Tail(5));
    QCOMPARE(store.Read(1), NewRec());
    // At the end it appends, over the trailing partial record as Append does.
    store.Write(3, Rec(7));
    QCOMPARE(ReadFile(path), Records({0, -1, 2, 7}));
}

void TestCueStore::insert_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("tail");
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<int>>("after");

    QTest::newRow("at 0 of two") << 2 << 0 << 0 << QList<int>{-1, 0, 1};
    QTest::newRow("in the middle") << 3 << 0 << 1 << QList<int>{0, -1, 1, 2};
    QTest::newRow("after the last") << 3 << 0 << 3 << QList<int>{0, 1, 2, -1};
    // Insert takes a row beyond the end as the end, here 2 for 7. Write is stricter and refuses
    // such a row, see rowOutOfRange_data.
    QTest::newRow("beyond the end goes last") << 2 << 0 << 7 << QList<int>{0, 1, -1};
    QTest::newRow("into an empty file") << 0 << 0 << 0 << QList<int>{-1};
    // The 100 bytes behind the second record are not carried over into the rewritten file: the
    // result is exactly three records.
    QTest::newRow("trailing partial record dropped") << 2 << 100 << 1 << QList<int>{0, -1, 1};
}

void TestCueStore::insert()
{
    QFETCH(int, records);
    QFETCH(int, tail);
    QFETCH(int, row);
    QFETCH(QList<int>, after);

    WriteFile(path, Records(Range(records)) + Tail(tail));
    CueStore store;
    QVERIFY(store.Open(path));
    store.Insert(row, NewRec());
    QCOMPARE(ReadFile(path), Records(after));
    // A leftover temporary file would appear here as a second entry.
    QCOMPARE(FolderEntries(dir->path()), QStringList{QStringLiteral("show.cue")});

    // The store goes on with the new file, not the one it replaced.
    QVERIFY(store.IsOpen());
    QCOMPARE(store.Count(), static_cast<int>(after.size()));
    store.Write(0, Rec(5));
    after[0] = 5;
    QCOMPARE(ReadFile(path), Records(after));
}

void TestCueStore::remove_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("tail");
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<int>>("after");

    QTest::newRow("first of three") << 3 << 0 << 0 << QList<int>{1, 2};
    QTest::newRow("middle of three") << 3 << 0 << 1 << QList<int>{0, 2};
    QTest::newRow("last of three") << 3 << 0 << 2 << QList<int>{0, 1};
    // The file shrinks to 0 bytes but stays; it is not removed along with its last record.
    QTest::newRow("the only one") << 1 << 0 << 0 << QList<int>{};
    QTest::newRow("trailing partial record dropped") << 3 << 200 << 2 << QList<int>{0, 1};
}

void TestCueStore::remove()
{
    QFETCH(int, records);
    QFETCH(int, tail);
    QFETCH(int, row);
    QFETCH(QList<int>, after);

    WriteFile(path, Records(Range(records)) + Tail(tail));
    CueStore store;
    QVERIFY(store.Open(path));
    store.Delete(row);
    QCOMPARE(ReadFile(path), Records(after));
    QCOMPARE(FolderEntries(dir->path()), QStringList{QStringLiteral("show.cue")});

    // Delete leaves the file closed; the caller reloads it.
    QVERIFY(!store.IsOpen());
    QCOMPARE(ErrorOf(store, QStringLiteral("count"), 0), QStringLiteral("I/O error 103"));
    QVERIFY(store.Open(path));
    QCOMPARE(store.Count(), static_cast<int>(after.size()));
}

// Swap exchanges a row with the one after it, so the last valid row is the count less two.
void TestCueStore::swap_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("tail");
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<int>>("after");

    QTest::newRow("first pair") << 3 << 0 << 0 << QList<int>{1, 0, 2};
    QTest::newRow("last pair") << 3 << 0 << 1 << QList<int>{0, 2, 1};
    QTest::newRow("two records") << 2 << 0 << 0 << QList<int>{1, 0};
}

void TestCueStore::swap()
{
    QFETCH(int, records);
    QFETCH(int, tail);
    QFETCH(int, row);
    QFETCH(QList<int>, after);

    WriteFile(path, Records(Range(records)) + Tail(tail));
    CueStore store;
    QVERIFY(store.Open(path));
    store.Swap(row);
    QCOMPARE(ReadFile(path), Records(after) + Tail(tail));
    QCOMPARE(FolderEntries(dir->path()), QStringList{QStringLiteral("show.cue")});

    QVERIFY(store.IsOpen());
    const CueTable table = store.LoadTable();
    // The number column follows the position: it must read row + 1 after the swap too, while
    // prompt and picture move with their record.
    QCOMPARE(table.Cell(CueTable::Number, row), QString::number(row + 1));
    QCOMPARE(table.Cell(CueTable::Prompt, row), Rec(after[row]).Prompt);
    QCOMPARE(table.Cell(CueTable::Picture, row + 1), Rec(after[row + 1]).PictureFile);
}

// The limits differ by operation. With three records, Delete takes rows 0 to 2, Swap 0 and 1
// because it needs a row after it, and Write 0 to 3 because 3 appends. Insert refuses negative
// rows but none past the end.
void TestCueStore::rowOutOfRange_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("row");

    QTest::newRow("delete in an empty file") << QStringLiteral("delete") << 0 << 0;
    QTest::newRow("delete past the end") << QStringLiteral("delete") << 3 << 3;
    QTest::newRow("delete before the start") << QStringLiteral("delete") << 3 << -1;
    QTest::newRow("swap the last row") << QStringLiteral("swap") << 3 << 2;
    QTest::newRow("swap with one record") << QStringLiteral("swap") << 1 << 0;
    QTest::newRow("swap before the start") << QStringLiteral("swap") << 3 << -1;
    QTest::newRow("insert before the start") << QStringLiteral("insert") << 3 << -1;
    QTest::newRow("write before the start") << QStringLiteral("write") << 3 << -1;
    QTest::newRow("write past the end") << QStringLiteral("write") << 3 << 4;
    QTest::newRow("write far past the end") << QStringLiteral("write") << 0 << 1000;
}

void TestCueStore::rowOutOfRange()
{
    QFETCH(QString, op);
    QFETCH(int, records);
    QFETCH(int, row);

    // The nine extra bytes show that a refused operation does not even drop the partial record.
    const QByteArray before = Records(Range(records)) + Tail(9);
    WriteFile(path, before);
    CueStore store;
    QVERIFY(store.Open(path));
    int code = 0;
    QCOMPARE(ErrorOf(store, op, row, &code), QStringLiteral("Read beyond end of file"));
    // 100 is the code behind this text, for changes as well as for reading.
    QCOMPARE(code, 100);
    QCOMPARE(ReadFile(path), before);
    QVERIFY(store.IsOpen());
}

// Close itself is among them: closing a store that has no open file is an error too.
void TestCueStore::notOpen_data()
{
    QTest::addColumn<QString>("op");
    for (const char *op : {"count", "read", "append", "write", "insert", "delete", "swap", "load", "close"})
        QTest::newRow(op) << QString::fromLatin1(op);
}

void TestCueStore::notOpen()
{
    QFETCH(QString, op);

    // The file exists with two records, so the errors come from the closed store and not from a
    // missing file. It must also be unchanged at the end.
    WriteFile(path, Records(Range(2)));
    CueStore store;
    QVERIFY(store.Open(path));
    store.Close();
    int code = 0;
    QCOMPARE(ErrorOf(store, op, 0, &code), QStringLiteral("I/O error 103"));
    QCOMPARE(code, 103);
    QCOMPARE(ReadFile(path), Records(Range(2)));
}

// Combines three rewriting operations with seven faults, four of which also apply in place. That
// makes 3 * (7 + 4) rows and one more for cutting, 34 in total.
void TestCueStore::rewriteFailureLeavesFileAsBefore_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("error");

    const struct {
        const char *name;
        FailingOps::Fault fault;
        const char *error;
        // False where the fault has no counterpart in place, as with the rename and the temporary
        // file, or where it leaves no way back: after WriteComesUpShort no further write gets
        // through, so the old bytes could not be restored.
        bool inPlaceToo;
    } faults[] = {
        {"first write fails", FailingOps::WriteFails, "I/O error 5", true},
        {"second write makes no progress", FailingOps::WriteComesUpShort, "Disk full", false},
        {"disk full after part was written", FailingOps::WriteFailsPartway, "Disk full", true},
        {"no space", FailingOps::WriteNoSpace, "Disk full", true},
        {"flush fails", FailingOps::SyncFails, "I/O error 5", true},
        {"rename fails", FailingOps::RenameFails, "I/O error 18", false},
        {"temporary file cannot be made", FailingOps::TempCreateFails, "Too many open files", false},
    };
    // Rows that exist in a file of three records; for swap, 1 is the last that has another after
    // it.
    const struct {
        const char *op;
        int row;
    } ops[] = {{"insert", 1}, {"delete", 0}, {"swap", 1}};
    for (const auto &o : ops) {
        for (const auto &f : faults) {
            QTest::addRow("%s, %s", o.op, f.name)
                << QString::fromLatin1(o.op) << o.row << false << int(f.fault) << QString::fromLatin1(f.error);
            if (f.inPlaceToo)
                QTest::addRow("%s in place, %s", o.op, f.name)
                    << QString::fromLatin1(o.op) << o.row << true << int(f.fault) << QString::fromLatin1(f.error);
        }
    }
    // Only a shorter file is cut to length.
    QTest::newRow("delete in place, cutting fails") << QStringLiteral("delete") << 0 << true
                                                    << int(FailingOps::TruncateFails) << QStringLiteral("I/O error 5");
}

void TestCueStore::rewriteFailureLeavesFileAsBefore()
{
    QFETCH(QString, op);
    QFETCH(int, row);
    QFETCH(bool, inPlace);
    QFETCH(int, fault);
    QFETCH(QString, error);

    // The three extra bytes belong to the state that has to be there after the failure, although a
    // successful insert or delete would drop them.
    const QByteArray before = Records(Range(3)) + Tail(3);
    WriteFile(path, before);
    CueStore store;
    auto ops = std::make_shared<FailingOps>();
    store.SetFileOps(ops);
    QVERIFY(store.Open(path));
    // Set after opening, so that the fault meets the operation and not the opening of the file.
    ops->refuseTemp = inPlace;
    ops->fault = static_cast<FailingOps::Fault>(fault);

    QCOMPARE(ErrorOf(store, op, row), error);
    QCOMPARE(ReadFile(path), before);
    QCOMPARE(FolderEntries(dir->path()), QStringList{QStringLiteral("show.cue")});

    // The store still holds the untouched file and can go on with it.
    ops->fault = FailingOps::None;
    QVERIFY(store.IsOpen());
    QCOMPARE(store.Count(), 3);
    // Called without ErrorOf, so that an exception would now fail the test. refuseTemp is still
    // set, so the in-place rows do this second rewrite in place as well.
    Run(store, op, row);
}

// The rows check which error is reported and that the store stays open afterwards; the bytes in
// the file are not compared.
void TestCueStore::writeFailure_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("error");

    QTest::newRow("append, no space") << QStringLiteral("append") << int(FailingOps::WriteNoSpace) << QStringLiteral("Disk full");
    QTest::newRow("append, short write") << QStringLiteral("append") << int(FailingOps::WriteComesUpShort) << QStringLiteral("Disk full");
    QTest::newRow("write, system error") << QStringLiteral("write") << int(FailingOps::WriteFails) << QStringLiteral("I/O error 5");
    // A change is on the disk before it counts as done.
    QTest::newRow("append, flush fails") << QStringLiteral("append") << int(FailingOps::SyncFails) << QStringLiteral("I/O error 5");
    QTest::newRow("write, flush fails") << QStringLiteral("write") << int(FailingOps::SyncFails) << QStringLiteral("I/O error 5");
    // Open reports failure by its result and not by an exception, hence the empty error text. Run
    // does not know this name, so writeFailure deals with it before it calls ErrorOf.
    QTest::newRow("open, access denied") << QStringLiteral("open") << int(FailingOps::OpenDenied) << QString();
}

void TestCueStore::writeFailure()
{
    QFETCH(QString, op);
    QFETCH(int, fault);
    QFETCH(QString, error);

    WriteFile(path, Records(Range(2)));
    CueStore store;
    auto ops = std::make_shared<FailingOps>();
    store.SetFileOps(ops);
    // Unlike in the rewrite test, the fault is set before opening, as the row for open needs it;
    // the write and flush faults must not hinder the opening itself.
    ops->fault = static_cast<FailingOps::Fault>(fault);
    if (op == QLatin1String("open")) {
        QVERIFY(!store.Open(path));
        QVERIFY(!store.IsOpen());
        return;
    }
    QVERIFY(store.Open(path));
    QCOMPARE(ErrorOf(store, op, 1), error);
    QVERIFY(store.IsOpen());
}

// Insert(0) gives {-1, 0, 1} and Swap(1) then {-1, 1, 0}. Opened by its link, the store has to
// rewrite the file behind the link: a rename onto the link's own name would turn the link into a
// plain file.
void TestCueStore::rewriteKeepsModeAndLink()
{
    const QString link = dir->filePath(QStringLiteral("link.cue"));
    WriteFile(path, Records(Range(2)));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    QVERIFY(QFile::link(path, link));

    CueStore store;
    QVERIFY(store.Open(link));
    store.Insert(0, NewRec());
    store.Swap(1);

    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(ReadFile(path), Records({-1, 1, 0}));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type and keeps the permissions along with the set-id and sticky
    // bits.
    QCOMPARE(st.st_mode & 07777, 0640u);
    QCOMPARE(FolderEntries(dir->path()), (QStringList{QStringLiteral("link.cue"), QStringLiteral("show.cue")}));
}

// Six outside events times five operations give 30 rows. The event "nothing" is the control:
// without an outside change the same operations must go through.
void TestCueStore::outsideChange_data()
{
    QTest::addColumn<QString>("outside");
    QTest::addColumn<QString>("op");

    const QStringList outsides{QStringLiteral("rename-replace"), QStringLiteral("repoint the link"),
                               QStringLiteral("write in place"), QStringLiteral("same-size write in place"),
                               QStringLiteral("second copy adds"), QStringLiteral("nothing")};
    const QList<std::pair<const char *, QString>> ops{{"save", QStringLiteral("write")},
                                                      {"add", QStringLiteral("append")},
                                                      {"insert", QStringLiteral("insert")},
                                                      {"delete", QStringLiteral("delete")},
                                                      {"move up", QStringLiteral("swap")}};
    for (const QString &outside : outsides)
        for (const auto &[name, op] : ops)
            QTest::addRow("%s, then %s", qPrintable(outside), name) << outside << op;
}

// Another program changes the show between our read and our change: the
// change is refused and nothing is written; once the file is read again the
// change lands on the file as it now is. Never is the old file brought back.
void TestCueStore::outsideChange()
{
    QFETCH(QString, outside);
    QFETCH(QString, op);

    // Opened through a link, so that the link can be repointed.
    const QString link = dir->filePath(QStringLiteral("link.cue"));
    const QString other = dir->filePath(QStringLiteral("other.cue"));
    WriteFile(path, Records({0, 1}));
    QVERIFY(QFile::link(path, link));
    CueStore store;
    QVERIFY(store.Open(link));
    QCOMPARE(store.LoadTable().RowCount(), 2);

    // What the file reached by the link holds after the outside change. The expected bytes further
    // down are worked out from it.
    QList<int> now{0, 1};
    if (outside == QLatin1String("rename-replace")) {
        // The name now leads to another file, while the store opened the old one. A write to the
        // old one would succeed and be lost, as no name leads there any more.
        const QString fresh = dir->filePath(QStringLiteral("fresh.cue"));
        WriteFile(fresh, Records({5, 6, 7}));
        QCOMPARE(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()), 0);
        now = {5, 6, 7};
    } else if (outside == QLatin1String("repoint the link")) {
        // Here show.cue itself does not change; the link through which the store opened it leads
        // elsewhere.
        WriteFile(other, Records({5, 6, 7}));
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(other, link));
        now = {5, 6, 7};
    } else if (outside == QLatin1String("write in place")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
        QCOMPARE(f.write(Bytes(Rec(5))), qint64(CueRecord::Size));
        now = {0, 1, 5};
    } else if (outside == QLatin1String("same-size write in place")) {
        // Neither size nor inode gives this change away, but the modification time does. Two
        // writes within one clock step could carry the same time, so the test waits, up to five
        // seconds, until a new write would get a different one.
        const QString probe = dir->filePath(QStringLiteral("probe"));
        WriteFile(probe, "x");
        QTRY_VERIFY_WITH_TIMEOUT(ClockMovedOn(probe, path), 5000);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Record 1 starts at byte 328 and is overwritten whole, so {0, 1} becomes {0, 5} at an
        // unchanged 656 bytes.
        QVERIFY(f.seek(CueRecord::Size));
        QCOMPARE(f.write(Bytes(Rec(5))), qint64(CueRecord::Size));
        now = {0, 5};
    } else if (outside == QLatin1String("second copy adds")) {
        // The second store uses the file's real name, the first the link. Both mean the same file,
        // and a change made by CueStore itself has to be noticed like that of another program.
        CueStore second;
        QVERIFY(second.Open(path));
        second.Append(Rec(5));
        now = {0, 1, 5};
    }
    const QByteArray before = ReadFile(link);
    QCOMPARE(before, Records(now));

    const QString error = ErrorOf(store, op, 0);
    if (outside == QLatin1String("nothing")) {
        QCOMPARE(error, QString());
        QCOMPARE(ReadFile(link), Records(AfterOp(now, op)));
        return;
    }
    // The text is taken from the exception class, so its wording can change without touching the
    // test.
    QCOMPARE(error, QString::fromStdString(ECueFileChanged().what()));
    QCOMPARE(ReadFile(link), before);
    // The file the link used to lead to must not have received the refused change.
    if (outside == QLatin1String("repoint the link"))
        QCOMPARE(ReadFile(path), Records({0, 1}));

    // Opening again accepts the outside state as the new starting point. After "rename-replace",
    // for example, an insert then gives {-1, 5, 6, 7}.
    QVERIFY(store.Open(link));
    QCOMPARE(ErrorOf(store, op, 0), QString());
    QCOMPARE(ReadFile(link), Records(AfterOp(now, op)));
    // Links and other files lie in this folder on purpose, so the check looks for the names of
    // temporary files alone.
    QCOMPARE(FolderEntries(dir->path()).filter(QStringLiteral(".tmp-")), QStringList());
}

// The column inPlace tells whether the same inode is expected afterwards. In the first row root
// can hand the new file to the old owner, so a rename will do; in the other two the writer owns
// neither the file nor the folder.
void TestCueStore::rewriteKeepsOwnerAndGroup_data()
{
    QTest::addColumn<bool>("asNormalUser");
    QTest::addColumn<uint>("fileUid");
    QTest::addColumn<uint>("fileGid");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("folderMode");
    QTest::addColumn<bool>("inPlace");

    // The set-group-id bit would be lost to a change of owner made after
    // the permissions.
    QTest::newRow("root, another user's file") << false << 65534u << 65534u << 02750u << 0700u << false;
    // A user may not give the file away: a rename would make it theirs, so
    // the file is rewritten in place.
    QTest::newRow("normal user, folder others may write") << true << 0u << 100u << 0666u << 0777u << true;
    // A shared show folder: the rename itself would be refused.
    QTest::newRow("normal user, sticky folder") << true << 0u << 0u << 0666u << 01777u << true;
}

void TestCueStore::rewriteKeepsOwnerAndGroup()
{
    QFETCH(bool, asNormalUser);
    QFETCH(uint, fileUid);
    QFETCH(uint, fileGid);
    QFETCH(uint, mode);
    QFETCH(uint, folderMode);
    QFETCH(bool, inPlace);

    if (::geteuid() != 0)
        QSKIP("giving a file to another owner needs root");
    const QByteArray name = QFile::encodeName(path);
    WriteFile(path, Records(Range(2)));
    // The owner is set before the mode, because chown can clear the set-group-id bit that the
    // first row asks for.
    QCOMPARE(::chown(name.constData(), fileUid, fileGid), 0);
    QCOMPARE(::chmod(name.constData(), mode), 0);
    const ino_t inode = StatOf(path).st_ino;

    if (!asNormalUser) {
        CueStore store;
        QVERIFY(store.Open(path));
        store.Insert(0, NewRec());
    } else {
        // The user nobody (65534), also in group 100, in a child process.
        QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), folderMode), 0);
        // Giving up root in this way cannot be undone within a process, so a child does it and the
        // parent keeps the rights to check and remove the files.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child leaves by _exit, which runs no destructors, so it neither removes the
        // temporary folder nor goes on with the parent's tests.
        if (child == 0) {
            const gid_t groups[] = {65534, 100};
            // The groups go first and the user last: after setuid the process no longer has the
            // right to change its groups. The exit status tells the parent what happened: 1 for a
            // failed open, 2 for a failed insert, 3 if the child could not become the other user.
            if (::setgroups(2, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            CueStore store;
            if (!store.Open(path))
                ::_exit(1);
            try {
                store.Insert(0, NewRec());
            } catch (const EInOutError &) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit status to judge, so that is ruled out first.
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3)
            QSKIP("this machine does not let the test become another user");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    QCOMPARE(ReadFile(path), Records({-1, 0, 1}));
    const struct stat st = StatOf(path);
    // A rename brings a new inode, since the temporary file exists beside the old one; a rewrite
    // in place keeps the number.
    QCOMPARE(st.st_ino == inode, inPlace);
    QCOMPARE(uint(st.st_uid), fileUid);
    QCOMPARE(uint(st.st_gid), fileGid);
    QCOMPARE(uint(st.st_mode & 07777), mode);
}

// Three reasons against a rename: it would part the second name from the new contents, the
// temporary file cannot be made, or the rename itself is turned down.
void TestCueStore::rewriteInPlace_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("second hard link") << QStringLiteral("link");
    QTest::newRow("folder refuses new files") << QStringLiteral("folder");
    QTest::newRow("folder refuses the rename") << QStringLiteral("rename");
}

// Where a rename cannot serve, the cue file itself is rewritten: the same
// file stays, with its other names and in a folder we may not add to.
void TestCueStore::rewriteInPlace()
{
    QFETCH(QString, situation);

    const QString other = dir->filePath(QStringLiteral("other.cue"));
    WriteFile(path, Records(Range(3)) + Tail(7));
    ReadOnlyPlaces places;
    if (situation == QLatin1String("link")) {
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    } else if (situation == QLatin1String("folder")) {
        // Both calls return an empty text on success and otherwise the reason, which becomes the
        // skip message. The folder is made read-only, but the file in it has to be writable, or
        // the store could not rewrite it in place.
        QString why = places.MakeReadOnly(dir->path());
        if (why.isEmpty())
            why = places.MakeWritable(path);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    const ino_t inode = StatOf(path).st_ino;

    CueStore store;
    // The fault stays set for the three operations below, so each of them has to cope with the
    // refused rename.
    if (situation == QLatin1String("rename")) {
        auto ops = std::make_shared<FailingOps>();
        ops->fault = FailingOps::RenameRefused;
        store.SetFileOps(ops);
    }
    QVERIFY(store.Open(path));
    // The seven trailing bytes go with this first rewrite. From {0, 1, 2} the steps lead to {-1,
    // 0, 1, 2}, then {0, -1, 1, 2} and back to {0, 1, 2}, so the records grow, keep their size and
    // shrink once each.
    store.Insert(0, NewRec());
    QCOMPARE(ReadFile(path), Records({-1, 0, 1, 2}));
    store.Swap(0);
    QCOMPARE(ReadFile(path), Records({0, -1, 1, 2}));
    QCOMPARE(store.Read(1), NewRec());
    store.Delete(1);
    QVERIFY(!store.IsOpen());
    QCOMPARE(ReadFile(path), Records({0, 1, 2}));

    // The same inode after three rewrites means that no other file was put in its place.
    QCOMPARE(StatOf(path).st_ino, inode);
    // The second name must show the new contents; after a rename it would still hold the old ones.
    if (situation == QLatin1String("link"))
        QCOMPARE(ReadFile(other), Records({0, 1, 2}));
    QStringList expected{QStringLiteral("show.cue")};
    if (situation == QLatin1String("link"))
        expected.prepend(QStringLiteral("other.cue"));
    QCOMPARE(FolderEntries(dir->path()), expected);
}

void TestCueStore::readOnlyFile_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("row");
    QTest::newRow("append") << QStringLiteral("append") << 0;
    QTest::newRow("insert") << QStringLiteral("insert") << 1;
    QTest::newRow("write") << QStringLiteral("write") << 1;
    // Row 3 of three records is the appending form of Write, which has to be refused as well.
    QTest::newRow("write at the end") << QStringLiteral("write") << 3;
    QTest::newRow("delete") << QStringLiteral("delete") << 1;
    QTest::newRow("swap") << QStringLiteral("swap") << 0;
}

// A show on a write-protected file or a read-only medium opens and plays;
// every change is refused and leaves the file as it is.
void TestCueStore::readOnlyFile()
{
    QFETCH(QString, op);
    QFETCH(int, row);

    const QByteArray before = Records(Range(3)) + Tail(2);
    WriteFile(path, before);
    ReadOnlyPlaces places;
    // A non-empty answer is the reason why the file could not be protected; the test would prove
    // nothing on a writable file.
    if (const QString why = places.MakeReadOnly(path); !why.isEmpty())
        QSKIP(qPrintable(why));

    CueStore store;
    QVERIFY2(store.Open(path), qPrintable(ReadOnlyPlaces::Method()));
    QVERIFY(store.IsReadOnly());
    QCOMPARE(store.Count(), 3);
    QCOMPARE(store.Read(2), Rec(2));

    int code = 0;
    QCOMPARE(ErrorOf(store, op, row, &code), QStringLiteral("The cue file is read-only"));
    // 5 is also the code for EACCES, but the text here names the cause more closely than "File
    // access denied".
    QCOMPARE(code, 5);
    QCOMPARE(ReadFile(path), before);
    QCOMPARE(FolderEntries(dir->path()), QStringList{QStringLiteral("show.cue")});
    QVERIFY(store.IsOpen());
    QCOMPARE(store.LoadTable().RowCount(), 3);

    store.Close();
    // The flag belongs to the open file and goes with it.
    QVERIFY(!store.IsReadOnly());
}

// Temporary files of this cue file that a killed rewrite left behind go when
// the file is opened; nothing else does.
void TestCueStore::staleTemporaryFilesRemovedOnOpen()
{
    WriteFile(path, Records(Range(2)));
    const QString stale = QStringLiteral(".show.cue.tmp-Ab3dEf9h");
    const QString live = QStringLiteral(".show.cue.tmp-LiveOne1");
    // The reasons for keeping them, in order: locked by a rewrite, ending too short, another cue
    // file's name, no leading dot, an extra ending, a folder, a link, and the plain file the link
    // leads to. The folder and the link have matching names, so it is their kind that saves them.
    const QStringList kept{
        live,
        QStringLiteral(".show.cue.tmp-short"),
        QStringLiteral(".other.cue.tmp-Ab3dEf9h"),
        QStringLiteral("show.cue.tmp-Ab3dEf9h"),
        QStringLiteral(".show.cue.tmp-Ab3dEf9h.bak"),
        QStringLiteral(".show.cue.tmp-Dir12345"),
        QStringLiteral(".show.cue.tmp-Link1234"),
        QStringLiteral("target.wav"),
    };
    // Entries 5 and 6 are left out, as they become a folder and a link below.
    for (const QString &name : {stale, live, kept[1], kept[2], kept[3], kept[4], kept[7]})
        WriteFile(dir->filePath(name), "partial");
    QVERIFY(QDir(dir->path()).mkdir(kept[5]));
    QVERIFY(QFile::link(dir->filePath(kept[7]), dir->filePath(kept[6])));
    // A rewrite under way in another process holds its file locked.
    const int liveFd = ::open(QFile::encodeName(dir->filePath(live)).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(liveFd >= 0);
    // A flock lock belongs to the open file description, so this one conflicts with a lock tried
    // through another open call, even within the same process.
    QCOMPARE(::flock(liveFd, LOCK_EX | LOCK_NB), 0);

    CueStore store;
    QVERIFY(store.Open(path));
    ::close(liveFd);
    QStringList expected = kept;
    expected << QStringLiteral("show.cue");
    expected.sort();
    QCOMPARE(FolderEntries(dir->path()), expected);
    QCOMPARE(ReadFile(dir->filePath(kept[7])), QByteArray("partial"));
    QCOMPARE(store.Count(), 2);
}

// Another store opening the cue file while a rewrite is writing its
// temporary file must leave that file alone.
void TestCueStore::rewriteUnderWayIsNotStale()
{
    WriteFile(path, Records(Range(2)));
    CueStore store;
    auto ops = std::make_shared<FailingOps>();
    store.SetFileOps(ops);
    QVERIFY(store.Open(path));
    // Checked after the insert, because a QVERIFY inside the callback would return from the
    // callback alone.
    bool opened = false;
    // At its first flush the insert has written its temporary file but not yet renamed it. Were
    // the file removed at this point, the rename would have nothing to move.
    ops->onSync = [&] {
        CueStore other;
        opened = other.Open(path);
    };
    store.Insert(1, NewRec());
    QVERIFY(opened);
    QCOMPARE(ReadFile(path), Records({0, -1, 1}));
    QCOMPARE(FolderEntries(dir->path()), QStringList{QStringLiteral("show.cue")});
}

void TestCueStore::loadTable()
{
    // Two levels lie outside 0 to 100 on purpose: the table shows numbers as they are stored. The
    // dash in the prompt is a Windows-1252 character and so survives the file.
    CueRecord odd;
    odd.Prompt = QStringLiteral("Thunder \u2013 long");
    odd.SoundFile = QStringLiteral("storm.wav");
    odd.PictureFile = QStringLiteral("cloud.jpg");
    odd.StartLeft = -5;
    odd.StartRight = 250;
    odd.EndLeft = 7;
    odd.EndRight = 3;
    odd.FadeTenths = 15;
    odd.Loop = QStringLiteral("1");
    WriteFile(path, Records({0}) + Bytes(odd) + Tail(100));

    CueStore store;
    QVERIFY(store.Open(path));
    const CueTable table = store.LoadTable();
    QCOMPARE(table.RowCount(), 2);
    // One text per column, in table order. Left comes before right here, while the file stores
    // right first. Row 1 has the number 2, since the numbers start at 1.
    const QStringList expected{QStringLiteral("2"), odd.Prompt, QStringLiteral("storm.wav"), QStringLiteral("-5"),
                               QStringLiteral("250"), QStringLiteral("7"), QStringLiteral("3"), QStringLiteral("15"),
                               QStringLiteral("1"), QStringLiteral("cloud.jpg")};
    for (int c = 0; c < CueTable::ColumnCount; ++c)
        QCOMPARE(table.Cell(c, 1), expected[c]);
    QCOMPARE(table.Cell(CueTable::Number, 0), QStringLiteral("1"));
    // Rec(0) loops because 0 is a multiple of 3, and it has no picture because 0 is even.
    QCOMPARE(table.Cell(CueTable::Loop, 0), QStringLiteral("1"));
    QCOMPARE(table.Cell(CueTable::Picture, 0), QString());
}

void TestCueStore::create_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");

    QTest::newRow("new file") << QStringLiteral("new.cue") << QString();
    QTest::newRow("existing file emptied") << QStringLiteral("show.cue") << QString();
    // A missing folder and a file used as a folder give different texts, as ENOENT and ENOTDIR do
    // in errorTexts_data.
    QTest::newRow("missing folder") << QStringLiteral("nowhere/new.cue") << QStringLiteral("File not found");
    QTest::newRow("path through a file") << QStringLiteral("show.cue/new.cue") << QStringLiteral("Invalid filename");
    // Opening a FIFO for writing would freeze until a reader came; a device
    // would be written into. Both stay as they were.
    const QString notRegular = QStringLiteral("The cue file is not a regular file");
    QTest::newRow("FIFO") << QStringLiteral("fifo.cue") << notRegular;
    QTest::newRow("character device") << QStringLiteral("/dev/null") << notRegular;
    QTest::newRow("link to a FIFO") << QStringLiteral("fifolink.cue") << notRegular;
}

void TestCueStore::create()
{
    QFETCH(QString, name);
    QFETCH(QString, error);

    // show.cue is filled and open in a store before Create runs, so the row "existing file
    // emptied" is tried on a file in use.
    WriteFile(path, Records(Range(3)));
    const QByteArray fifo = QFile::encodeName(dir->filePath(QStringLiteral("fifo.cue")));
    QCOMPARE(::mkfifo(fifo.constData(), 0666), 0);
    QVERIFY(QFile::link(dir->filePath(QStringLiteral("fifo.cue")), dir->filePath(QStringLiteral("fifolink.cue"))));
    CueStore store;
    QVERIFY(store.Open(path));
    const QString target = name.startsWith(u'/') ? name : dir->filePath(name);
    QString got;
    // Create is static and reports by exception. Success leaves got empty, which is what the first
    // two rows expect.
    try {
        CueStore::Create(target);
    } catch (const EInOutError &e) {
        got = QString::fromStdString(e.what());
    }
    QCOMPARE(got, error);
    if (error.isEmpty()) {
        QVERIFY(QFileInfo(target).isFile());
        QCOMPARE(QFileInfo(target).size(), 0);
        // The open file is only touched when it is the one created anew.
        QCOMPARE(store.Count(), target == path ? 0 : 3);
    }
    struct stat st {};
    // Checked whatever the row: a FIFO replaced by a plain file would fail here.
    QCOMPARE(::stat(fifo.constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

// Several errno values share one code and text. Those without a text of their own keep errno as
// the code and show it in the text, so EIO gives "I/O error 5" on Linux. The code 5 alone thus
// does not tell EIO from EACCES; the text does.
void TestCueStore::errorTexts_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("ENOENT") << ENOENT << 2 << QStringLiteral("File not found");
    QTest::newRow("ENOTDIR") << ENOTDIR << 3 << QStringLiteral("Invalid filename");
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 3 << QStringLiteral("Invalid filename");
    QTest::newRow("EINVAL") << EINVAL << 3 << QStringLiteral("Invalid filename");
    QTest::newRow("EMFILE") << EMFILE << 4 << QStringLiteral("Too many open files");
    QTest::newRow("ENFILE") << ENFILE << 4 << QStringLiteral("Too many open files");
    QTest::newRow("EACCES") << EACCES << 5 << QStringLiteral("File access denied");
    QTest::newRow("EPERM") << EPERM << 5 << QStringLiteral("File access denied");
    QTest::newRow("EROFS") << EROFS << 5 << QStringLiteral("File access denied");
    QTest::newRow("ENOSPC") << ENOSPC << 101 << QStringLiteral("Disk full");
    QTest::newRow("EDQUOT") << EDQUOT << 101 << QStringLiteral("Disk full");
    QTest::newRow("EISDIR") << EISDIR << EISDIR << QStringLiteral("I/O error %1").arg(EISDIR);
    QTest::newRow("EIO") << EIO << EIO << QStringLiteral("I/O error %1").arg(EIO);
}

void TestCueStore::errorTexts()
{
    QFETCH(int, err);
    QFETCH(int, code);
    QFETCH(QString, text);

    const EInOutError e = EInOutError::FromErrno(err);
    QCOMPARE(e.ErrorCode, code);
    QCOMPARE(QString::fromStdString(e.what()), text);
}

// A core application without a GUI is enough, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCueStore)
#include "tst_cuestore.moc"
