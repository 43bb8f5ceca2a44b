#pragma once

#include "commandqueue.h"
#include "oscprotocol.h"
#include "subscriptions.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How the remote control is set up (section [Remote] of the settings).
struct RemoteSettings {
    int port = 0; // 0: off
    std::string bind = "127.0.0.1";
    std::string allow = AllowList::LocalOnly;
};

// The remote control's socket and thread. Every datagram is read, judged and
// answered on the thread, without the lock the show's thread takes; commands
// for the show wait in order in a queue, and the show's thread is told once
// that there is something to take (never again until it has taken it), so a
// flood costs it one call per turn at most. State for subscribers is handed
// the other way and sent from the thread too: the show's thread never touches
// the socket.
//
// What is said back is bounded so that no sender, and no pair of programs
// that allow each other, can make it talk without end: at most one reply per
// datagram and never larger than it, none to a reply or a state, none to its
// own listening address, and at most RepliesPerSecond to one host.
class RemoteServer {
public:
    explicit RemoteServer(RemoteSettings settings);
    ~RemoteServer();
    RemoteServer(const RemoteServer &) = delete;
    RemoteServer &operator=(const RemoteServer &) = delete;

    // Binds to the settings' address and port and starts the thread.
    // commandsWaiting runs on that thread; it must only arrange for
    // takeCommands() to be called on the show's thread. False, with the reason
    // in error(), when the socket cannot be had or the settings are wrong.
    bool start(std::function<void()> commandsWaiting);
    void stop();
    bool running() const { return thread.joinable(); }
    const std::string &error() const { return startError; }
    const RemoteSettings &settings() const { return config; }
    const AllowList &allowList() const { return allow; }

    // The show's side.
    std::vector<osc::Command> takeCommands();
    void publishState(const osc::StateSnapshot &state);
    void setCueCount(int count) { cueCount = count; }
    // The show lock's hook: while set, every command that changes the show is refused.
    void setShowLocked(bool locked) { lockedShow = locked; }
    bool showLocked() const { return lockedShow.load(); }
    // Refusals the show itself decides (a command that no longer fits when its turn comes).
    void countRefused(int count) { refused += static_cast<uint64_t>(count); }

    struct Status {
        uint64_t accepted = 0;
        uint64_t refused = 0;
        uint64_t packets = 0;
        std::string lastCommand;
        size_t subscribers = 0;
    };
    Status status() const;

    // How long a time-only change of state waits after the last one sent.
    static constexpr std::chrono::milliseconds ProgressInterval{100};
    // Replies (and the state a renewed subscription is sent) to one host.
    static constexpr double RepliesPerSecond = 20;
    static constexpr double ReplyBurst = 40;

    // This run's identity, sent in every state: a follower that sees it
    // change knows the main was started again.
    const std::string &identity() const { return runIdentity; }

private:
    using Clock = std::chrono::steady_clock;
    void run();
    void receiveBatch(Clock::time_point now);
    Clock::time_point deliverState(Clock::time_point now);
    void send(const NetAddress &to, const std::vector<uint8_t> &bytes);
    void sendStateTo(const NetAddress &to, const std::string &token, const osc::StateSnapshot &state);
    bool isOwnAddress(const NetAddress &address) const;
    // One more reply to this host fits within its rate.
    bool replyAllowed(const NetAddress &to, Clock::time_point now);
    bool isPeer(const NetAddress &sender) const;
    void rememberPeer(const NetAddress &sender);

    RemoteSettings config;
    AllowList allow;
    std::string startError;
    int socketFd = -1;
    int wakeFd = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::function<void()> notify;

    std::atomic<int> cueCount{0};
    std::atomic<bool> lockedShow{false};
    std::atomic<uint64_t> accepted{0};
    std::atomic<uint64_t> refused{0};
    std::atomic<uint64_t> packets{0};
    std::atomic<size_t> subscriberCount{0};
    std::string runIdentity;
    NetAddress boundAddress;
    std::vector<std::array<uint8_t, 16>> localHosts; // when bound to every interface

    mutable std::mutex mutex; // guards what both threads touch, below
    CommandQueue queue;
    bool callPending = false;
    std::deque<osc::StateSnapshot> outbox;
    osc::StateSnapshot latest;
    uint32_t sequence = 0;
    std::string lastCommand;

    // The thread's own.
    Subscriptions subscriptions;
    struct ReplyBudget {
        std::array<uint8_t, 16> host;
        double tokens;
        Clock::time_point refilled;
    };
    std::vector<ReplyBudget> budgets;
    std::vector<NetAddress> peers;
    osc::StateSnapshot lastSent;
    bool anySent = false;
    bool progressHeld = false;
    osc::StateSnapshot heldState;
    Clock::time_point lastSentAt{};
};
