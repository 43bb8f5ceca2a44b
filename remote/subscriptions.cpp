/*
 * Keeps the list of addresses that are sent the show's state, each with a token and an expiry
 * time. The three vectors run in parallel by index, so an entry must be added to or erased from
 * all of them together. subscribe() asks accepts() about room for a new address, and expire()
 * drops lapsed ones.
 */
#include "subscriptions.h"

#include <algorithm>

#include "oscprotocol.h"

bool Subscriptions::subscribe(const NetAddress &to, Clock::time_point now, const std::string &token)
{
    const auto it = std::find(subscribers.begin(), subscribers.end(), to);
    // A renewal skips the limits, so it succeeds even when the list is full; the new token
    // replaces the old.
    if (it != subscribers.end()) {
        const auto i = static_cast<size_t>(it - subscribers.begin());
        expiries[i] = now + lifetime;
        tokens[i] = token;
        return true;
    }
    if (!accepts(to, {}))
        return false;
    subscribers.push_back(to);
    expiries.push_back(now + lifetime);
    tokens.push_back(token);
    return true;
}

bool Subscriptions::has(const NetAddress &to) const
{
    return std::find(subscribers.begin(), subscribers.end(), to) != subscribers.end();
}

bool Subscriptions::accepts(const NetAddress &candidate, const std::vector<NetAddress> &alsoNew) const
{
    if (has(candidate))
        return true;
    size_t total = subscribers.size(), sameHost = 0;
    const auto host = candidate.hostBytes();
    for (const NetAddress &a : subscribers)
        sameHost += a.hostBytes() == host ? 1 : 0;
    // Counts addresses that are to be added first. Were the host limit 4, three present and one
    // here would refuse a fourth newcomer.
    for (const NetAddress &a : alsoNew) {
        if (a == candidate || has(a))
            continue;
        ++total;
        sameHost += a.hostBytes() == host ? 1 : 0;
    }
    return total < capacity && sameHost < osc::MaxSubscriptionsPerHost;
}

void Subscriptions::unsubscribe(const NetAddress &to)
{
    const auto it = std::find(subscribers.begin(), subscribers.end(), to);
    if (it == subscribers.end())
        return;
    const auto i = it - subscribers.begin();
    subscribers.erase(it);
    expiries.erase(expiries.begin() + i);
    tokens.erase(tokens.begin() + i);
}

Subscriptions::Clock::time_point Subscriptions::expire(Clock::time_point now)
{
    Clock::time_point next = Clock::time_point::max();
    // After an erase the next entry slides into i, so i stays.
    for (size_t i = 0; i < subscribers.size();) {
        if (expiries[i] <= now) {
            subscribers.erase(subscribers.begin() + static_cast<std::ptrdiff_t>(i));
            expiries.erase(expiries.begin() + static_cast<std::ptrdiff_t>(i));
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            next = std::min(next, expiries[i]);
            ++i;
        }
    }
    return next;
}
