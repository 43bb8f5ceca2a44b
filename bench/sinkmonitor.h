#pragma once

// Sound at the null sink as the audience hears it: a recorder on the sink's
// monitor reads 2 ms blocks on a thread of its own and keeps when sound
// arrived, so a benchmark times from an action to the first sound, or watches
// a playing sound for gaps.

#include <QCoreApplication>

#include <pulse/channelmap.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace sinkmonitor {

using Clock = std::chrono::steady_clock;

constexpr int Rate = 44100;
constexpr int BlockFrames = Rate * 2 / 1000; // 2 ms
constexpr int SilentBelow = 64;              // of 32767: the tone's second sample is above 1000
constexpr int QuietBeforeMs = 150;
constexpr int GiveUpMs = 3000;

inline int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Reads the sink's monitor on a thread of its own and keeps the arrival time
// of the last block with sound, and of the first one after Arm().
class MonitorRecorder {
public:
    ~MonitorRecorder()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FStream)
            pa_simple_free(FStream);
    }

    // server: a sound server's address; none: the one PULSE_SERVER names.
    // source: the monitor to read; channelMap: its channels as the server
    // names them ("front-left,front-right,..."), so that a many-channel
    // output is read channel by channel and never remixed on the way;
    // none: a stereo pair.
    bool Start(const char *server = nullptr, const char *source = "tarnwick_null.monitor",
               const char *channelMap = nullptr)
    {
        pa_channel_map map;
        if (channelMap && !pa_channel_map_parse(&map, channelMap)) {
            std::fprintf(stderr, "bench: cannot read the channel map %s\n", channelMap);
            return false;
        }
        FChannels = channelMap ? map.channels : 2;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, Rate, static_cast<uint8_t>(FChannels)};
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(BlockFrames * 2 * FChannels);
        int error = 0;
        FStream = pa_simple_new(server, "tarnwick-bench", PA_STREAM_RECORD, source, "go latency", &spec,
                                channelMap ? &map : nullptr, &attr, &error);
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
        const auto limit = Clock::now() + std::chrono::milliseconds(GiveUpMs);
        while (Clock::now() < limit) {
            const int64_t now = Now();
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
    int64_t LastSound() const { return FLastSound.load(); }
    // The longest time between two blocks with sound since the last call,
    // in nanoseconds: a playing sound that keeps going has none longer than
    // a block or two.
    int64_t TakeLongestSilence() { return FLongestSilence.exchange(0); }

private:
    void Loop()
    {
        std::vector<int16_t> block(static_cast<size_t>(BlockFrames * FChannels));
        FStarted = Now();
        while (!FStop) {
            int error = 0;
            if (pa_simple_read(FStream, block.data(), block.size() * sizeof(int16_t), &error) < 0)
                break;
            const int64_t now = Now();
            const auto loud = std::find_if(block.begin(), block.end(), [](int16_t s) { return std::abs(s) > SilentBelow; });
            if (loud == block.end())
                continue;
            const int64_t last = FLastSound.load();
            if (last > 0 && now - last > FLongestSilence.load())
                FLongestSilence = now - last;
            FLastSound = now;
            const int64_t armed = FArmedAt.load();
            if (armed && now > armed && FHeard.load() == 0) {
                // The block left the sink as a whole: its first loud sample
                // was there as many samples before its end as follow it.
                const int64_t after = BlockFrames - (loud - block.begin()) / FChannels;
                FHeard = std::max(armed, now - after * 1'000'000'000 / Rate);
            }
        }
    }

    pa_simple *FStream = nullptr;
    int FChannels = 2;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<int64_t> FLastSound{0};
    std::atomic<int64_t> FArmedAt{0};
    std::atomic<int64_t> FHeard{0};
    std::atomic<int64_t> FStarted{INT64_MAX / 2};
    std::atomic<int64_t> FLongestSilence{0};
};

template <typename Pump> inline double AwaitSound(MonitorRecorder &rec, int64_t from, Pump pump)
{
    while (rec.Heard() == 0 && Now() - from < int64_t(GiveUpMs) * 1'000'000)
        pump();
    return rec.Heard() ? static_cast<double>(rec.Heard() - from) / 1e6 : NAN;
}

} // namespace sinkmonitor
