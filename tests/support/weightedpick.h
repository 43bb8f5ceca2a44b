#pragma once

#include <QRandomGenerator>
#include <cstddef>
#include <utility>

// One kind drawn at random, each as often as its weight says. The generated
// sequences stay the same for a seed: one draw per pick.
template <class Kind, std::size_t N>
Kind PickWeighted(QRandomGenerator &rng, const std::pair<Kind, int> (&weights)[N])
{
    int total = 0;
    for (const auto &w : weights)
        total += w.second;
    int pick = int(rng.bounded(total));
    for (const auto &w : weights) {
        if (pick < w.second)
            return w.first;
        pick -= w.second;
    }
    return weights[0].first;
}
