#include "subscriptions.h"

#include <algorithm>

bool Subscriptions::subscribe(const NetAddress &to, Clock::time_point now)
{
    const auto it = std::find(subscribers.begin(), subscribers.end(), to);
    if (it != subscribers.end()) {
        expiries[static_cast<size_t>(it - subscribers.begin())] = now + lifetime;
        return true;
    }
    if (subscribers.size() >= capacity)
        return false;
    subscribers.push_back(to);
    expiries.push_back(now + lifetime);
    return true;
}

void Subscriptions::unsubscribe(const NetAddress &to)
{
    const auto it = std::find(subscribers.begin(), subscribers.end(), to);
    if (it == subscribers.end())
        return;
    const auto i = it - subscribers.begin();
    subscribers.erase(it);
    expiries.erase(expiries.begin() + i);
}

bool Subscriptions::full(const NetAddress &candidate) const
{
    return subscribers.size() >= capacity && std::find(subscribers.begin(), subscribers.end(), candidate) == subscribers.end();
}

Subscriptions::Clock::time_point Subscriptions::expire(Clock::time_point now)
{
    Clock::time_point next = Clock::time_point::max();
    for (size_t i = 0; i < subscribers.size();) {
        if (expiries[i] <= now) {
            subscribers.erase(subscribers.begin() + static_cast<std::ptrdiff_t>(i));
            expiries.erase(expiries.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            next = std::min(next, expiries[i]);
            ++i;
        }
    }
    return next;
}
