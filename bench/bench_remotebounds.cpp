// What a venue's network can make the remote control do, with no window:
//
// - reply bytes out per byte in, worst case over a table of packets sent to
//   a real server on loopback (everything that comes back to the sender's
//   socket and to the reply port it names, within 100 ms);
// - GO latency from an allowed desk, from the datagram leaving its socket
//   until the first sound at the null sink, quiet and while another allowed
//   sender floods 5,000 datagrams a second (level moves, unknown addresses,
//   cues out of range, malformed messages);
// - two servers that allow each other, seeded with stray datagrams asking
//   each to answer the other (and one itself): the packets they receive in
//   200 ms.
//
//   bench_remotebounds [--plays N]
//
// Needs PULSE_SERVER naming a server with the sink "tarnwick_null". Prints its
// figures, then the table rows as "row<TAB>...".
#include "benchshow.h"
#include "benchtable.h"
#include "cuedocument.h"
#include "mediaplayer.h"
#include "oscpeer.h"
#include "remotedispatcher.h"
#include "remoteserver.h"
#include "showengine.h"
#include "showruntime.h"
#include "sinkmonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace sinkmonitor;
using oscpeer::Bundle;
using oscpeer::Message;

namespace {

// Datagrams a second, multiplied by elapsed seconds in the flood thread. The printed table spells
// out this rate and the two limits below as text, so a change here needs the row strings changed
// too.
constexpr int FloodRate = 5000;
constexpr double GoMedianSlackMs = 2.0;
constexpr double GoWorstMs = 20.0;

// Handed to AwaitSound, so that this thread's Qt events go on being handled, in turns of about 2
// ms, while a play waits for its sound.
void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 2); }

RemoteSettings Settings(uint16_t port)
{
    RemoteSettings s;
    s.port = port;
    s.bind = "127.0.0.1";
    s.allow = "127.0.0.0/8";
    return s;
}

// Bytes that reach a socket within ms.
size_t Drain(const oscpeer::Peer &peer, int ms)
{
    size_t bytes = 0;
    // Larger than any UDP payload, so no datagram is cut short and undercounted. Being static, it
    // is shared by all calls: keep Drain to one thread.
    static uint8_t buffer[65536];
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until)
        bytes += peer.receiveRaw(buffer, sizeof buffer, 5);
    return bytes;
}

// Sends each packet alone and divides the bytes that come back by the bytes sent: 20 bytes back
// for a 40-byte packet counts as 0.5. The largest quotient is returned.
double WorstReplyRatio()
{
    const uint16_t port = oscpeer::FreePort();
    RemoteServer server(Settings(port));
    // Gives the server a small show, so that selecting cue 999 below is out of range.
    server.setCueCount(3);
    server.start([] {});
    oscpeer::Peer desk, listener;
    const std::string sum(osc::ChecksumDigits, '0');
    std::vector<std::string> unknowns;
    for (int i = 0; i < 120; ++i)
        unknowns.push_back(Message("/x").i(i).bytes());
    // The first entry passes its length because a plain literal would end at the first NUL and
    // leave one byte. The ",b" entry announces a blob and adds none. The bundle packs 120 unknown
    // addresses into one datagram, to show whether replies multiply.
    const std::vector<std::string> packets = {
        std::string("/\0\0\0", 4),
        Message("/tarnwick/go").bytes(),
        Message("/tarnwick/go").i(listener.port()).bytes(),
        Message("/tarnwick/select").i(999).i(listener.port()).bytes(),
        Message("/tarnwick/select").types(",b").bytes(),
        Message("/tarnwick/" + std::string(60, 'z')).bytes(),
        Message("/tarnwick/reply").s("/tarnwick/go").s("ok").bytes(),
        Message("/tarnwick/state").i(1).s("Door").s("playing").f(0).f(1).i(50).i(50).i(3).s(sum).i(0).i(1).i(2).bytes(),
        Bundle(unknowns),
        Message("/tarnwick/levels").i(500).i(5).bytes(),
    };
    double worst = 0;
    for (const std::string &p : packets) {
        desk.send(port, p);
        // The two waits add up to 100 ms. Replies to the socket not being read wait in its buffer,
        // and emptying both keeps them from being counted against the next packet.
        const size_t out = Drain(desk, 60) + Drain(listener, 40);
        worst = std::max(worst, double(out) / double(p.size()));
    }
    server.stop();
    return worst;
}

// Returns what both servers received together. The three seeds count too, so 3 means that nothing
// was passed back and forth, while servers answering each other's answers would push the total up.
uint64_t LoopPackets()
{
    const uint16_t portA = oscpeer::FreePort();
    RemoteServer a(Settings(portA));
    a.start([] {});
    // Looked up only after the first server has started on its own port, so that the two do not
    // get the same one.
    const uint16_t portB = oscpeer::FreePort();
    RemoteServer b(Settings(portB));
    b.start([] {});
    oscpeer::Peer stray;
    stray.send(portA, Message("/tarnwick/select").i(999).i(portB));
    stray.send(portB, Message("/tarnwick/select").i(999).i(portA));
    stray.send(portA, Message("/tarnwick/select").i(999).i(portA));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return a.status().packets + b.status().packets;
}

// A play is left out when the sink does not fall quiet or no sound is heard, so the result can be
// shorter than plays, or empty.
std::vector<double> GoLatencies(ShowEngine *engine, uint16_t port, MonitorRecorder &rec, int plays)
{
    std::vector<double> ms;
    oscpeer::Peer desk;
    for (int i = 0; i < plays; ++i) {
        // Each play starts from silence with the first cue selected; otherwise the tail of the
        // previous play could pass for the new sound.
        engine->stop();
        engine->selectCue(0);
        if (!rec.WaitQuiet())
            continue;
        // The clock is read and the recorder armed before the send, so the figure includes the
        // send itself and an early sound is not missed.
        const int64_t from = Now();
        rec.Arm(from);
        desk.send(port, Message("/tarnwick/go"));
        const double took = AwaitSound(rec, from, Pump);
        if (!std::isnan(took))
            ms.push_back(took);
    }
    engine->stop();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int plays = 15;
    const QStringList args = app.arguments();
    // An option without a value after it is ignored. Text that is not a number converts to 0 and
    // is raised to 3.
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--plays"))
            plays = std::clamp(args[i + 1].toInt(), 3, 200);

    const double ratio = WorstReplyRatio();
    const uint64_t loop = LoopPackets();
    std::printf("reply bytes out per byte in, worst over the packet table: %.2f\n", ratio);
    std::printf("two servers allowing each other, stray datagrams: %llu packets received in 200 ms\n",
                static_cast<unsigned long long>(loop));

    QTemporaryDir dir;
    const QString show = WriteToneShow(dir.path(), QStringLiteral("tone.wav"), 3);
    if (show.isEmpty()) {
        std::fprintf(stderr, "bench_remotebounds: sox could not make the tone\n");
        return 1;
    }
    ShowRuntime runtime;
    ShowEngine *engine = runtime.engine();
    if (!runtime.document()->open(show)) {
        std::fprintf(stderr, "bench_remotebounds: cannot open %s\n", qPrintable(show));
        return 1;
    }
    const uint16_t port = oscpeer::FreePort();
    RemoteServer server(Settings(port));
    // Declared after the runtime and the server because it takes pointers into both; it is then
    // destroyed before them.
    RemoteDispatcher dispatcher(engine, &server);
    if (!dispatcher.start()) {
        std::fprintf(stderr, "bench_remotebounds: %s\n", server.error().c_str());
        return 1;
    }
    MonitorRecorder rec;
    if (!rec.Start())
        return 1;
    // The result is dropped, which keeps one-time costs of the first plays out of the quiet
    // figures.
    GoLatencies(engine, port, rec, 2); // warm-up
    const Stats quiet = StatsOf(GoLatencies(engine, port, rec, plays));

    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        oscpeer::Peer flooder("127.0.0.2");
        const std::vector<std::string> mix = {Message("/tarnwick/levels").i(80).i(80).bytes(), Message("/tarnwick/nothing").bytes(),
                                              Message("/tarnwick/select").i(99).bytes(),
                                              Message("/tarnwick/select").types(",b").bytes()};
        const auto start = Clock::now();
        long n = 0;
        while (!stop) {
            // The number due comes from the time elapsed, not from counting sleeps, so a late
            // wake-up is made good: 10 ms after the start 50 are due, and if 45 have gone, five
            // are sent at once.
            const long due = long(std::chrono::duration<double>(Clock::now() - start).count() * FloodRate);
            for (; n < due; ++n)
                flooder.send(port, mix[size_t(n) % mix.size()]);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Stored once, as the thread ends, so it is read only after the join.
        sent = n;
    });
    const auto floodStart = Clock::now();
    const std::vector<double> floodedAll = GoLatencies(engine, port, rec, plays);
    stop = true;
    flood.join();
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
    const Stats flooded = StatsOf(floodedAll);
    // With no play measured there is no largest element to read. NAN stands in and fails the
    // comparison with the limit below, so an empty run cannot pass.
    const double worst = floodedAll.empty() ? NAN : *std::max_element(floodedAll.begin(), floodedAll.end());
    std::printf("GO latency over OSC, quiet: median %.2f ms, p95 %.2f ms\n", quiet.median, quiet.p95);
    std::printf("GO latency over OSC, another sender flooding %.0f datagrams a second: median %.2f ms, p95 %.2f ms, worst %.2f ms\n",
                double(sent) / floodSeconds, flooded.median, flooded.p95, worst);
    // The flooded median is judged against this run's own quiet median: with 6 ms quiet, up to 8
    // ms passes. The worst play has a fixed limit.
    const bool ok = ratio <= 1.0 && loop < 5 + 3 && flooded.median <= quiet.median + GoMedianSlackMs && worst <= GoWorstMs;
    Row({QStringLiteral("Reply bytes out per byte in (worst over the packet table)"), Num(ratio, 2), QStringLiteral("<= 1")});
    Row({QStringLiteral("Packets between two servers after stray datagrams, 200 ms"), QString::number(loop),
         QStringLiteral("< 5 per seed")});
    Row({QStringLiteral("GO over OSC to sound, quiet (median / p95)"), Num(quiet.median, 2) + " / " + Num(quiet.p95, 2),
         QStringLiteral("-")});
    Row({QStringLiteral("GO over OSC to sound, 5,000 datagrams/s from another sender (median / worst)"),
         Num(flooded.median, 2) + " / " + Num(worst, 2), QStringLiteral("median within 2 ms of quiet, worst <= 20 ms")});
    engine->shutDown();
    // 2 means that a goal was missed, after all the rows were printed; 1 means that the bench
    // could not be set up.
    return ok ? 0 : 2;
}
