#pragma once

#include <QFile>

// A UDP peer of the remote control for tests and benchmarks: builds OSC
// datagrams byte by byte (well formed or deliberately not), sends them from a
// loopback address of its choice and reads what comes back.

#include <arpa/inet.h>
#include <lo/lo_lowlevel.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oscpeer {

inline std::string Padded(std::string s)
{
    s.push_back('\0');
    while (s.size() % 4)
        s.push_back('\0');
    return s;
}

inline std::string BigEndian(uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

// One message: its type tags follow the arguments added unless types() sets
// them outright, so a message can lie about its arguments.
class Message {
public:
    explicit Message(std::string address) : address(std::move(address)) {}
    Message &i(int32_t v) { return add('i', BigEndian(static_cast<uint32_t>(v), 4)); }
    Message &f(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return add('f', BigEndian(bits, 4));
    }
    Message &h(int64_t v) { return add('h', BigEndian(static_cast<uint64_t>(v), 8)); }
    Message &d(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return add('d', BigEndian(bits, 8));
    }
    Message &s(const std::string &v) { return add('s', Padded(v)); }
    Message &types(const std::string &tags)
    {
        forcedTags = tags;
        return *this;
    }
    std::string bytes() const { return Padded(address) + Padded(forcedTags.empty() ? tags : forcedTags) + data; }
    operator std::string() const { return bytes(); }

private:
    Message &add(char tag, const std::string &payload)
    {
        tags.push_back(tag);
        data += payload;
        return *this;
    }
    std::string address;
    std::string tags = ",";
    std::string forcedTags;
    std::string data;
};

inline std::string Bundle(const std::vector<std::string> &elements)
{
    std::string out = Padded("#bundle") + BigEndian(1, 8); // timetag "now"
    for (const std::string &e : elements)
        out += BigEndian(e.size(), 4) + e;
    return out;
}

// What came back: the address, the type tags and each argument as text and,
// for numbers, as a number.
struct Received {
    std::string path;
    std::string types;
    std::vector<std::string> text;
    std::vector<double> number;
};

inline std::optional<Received> Decode(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> copy(data, data + size);
    int code = 0;
    lo_message m = lo_message_deserialise(copy.data(), copy.size(), &code);
    if (!m)
        return std::nullopt;
    Received r;
    r.path = reinterpret_cast<const char *>(copy.data());
    r.types = lo_message_get_types(m);
    lo_arg **argv = lo_message_get_argv(m);
    for (size_t k = 0; k < r.types.size(); ++k) {
        // Arguments are 4-byte aligned only: read byte-wise.
        int32_t i = 0;
        float f = 0;
        switch (r.types[k]) {
        case 'i': std::memcpy(&i, argv[k], 4); r.number.push_back(i); r.text.push_back(std::to_string(i)); break;
        case 'f': std::memcpy(&f, argv[k], 4); r.number.push_back(f); r.text.push_back(std::to_string(f)); break;
        case 's': r.number.push_back(0); r.text.push_back(reinterpret_cast<const char *>(argv[k])); break;
        default: r.number.push_back(0); r.text.push_back("?"); break;
        }
    }
    lo_message_free(m);
    return r;
}

class Peer {
public:
    // Bound to host (a loopback address) on a port the system picks.
    explicit Peer(const char *host = "127.0.0.1")
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, host, &a.sin_addr);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    ~Peer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    bool ok() const { return fd >= 0; }
    uint16_t port() const
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
        return ntohs(a.sin_port);
    }
    bool send(uint16_t toPort, const std::string &bytes, const char *toHost = "127.0.0.1") const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(toPort);
        inet_pton(AF_INET, toHost, &a.sin_addr);
        return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a)
            == static_cast<ssize_t>(bytes.size());
    }
    // The next datagram that decodes, within timeoutMs; pump runs between
    // short waits (a test's event loop, when the program runs in it).
    std::optional<Received> receive(int timeoutMs, const std::function<void()> &pump = {}) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        uint8_t buffer[65536];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, pump ? 5 : timeoutMs) > 0) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0)
                    if (auto r = Decode(buffer, static_cast<size_t>(n)))
                        return r;
                continue;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            if (pump)
                pump();
        }
    }
    // The next datagram as it came, within timeoutMs: its size, 0 when none.
    size_t receiveRaw(uint8_t *buffer, size_t size, int timeoutMs, const std::function<void()> &pump = {}) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, pump ? 5 : timeoutMs) > 0) {
                const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
                if (n > 0)
                    return static_cast<size_t>(n);
                continue;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return 0;
            if (pump)
                pump();
        }
    }
    // Drops whatever is waiting.
    void drain() const
    {
        uint8_t buffer[65536];
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

private:
    int fd = -1;
};

// A UDP port on the loopback address that was free a moment ago.
inline uint16_t FreePort()
{
    Peer probe;
    return probe.ok() ? probe.port() : 0;
}

// The settings file of the program under test, beside its executable: the
// remote control on the given loopback port, only this machine's 127.0.0.1
// allowed to send.
inline void WriteRemoteSettings(const QString &settingsFile, uint16_t port)
{
    QFile ini(settingsFile);
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(settingsFile));
    ini.write(QStringLiteral("[Remote]\nOscPort=%1\nOscAllow=127.0.0.1\n").arg(port).toUtf8());
}

} // namespace oscpeer
