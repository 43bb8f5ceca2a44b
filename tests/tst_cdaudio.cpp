/*
 * Drives TMediaPlayer as a CD audio device over a disc image: the track table, absent tracks, play
 * across a track boundary, the notification at the end of the disc, and refused devices.
 * openTrack() sets file name, device type and device before it calls Open(). tmsf() and msf() pack
 * the expected values, while trackOf() and secondsOf() unpack what a playing device reports.
 * Playback runs in real time, so those tests poll with a timeout.
 */
#include "mediaplayer.h"
#include "testenv.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

constexpr int StartTimeout = 3000;
constexpr int EndTimeout = 6000;

// Packed CD audio values: position and track start as track, minutes,
// seconds, frames; lengths as minutes, seconds, frames.
int64_t tmsf(int track, int minutes, int seconds, int frames)
{
    // The track is the lowest byte: tmsf(3, 0, 4, 0) is 3 | 4 << 16, or 0x040003.
    return int64_t(track) | int64_t(minutes) << 8 | int64_t(seconds) << 16 | int64_t(frames) << 24;
}

int64_t msf(int minutes, int seconds, int frames)
{
    // Without a track byte each field sits 8 bits lower than in tmsf(): msf(0, 9, 0) is 9 << 8, or
    // 2304.
    return int64_t(minutes) | int64_t(seconds) << 8 | int64_t(frames) << 16;
}

int trackOf(int64_t position)
{
    return int(position & 0xff);
}

int secondsOf(int64_t position)
{
    // Fits positions only; in a length the same byte holds the frames.
    return int((position >> 16) & 0xff);
}

void openTrack(TMediaPlayer &player, const QString &device, const QString &name = QStringLiteral("Track02.cda"))
{
    player.SetFileName(name);
    player.SetDeviceType(TMPDeviceTypes::dtCDAudio);
    player.SetCdDevice(device);
    player.Open();
}

} // namespace

// The disc image holds three audio tracks of 3 s, 2 s and 4 s.
class TestCdAudio : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TMediaPlayer::SetAudioOutput(QStringLiteral("null")); }

    void trackTable_data()
    {
        QTest::addColumn<int>("track");
        QTest::addColumn<int>("seconds");
        QTest::newRow("track 1") << 1 << 3;
        QTest::newRow("track 2") << 2 << 2;
        QTest::newRow("track 3") << 3 << 4;
    }

    void trackTable()
    {
        QFETCH(int, track);
        QFETCH(int, seconds);
        TMediaPlayer player;
        openTrack(player, TestData("disc.cue"));
        QCOMPARE(player.Mode(), TMPModes::mpStopped);
        // Times in a position count from the start of their own track, so each track starts at
        // 0:00.
        QCOMPARE(player.TrackPosition(track), tmsf(track, 0, 0, 0));
        QCOMPARE(player.TrackLength(track), msf(0, seconds, 0));
        QCOMPARE(player.Length(), msf(0, 9, 0));
        // A freshly opened disc stands at track 1, although the file name set was Track02.cda.
        QCOMPARE(player.Position(), tmsf(1, 0, 0, 0));
    }

    void missingTrackIsAnError()
    {
        TMediaPlayer player;
        openTrack(player, TestData("disc.cue"));
        // Tracks count from 1, so 0 and 4 lie just outside the three on the disc.
        QVERIFY(ErrorText<EMCIDeviceError>([&] { player.TrackPosition(4); }).contains("Track 4"));
        QVERIFY(ErrorText<EMCIDeviceError>([&] { player.TrackLength(0); }).contains("Track 0"));
    }

    // The disc plays on into the following track, as a real CD does.
    void playsTrackFromItsStartIntoTheNext()
    {
        TMediaPlayer player;
        openTrack(player, TestData("disc.cue"));
        player.SetStartPos(player.TrackPosition(2));
        player.Play();
        QCOMPARE(player.Mode(), TMPModes::mpPlaying);
        // Track 2 lasts 2 s, so second 1 is seen about halfway through it, and track 3 follows
        // well within the next timeout.
        QTRY_COMPARE_WITH_TIMEOUT(secondsOf(player.Position()), 1, StartTimeout);
        QCOMPARE(trackOf(player.Position()), 2);
        QTRY_COMPARE_WITH_TIMEOUT(trackOf(player.Position()), 3, StartTimeout);
        player.Stop();
        QCOMPARE(player.Mode(), TMPModes::mpStopped);
    }

    void endOfDiscNotifiesAtTheLastTracksEnd()
    {
        TMediaPlayer player;
        openTrack(player, TestData("disc.cue"), QStringLiteral("Track03.cda"));
        QList<TMPNotifyValues> values;
        player.OnNotify = [&](TMediaPlayer *sender) { values.append(sender->NotifyValue()); };
        // 3 s into the 4 s track leaves about one second to play before the disc ends.
        player.SetStartPos(tmsf(3, 0, 3, 0));
        player.Play();
        QTRY_COMPARE_WITH_TIMEOUT(values.size(), 1, EndTimeout);
        QCOMPARE(values[0], TMPNotifyValues::nvSuccessful);
        QCOMPARE(player.Mode(), TMPModes::mpStopped);
        // The position stays at the end of the last track, 4 s into track 3, and does not go back
        // to the start.
        QCOMPARE(player.Position(), tmsf(3, 0, 4, 0));
    }

    void deviceRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing image") << "missing" << "not found";
        QTest::newRow("directory") << "directory" << "neither a drive nor a disc image";
        QTest::newRow("character device") << "chardev" << "neither a drive nor a disc image";
        QTest::newRow("fifo") << "fifo" << "neither a drive nor a disc image";
        QTest::newRow("address") << "url" << "not a local device";
        QTest::newRow("not a disc image") << "notdisc" << "no disc";
    }

    void deviceRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString device;
        if (kind == "missing")
            device = dir.filePath("none.cue");
        else if (kind == "directory")
            device = dir.path();
        else if (kind == "chardev")
            device = "/dev/zero";
        else if (kind == "fifo") {
            // The name looks like an image, so only the file type can give it away. A plain open
            // for reading would block on a FIFO that has no writer.
            device = dir.filePath("disc.cue");
            QCOMPARE(::mkfifo(QFile::encodeName(device).constData(), 0600), 0);
        }
        else if (kind == "url")
            device = "http://127.0.0.1:1/disc.cue";
        else if (kind == "notdisc")
            device = TestData("broken.wav");
        TMediaPlayer player;
        const QString error = ErrorText<EMCIDeviceError>([&] { openTrack(player, device); });
        QVERIFY2(error.contains(reason), qPrintable(error));
        // A refused device leaves the player not ready, where a successful open gives mpStopped.
        QCOMPARE(player.Mode(), TMPModes::mpNotReady);
    }
};

QTEST_GUILESS_MAIN(TestCdAudio)
#include "tst_cdaudio.moc"
