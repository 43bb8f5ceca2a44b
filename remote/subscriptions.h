#pragma once

#include "allowlist.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// Who is told the show's state. A subscription lasts a while after its last
// /tarnwick/subscribe, so that a desk switched off without a word stops
// being sent to; a desk that wants more renews it.
class Subscriptions {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds DefaultLifetime{60};
    static constexpr size_t DefaultCapacity = 16;

    explicit Subscriptions(Clock::duration lifetime = DefaultLifetime, size_t capacity = DefaultCapacity)
        : lifetime(lifetime), capacity(capacity)
    {
    }

    // Adds or renews; false when a new one would not fit. The token is
    // echoed in each state sent to it.
    bool subscribe(const NetAddress &to, Clock::time_point now, const std::string &token = {});
    void unsubscribe(const NetAddress &to);
    bool full(const NetAddress &candidate) const { return !accepts(candidate, {}); }
    // candidate would fit beside the current ones and those alsoNew (new
    // ones of the same datagram), within the total and the per-host bounds.
    bool accepts(const NetAddress &candidate, const std::vector<NetAddress> &alsoNew) const;
    bool has(const NetAddress &to) const;
    // Drops the expired ones; returns when the next one expires (max() when none).
    Clock::time_point expire(Clock::time_point now);
    const std::vector<NetAddress> &addresses() const { return subscribers; }
    const std::vector<std::string> &subscriberTokens() const { return tokens; }
    size_t size() const { return subscribers.size(); }

private:
    Clock::duration lifetime;
    size_t capacity;
    std::vector<NetAddress> subscribers;
    std::vector<Clock::time_point> expiries;
    std::vector<std::string> tokens;
};
