/*
 * Turns the fuzzer's bytes into two identical files in a temporary folder and drives CueStore over
 * them. The first is only read: count, table and last record must agree with the raw bytes. The
 * second is changed by a swap and then a delete, and after each the file is compared byte for byte
 * with an expected image built in memory. Any mismatch or EInOutError aborts, which the fuzzer
 * sees as a crash.
 */
#include "cuestore.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr qsizetype Size = CueRecord::Size;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// One folder for the whole run; TMPDIR on a memory file system keeps the
// flushes of the store cheap. Never freed, so that the clean-up at exit can
// still use it.
const std::string &Folder()
{
    static const std::string *folder = [] {
        const char *base = std::getenv("TMPDIR");
        auto *pattern = new std::string(std::string(base && *base ? base : "/tmp") + "/tarnwick-fuzz-XXXXXX");
        // mkdtemp writes the chosen name over the X's in place, so the string it gets must be
        // writable.
        if (!::mkdtemp(pattern->data()))
            std::abort();
        // Calling Folder() from the handler is fine, since by exit the static is set. The files go
        // first because rmdir refuses a folder that is not empty.
        std::atexit([] {
            ::unlink((Folder() + "/input.cue").c_str());
            ::unlink((Folder() + "/copy.cue").c_str());
            ::rmdir(Folder().c_str());
        });
        return pattern;
    }();
    return *folder;
}

void Put(const std::string &path, const QByteArray &data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0);
    // A short write counts as a failure too, or the store would be tested on a cut input.
    Check(::write(fd, data.constData(), static_cast<size_t>(data.size())) == data.size());
    Check(::close(fd) == 0);
}

QByteArray Get(const std::string &path)
{
    QByteArray data;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(fd >= 0);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        data.append(buf, n);
    // The loop ends on both end of file (0) and a read error (-1); only the first may pass.
    Check(n == 0);
    ::close(fd);
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray contents(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Rounds down: a partial record at the end is in the file but not in the count.
    const int n = static_cast<int>(contents.size() / Size);
    const std::string input = Folder() + "/input.cue";
    const std::string copy = Folder() + "/copy.cue";
    Put(input, contents);
    Put(copy, contents);

    try {
        CueStore store;
        Check(store.Open(QString::fromStdString(input)));
        Check(store.Count() == n);
        const CueTable table = store.LoadTable();
        Check(table.RowCount() == n);
        for (int r = 0; r < n; ++r) {
            Check(table.Cell(CueTable::Number, r) == QString::number(r + 1));
            Check(table.Cell(CueTable::Prompt, r).size() <= CueRecord::TextCapacity);
        }
        if (n > 0)
            Check(store.Read(n - 1) == CueRecord::Decode(contents.constData() + (n - 1) * Size));
        Check(Get(input) == contents);

        // Without a whole record there is no row to change, and the modulo below would divide by
        // zero.
        if (n == 0)
            return 0;
        // The rows to change come from the input itself, so they vary with it.
        const int row = static_cast<unsigned char>(contents[0]) % n;

        CueStore changer;
        Check(changer.Open(QString::fromStdString(copy)));
        QByteArray expected = contents;
        if (n >= 2) {
            // Swap also touches the row after, so the last row is left out: with n = 3 and row =
            // 2, swapRow is 0.
            const int swapRow = row % (n - 1);
            changer.Swap(swapRow);
            expected.replace(swapRow * Size, 2 * Size,
                             contents.mid((swapRow + 1) * Size, Size) + contents.mid(swapRow * Size, Size));
            Check(Get(copy) == expected);
            Check(changer.Count() == n);
        }
        changer.Delete(row);
        // The swap kept a partial record at the end, but the delete is expected to drop it, hence
        // the cut to n whole records before the row is removed.
        expected = expected.left(n * Size).remove(row * Size, Size);
        Check(Get(copy) == expected);
        Check(!changer.IsOpen());
    } catch (const EInOutError &) {
        // A whole, readable and writable file must never raise.
        std::abort();
    }
    return 0;
}
