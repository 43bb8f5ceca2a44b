/*
 * Runs a UDP socket on its own thread between network senders and the show's thread. start() opens
 * the socket and an eventfd, then run() polls both: receiveBatch() has datagrams judged, handles
 * subscriptions itself and queues the other commands, while deliverState() sends the states that
 * publishState() left in the outbox. takeCommands() and publishState() are the show's side. The
 * queue, the outbox, the latest state and the last command are shared under one mutex; the
 * counters are atomics. Subscriptions, reply budgets and peers are touched by the thread alone and
 * need no lock.
 */
#include "remoteserver.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace {
// Datagrams read before the show is told and the state is looked at again.
constexpr int BatchSize = 256;
// A burst of state changes the thread has not yet sent is cut to the newest.
constexpr size_t OutboxLimit = 32;
constexpr int ReceiveBufferBytes = 1 << 20;
// Hosts whose reply budget or peer mark is remembered; the oldest goes first.
constexpr size_t RememberedHosts = 256;

std::string NewIdentity()
{
    std::random_device random;
    // Two 32-bit values at eight hex digits each, plus the closing zero, make 17.
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", random(), random());
    return text;
}

bool IsWildcard(const NetAddress &address)
{
    const auto bytes = address.hostBytes();
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

bool IsLoopback(const NetAddress &address)
{
    const auto bytes = address.hostBytes();
    if (address.family() == 4)
        return bytes[0] == 127;
    return std::all_of(bytes.begin(), bytes.begin() + 15, [](uint8_t b) { return b == 0; }) && bytes[15] == 1;
}
} // namespace

// The sequence starts from the wall clock in milliseconds, cut to 32 bits, so a restarted program
// does not begin again at low numbers; the cut value wraps about every 49.7 days. allow can be
// parsed from config because config is declared, and so initialised, first.
RemoteServer::RemoteServer(RemoteSettings settings)
    : config(std::move(settings)), allow(AllowList::parse(config.allow)),
      sequence(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count()))
{
    runIdentity = NewIdentity();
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
    if (bindAddress.raw()->sa_family == AF_INET6) {
        // An IPv6 address means IPv6 alone: IPv4 senders are not let in
        // through a mapped address the operator did not name.
        const int only = 1;
        ::setsockopt(socketFd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    if (::bind(socketFd, bindAddress.raw(), bindAddress.rawLength()) != 0) {
        // Copied before close(), which may change errno. Setting socketFd back to -1 keeps a later
        // stop() from closing a reused number.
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
    boundAddress = bindAddress;
    localHosts.clear();
    // On a wildcard address the socket is reached through each interface, so isOwnAddress() needs
    // their addresses. The list is read once per start().
    if (IsWildcard(bindAddress)) {
        ifaddrs *list = nullptr;
        if (::getifaddrs(&list) == 0) {
            for (const ifaddrs *i = list; i; i = i->ifa_next)
                if (i->ifa_addr && (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6))
                    localHosts.push_back(
                        NetAddress(i->ifa_addr, i->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6))
                            .hostBytes());
            ::freeifaddrs(list);
        }
    }
    // What the thread reads without a lock is set before it is created. After an earlier stop(),
    // stopping is still true and would end run() at once.
    notify = std::move(commandsWaiting);
    stopping = false;
    thread = std::thread([this] { run(); });
    return true;
}

void RemoteServer::stop()
{
    // The flag is set before the wake, so the woken thread sees it, and the descriptors are closed
    // only after join(), when nothing polls them any more. A second call does nothing. The thread
    // itself, and so commandsWaiting, must not call this: a thread cannot join itself.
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
    // Emptying the queue and clearing callPending under one lock means a command pushed afterwards
    // finds the flag down and causes a new call; done apart, a command could be left waiting with
    // nobody told.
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
        // Merging only with the newest entry keeps real changes in order: playing at 1.0 s and
        // then at 1.1 s leaves one entry, but a pause after it gets its own. Each publish takes a
        // number, so merged states leave gaps in the sequence.
        if (!outbox.empty() && outbox.back().sameExceptProgress(latest))
            outbox.back() = latest;
        else
            outbox.push_back(latest);
        while (outbox.size() > OutboxLimit)
            outbox.pop_front();
    }
    // Writes to an eventfd add up, so several states published before the thread wakes cost it a
    // single read.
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
    s.subscribers = subscriberCount;
    const std::lock_guard lock(mutex);
    s.lastCommand = lastCommand;
    return s;
}

void RemoteServer::run()
{
    pollfd fds[2] = {{socketFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    Clock::time_point deadline = Clock::time_point::max();
    while (!stopping) {
        int timeoutMs = 1000;
        const auto now = Clock::now();
        // One is added because the cast cuts fractions: with 40.6 ms left the wait is 41, not 40,
        // and poll() does not return just short of the deadline. The wait never exceeds a second.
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
        // Expiry comes before delivery so that a lapsed subscriber gets no further state. The next
        // wait ends at the nearer of the next expiry and the held progress.
        const Clock::time_point expiry = subscriptions.expire(after);
        subscriberCount = subscriptions.size();
        deadline = std::min(expiry, deliverState(after));
    }
}

void RemoteServer::receiveBatch(Clock::time_point now)
{
    // One byte more than a packet may have, so that a bigger one shows.
    uint8_t buffer[osc::MaxPacketBytes + 4];
    for (int i = 0; i < BatchSize; ++i) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socketFd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0)
            break;
        ++packets;
        const NetAddress sender(reinterpret_cast<const sockaddr *>(&from), fromLength);
        if (isOwnAddress(sender)) {
            // Only a forged packet comes from here: it is not looked at.
            ++refused;
            continue;
        }
        osc::ShowFacts facts;
        facts.cueCount = cueCount;
        facts.locked = lockedShow;
        facts.subscriptions = &subscriptions;
        facts.senderIsPeer = isPeer(sender);
        // MSG_TRUNC makes n the datagram's real length, which can exceed the buffer; the size is
        // cut to what was stored.
        const size_t size = std::min(static_cast<size_t>(n), sizeof buffer);
        // Judged on this thread's own: the show's thread is never held up by it.
        const osc::PacketResult result = osc::HandlePacket(buffer, size, sender, allow, facts);
        if (result.fromPeer)
            rememberPeer(sender);
        refused += static_cast<uint64_t>(result.refused);
        for (const osc::Reply &reply : result.replies)
            if (!isOwnAddress(reply.to) && replyAllowed(reply.to, now))
                send(reply.to, osc::EncodeReply(reply, size));
        // Raised under the mutex but acted on once it is free: a callback that took the same mutex
        // would otherwise lock itself out.
        bool tell = false;
        for (const osc::Command &command : result.commands) {
            ++accepted;
            switch (command.kind) {
            case osc::CommandKind::Subscribe: {
                // Asked before subscribe(), after which a new address would look like a renewal.
                const bool renewal = subscriptions.has(command.replyTo);
                if (isOwnAddress(command.replyTo) || !subscriptions.subscribe(command.replyTo, now, command.token)) {
                    ++refused;
                    break;
                }
                subscriberCount = subscriptions.size();
                // Copied under the lock and sent outside it, so publishState() does not wait for
                // the socket.
                osc::StateSnapshot current;
                {
                    const std::lock_guard lock(mutex);
                    lastCommand = osc::AddressOf(command.kind);
                    current = latest;
                }
                // A new subscriber is told where the show stands at once; a
                // renewal's answer counts as one of the host's replies.
                if (!renewal || replyAllowed(command.replyTo, now))
                    sendStateTo(command.replyTo, command.token, current);
                break;
            }
            case osc::CommandKind::Unsubscribe: {
                subscriptions.unsubscribe(command.replyTo);
                subscriberCount = subscriptions.size();
                const std::lock_guard lock(mutex);
                lastCommand = osc::AddressOf(command.kind);
                break;
            }
            default: {
                const std::lock_guard lock(mutex);
                lastCommand = osc::AddressOf(command.kind);
                // A command that finds no room moves from accepted to refused. Only the first one
                // pushed since the last takeCommands() raises tell: three GOs in a row make one
                // call.
                if (queue.push(command) == CommandQueue::Pushed::Full) {
                    --accepted;
                    ++refused;
                } else if (!callPending) {
                    callPending = true;
                    tell = true;
                }
                break;
            }
            }
        }
        // Told at once, not at the end of the batch: a GO waits for no
        // other sender's datagrams.
        if (tell && notify)
            notify();
    }
}

bool RemoteServer::isOwnAddress(const NetAddress &address) const
{
    // The port must match too: bound to every interface at port 9000, a loopback sender on 9000 is
    // this server itself, one on 9001 is another program.
    if (!address.valid() || !boundAddress.valid() || address.port() != boundAddress.port())
        return false;
    const auto host = address.hostBytes();
    if (host == boundAddress.hostBytes())
        return true;
    if (!IsWildcard(boundAddress))
        return false;
    return IsLoopback(address) || IsWildcard(address)
        || std::find(localHosts.begin(), localHosts.end(), host) != localHosts.end();
}

bool RemoteServer::replyAllowed(const NetAddress &to, Clock::time_point now)
{
    const auto host = to.hostBytes();
    auto it = std::find_if(budgets.begin(), budgets.end(), [&](const ReplyBudget &b) { return b.host == host; });
    if (it == budgets.end()) {
        if (budgets.size() >= RememberedHosts)
            budgets.erase(budgets.begin());
        budgets.push_back({host, ReplyBurst, now});
        it = budgets.end() - 1;
    }
    // Tokens belong to a host whatever its port, and refused calls refill them too, so fractions
    // add up: an empty budget holds 0.6 after 30 ms and refuses, then 1.2 after 60 ms and allows,
    // leaving 0.2. The cap of 40 keeps a long silence from saving up more.
    const double seconds = std::chrono::duration<double>(now - it->refilled).count();
    it->tokens = std::min(ReplyBurst, it->tokens + seconds * RepliesPerSecond);
    it->refilled = now;
    if (it->tokens < 1)
        return false;
    it->tokens -= 1;
    return true;
}

bool RemoteServer::isPeer(const NetAddress &sender) const
{
    return std::find(peers.begin(), peers.end(), sender) != peers.end();
}

void RemoteServer::rememberPeer(const NetAddress &sender)
{
    if (isPeer(sender))
        return;
    if (peers.size() >= RememberedHosts)
        peers.erase(peers.begin());
    peers.push_back(sender);
}

RemoteServer::Clock::time_point RemoteServer::deliverState(Clock::time_point now)
{
    std::deque<osc::StateSnapshot> taken;
    {
        const std::lock_guard lock(mutex);
        taken.swap(outbox);
    }
    const std::vector<NetAddress> &to = subscriptions.addresses();
    const std::vector<std::string> &tokens = subscriptions.subscriberTokens();
    // With nobody subscribed the taken states are dropped; a new subscriber is sent latest by
    // receiveBatch() instead.
    if (to.empty()) {
        progressHeld = false;
        return Clock::time_point::max();
    }
    auto sendAll = [&](const osc::StateSnapshot &state) {
        for (size_t i = 0; i < to.size(); ++i)
            sendStateTo(to[i], tokens[i], state);
        lastSent = state;
        anySent = true;
        lastSentAt = now;
        progressHeld = false;
    };
    // A real change goes out at once and cancels any held progress. Of time-only changes just the
    // last one taken is held: with the last send at 0 ms, one arriving at 30 ms waits, the
    // returned deadline is 100 ms, and the first turn from then on sends it.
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

void RemoteServer::sendStateTo(const NetAddress &to, const std::string &token, const osc::StateSnapshot &state)
{
    // Filled into a copy, because the same state goes to each subscriber with that subscriber's
    // own token.
    osc::StateSnapshot mine = state;
    mine.token = token;
    mine.mainIdentity = runIdentity;
    send(to, osc::EncodeState(mine));
}

void RemoteServer::send(const NetAddress &to, const std::vector<uint8_t> &bytes)
{
    // A peer that does not read its answers loses them; the thread never waits.
    if (!bytes.empty() && to.valid())
        ::sendto(socketFd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL, to.raw(), to.rawLength());
}
