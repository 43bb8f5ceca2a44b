// MIDI as a theatre meets it.
//
// Go from MIDI: a note-on handed to the MIDI input on a port's own thread (as
// the library's callback hands it over) until the first sound reaches the
// null sink, beside the operator's Space key in the same program, the plays
// taking turns (the sink's monitor read in 2 ms blocks, as
// bench_golatency_sink does). The port itself is not part of it: the JACK or
// ALSA hop is the sound server's, and the end-to-end test covers that path.
//
// A flood: 10,000 clock messages a second on the same port, first for a
// while a cue plays (the sink's monitor says whether the sound went on,
// beside the same cue watched as long without it), then under it MSC GO
// until sound at the sink, beside the same GO without the flood.
//
//   bench_midi [--plays N] [--flood-seconds S]
//
// Needs PULSE_SERVER naming a server with the sink "tarnwick_null". Prints its
// figures, then the table rows as "row<TAB>...".
#include "benchapp.h"
#include "benchinput.h"
#include "benchshow.h"
#include "benchtable.h"
#include "countingdialogs.h"
#include "mainwindow.h"
#include "showprogram.h"

#include <memory>
#include "mediadevice.h"
#include "midicontroller.h"
#include "settings.h"
#include "showengine.h"
#include "showruntime.h"
#include "sinkmonitor.h"
#include "windowcontrols.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <clocale>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace sinkmonitor;

namespace {

constexpr double GoWithinMs = 2.0;
constexpr int ClockRate = 10000; // a second
constexpr int SliceMs = 1;       // the clock goes in bursts this far apart
constexpr int SoundGoneAfterMs = 50;
constexpr int SoundSeconds = 30;

const std::vector<uint8_t> NoteGo = {0x90, 60, 100};
// GO without a cue number plays the loaded cue, as the note does: the
// figure is the message's way to the sound, not a cue's loading.
const std::vector<uint8_t> MscGo = {0xF0, 0x7F, 0x00, 0x02, 0x10, 0x01, 0xF7};

// One MIDI port's thread: the clock flood when asked, and a message sent at
// once when one is asked for, its sending time noted.
class PortThread {
public:
    explicit PortThread(MidiInput &in) : input(in), source(in.makeSource()), thread([this] { run(); }) {}
    ~PortThread()
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }
    void setFlood(bool on) { flooding = on; }
    long clocksSent() const { return clocks; }
    // Returns when sent, with the time it was sent.
    int64_t send(const std::vector<uint8_t> &bytes)
    {
        std::unique_lock lock(mutex);
        request = bytes;
        sentAt = 0;
        wake.notify_one();
        done.wait(lock, [this] { return sentAt != 0; });
        return sentAt;
    }

private:
    void run()
    {
        auto nextSlice = std::chrono::steady_clock::now();
        const uint8_t clock = 0xF8;
        std::unique_lock lock(mutex);
        while (!stopping) {
            wake.wait_until(lock, flooding ? nextSlice : std::chrono::steady_clock::now() + std::chrono::milliseconds(50),
                            [&] { return stopping || !request.empty() || (flooding && std::chrono::steady_clock::now() >= nextSlice); });
            if (!request.empty()) {
                const int64_t at = Now();
                input.receive(*source, request.data(), request.size());
                request.clear();
                sentAt = at;
                done.notify_one();
            }
            if (flooding && std::chrono::steady_clock::now() >= nextSlice) {
                // Each clock its own message, as a port hands them over.
                for (int i = 0; i < ClockRate * SliceMs / 1000; ++i)
                    input.receive(*source, &clock, 1);
                clocks += ClockRate * SliceMs / 1000;
                nextSlice += std::chrono::milliseconds(SliceMs);
            } else if (!flooding) {
                nextSlice = std::chrono::steady_clock::now();
            }
        }
    }

    MidiInput &input;
    std::unique_ptr<MidiInput::Source> source;
    std::mutex mutex;
    std::condition_variable wake, done;
    std::vector<uint8_t> request;
    int64_t sentAt = 0;
    bool stopping = false;
    std::atomic<bool> flooding{false};
    std::atomic<long> clocks{0};
    std::thread thread;
};

void LoadFirstCue(MainWindow *window)
{
    MainWindowControls(window).cueList->selectRowQuietly(0);
    window->cueListClicked();
}

// MIDI's bytes sent, until the first sound at the sink, in ms from sending.
double GoFromMidi(MonitorRecorder &rec, PortThread &port, const std::vector<uint8_t> &bytes)
{
    const int64_t from = Now();
    rec.Arm(from);
    const int64_t sent = port.send(bytes);
    const double heard = AwaitSound(rec, from, WaitForEvents);
    return heard - double(sent - from) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    int plays = 15, floodSeconds = 10;
    ReadPlaysAndFloodSeconds(app.arguments(), plays, floodSeconds);

    QTemporaryDir dir;
    const QString show = dir.isValid() ? WriteToneShow(dir.path(), QStringLiteral("tone.wav"), SoundSeconds) : QString();
    if (show.isEmpty()) {
        std::fprintf(stderr, "bench_midi: cannot make the test sound with sox\n");
        return 1;
    }
    {
        QFile ini(SettingsFileName());
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(SettingsFileName()));
        ini.write("[MIDI]\nInput=\nGo=60\nMscDevice=0\n");
    }

    MonitorRecorder rec;
    if (!rec.Start())
        return 1;
    Dialogs::Install(std::make_unique<CountingDialogs>());
    auto program = std::make_unique<ShowProgram>();
    program->makeWindows();
    MainWindow *window = program->window();
    const MainWindowControls ui(window);
    QFile::remove(SettingsFileName());
    window->show();
    QApplication::processEvents();
    auto *midi = program->midi();
    if (!midi) {
        std::fprintf(stderr, "bench_midi: no MIDI controller\n");
        return 1;
    }
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(1);
    window->openCueFileFromCommandLine(show);
    PortThread port(midi->input());

    std::vector<double> fromNote, fromKey, mscQuiet, mscFlooded;
    // The first round is not counted: the first sound on a fresh null sink
    // comes late whoever plays it.
    for (int i = -1; i < plays; ++i) {
        if (i == 0) {
            fromNote.clear();
            fromKey.clear();
            mscQuiet.clear();
        }
        for (int way = 0; way < 3; ++way) {
            LoadFirstCue(window);
            if (!rec.WaitQuiet())
                continue;
            if (way == 0)
                fromNote.push_back(GoFromMidi(rec, port, NoteGo));
            else if (way == 1)
                mscQuiet.push_back(GoFromMidi(rec, port, MscGo));
            else {
                const int64_t from = Now();
                rec.Arm(from);
                PressSpace(window);
                fromKey.push_back(AwaitSound(rec, from, WaitForEvents));
            }
            ui.stopButton->click();
        }
    }

    // The cue playing alone (the machine's own gaps), then under the flood,
    // then GO under it.
    LoadFirstCue(window);
    ui.playButton->click();
    const int64_t playFrom = Now();
    // Until the sound has reached the sink: the gap before it is not a break.
    while ((window->runtime()->device()->mode() != DeviceMode::Playing || rec.LastSound() < playFrom
            || Now() - playFrom < 300'000'000) && Now() - playFrom < 5'000'000'000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto watch = [&](bool flood) {
        rec.TakeLongestSilence();
        port.setFlood(flood);
        const int64_t from = Now();
        while (Now() - from < int64_t(floodSeconds) * 1'000'000'000)
            WaitForEvents();
        return double(std::max(rec.TakeLongestSilence(), Now() - rec.LastSound())) / 1e6;
    };
    const double quietSilenceMs = watch(false);
    const long clocksBefore = port.clocksSent();
    const int64_t floodFrom = Now();
    const double silenceMs = watch(true);
    const bool stillPlaying = window->engine()->state() == ShowState::Playing
                              && window->runtime()->device()->mode() == DeviceMode::Playing;
    const double floodRate = double(port.clocksSent() - clocksBefore) / (double(Now() - floodFrom) / 1e9);
    ui.stopButton->click();
    for (int i = 0; i < plays; ++i) {
        LoadFirstCue(window);
        if (!rec.WaitQuiet())
            continue;
        mscFlooded.push_back(GoFromMidi(rec, port, MscGo));
        ui.stopButton->click();
    }
    port.setFlood(false);
    wake.stop();
    const quint64 runs = midi->commandsRun();
    const MidiInput::Status status = midi->input().status();
    program.reset();

    const Stats n = StatsOf(fromNote), k = StatsOf(fromKey), q = StatsOf(mscQuiet), f = StatsOf(mscFlooded);
    std::printf("go, until the first sound at the sink monitor (2 ms blocks), %d plays each:\n", plays);
    std::printf("  MIDI note-on (handed over on a port thread): median %.2f ms, p95 %.2f ms\n", n.median, n.p95);
    std::printf("  Space key in the same program:               median %.2f ms, p95 %.2f ms\n", k.median, k.p95);
    std::printf("  MSC GO:                                      median %.2f ms, p95 %.2f ms\n", q.median, q.p95);
    std::printf("  MSC GO under %d clocks a second:          median %.2f ms, p95 %.2f ms\n", ClockRate, f.median, f.p95);
    std::printf("flood: %.0f clocks a second for %d s while a cue played: longest silence at the sink %.1f ms (%.1f ms "
                "without the flood), still playing at the end: %s; %llu commands run, %llu taken, %llu refused\n",
                floodRate, floodSeconds, silenceMs, quietSilenceMs, stillPlaying ? "yes" : "no", (unsigned long long)runs,
                (unsigned long long)status.taken, (unsigned long long)status.refused);
    if (!CountingDialogs::Shown.isEmpty())
        std::printf("message boxes came up: %s\n", qPrintable(CountingDialogs::Shown.join(QStringLiteral(" | "))));

    const auto complete = [&](const std::vector<double> &v) {
        return v.size() == size_t(plays) && std::none_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
    };
    const double noteDiff = n.median - k.median;
    const bool noteMet = !std::isnan(noteDiff) && noteDiff < GoWithinMs && complete(fromNote);
    Row({QStringLiteral("go over MIDI: note-on handed over until sound at the sink (ms)"), Num(n.median, 2), Num(n.p95, 2),
         QStringLiteral("Space key, same program"), Num(k.median, 2), Num(n.median / k.median, 2),
         QStringLiteral("within %1 ms of the key").arg(GoWithinMs),
         QStringLiteral("%1 (%2%3 ms)")
             .arg(noteMet ? QStringLiteral("met") : QStringLiteral("MISSED"), noteDiff >= 0 ? QStringLiteral("+") : QString(),
                  Num(noteDiff, 2))});
    const double floodDiff = f.median - q.median;
    const bool soundOn = stillPlaying && silenceMs < SoundGoneAfterMs && floodRate > 0.9 * ClockRate;
    const bool floodMet = !std::isnan(floodDiff) && floodDiff < GoWithinMs && complete(mscFlooded) && soundOn;
    Row({QStringLiteral("MIDI clock flood %1/s: MSC GO until sound at the sink (ms)").arg(ClockRate), Num(f.median, 2),
         Num(f.p95, 2), QStringLiteral("the same GO, no flood"), Num(q.median, 2), Num(f.median / q.median, 2),
         QStringLiteral("within %1 ms of it, sound plays on").arg(GoWithinMs),
         QStringLiteral("%1 (%2%3 ms; sound %4, longest silence %5 ms, %6 ms without the flood)")
             .arg(floodMet ? QStringLiteral("met") : QStringLiteral("MISSED"), floodDiff >= 0 ? QStringLiteral("+") : QString(),
                  Num(floodDiff, 2), soundOn ? QStringLiteral("played on") : QStringLiteral("broke"), Num(silenceMs),
                  Num(quietSilenceMs))});
    return 0;
}
