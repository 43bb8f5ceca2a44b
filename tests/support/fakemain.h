#pragma once

#include "oscpeer.h"
#include "oscprotocol.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <memory>
#include <string>

// A main machine on loopback, as the follower meets it: it answers every
// /tarnwick/subscribe with its state, as the real one does, and sends
// whatever state a test gives it.
class FakeMain {
public:
    FakeMain()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
        port = ntohs(a.sin_port);
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { read(); });
    }
    ~FakeMain()
    {
        notifier.reset();
        ::close(fd);
    }

    uint16_t port = 0;
    uint16_t followerPort = 0;
    int subscribes = 0, unsubscribes = 0;
    bool answering = true; // false: the main has died
    osc::StateSnapshot state;

    // The token the follower subscribed with, echoed in each state, and
    // this main's identity (a restarted main has another).
    std::string token;
    std::string identity = "main-run-1";
    bool echoToken = true;

    void send(osc::StateSnapshot s)
    {
        state = std::move(s);
        state.sequence = ++sequence;
        sendState();
    }
    void sendState()
    {
        osc::StateSnapshot out = state;
        out.token = echoToken ? token : std::string();
        out.mainIdentity = identity;
        sendRaw(osc::EncodeState(out));
    }
    void restart(const std::string &newIdentity, uint32_t firstSequence)
    {
        identity = newIdentity;
        sequence = firstSequence;
    }
    void sendRaw(const std::vector<uint8_t> &bytes) const { sendRaw(std::string(bytes.begin(), bytes.end())); }
    void sendRaw(const std::string &bytes) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(followerPort);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

private:
    void read()
    {
        uint8_t buffer[8192];
        for (;;) {
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &n);
            if (got <= 0)
                return;
            const auto m = oscpeer::Decode(buffer, static_cast<size_t>(got));
            if (!m || !answering)
                continue;
            followerPort = ntohs(from.sin_port);
            if (m->path == "/tarnwick/subscribe") {
                ++subscribes;
                if (!m->text.empty())
                    token = m->text[0];
                state.sequence = ++sequence;
                sendState();
            } else if (m->path == "/tarnwick/unsubscribe") {
                ++unsubscribes;
            }
        }
    }
    int fd = -1;
    uint32_t sequence = 1000;
    std::unique_ptr<QSocketNotifier> notifier;
};
