#include "threadtimer.h"

#include <QMetaObject>
#include <QPointer>

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;

struct TThreadTimer::Impl {
    explicit Impl(TThreadTimer *owner) : q(owner) {}

    void Run();
    void RunTick(uint64_t ticket, uint64_t generation);
    void ApplyPriority();

    TThreadTimer *const q;

    // Owner's thread only.
    bool FEnabled = false;
    std::atomic<bool> Destroying{false};

    // Shared with the worker, under Lock.
    std::mutex Lock;
    std::condition_variable Wake;     // the worker's deadline and park wait
    std::condition_variable Handoff;  // the worker waiting for a tick to have run
    uint32_t FInterval = 1000;
    bool Parked = true;
    bool Ending = false;
    // Each enabling starts a new period; ticks of an older one are dropped.
    uint64_t Generation = 0;
    Clock::time_point PeriodStart;
    uint64_t TicketsDone = 0;
    int Priority = 0;
    pid_t WorkerTid = 0;

    std::thread Worker;
};

void TThreadTimer::Impl::ApplyPriority()
{
    // Raising the priority needs privileges; without them the worker simply
    // keeps the normal one, so the error is of no interest.
    if (WorkerTid != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(WorkerTid), Priority);
}

void TThreadTimer::Impl::Run()
{
    std::unique_lock lk(Lock);
    WorkerTid = gettid();
    ApplyPriority();

    uint64_t running = 0;
    uint64_t ticket = 0;
    while (true) {
        Wake.wait(lk, [&] { return Ending || (!Parked && FInterval > 0 && Generation != running); });
        if (Ending)
            return;
        running = Generation;
        const Clock::time_point start = PeriodStart;
        const auto period = std::chrono::milliseconds(FInterval);
        const auto interrupted = [&] { return Ending || Parked || Generation != running; };

        for (int64_t n = 1;; ) {
            if (Wake.wait_until(lk, start + n * period, interrupted))
                break;

            const uint64_t current = ++ticket;
            lk.unlock();
            QMetaObject::invokeMethod(
                q, [owner = q, current, generation = running] { owner->d->RunTick(current, generation); },
                Qt::QueuedConnection);
            lk.lock();
            // Waiting here keeps ticks from overlapping or piling up; Ending
            // lets the destructor through while the owner's thread is busy.
            Handoff.wait(lk, [&] { return Ending || TicketsDone >= current; });
            if (Ending)
                return;

            // A late tick does not bring a burst of catch-up ticks: go on with
            // the first deadline still ahead, keeping the original grid.
            const int64_t behind = (Clock::now() - start) / period;
            n = std::max(n + 1, behind + 1);
        }
    }
}

void TThreadTimer::Impl::RunTick(uint64_t ticket, uint64_t generation)
{
    // Generation is written on this thread only, so reading it needs no lock.
    if (FEnabled && !Destroying && generation == Generation && q->OnTimer) {
        // A copy, so that the handler may assign OnTimer while it runs.
        const auto handler = q->OnTimer;
        const QPointer<TThreadTimer> alive(q);
        try {
            handler(q);
        } catch (...) {
        }
        if (!alive)
            return;
    }
    {
        std::lock_guard lk(Lock);
        TicketsDone = ticket;
    }
    Handoff.notify_one();
}

TThreadTimer::TThreadTimer(QObject *owner) : QObject(owner), d(std::make_unique<Impl>(this))
{
    d->Worker = std::thread([impl = d.get()] { impl->Run(); });
}

TThreadTimer::~TThreadTimer()
{
    d->Destroying = true;
    d->FEnabled = false;
    {
        std::lock_guard lk(d->Lock);
        d->Ending = true;
    }
    d->Wake.notify_one();
    d->Handoff.notify_one();
    d->Worker.join();
    // A handoff still posted to this object is removed with it by QObject.
}

bool TThreadTimer::Enabled() const
{
    return d->FEnabled;
}

void TThreadTimer::SetEnabled(bool value)
{
    if (value == d->FEnabled)
        return;
    d->FEnabled = value;
    {
        std::lock_guard lk(d->Lock);
        d->Parked = !value;
        if (value) {
            ++d->Generation;
            d->PeriodStart = Clock::now();
        }
    }
    d->Wake.notify_one();
}

uint32_t TThreadTimer::Interval() const
{
    std::lock_guard lk(d->Lock);
    return d->FInterval;
}

void TThreadTimer::SetInterval(uint32_t value)
{
    if (value == Interval())
        return;
    const bool wasEnabled = d->FEnabled;
    SetEnabled(false);
    {
        std::lock_guard lk(d->Lock);
        d->FInterval = value;
    }
    SetEnabled(wasEnabled);
}

int TThreadTimer::ThreadPriority() const
{
    std::lock_guard lk(d->Lock);
    return d->Priority;
}

void TThreadTimer::SetThreadPriority(int value)
{
    std::lock_guard lk(d->Lock);
    d->Priority = value;
    d->ApplyPriority();
}
