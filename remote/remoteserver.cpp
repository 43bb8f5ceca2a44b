#include "remoteserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Datagrams read before the show is told and the state is looked at again.
constexpr int BatchSize = 256;
// A burst of state changes the thread has not yet sent is cut to the newest.
constexpr size_t OutboxLimit = 32;
constexpr int ReceiveBufferBytes = 1 << 20;
} // namespace

RemoteServer::RemoteServer(RemoteSettings settings)
    : config(std::move(settings)), allow(AllowList::parse(config.allow)),
      sequence(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count()))
{
}

RemoteServer::~RemoteServer() { stop(); }

bool RemoteServer::start(std::function<void()> commandsWaiting)
{
    stop();
    startError.clear();
    if (config.port <= 0 || config.port > 65535) {
        startError = "the port must be from 1 to 65535";
        return false;
    }
    const NetAddress bindAddress = NetAddress::fromText(config.bind, static_cast<uint16_t>(config.port));
    if (!bindAddress.valid()) {
        startError = "OscBind must be a numeric IPv4 or IPv6 address";
        return false;
    }
    socketFd = ::socket(bindAddress.raw()->sa_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        startError = std::strerror(errno);
        return false;
    }
    ::setsockopt(socketFd, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
    if (::bind(socketFd, bindAddress.raw(), bindAddress.rawLength()) != 0) {
        startError = std::strerror(errno);
        ::close(socketFd);
        socketFd = -1;
        return false;
    }
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        startError = std::strerror(errno);
        ::close(socketFd);
        socketFd = -1;
        return false;
    }
    notify = std::move(commandsWaiting);
    stopping = false;
    thread = std::thread([this] { run(); });
    return true;
}

void RemoteServer::stop()
{
    if (thread.joinable()) {
        stopping = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
        thread.join();
    }
    if (socketFd >= 0)
        ::close(socketFd);
    if (wakeFd >= 0)
        ::close(wakeFd);
    socketFd = wakeFd = -1;
}

std::vector<osc::Command> RemoteServer::takeCommands()
{
    const std::lock_guard lock(mutex);
    callPending = false;
    return queue.take();
}

void RemoteServer::publishState(const osc::StateSnapshot &state)
{
    {
        const std::lock_guard lock(mutex);
        if (state == latest && !outbox.empty())
            return;
        latest = state;
        latest.sequence = ++sequence;
        if (!outbox.empty() && outbox.back().sameExceptProgress(latest))
            outbox.back() = latest;
        else
            outbox.push_back(latest);
        while (outbox.size() > OutboxLimit)
            outbox.pop_front();
    }
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
}

RemoteServer::Status RemoteServer::status() const
{
    Status s;
    s.accepted = accepted;
    s.refused = refused;
    s.packets = packets;
    const std::lock_guard lock(mutex);
    s.lastCommand = lastCommand;
    s.subscribers = subscriptions.size();
    return s;
}

void RemoteServer::run()
{
    pollfd fds[2] = {{socketFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    Clock::time_point deadline = Clock::time_point::max();
    while (!stopping) {
        int timeoutMs = 1000;
        const auto now = Clock::now();
        if (deadline != Clock::time_point::max())
            timeoutMs = static_cast<int>(std::clamp<int64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1, 0, 1000));
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
            break;
        if (stopping)
            break;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        }
        const auto after = Clock::now();
        if (fds[0].revents & POLLIN)
            receiveBatch(after);
        Clock::time_point expiry;
        {
            const std::lock_guard lock(mutex);
            expiry = subscriptions.expire(after);
        }
        deadline = std::min(expiry, deliverState(after));
    }
}

void RemoteServer::receiveBatch(Clock::time_point now)
{
    // One byte more than a packet may have, so that a bigger one shows.
    uint8_t buffer[osc::MaxPacketBytes + 4];
    bool queued = false;
    for (int i = 0; i < BatchSize; ++i) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socketFd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0)
            break;
        ++packets;
        const NetAddress sender(reinterpret_cast<const sockaddr *>(&from), fromLength);
        osc::ShowFacts facts;
        facts.cueCount = cueCount;
        facts.locked = lockedShow;
        facts.subscriptions = &subscriptions;
        const size_t size = std::min(static_cast<size_t>(n), sizeof buffer);
        osc::PacketResult result;
        {
            // The subscriptions are read while judging; the show's thread
            // only reads their count.
            const std::lock_guard lock(mutex);
            result = osc::HandlePacket(buffer, size, sender, allow, facts);
        }
        refused += static_cast<uint64_t>(result.refused);
        for (const osc::Reply &reply : result.replies)
            send(reply.to, osc::EncodeReply(reply));
        for (const osc::Command &command : result.commands) {
            ++accepted;
            osc::StateSnapshot current;
            {
                const std::lock_guard lock(mutex);
                lastCommand = osc::AddressOf(command.kind);
                switch (command.kind) {
                case osc::CommandKind::Subscribe:
                    subscriptions.subscribe(command.replyTo, now);
                    current = latest;
                    break;
                case osc::CommandKind::Unsubscribe:
                    subscriptions.unsubscribe(command.replyTo);
                    break;
                default:
                    if (queue.push(command) || !callPending)
                        queued = true;
                    break;
                }
            }
            if (command.kind == osc::CommandKind::Subscribe)
                sendStateTo(command.replyTo, current);
        }
    }
    if (!queued)
        return;
    bool tell = false;
    {
        const std::lock_guard lock(mutex);
        if (!callPending && !queue.empty()) {
            callPending = true;
            tell = true;
        }
    }
    if (tell && notify)
        notify();
}

RemoteServer::Clock::time_point RemoteServer::deliverState(Clock::time_point now)
{
    std::deque<osc::StateSnapshot> taken;
    std::vector<NetAddress> to;
    {
        const std::lock_guard lock(mutex);
        taken.swap(outbox);
        to = subscriptions.addresses();
    }
    if (to.empty()) {
        progressHeld = false;
        return Clock::time_point::max();
    }
    auto sendAll = [&](const osc::StateSnapshot &state) {
        for (const NetAddress &address : to)
            sendStateTo(address, state);
        lastSent = state;
        anySent = true;
        lastSentAt = now;
        progressHeld = false;
    };
    for (size_t i = 0; i < taken.size(); ++i) {
        const osc::StateSnapshot &state = taken[i];
        if (!anySent || !state.sameExceptProgress(lastSent)) {
            sendAll(state);
        } else if (i + 1 == taken.size() && !(state == lastSent)) {
            heldState = state;
            progressHeld = true;
        }
    }
    if (!progressHeld)
        return Clock::time_point::max();
    if (now - lastSentAt >= ProgressInterval) {
        sendAll(heldState);
        return Clock::time_point::max();
    }
    return lastSentAt + ProgressInterval;
}

void RemoteServer::sendStateTo(const NetAddress &to, const osc::StateSnapshot &state) { send(to, osc::EncodeState(state)); }

void RemoteServer::send(const NetAddress &to, const std::vector<uint8_t> &bytes)
{
    // A peer that does not read its answers loses them; the thread never waits.
    if (!bytes.empty() && to.valid())
        ::sendto(socketFd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL, to.raw(), to.rawLength());
}
