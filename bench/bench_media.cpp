// Go latency and load time of the media device, each beside its goal.
//   bench_media [--json] [--ao NAME]     NAME defaults to "null"
#include "mediaplayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <mpv/client.h>
#include <vector>

namespace {

// Each play gives one sample. The bare handle plays twice per round, so it yields this many
// observed figures and as many polled ones.
constexpr int Plays = 50;
constexpr int Loads = 20;
constexpr double GoMedianGoalMs = 10.0;
constexpr double GoRatioGoal = 1.2;
constexpr double LoadMedianGoalMs = 30.0;
// Two seconds in nanoseconds, the unit of nsecsElapsed(). A play that hits the limit is still
// recorded, at about 2000 ms, so it pulls p95 up instead of vanishing from the figures.
constexpr qint64 GiveUpNs = 2'000'000'000;

// Both in milliseconds. Zeros stand for no samples, which main relies on before it divides by a
// median.
struct Figures {
    double median = 0;
    double p95 = 0;
};

// Takes the samples by value because it sorts them, so the caller's vector keeps its order.
Figures figuresOf(std::vector<double> ms)
{
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    // The product is cut down to an index: 50 samples give 47.5, so index 47, the 48th smallest;
    // 20 samples give index 19, which is the slowest one.
    const size_t p95 = std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95));
    // With an even count this is the upper of the two middle values, index 25 of 50, not their
    // mean.
    return {ms[ms.size() / 2], ms[p95]};
}

// Sox picks the file format from the path's extension, so the same call makes the WAV and the MP3.
// A sox that does not start, runs past 30 seconds, crashes or exits non-zero gives false.
bool makeSound(const QString &path, int seconds)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {"-q", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth",
                                      QString::number(seconds), "sine", "440", "vol", "0.5"});
    return sox.waitForFinished(30000) && sox.exitStatus() == QProcess::NormalExit && sox.exitCode() == 0;
}

// From Play on a prerolled device until the position first moves; also how
// long the Play call itself takes.
std::vector<double> playerGoLatency(const QString &file, std::vector<double> &callMs)
{
    std::vector<double> ms;
    TMediaPlayer player;
    player.SetFileName(file);
    player.Open();
    QElapsedTimer clock;
    for (int i = 0; i < Plays; ++i) {
        player.Rewind();
        // Read after the rewind, so movement is judged against where this play really starts, not
        // against an assumed zero.
        const int64_t start = player.Position();
        clock.start();
        player.Play();
        // Read from the same running clock before the wait begins, so the call's own time is also
        // contained in the go figure below.
        callMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Nothing else runs the event loop in this program, so it has to be turned here while the
        // position is watched.
        while (player.Position() <= start && clock.nsecsElapsed() < GiveUpNs)
            QCoreApplication::processEvents();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        player.Stop();
    }
    return ms;
}

// The same measurement on a bare libmpv handle that only sets pause=no,
// watching the observed time-pos as the player does; directPollMs gets the
// figure when time-pos is read directly instead (mpv reports observed
// positions at its own tick rate).
std::vector<double> bareGoLatency(const QString &file, const QString &ao, std::vector<double> &directPollMs)
{
    std::vector<double> ms;
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return ms;
    // These options go in before mpv_initialize. Starting paused lets the file preroll without
    // sounding, and keep-open stops mpv from unloading it at its end, so it can be sought again.
    mpv_set_option_string(mpv, "config", "no");
    mpv_set_option_string(mpv, "vid", "no");
    mpv_set_option_string(mpv, "idle", "yes");
    mpv_set_option_string(mpv, "keep-open", "yes");
    mpv_set_option_string(mpv, "pause", "yes");
    if (!ao.isEmpty())
        mpv_set_option_string(mpv, "ao", ao.toUtf8().constData());
    if (mpv_initialize(mpv) < 0) {
        // The handle from mpv_create has to be destroyed even when initialising fails. The empty
        // result then becomes zero figures and a ratio of 0.
        mpv_terminate_destroy(mpv);
        return ms;
    }
    mpv_observe_property(mpv, 1, "time-pos", MPV_FORMAT_DOUBLE);
    const QByteArray path = file.toUtf8();
    const char *load[] = {"loadfile", path.constData(), nullptr};
    mpv_command(mpv, load);
    // Discards events until the wanted one comes. Two seconds without any event, or the end of the
    // file, counts as failure, so a file that does not load cannot hang the bench.
    auto waitFor = [&](mpv_event_id id) {
        for (;;) {
            mpv_event *e = mpv_wait_event(mpv, 2.0);
            if (e->event_id == id || e->event_id == MPV_EVENT_NONE || e->event_id == MPV_EVENT_END_FILE)
                return e->event_id == id;
        }
    };
    if (waitFor(MPV_EVENT_PLAYBACK_RESTART)) {
        QElapsedTimer clock;
        for (int i = 0; i < Plays; ++i) {
            const char *seek[] = {"seek", "0", "absolute+exact", nullptr};
            mpv_command(mpv, seek);
            waitFor(MPV_EVENT_PLAYBACK_RESTART);
            double start = 0;
            mpv_get_property(mpv, "time-pos", MPV_FORMAT_DOUBLE, &start);
            clock.start();
            int unpaused = 0;
            // The asynchronous call returns without waiting for mpv's core, so the wait for the
            // first movement starts at once.
            mpv_set_property_async(mpv, 0, "pause", MPV_FORMAT_FLAG, &unpaused);
            bool moved = false;
            while (!moved && clock.nsecsElapsed() < GiveUpNs) {
                mpv_event *e = mpv_wait_event(mpv, 0.5);
                if (e->event_id == MPV_EVENT_PROPERTY_CHANGE) {
                    auto *p = static_cast<mpv_event_property *>(e->data);
                    // The format is tested before the data is read, since mpv sends a change with
                    // no value while time-pos is unavailable. The half-millisecond margin keeps a
                    // repeat of the start position from counting: from 0, 0.0004 is ignored and
                    // 0.001 counts.
                    moved = p->format == MPV_FORMAT_DOUBLE && *static_cast<double *>(p->data) > start + 0.0005;
                }
            }
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            int paused = 1;
            mpv_set_property(mpv, "pause", MPV_FORMAT_FLAG, &paused);

            // Second measurement of the round, from the same paused start, this time asking for
            // time-pos in a tight loop instead of waiting for events.
            mpv_command(mpv, seek);
            waitFor(MPV_EVENT_PLAYBACK_RESTART);
            mpv_get_property(mpv, "time-pos", MPV_FORMAT_DOUBLE, &start);
            clock.start();
            mpv_set_property_async(mpv, 0, "pause", MPV_FORMAT_FLAG, &unpaused);
            // Starting from the old position keeps the loop going if a read fails and leaves the
            // value untouched.
            double now = start;
            while (now <= start + 0.0005 && clock.nsecsElapsed() < GiveUpNs)
                mpv_get_property(mpv, "time-pos", MPV_FORMAT_DOUBLE, &now);
            directPollMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            mpv_set_property(mpv, "pause", MPV_FORMAT_FLAG, &paused);
            // The polling loop took no events, so they have piled up. Emptying the queue keeps old
            // position changes out of the next round.
            while (mpv_wait_event(mpv, 0)->event_id != MPV_EVENT_NONE) {
            }
        }
    }
    mpv_terminate_destroy(mpv);
    return ms;
}

// Open until ready to play; the first Open, which also starts mpv, is left out.
std::vector<double> loadTime(const QString &file)
{
    std::vector<double> ms;
    TMediaPlayer player;
    player.SetFileName(file);
    player.Open();
    QElapsedTimer clock;
    for (int i = 0; i < Loads; ++i) {
        clock.start();
        player.Open();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Queued events are handled after the sample is taken, so their cost stays out of the load
        // time.
        QCoreApplication::processEvents();
    }
    return ms;
}

QJsonObject toJson(const Figures &f)
{
    return QJsonObject{{"median", f.median}, {"p95", f.p95}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must follow the application object, whose constructor sets the user's locale on Unix. libmpv
    // needs the C numeric locale, and the printed decimals depend on it too.
    std::setlocale(LC_NUMERIC, "C");
    bool json = false;
    QString ao = QStringLiteral("null");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--json")
            json = true;
        else if (args[i] == "--ao" && i + 1 < args.size())
            ao = args[++i];
        else {
            std::fprintf(stderr, "usage: bench_media [--json] [--ao NAME]\n");
            return 2;
        }
    }
    // Set before the first player is made. The bare handle gets the same name, so both are timed
    // on one output.
    TMediaPlayer::SetAudioOutput(ao);

    QTemporaryDir dir;
    const QString wav = dir.filePath("tone5s.wav");
    const QString mp3 = dir.filePath("tone5s.mp3");
    if (!dir.isValid() || !makeSound(wav, 5) || !makeSound(mp3, 5)) {
        std::fprintf(stderr, "bench_media: cannot make the test sounds with sox\n");
        return 1;
    }

    try {
        std::vector<double> callMs, directMs;
        // This call also fills callMs, so the Play call figures can only be worked out after it.
        const Figures go = figuresOf(playerGoLatency(wav, callMs));
        const Figures call = figuresOf(callMs);
        const Figures bare = figuresOf(bareGoLatency(wav, ao, directMs));
        const Figures direct = figuresOf(directMs);
        const Figures loadWav = figuresOf(loadTime(wav));
        const Figures loadMp3 = figuresOf(loadTime(mp3));
        // A go median of 6 ms beside a bare one of 5 ms gives 1.2. With no bare samples the ratio
        // is 0, which means not measured, not fast.
        const double ratio = bare.median > 0 ? go.median / bare.median : 0;

        if (json) {
            QJsonObject out{{"ao", ao},
                            {"go_latency_ms", toJson(go)},
                            {"bare_libmpv_go_latency_ms", toJson(bare)},
                            {"play_call_ms", toJson(call)},
                            {"bare_libmpv_direct_poll_go_latency_ms", toJson(direct)},
                            {"go_latency_ratio", ratio},
                            {"load_wav_ms", toJson(loadWav)},
                            {"load_mp3_ms", toJson(loadMp3)},
                            {"goals",
                             QJsonObject{{"go_median_ms", GoMedianGoalMs},
                                         {"go_ratio", GoRatioGoal},
                                         {"load_median_ms", LoadMedianGoalMs}}}};
            std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Indented).constData());
        } else {
            std::printf("audio output: %s\n", qPrintable(ao));
            std::printf("go latency, TMediaPlayer: median %.2f ms, p95 %.2f ms   goal: median under %.0f ms\n",
                        go.median, go.p95, GoMedianGoalMs);
            std::printf("go latency, bare libmpv:  median %.2f ms, p95 %.2f ms   ratio %.2f, goal: within %.1fx\n",
                        bare.median, bare.p95, ratio, GoRatioGoal);
            std::printf("Play call returns:        median %.3f ms, p95 %.3f ms\n", call.median, call.p95);
            std::printf("bare libmpv, time-pos read directly: median %.2f ms, p95 %.2f ms\n", direct.median,
                        direct.p95);
            std::printf("load time, WAV:           median %.2f ms, p95 %.2f ms   goal: median under %.0f ms\n",
                        loadWav.median, loadWav.p95, LoadMedianGoalMs);
            std::printf("load time, MP3:           median %.2f ms, p95 %.2f ms   goal: median under %.0f ms\n",
                        loadMp3.median, loadMp3.p95, LoadMedianGoalMs);
        }
    } catch (const EMCIDeviceError &e) {
        std::fprintf(stderr, "bench_media: %s\n", e.what());
        return 1;
    }
    // The goals are only printed beside the figures; a slow run still exits with 0.
    return 0;
}
