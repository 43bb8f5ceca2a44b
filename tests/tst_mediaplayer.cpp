/*
 * Exercises a sound player and the device class beneath it with real sound files, sending audio to
 * a null output except in one test that goes through PulseAudio. A typical test opens a file,
 * hooks a recorder to the player's notification callback, gives commands and then polls mode,
 * position or the recorded values until a timeout, because playback moves on while the event loop
 * runs. Shared case tables drive the lower device directly, step by step. The audio output is a
 * static setting, so whichever test changes it must put it back before the next player is made.
 */
#include "devicecases.h"
#include "mediaplayer.h"
#include "mediaplayerdevice.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <sys/stat.h>

// Lets the notification value, and through it a QList of them, travel in a QVariant, which the
// data columns and QFETCH need. It has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(TMPNotifyValues)

namespace {

constexpr int EndTimeout = 8000;       // the longest sound played to its end is 5 s
constexpr int StartTimeout = 3000;     // playing audibly after Play
constexpr int NotifyTimeout = 3000;    // a posted notification arrives
constexpr int PulseTimeout = 5000;     // the sound server lists the stream
constexpr int PausedInterval = 300;    // time that must pass without the position moving
constexpr int EarlyToleranceMs = 100;  // the end may be reported this much before the sound's length
// Allowed either way: a 2000 ms sound passes from 1950 to 2050. Compressed formats such as mp3 are
// stored in whole frames, so their length need not be exact.
constexpr int LengthToleranceMs = 50;

using Values = QList<TMPNotifyValues>;

// Records every notification with the time it arrived.
struct Notifications {
    // Filled in step with the times: values[i] arrived at[i] milliseconds after the clock was
    // started.
    Values values;
    QList<qint64> at;
    QElapsedTimer clock;

    // The callback keeps this object's address, so the object must not be copied or moved while
    // the player can still notify. Setting OnNotify replaces whatever handler was there before.
    explicit Notifications(TMediaPlayer &player)
    {
        clock.start();
        player.OnNotify = [this](TMediaPlayer *sender) {
            values.append(sender->NotifyValue());
            at.append(clock.elapsed());
        };
    }
};

// Also serves to replace a sound that is already open. A refused file shows as an EMCIDeviceError
// thrown by Open, which passes through to the caller.
void openFile(TMediaPlayer &player, const QString &path)
{
    player.SetFileName(path);
    player.SetDeviceType(TMPDeviceTypes::dtAutoSelect);
    player.Open();
}

// Turns the command names in the data rows into calls. Results such as the length are dropped on
// purpose: the callers look at the error thrown or the notifications sent. QFAIL marks the test as
// failed but returns only from this function, so the caller carries on after an unknown name.
void runCommand(TMediaPlayer &player, const QString &command)
{
    if (command == "play")
        player.Play();
    else if (command == "pause")
        player.Pause();
    else if (command == "resume")
        player.Resume();
    else if (command == "stop")
        player.Stop();
    else if (command == "rewind")
        player.Rewind();
    else if (command == "close")
        player.Close();
    else if (command == "open")
        openFile(player, TestData("tone1s.wav"));
    else if (command == "length")
        player.Length();
    else if (command == "track length")
        player.TrackLength(1);
    else if (command == "track position")
        player.TrackPosition(1);
    else if (command == "wait")
        player.SetWait(false);
    else
        QFAIL(qPrintable("unknown command " + command));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a slot ending in _data
// first to supply the rows of its namesake. Each test makes its own player or device, so only
// static settings carry over from one to the next.
class TestMediaPlayer : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots, so that they need no sound hardware.
    void initTestCase() { TMediaPlayer::SetAudioOutput(QStringLiteral("null")); }

    // The meter reads the sound as the player sends it: a tone of known
    // level shows its peak within 1 dB, silence shows nothing, and nothing
    // is shown once the sound is paused.
    void peakLevels_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        // Different levels left and right, so that swapped or mixed channels fail.
        QTest::newRow("-12 and -3 dB") << "meter2s.wav" << -12.0 << -3.0;
        // Half of full scale is 20 * log10(0.5), or -6.02 dB.
        QTest::newRow("-6 dB both") << "tone2s.wav" << -6.02 << -6.02;
    }
    void peakLevels()
    {
        QFETCH(QString, file);
        QFETCH(double, left);
        QFETCH(double, right);
        TMediaPlayer player;
        openFile(player, TestData(file));
        // An open sound that has not been played reads exactly minus infinity, not merely some low
        // level.
        QCOMPARE(player.PeakLevels().first, -std::numeric_limits<double>::infinity());
        player.Play();
        // Polled because sound takes a moment to start. With -12 expected, readings from -13 to
        // -11 pass. Each comparison asks for the levels anew, which is harmless with a steady
        // tone.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player.PeakLevels().first - left) <= 1.0
                                     && std::abs(player.PeakLevels().second - right) <= 1.0,
                                 StartTimeout);
        player.Pause();
        // Compared without polling: Pause itself has to clear the meter before it returns.
        QCOMPARE(player.PeakLevels().first, -std::numeric_limits<double>::infinity());
    }
    void silenceShowsNothing()
    {
        TMediaPlayer player;
        openFile(player, TestData("silence1s.wav"));
        player.Play();
        QTRY_COMPARE_WITH_TIMEOUT(player.Mode(), TMPModes::mpPlaying, StartTimeout);
        QElapsedTimer watched;
        // Watching ends at 800 ms, short of the sound's 1 s, or sooner if the mode leaves playing,
        // so the readings are taken during playback and not after it.
        watched.start();
        // While it plays, no reading rises above the meter's floor.
        while (player.Mode() == TMPModes::mpPlaying && watched.elapsed() < 800) {
            QVERIFY(player.PeakLevels().first < -60 && player.PeakLevels().second < -60);
            // Keeps the event loop running between readings; a plain sleep would hold up whatever
            // the player handles there.
            QTest::qWait(20);
        }
    }

    // The table the show engine's stand-in device is checked against: the
    // modes and reports of the real device, step by step.
    void followsTheDeviceTable_data()
    {
        // Only the index goes into the row, which spares the case type a metatype declaration. The
        // test fetches the table again, so DeviceCases() must give the same order at every call.
        QTest::addColumn<int>("index");
        const auto cases = DeviceCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(qPrintable(cases[i].name)) << i;
    }
    void followsTheDeviceTable()
    {
        QFETCH(int, index);
        const DeviceCase c = DeviceCases().at(index);
        MediaPlayerDevice device(TestData("disc.cue"));
        // Never cleared between steps, so a step's expected reports are all the letters since the
        // case began. If one step adds A and the next adds B, the second must list AB.
        QString reports;
        device.onReport = [&](DeviceReport v) { reports += ReportLetter(v); };
        for (const DeviceStep &step : c.steps) {
            ApplyDeviceCommand(device, step.command, TestData("tone1s.wav"));
            if (step.command == DeviceStep::RunToEnd)
                QTRY_COMPARE_WITH_TIMEOUT(device.mode(), DeviceMode::Stopped, EndTimeout);
            // The mode must be right as soon as the command returns, so it is compared directly,
            // while reports may come later and are polled. Only a run to the end needs the wait
            // above first.
            QCOMPARE(device.mode(), step.mode);
            QTRY_COMPARE_WITH_TIMEOUT(reports, step.reports, NotifyTimeout);
        }
    }

    // The disc's tracks in milliseconds, as the stand-in gives them too; a
    // Play set at a track starts at that track's start.
    void followsTheTrackTable_data()
    {
        QTest::addColumn<int>("index");
        const auto cases = TrackCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("track %1").arg(cases[i].track))) << i;
    }
    void followsTheTrackTable()
    {
        QFETCH(int, index);
        const TrackCase c = TrackCases().at(index);
        MediaPlayerDevice device(TestData("disc.cue"));
        device.open(QStringLiteral("Track01.cda"), true);
        // Every row opens the same track name, so what TrackFacts does with the case is all that
        // differs before play(). It has to stay ahead of play() and is more than a check.
        QCOMPARE(TrackFacts(device, c), ExpectedTrackFacts(c));
        // For a track that is expected to fail, the facts compared above are the whole test; there
        // is nothing to play.
        if (!c.error.isEmpty())
            return;
        device.play();
        QTRY_COMPARE_WITH_TIMEOUT(device.mode(), DeviceMode::Playing, EndTimeout);
        const CdPosition at = device.cdPosition();
        QCOMPARE(at.track, c.track);
        QVERIFY2(at.ms >= 0 && at.ms < 1000, qPrintable(QString::number(at.ms)));
        // position() must count from the start of the track, as cdPosition().ms does, and not from
        // the start of the disc.
        QCOMPARE(device.position(), device.cdPosition().ms);
        device.close();
    }

    void nothingOpen_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("afterClose");
        // Nine commands, each with a fresh player and with a closed one, give 18 rows. Close is
        // not among them because it must succeed with nothing open, which the test checks at its
        // end.
        for (const char *command : {"play", "pause", "resume", "stop", "rewind", "length", "track length",
                                    "track position", "wait"}) {
            QTest::newRow(command) << QString(command) << false;
            QTest::newRow(qPrintable(QString(command) + " after close")) << QString(command) << true;
        }
    }

    void nothingOpen()
    {
        QFETCH(QString, command);
        QFETCH(bool, afterClose);
        TMediaPlayer player;
        if (afterClose) {
            openFile(player, TestData("tone1s.wav"));
            player.Close();
        }
        QCOMPARE(player.Mode(), TMPModes::mpNotReady);
        QCOMPARE(ErrorText<EMCIDeviceError>([&] { runCommand(player, command); }), QStringLiteral("No MCI device open"));
        // The failed command must leave the mode as it was. Position, unlike Length, answers 0
        // here instead of raising an error.
        QCOMPARE(player.Mode(), TMPModes::mpNotReady);
        QCOMPARE(player.Position(), 0);
        player.Close(); // nothing open: does nothing
    }

    void openGivesLength_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("lengthMs");
        QTest::newRow("wav 1 s") << "tone1s.wav" << 1000;
        QTest::newRow("wav 2 s") << "tone2s.wav" << 2000;
        QTest::newRow("mp3") << "tone2s.mp3" << 2000;
        QTest::newRow("flac") << "tone2s.flac" << 2000;
        QTest::newRow("ogg") << "tone2s.ogg" << 2000;
        QTest::newRow("wav 60 s") << "long60s.wav" << 60000;
    }

    void openGivesLength()
    {
        QFETCH(QString, file);
        QFETCH(int, lengthMs);
        TMediaPlayer player;
        openFile(player, TestData(file));
        QVERIFY2(std::abs(player.Length() - lengthMs) <= LengthToleranceMs, qPrintable(QString::number(player.Length())));
        QCOMPARE(player.Mode(), TMPModes::mpStopped);
        QCOMPARE(player.Position(), 0);
        // A plain sound file counts as a single track that starts at 0 and lasts as long as the
        // file.
        QCOMPARE(player.TrackLength(1), player.Length());
        QCOMPARE(player.TrackPosition(1), 0);
    }

    // A sound name comes from a cue file that someone else may have written:
    // anything but a local regular file is refused, and nothing is fetched.
    void openRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << "missing" << "file not found";
        QTest::newRow("not a sound") << "broken" << "unrecognized file format";
        QTest::newRow("empty name") << "empty" << "no file name";
        QTest::newRow("directory") << "directory" << "not a regular file";
        QTest::newRow("device") << "device" << "not a regular file";
        QTest::newRow("fifo") << "fifo" << "not a regular file";
        QTest::newRow("lavfi source") << "lavfi" << "not a local file";
        QTest::newRow("http address") << "http" << "not a local file";
        QTest::newRow("parent folder step to nothing") << "parent" << "file not found";
        QTest::newRow("playlist naming a server") << "playlist" << "unrecognized file format";
        QTest::newRow("edl file") << "edl" << "unrecognized file format";
        QTest::newRow("cue sheet") << "cuesheet" << "unrecognized file format";
    }

    void openRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QTcpServer server;
        // Serves nothing; it listens on a free local port only so that an attempt to fetch the
        // address would be noticed.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1/x.wav").arg(server.serverPort());
        auto write = [&](const QString &name, const QByteArray &text) {
            QFile f(dir.filePath(name));
            // QVERIFY cannot be used here, since it returns without a value and this lambda
            // returns a string. The file is closed when f goes out of scope, so the text is
            // written out before the player opens it.
            if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
                qFatal("cannot write %s", qPrintable(name));
            return f.fileName();
        };

        QString name;
        if (kind == "missing")
            name = dir.filePath("none.wav");
        else if (kind == "broken")
            name = TestData("broken.wav");
        else if (kind == "directory")
            name = dir.path();
        else if (kind == "device")
            name = "/dev/zero";
        else if (kind == "fifo") {
            // Opening a FIFO for reading normally blocks until somebody writes to it, and nobody
            // does here, so a player that opened it that way would hang instead of refusing.
            name = dir.filePath("pipe.wav");
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        } else if (kind == "lavfi")
            name = "av://lavfi:sine";
        else if (kind == "http")
            name = url;
        else if (kind == "parent") {
            // A ".." step is an ordinary part of a relative name; it is
            // checked like any other name once resolved.
            QVERIFY(QDir(dir.path()).mkdir("sub"));
            // Resolves to tone1s.wav directly in the temporary folder, where no such file was
            // made, hence the plain "file not found".
            name = dir.filePath("sub/../tone1s.wav");
        } else if (kind == "playlist")
            name = write("list.m3u", ("#EXTM3U\n" + url + "\n").toUtf8());
        else if (kind == "edl")
            name = write("list.edl", ("# mpv EDL v0\n" + TestData("tone1s.wav") + ",0,1\n").toUtf8());
        else if (kind == "cuesheet")
            name = TestData("disc.cue");

        TMediaPlayer player;
        // A good sound is opened first so that the refusal has something to drop: afterwards the
        // player must be not ready and Length must fail, not answer for the old tone.
        openFile(player, TestData("tone1s.wav"));
        player.SetFileName(name);
        const QString error = ErrorText<EMCIDeviceError>([&] { player.Open(); });
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(player.Mode(), TMPModes::mpNotReady);
        QCOMPARE(ErrorText<EMCIDeviceError>([&] { player.Length(); }), QStringLiteral("No MCI device open"));
        // A timeout of 0 only looks whether a connection is already waiting. It is checked for
        // every kind, not just those that name the server.
        QVERIFY(!server.waitForNewConnection(0));
    }

    void playReachesEnd_data()
    {
        QTest::addColumn<bool>("toldNotToNotify");
        QTest::addColumn<int>("plays");
        QTest::addColumn<Values>("expected");
        QTest::newRow("asks by default") << false << 1 << Values{TMPNotifyValues::nvSuccessful};
        QTest::newRow("told not to") << true << 1 << Values{};
        // The setting is used up by the Play that read it.
        QTest::newRow("told not to, then played again") << true << 2 << Values{TMPNotifyValues::nvSuccessful};
    }

    void playReachesEnd()
    {
        QFETCH(bool, toldNotToNotify);
        QFETCH(int, plays);
        QFETCH(Values, expected);
        TMediaPlayer player;
        openFile(player, TestData("tone1s.wav"));
        Notifications n(player);
        if (toldNotToNotify)
            player.SetNotify(false);
        qint64 started = 0;
        for (int i = 0; i < plays; ++i) {
            // Needed from the second pass on, when the position is at the end and a Play would
            // finish at once.
            player.Rewind();
            // Overwritten in each pass, so it holds the start of the last Play. That suits n.at[0]
            // below because the one notification expected belongs to that Play: with two plays,
            // the first was told to be silent.
            started = n.clock.elapsed();
            player.Play();
            QCOMPARE(player.Mode(), TMPModes::mpPlaying);
            QTRY_COMPARE_WITH_TIMEOUT(player.Mode(), TMPModes::mpStopped, EndTimeout);
            QCoreApplication::processEvents(); // delivers what was posted at the end
        }
        QCOMPARE(n.values, expected);
        if (!expected.isEmpty())
            QVERIFY2(n.at[0] - started >= 1000 - EarlyToleranceMs, qPrintable(QString::number(n.at[0] - started)));
        QCOMPARE(player.Position(), player.Length());
    }

    // A notification of a play that was interrupted or replaced never says
    // the sound completed.
    void interruptedPlay_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("toldToNotify");
        QTest::addColumn<Values>("expected");
        const auto aborted = TMPNotifyValues::nvAborted;
        const auto ok = TMPNotifyValues::nvSuccessful;
        QTest::newRow("stop") << "stop" << false << Values{aborted};
        // The interrupted Play reports aborted first, then the Stop reports its own success.
        QTest::newRow("stop told to notify") << "stop" << true << Values{aborted, ok};
        QTest::newRow("pause") << "pause" << false << Values{aborted};
        QTest::newRow("pause told to notify") << "pause" << true << Values{aborted, ok};
        QTest::newRow("close") << "close" << false << Values{aborted};
        QTest::newRow("open another sound") << "open" << false << Values{aborted};
        QTest::newRow("rewind") << "rewind" << false << Values{aborted};
        QTest::newRow("play again") << "play" << false << Values{TMPNotifyValues::nvSuperseded};
    }

    void interruptedPlay()
    {
        QFETCH(QString, command);
        QFETCH(bool, toldToNotify);
        QFETCH(Values, expected);
        TMediaPlayer player;
        openFile(player, TestData("tone5s.wav"));
        Notifications n(player);
        player.Play();
        // Makes sure that sound is really running, so that there is a play to interrupt.
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 100, StartTimeout);
        // Set after Play, so it applies to the interrupting command and not to the Play.
        if (toldToNotify)
            player.SetNotify(true);
        runCommand(player, command);
        QTRY_COMPARE_WITH_TIMEOUT(n.values.size(), expected.size(), NotifyTimeout);
        QCOMPARE(n.values, expected);
    }

    void openedSoundCompletesAfterOlderWasAborted()
    {
        TMediaPlayer player;
        openFile(player, TestData("tone5s.wav"));
        Notifications n(player);
        player.Play();
        // Replaces the sound with no wait after Play. The abort must arrive first and belong to
        // the old sound, and the new one must still report its own success.
        openFile(player, TestData("tone1s.wav"));
        player.Play();
        QTRY_COMPARE_WITH_TIMEOUT(n.values.size(), 2, EndTimeout);
        QCOMPARE(n.values, (Values{TMPNotifyValues::nvAborted, TMPNotifyValues::nvSuccessful}));
        QTRY_COMPARE_WITH_TIMEOUT(player.Mode(), TMPModes::mpStopped, EndTimeout);
        QCOMPARE(player.Length(), 1000);
    }

    void playAtEndEndsAtOnceAndRewindPlaysAgain()
    {
        TMediaPlayer player;
        openFile(player, TestData("tone1s.wav"));
        Notifications n(player);
        player.Play();
        QTRY_COMPARE_WITH_TIMEOUT(n.values.size(), 1, EndTimeout);

        // At the end there is nothing left to play: the mode stays stopped, yet success is still
        // reported.
        player.Play();
        QCOMPARE(player.Mode(), TMPModes::mpStopped);
        QTRY_COMPARE_WITH_TIMEOUT(n.values.size(), 2, NotifyTimeout);
        QCOMPARE(n.values[1], TMPNotifyValues::nvSuccessful);

        player.Rewind();
        QCOMPARE(player.Mode(), TMPModes::mpStopped);
        QCOMPARE(player.Position(), 0);
        const qint64 started = n.clock.elapsed();
        player.Play();
        QCOMPARE(player.Mode(), TMPModes::mpPlaying);
        QTRY_COMPARE_WITH_TIMEOUT(n.values.size(), 3, EndTimeout);
        QCOMPARE(n.values[2], TMPNotifyValues::nvSuccessful);
        // Taking at least 900 ms shows that the sound played again from its start and did not just
        // end at once as before.
        QVERIFY2(n.at[2] - started >= 1000 - EarlyToleranceMs, qPrintable(QString::number(n.at[2] - started)));
    }

    void pauseAndResumeKeepPosition()
    {
        TMediaPlayer player;
        openFile(player, TestData("tone5s.wav"));
        player.Play();
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() >= 500, StartTimeout);
        player.Pause();
        QCOMPARE(player.Mode(), TMPModes::mpPaused);
        const int64_t paused = player.Position();
        QVERIFY(paused >= 500 && paused < 2000);
        // The position must stand still while time passes.
        QTest::qWait(PausedInterval);
        QCOMPARE(player.Position(), paused);

        QElapsedTimer resumed;
        // Started before Resume, so the time Resume takes counts as well. If the position has
        // moved 310 ms, between 110 and 510 ms must have passed.
        resumed.start();
        player.Resume();
        QCOMPARE(player.Mode(), TMPModes::mpPlaying);
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() >= paused + 300, StartTimeout);
        const int64_t moved = player.Position() - paused;
        QVERIFY2(std::abs(moved - resumed.elapsed()) <= 200, qPrintable(QString::number(moved)));
    }

    // A pause that overtakes the seek of a Play from a start position holds
    // that position, not the one from before the seek, and holds it still.
    void pauseStraightAfterStartPosHoldsItsTarget()
    {
        TMediaPlayer player;
        openFile(player, TestData("tone5s.wav"));
        player.SetStartPos(3000);
        player.Play();
        player.Pause();
        QCOMPARE(player.Mode(), TMPModes::mpPaused);
        const int64_t held = player.Position();
        // Accepts 2700 to 3300, so the position 0 from before the seek fails.
        QVERIFY2(std::abs(held - 3000) <= 300, qPrintable(QString::number(held)));
        QTest::qWait(PausedInterval);
        QCOMPARE(player.Position(), held);
    }

    void startPosIsUsedByOnePlay()
    {
        TMediaPlayer player;
        openFile(player, TestData("tone5s.wav"));
        Notifications n(player);
        player.SetStartPos(4000);
        const qint64 started = n.clock.elapsed();
        player.Play();
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 4000, StartTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(n.values.size(), 1, EndTimeout);
        QCOMPARE(n.values[0], TMPNotifyValues::nvSuccessful);
        // From 4000 about 1 s of the 5 s sound is left, so an end within 2500 ms shows that the
        // first part was skipped.
        QVERIFY2(n.at[0] - started < 2500, qPrintable(QString::number(n.at[0] - started)));

        player.Rewind();
        player.Play();
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 0, StartTimeout);
        // Had the start position been kept for this Play too, the position would be past 4000.
        QVERIFY(player.Position() < 1500);
        player.Stop();
        QCOMPARE(player.Mode(), TMPModes::mpStopped);
    }

    // The device made ahead of need, after its silent warm-up loads, serves
    // the first player as a fresh one would; the next player makes its own.
    void preparedDeviceServesTheFirstPlayer()
    {
        TMediaPlayer::PrepareDevice();
        for (int i = 0; i < 2; ++i) {
            TMediaPlayer player;
            openFile(player, TestData("tone1s.wav"));
            QVERIFY(qAbs(player.Length() - 1000) <= LengthToleranceMs);
            QCOMPARE(player.Position(), 0);
            // Hooked up before Play and compared as a whole list, so a stray notification left
            // over from the warm-up would make the comparison fail.
            Notifications n(player);
            player.Play();
            QTRY_COMPARE_WITH_TIMEOUT(player.Mode(), TMPModes::mpStopped, EndTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(n.values, Values{TMPNotifyValues::nvSuccessful}, NotifyTimeout);
        }
        // Nothing left to release; harmless all the same.
        TMediaPlayer::ReleasePreparedDevice();
    }

    // mpv plays the file the player opened and checked, not whatever the
    // name points to afterwards; the name stays the cue's.
    void playsTheFileItOpened()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath("cue sound.wav");
        QVERIFY(QFile::copy(TestData("tone1s.wav"), name));
        TMediaPlayer player;
        openFile(player, name);
        // The rename must come first because QFile::copy does not overwrite. The opened file lives
        // on under its new name while a 5 s sound takes the old one, so a length near 1000 tells
        // which was played.
        QVERIFY(QFile::rename(name, dir.filePath("moved.wav")));
        QVERIFY(QFile::copy(TestData("tone5s.wav"), name));

        Notifications n(player);
        player.Play();
        QTRY_COMPARE_WITH_TIMEOUT(n.values, Values{TMPNotifyValues::nvSuccessful}, EndTimeout);
        QVERIFY(qAbs(player.Length() - 1000) <= LengthToleranceMs);
        QCOMPARE(player.Position(), player.Length());
        QCOMPARE(player.FileName(), name);
    }

    // Every descriptor the player opens is closed again: by mpv once a
    // sound is done with, by the player when it refuses what it opened.
    void descriptorsAreClosed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString fifo = dir.filePath("pipe.wav");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Canonical paths, because the links in /proc/self/fd show resolved names. The closing
        // slash keeps a folder whose name merely begins the same from matching.
        const QStringList folders{QFileInfo(TestData("tone1s.wav")).canonicalPath() + '/',
                                  QFileInfo(dir.path()).canonicalFilePath() + '/'};
        auto soundDescriptors = [&] {
            int n = 0;
            // QDir::System is needed to list descriptors of FIFOs, which Qt does not count as
            // ordinary files.
            for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                const QString target = fd.symLinkTarget();
                n += std::any_of(folders.cbegin(), folders.cend(), [&](const QString &f) { return target.startsWith(f); });
            }
            return n;
        };
        TMediaPlayer player;
        for (int i = 0; i < 10; ++i) {
            openFile(player, TestData(i % 2 ? "tone1s.wav" : "tone2s.mp3"));
            player.SetFileName(fifo);
            QVERIFY(!ErrorText<EMCIDeviceError>([&] { player.Open(); }).isEmpty());
            player.SetFileName(TestData("broken.wav"));
            QVERIFY(!ErrorText<EMCIDeviceError>([&] { player.Open(); }).isEmpty());
        }
        openFile(player, TestData("tone1s.wav"));
        // Ten rounds, each with one good open and two refused ones, and a last good open have gone
        // before; only that last sound may still hold a descriptor.
        QCOMPARE(soundDescriptors(), 1);
        player.Close();
        QTRY_COMPARE_WITH_TIMEOUT(soundDescriptors(), 0, NotifyTimeout);
    }

    // Through the real sound server: the stream must reach it under the
    // program's name.
    void playsThroughPulseAudio()
    {
        TMediaPlayer::SetAudioOutput(QStringLiteral("pulse"));
        TMediaPlayer player;
        // Put back right after the player is made, which has taken up "pulse" by then. Done later,
        // a failed check would return first and leave the wrong output set.
        TMediaPlayer::SetAudioOutput(QStringLiteral("null"));
        openFile(player, TestData("tone5s.wav"));
        player.Play();
        QTRY_VERIFY_WITH_TIMEOUT(Pactl({"list", "sink-inputs"}).contains("Tarnwick"), PulseTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 0, StartTimeout);
        player.Close();
    }
};

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
