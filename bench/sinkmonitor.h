#pragma once

// The null sink's monitor as the audience's ear: when the first sound of a
// play reached the sink, shared by the go latency benchmarks so that every
// program and peer is heard the same way.
#include <QCoreApplication>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

inline int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Reads the sink's monitor on a thread of its own and keeps the arrival time
// of the last block with sound, and of the first one after Arm().
class MonitorRecorder {
public:
    static constexpr int Rate = 44100;
    static constexpr int BlockFrames = Rate * 2 / 1000; // 2 ms
    static constexpr int SilentBelow = 64;              // of 32767: the tone's second sample is above 1000
    static constexpr int QuietBeforeMs = 150;
    static constexpr int GiveUpMs = 3000;

    ~MonitorRecorder()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FStream)
            pa_simple_free(FStream);
    }

    bool Start()
    {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, Rate, 2};
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = BlockFrames * 4;
        int error = 0;
        FStream = pa_simple_new(nullptr, "tarnwick-bench", PA_STREAM_RECORD, "tarnwick_null.monitor", "go latency",
                                &spec, nullptr, &attr, &error);
        if (!FStream) {
            std::fprintf(stderr, "bench_golatency_sink: cannot record the sink monitor: %s\n", pa_strerror(error));
            return false;
        }
        FThread = std::thread([this] { Loop(); });
        return true;
    }

    // Waits until the sink has been silent for a while.
    bool WaitQuiet()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(GiveUpMs);
        while (std::chrono::steady_clock::now() < limit) {
            const int64_t now = NowNs();
            if (now - FLastSound.load() > int64_t(QuietBeforeMs) * 1'000'000 && now - FStarted > int64_t(QuietBeforeMs) * 1'000'000)
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    void Arm(int64_t from)
    {
        FHeard = 0;
        FArmedAt = from;
    }

    int64_t Heard() const { return FHeard.load(); }

private:
    void Loop()
    {
        std::vector<int16_t> block(BlockFrames * 2);
        FStarted = NowNs();
        while (!FStop) {
            int error = 0;
            if (pa_simple_read(FStream, block.data(), block.size() * sizeof(int16_t), &error) < 0)
                break;
            const int64_t now = NowNs();
            const auto loud = std::find_if(block.begin(), block.end(), [](int16_t s) { return std::abs(s) > SilentBelow; });
            if (loud == block.end())
                continue;
            FLastSound = now;
            const int64_t armed = FArmedAt.load();
            if (armed && now > armed && FHeard.load() == 0) {
                // The block left the sink as a whole: its first loud sample
                // was there as many samples before its end as follow it.
                const int64_t after = BlockFrames - (loud - block.begin()) / 2;
                FHeard = std::max(armed, now - after * 1'000'000'000 / Rate);
            }
        }
    }

    pa_simple *FStream = nullptr;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<int64_t> FLastSound{0};
    std::atomic<int64_t> FArmedAt{0};
    std::atomic<int64_t> FHeard{0};
    std::atomic<int64_t> FStarted{INT64_MAX / 2};
};
