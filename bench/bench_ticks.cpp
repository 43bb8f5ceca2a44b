/*
 * Measures how evenly a TThreadTimer ticks at 100 ms while spinning threads compete for the
 * processors. The handler stores one time stamp per tick and ends the event loop at the requested
 * count; only then are the spinning threads stopped and the gaps between stamps reduced to mean,
 * jitter and drift. These are held against fixed goals and printed as a table or one line of JSON.
 */
#include "threadtimer.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr double kIntervalMs = 100.0;
constexpr double kMeanGoalMs = 0.1;
constexpr double kP99GoalMs = 2.0;
constexpr double kDriftGoalMs = 1.0;

// Nearest-rank percentile, so the result is a measured value and never an interpolated one. With
// 599 values and p = 99 the rank is ceil(593.01) = 594, which is index 593 after sorting. The
// clamp keeps the rank inside 1 to size.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * values.size()));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

const char *Verdict(bool met)
{
    return met ? "ok" : "MISSED";
}

} // namespace

// bench_ticks [ticks] [--json]. The periods are taken where the handler
// starts, on the owner's thread, as a running-time display would see them; the
// other cores spin so the handoff has to compete for a processor.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int ticks = 600;
    bool json = false;
    // An argument that is no number converts to 0 and is passed over. Two ticks are the least that
    // give a period, which the mean and the maximum below need.
    for (const QString &arg : app.arguments().mid(1)) {
        if (arg == QLatin1String("--json"))
            json = true;
        else if (arg.toInt() >= 2)
            ticks = arg.toInt();
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    // hardware_concurrency() may return 0 when the count is unknown; the floor of 2 still leaves
    // one busy thread.
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i + 1 < cores; ++i) {
        busy.emplace_back([&stop] {
            // volatile obliges the compiler to keep the counting in the loop.
            volatile unsigned long spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    }

    std::vector<Clock::time_point> times;
    // Room for all ticks up front, so that no reallocation falls inside the handler being timed.
    times.reserve(ticks);
    TThreadTimer timer;
    timer.SetInterval(static_cast<uint32_t>(kIntervalMs));
    timer.OnTimer = [&](TThreadTimer *sender) {
        times.push_back(Clock::now());
        if (static_cast<int>(times.size()) == ticks) {
            sender->SetEnabled(false);
            QCoreApplication::quit();
        }
    };
    timer.SetEnabled(true);
    app.exec();

    stop = true;
    for (auto &t : busy)
        t.join();

    std::vector<double> periods;
    std::vector<double> jitter;
    for (size_t i = 1; i < times.size(); ++i) {
        const double period = std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count();
        periods.push_back(period);
        jitter.push_back(std::abs(period - kIntervalMs));
    }
    double mean = 0;
    for (double p : periods)
        mean += p;
    mean /= periods.size();
    const double p50 = Percentile(jitter, 50);
    const double p99 = Percentile(jitter, 99);
    const double max = *std::max_element(jitter.begin(), jitter.end());
    // Equals the sum of all deviations from the interval, early and late ones cancelling. Over 599
    // periods a drift of 1 ms is a mean error of about 0.0017 ms, so in a long run this goal is
    // far stricter than the mean goal.
    const double drift = std::chrono::duration<double, std::milli>(times.back() - times.front()).count()
        - (times.size() - 1) * kIntervalMs;

    const bool meanMet = std::abs(mean - kIntervalMs) < kMeanGoalMs;
    const bool p99Met = p99 < kP99GoalMs;
    const bool driftMet = std::abs(drift) < kDriftGoalMs;

    if (json) {
        std::printf("{\"bench\":\"ticks\",\"ticks\":%d,\"busy_threads\":%zu,\"interval_ms\":%.1f,"
                    "\"mean_period_ms\":%.4f,\"jitter_p50_ms\":%.4f,\"jitter_p99_ms\":%.4f,"
                    "\"jitter_max_ms\":%.4f,\"drift_ms\":%.4f,\"goals_met\":%s}\n",
                    ticks, busy.size(), kIntervalMs, mean, p50, p99, max, drift,
                    meanMet && p99Met && driftMet ? "true" : "false");
        return 0;
    }
    std::printf("TThreadTimer, %d ticks of %.0f ms, %zu busy thread(s)\n", ticks, kIntervalMs, busy.size());
    std::printf("  mean period     %9.4f ms  goal: within %.1f ms of %.0f ms  %s\n", mean, kMeanGoalMs, kIntervalMs,
                Verdict(meanMet));
    std::printf("  jitter p50      %9.4f ms\n", p50);
    std::printf("  jitter p99      %9.4f ms  goal: under %.1f ms  %s\n", p99, kP99GoalMs, Verdict(p99Met));
    std::printf("  jitter max      %9.4f ms\n", max);
    std::printf("  drift           %9.4f ms  goal: |drift| under %.1f ms  %s\n", drift, kDriftGoalMs,
                Verdict(driftMet));
    return 0;
}
