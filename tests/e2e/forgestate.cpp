// A forger on the venue's network, as strong as one can be without reading
// the backup's packets: it subscribes to the main itself to learn what a
// real state looks like (the main's identity, sequence, show checksum), then
// sends states that claim to come from the main's own address and port to
// the backup's port, over a raw socket (root only). Each round sends every
// kind of forgery once: no token, another subscriber's token, a made-up
// token with a new identity of the main, a wrong cue count, an emptied
// show. Every one asks for a cue the main does not play, far ahead in
// sequence. Prints "captured" once it has the main's state and "sent N"
// (rounds) at the end.
//   forge_state MAIN_PORT BACKUP_PORT SECONDS [FORGED_CUE]
// SECONDS 0: one round. Both ports are on 127.0.0.1.
#include "oscprotocol.h"

#include <arpa/inet.h>
#include <lo/lo_lowlevel.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int CaptureTimeoutMs = 5000;
constexpr auto RoundInterval = std::chrono::milliseconds(50);
constexpr uint32_t FarAhead = 0x40000000;
const char *const OwnToken = "f0f0f0f0forgerstoken0000";

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A real state of the main, as any allowed host can have one.
bool Capture(uint16_t mainPort, osc::StateSnapshot &state)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any = Loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0)
        return false;
    auto command = [&](const char *address, const char *token) {
        lo_message m = lo_message_new();
        if (token)
            lo_message_add_string(m, token);
        std::vector<uint8_t> bytes(lo_message_length(m, address));
        size_t size = bytes.size();
        lo_message_serialise(m, address, bytes.data(), &size);
        lo_message_free(m);
        const sockaddr_in main = Loopback(mainPort);
        ::sendto(fd, bytes.data(), size, 0, reinterpret_cast<const sockaddr *>(&main), sizeof main);
    };
    command("/tarnwick/subscribe", OwnToken);
    bool got = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CaptureTimeoutMs);
    while (!got && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        uint8_t buffer[osc::MaxPacketBytes];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        bool followerFields = false;
        got = n > 0 && osc::DecodeState(buffer, static_cast<size_t>(n), state, followerFields) && followerFields;
    }
    command("/tarnwick/unsubscribe", nullptr);
    ::close(fd);
    return got;
}

// One UDP datagram from 127.0.0.1:fromPort to 127.0.0.1:toPort, its IPv4
// and UDP headers written here. A checksum of 0 means none over IPv4.
bool SendForged(int rawFd, uint16_t fromPort, uint16_t toPort, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + payload.size());
    auto *ip = reinterpret_cast<iphdr *>(packet.data());
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(static_cast<uint16_t>(packet.size()));
    ip->saddr = htonl(INADDR_LOOPBACK);
    ip->daddr = htonl(INADDR_LOOPBACK);
    auto *udp = reinterpret_cast<udphdr *>(packet.data() + sizeof(iphdr));
    udp->source = htons(fromPort);
    udp->dest = htons(toPort);
    udp->len = htons(static_cast<uint16_t>(sizeof(udphdr) + payload.size()));
    std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), payload.data(), payload.size());
    const sockaddr_in to = Loopback(toPort);
    return ::sendto(rawFd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to)
        == static_cast<ssize_t>(packet.size());
}

std::vector<osc::StateSnapshot> Forgeries(const osc::StateSnapshot &real, int forgedCue)
{
    osc::StateSnapshot base = real;
    base.sequence = real.sequence + FarAhead;
    base.cue = forgedCue;
    base.prompt = "forged";
    base.state = "playing";
    base.elapsedSeconds = 0;
    base.left = base.right = 10;
    base.take = real.take + 1;
    std::vector<osc::StateSnapshot> all;
    osc::StateSnapshot s = base;
    s.token.clear();
    all.push_back(s);
    s.token = OwnToken;
    all.push_back(s);
    s.token = "0123456789abcdef01234567";
    s.mainIdentity = "forged-run";
    all.push_back(s);
    s = base;
    s.token.clear();
    s.cueCount = real.cueCount + 1;
    all.push_back(s);
    s = base;
    s.token.clear();
    s.cue = 0;
    s.state = "empty";
    all.push_back(s);
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: forge_state MAIN_PORT BACKUP_PORT SECONDS [FORGED_CUE]\n");
        return 2;
    }
    const auto mainPort = static_cast<uint16_t>(std::stoi(argv[1]));
    const auto backupPort = static_cast<uint16_t>(std::stoi(argv[2]));
    const double seconds = std::stod(argv[3]);
    const int forgedCue = argc == 5 ? std::stoi(argv[4]) : 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);

    const int rawFd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (rawFd < 0) {
        std::fprintf(stderr, "no raw socket: %s\n", std::strerror(errno));
        return 3;
    }
    osc::StateSnapshot real;
    if (!Capture(mainPort, real)) {
        std::fprintf(stderr, "the main at port %u sent no state\n", mainPort);
        return 1;
    }
    std::printf("captured\n");
    std::vector<std::vector<uint8_t>> datagrams;
    for (const osc::StateSnapshot &s : Forgeries(real, forgedCue))
        datagrams.push_back(osc::EncodeState(s));

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int rounds = 0;
    do {
        for (const auto &d : datagrams) {
            if (!SendForged(rawFd, mainPort, backupPort, d)) {
                std::fprintf(stderr, "sending a forged state: %s\n", std::strerror(errno));
                return 1;
            }
        }
        ++rounds;
        std::this_thread::sleep_for(RoundInterval);
    } while (std::chrono::steady_clock::now() < end);
    std::printf("sent %d\n", rounds);
    return 0;
}
