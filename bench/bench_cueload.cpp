// Cue load as the operator meets it: a click on a cue until the device is
// ready to play (levels set, sound opened and prerolled), beside a bare libmpv
// handle loading the same file paused until its audio is ready; and opening a
// 10,000-cue file in the real main window, less the fixed wait it makes.
//
//   bench_cueload [--loads N] [--ao NAME]
//
// The program's device takes mpv's automatic audio output, as the program
// does, unless --ao names one.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise and
// plays to the sound server of the environment (PULSE_SERVER). Prints its
// figures, then the table rows as "row<TAB>figure<TAB>median<TAB>p95<TAB>peer
// <TAB>peer figure<TAB>ratio<TAB>goal<TAB>met".
#include "benchapp.h"
#include "barempv.h"
#include "benchshow.h"
#include "benchtable.h"
#include "countingdialogs.h"
#include "cuerecord.h"
#include "dialogs.h"
#include "mediaplayer.h"
#include "settings.h"
#include "mainwindow.h"
#include "showprogram.h"
#include "windowcontrols.h"

#include <memory>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double RatioGoal = 1.2;
constexpr double OpenGoalMs = 150.0;
constexpr int LongShowCues = 10000;
// ReadCues waits this long between closing the old file and opening the new.
constexpr double ReadCuesWaitMs = 250.0;
constexpr int OpenRuns = 5;


double MsSince(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

bool Run(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(args.first(), args.mid(1));
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

CueRecord Cue(const QString &prompt, const QString &sound, const QString &picture = QString())
{
    CueRecord r;
    r.Prompt = prompt;
    r.SoundFile = sound;
    r.PictureFile = picture;
    r.StartLeft = 80;
    r.StartRight = 70;
    return r;
}

// Lets queued events (mpv's notes, repaints) run, as they would between two
// clicks of an operator.
void Settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A bare libmpv handle with the pulse output: loadfile paused, timed until the
// file is loaded and its audio is ready (the playback restart). With
// reopenOutput it closes its output between sounds as the program's device
// does (gapless-audio=no), which tells that share of a difference.
class BareMpv {
public:
    explicit BareMpv(bool reopenOutput = false) : FMpv(CreateBareMpv(reopenOutput)) {}
    ~BareMpv()
    {
        if (FMpv)
            mpv_terminate_destroy(FMpv);
    }
    bool Valid() const { return FMpv != nullptr; }

    double Load(const QString &file)
    {
        const QByteArray path = QFile::encodeName(file);
        const char *args[] = {"loadfile", path.constData(), "replace", nullptr};
        QElapsedTimer clock;
        clock.start();
        mpv_command_async(FMpv, 1, args);
        bool loaded = false;
        while (clock.elapsed() < 5000) {
            mpv_event *e = mpv_wait_event(FMpv, 1.0);
            if (e->event_id == MPV_EVENT_FILE_LOADED)
                loaded = true;
            else if (e->event_id == MPV_EVENT_PLAYBACK_RESTART && loaded)
                return MsSince(clock);
            else if (e->event_id == MPV_EVENT_END_FILE
                     && static_cast<mpv_event_end_file *>(e->data)->reason == MPV_END_FILE_REASON_ERROR)
                break;
        }
        return NAN;
    }

private:
    mpv_handle *FMpv = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    BenchApplication app(argc, argv);
    int loads = 15;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--loads"))
            loads = std::max(3, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--ao"))
            TMediaPlayer::SetAudioOutput(args[i + 1]);

    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone5s.wav"));
    const QString mp3 = dir.filePath(QStringLiteral("tone5s.mp3"));
    if (!dir.isValid()
        || !Run({"sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "5", "sine", "440", "vol", "0.5"})
        || !Run({"sox", "-q", wav, mp3})) {
        std::fprintf(stderr, "bench_cueload: cannot make the test sounds with sox\n");
        return 1;
    }
    const QString show = dir.filePath(QStringLiteral("Show.cue"));
    WriteCueFile(show, {Cue(QStringLiteral("Thunder"), QStringLiteral("tone5s.wav")),
                        Cue(QStringLiteral("Rain"), QStringLiteral("tone5s.mp3"))});

    // Pictures and 10,000 cues for the long show: half the cues show one of
    // a few pictures, a quarter name a picture that is not there.
    for (int p = 0; p < 4; ++p) {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(p * 60, 200, 220));
        QPainter(&image).drawEllipse(40, 40, 240, 160);
        image.save(dir.filePath(QStringLiteral("scene%1.png").arg(p)));
    }
    std::vector<CueRecord> many;
    for (int i = 0; i < LongShowCues; ++i) {
        const QString picture = i % 2 == 0 ? QStringLiteral("scene%1.png").arg(i / 2 % 4)
                                : i % 4 == 1 ? QStringLiteral("missing%1.png").arg(i)
                                             : QString();
        CueRecord r = Cue(QStringLiteral("Cue %1: after the line \"and so it ends\"").arg(i + 1),
                          QStringLiteral("sounds/effect%1.wav").arg(i % 50), picture);
        r.FadeTenths = i % 30;
        many.push_back(r);
    }
    const QString longShow = dir.filePath(QStringLiteral("Long Show.cue"));
    WriteCueFile(longShow, many);

    Dialogs::Install(std::make_unique<CountingDialogs>());
    QFile::remove(SettingsFileName());
    auto program = std::make_unique<ShowProgram>();
    program->makeWindows();
    MainWindow *window = program->window();
    const MainWindowControls ui(window);
    window->show();
    Settle(100);

    std::vector<double> oursWav, oursMp3, bareWav, bareMp3, reopenWav, reopenMp3;
    try {
        // The first open also starts the device; it is left out, as is the
        // first load of the bare handle.
        window->openCueFileFromCommandLine(show);
        Settle(50);
        BareMpv bare, reopening(true);
        if (!bare.Valid() || !reopening.Valid()) {
            std::fprintf(stderr, "bench_cueload: libmpv did not start with the pulse output\n");
            return 1;
        }
        bare.Load(mp3);
        reopening.Load(mp3);
        // Rounds alternate between the program and the bare handle and between
        // the two files, so that the machine's other load falls on both alike.
        for (int i = 0; i < loads; ++i) {
            for (int row : {0, 1}) {
                ui.cueList->selectRowQuietly(row);
                QElapsedTimer clock;
                clock.start();
                window->cueListClicked();
                (row == 0 ? oursWav : oursMp3).push_back(MsSince(clock));
                Settle(30);
                (row == 0 ? bareWav : bareMp3).push_back(bare.Load(row == 0 ? wav : mp3));
                Settle(30);
                (row == 0 ? reopenWav : reopenMp3).push_back(reopening.Load(row == 0 ? wav : mp3));
                Settle(30);
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_cueload: %s\n", e.what());
        return 1;
    }

    std::vector<double> opens;
    for (int i = 0; i < OpenRuns; ++i) {
        QElapsedTimer clock;
        clock.start();
        window->readCues(longShow);
        opens.push_back(MsSince(clock) - ReadCuesWaitMs);
        Settle(50);
    }
    const int listed = ui.cueList->rowCount();
    program.reset();
    QFile::remove(SettingsFileName());

    const Stats ow = StatsOf(oursWav), om = StatsOf(oursMp3), bw = StatsOf(bareWav), bm = StatsOf(bareMp3),
                rw = StatsOf(reopenWav), rm = StatsOf(reopenMp3), op = StatsOf(opens);
    std::printf("cue load, click until ready to play, %d loads each:\n", loads);
    std::printf("  WAV: program median %.1f ms, p95 %.1f ms; bare libmpv median %.1f ms, p95 %.1f ms\n", ow.median,
                ow.p95, bw.median, bw.p95);
    std::printf("  MP3: program median %.1f ms, p95 %.1f ms; bare libmpv median %.1f ms, p95 %.1f ms\n", om.median,
                om.p95, bm.median, bm.p95);
    std::printf("  bare libmpv closing its output between sounds as the program does: WAV %.1f ms, MP3 %.1f ms\n",
                rw.median, rm.median);
    std::printf("open a %d-cue file in the main window (%d rows listed), less the %.0f ms wait: median %.1f ms, p95 "
                "%.1f ms\n",
                LongShowCues, listed, ReadCuesWaitMs, op.median, op.p95);
    if (!CountingDialogs::Shown.isEmpty())
        std::printf("message boxes came up: %s\n", qPrintable(CountingDialogs::Shown.join(QStringLiteral(" | "))));

    const bool quiet = CountingDialogs::Shown.isEmpty();
    auto loadRow = [&](const char *kind, const Stats &ours, const Stats &peer, const Stats &reopen) {
        const double ratio = ours.median / peer.median;
        const bool met = quiet && ratio < RatioGoal;
        const QString why = QStringLiteral("MISSED; bare libmpv closing its output between sounds as the program "
                                           "does: %1 ms, ratio %2")
                                .arg(Num(reopen.median), Num(ours.median / reopen.median, 2));
        Row({QStringLiteral("cue load %1: click until ready to play (ms)").arg(kind), Num(ours.median),
             Num(ours.p95), QStringLiteral("bare libmpv loadfile, paused, until audio ready"), Num(peer.median),
             Num(ratio, 2), QStringLiteral("under %1 x bare").arg(RatioGoal),
             !quiet ? QStringLiteral("MISSED: a message box came up") : met ? QStringLiteral("met") : why});
    };
    loadRow("WAV", ow, bw, rw);
    loadRow("MP3", om, bm, rm);
    Row({QStringLiteral("open a %1-cue file in the main window, less its 250 ms wait (ms)").arg(LongShowCues),
         Num(op.median), Num(op.p95), QStringLiteral("none"), QStringLiteral("-"), QStringLiteral("-"),
         QStringLiteral("under %1 ms").arg(OpenGoalMs),
         listed != LongShowCues ? QStringLiteral("MISSED: %1 rows listed").arg(listed)
         : op.median < OpenGoalMs ? QStringLiteral("met")
                                  : QStringLiteral("MISSED")});
    return 0;
}
