// Changes a cue file through the cue store, forever, so that a test can kill
// it at any moment. Before each change it records, in a side file replaced
// in one step, the change and the file's contents before and after it; after
// each change it checks that the file holds exactly the "after" contents.
//
//   cuefile_torture CUEFILE STATEFILE SEED
//
// The side file has three lines: "<step> <operation> <row>", then the
// contents before and after, each in base64. "ready" on standard output
// means the loop is about to begin.
#include "cuestore.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

constexpr int Size = CueRecord::Size;
constexpr int MaxRecords = 12;

enum Op { Write, Append, Insert, Delete, Swap };
const char *const OpNames[] = {"write", "append", "insert", "delete", "swap"};

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "cuefile_torture: %s\n", what);
    std::fflush(stderr);
    std::_Exit(3);
}

CueRecord Rec(unsigned seed, long step)
{
    CueRecord r;
    r.Prompt = QStringLiteral("Cue %1-%2").arg(seed).arg(step);
    r.SoundFile = QStringLiteral("%1-%2.wav").arg(seed).arg(step);
    r.PictureFile = step % 3 ? QString() : QStringLiteral("%1-%2.png").arg(seed).arg(step);
    r.StartLeft = static_cast<int>(step % 101);
    r.StartRight = 100 - r.StartLeft;
    r.FadeTenths = static_cast<int>(step % 1000);
    r.Loop = step % 2 ? QStringLiteral("1") : QStringLiteral("0");
    return r;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Fail("cannot read the cue file");
    return f.readAll();
}

void WriteAllFd(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail("cannot write the state file");
        done += n;
    }
}

// Replaced in one step, so that a kill leaves the previous description or
// the new one, whole.
void WriteState(const QByteArray &stateFile, const QByteArray &text)
{
    const QByteArray temp = stateFile + ".tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("cannot create the state file");
    WriteAllFd(fd, text);
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        Fail("cannot flush the state file");
    if (::rename(temp.constData(), stateFile.constData()) != 0)
        Fail("cannot replace the state file");
}

QByteArray Bytes(const CueRecord &r)
{
    const auto encoded = r.Encode();
    return QByteArray(encoded.data(), Size);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: cuefile_torture CUEFILE STATEFILE SEED\n");
        return 2;
    }
    const QString cueFile = QFile::decodeName(argv[1]);
    const QByteArray stateFile = argv[2];
    const auto seed = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    std::mt19937 rng(seed);

    CueStore store;
    if (!store.Open(cueFile))
        Fail("cannot open the cue file");
    QByteArray current = ReadAll(cueFile);

    std::puts("ready");
    std::fflush(stdout);

    try {
        for (long step = 0;; ++step) {
            const int n = static_cast<int>(current.size() / Size);
            Op op;
            if (n == 0)
                op = rng() % 2 ? Append : Insert;
            else if (n >= MaxRecords)
                op = static_cast<Op>(rng() % 2 ? Delete : rng() % 2 ? Swap : Write);
            else
                op = static_cast<Op>(rng() % 5);
            if (op == Swap && n < 2)
                op = Append;

            const CueRecord record = Rec(seed, step);
            const QByteArray bytes = Bytes(record);
            QByteArray after = current.left(static_cast<qsizetype>(n) * Size);
            int row = 0;
            switch (op) {
            case Write:
                row = static_cast<int>(rng() % static_cast<unsigned>(n));
                after.replace(row * Size, Size, bytes);
                break;
            case Append:
                row = n;
                after += bytes;
                break;
            case Insert:
                row = static_cast<int>(rng() % static_cast<unsigned>(n + 1));
                after.insert(row * Size, bytes);
                break;
            case Delete:
                row = static_cast<int>(rng() % static_cast<unsigned>(n));
                after.remove(row * Size, Size);
                break;
            case Swap:
                row = static_cast<int>(rng() % static_cast<unsigned>(n - 1));
                after = current;
                after.replace(row * Size, 2 * Size, current.mid((row + 1) * Size, Size) + current.mid(row * Size, Size));
                break;
            }

            WriteState(stateFile, QByteArray::number(static_cast<qlonglong>(step)) + ' ' + OpNames[op] + ' '
                                      + QByteArray::number(row) + '\n' + current.toBase64() + '\n'
                                      + after.toBase64() + '\n');

            switch (op) {
            case Write:
                store.Write(row, record);
                break;
            case Append:
                store.Append(record);
                break;
            case Insert:
                store.Insert(row, record);
                break;
            case Delete:
                store.Delete(row);
                if (!store.Open(cueFile))
                    Fail("cannot reopen the cue file after a delete");
                break;
            case Swap:
                store.Swap(row);
                break;
            }

            current = ReadAll(cueFile);
            if (current != after) {
                std::fprintf(stderr, "cuefile_torture: step %ld: %s at row %d left unexpected contents\n", step,
                             OpNames[op], row);
                return 3;
            }
        }
    } catch (const EInOutError &e) {
        std::fprintf(stderr, "cuefile_torture: %s\n", e.what());
        return 3;
    }
}
