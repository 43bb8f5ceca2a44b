// Preloaded into a program under test: every read of the file named by
// TARNWICK_FAIL_READ_PATH that reaches past byte TARNWICK_FAIL_READ_AFTER
// fails with EIO, as a failing disk sector does. Reads before that byte, and
// reads of any other file, go through unchanged.
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool IsTheFile(int fd)
{
    const char *wanted = std::getenv("TARNWICK_FAIL_READ_PATH");
    if (!wanted)
        return false;
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n < 0)
        return false;
    target[n] = '\0';
    return std::strcmp(target, wanted) == 0;
}

off_t FailAfter()
{
    const char *after = std::getenv("TARNWICK_FAIL_READ_AFTER");
    return after ? static_cast<off_t>(std::atoll(after)) : 0;
}

bool Fails(int fd, off_t offset, size_t count)
{
    if (!IsTheFile(fd) || offset + static_cast<off_t>(count) <= FailAfter())
        return false;
    errno = EIO;
    return true;
}

template <typename F> F Next(const char *name) { return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name)); }

} // namespace

extern "C" {

ssize_t read(int fd, void *buf, size_t count)
{
    static const auto next = Next<ssize_t (*)(int, void *, size_t)>("read");
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && Fails(fd, at, count))
        return -1;
    return next(fd, buf, count);
}

ssize_t pread(int fd, void *buf, size_t count, off_t offset)
{
    static const auto next = Next<ssize_t (*)(int, void *, size_t, off_t)>("pread");
    if (Fails(fd, offset, count))
        return -1;
    return next(fd, buf, count, offset);
}

ssize_t pread64(int fd, void *buf, size_t count, off_t offset)
{
    static const auto next = Next<ssize_t (*)(int, void *, size_t, off_t)>("pread64");
    if (Fails(fd, offset, count))
        return -1;
    return next(fd, buf, count, offset);
}
}
