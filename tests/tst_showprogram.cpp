/*
 * Runs a ShowProgram built from an ini file alone and checks that it can be operated from outside
 * with no window. Show and ini files are written to a temporary folder first, because the program
 * takes its ports from the ini when constructed. OSC messages then go in through a free local
 * port, and the effect is polled on the engine, since it arrives only once events are handled.
 */
#include "cuedocument.h"
#include "follower.h"
#include "mediaplayer.h"
#include "oscpeer.h"
#include "remoteserver.h"
#include "settings.h"
#include "showengine.h"
#include "showgate.h"
#include "showprogram.h"
#include "testenv.h"

#include <QTemporaryDir>
#include <QtTest>

using oscpeer::Message;

namespace {
constexpr int WaitMs = 5000;

// All four levels are 80, so start and end agree on both sides; every other field keeps the
// record's default.
CueRecord Cue(const QString &prompt, const QString &sound)
{
    CueRecord r;
    r.Prompt = prompt;
    r.SoundFile = sound;
    r.StartLeft = r.EndLeft = r.StartRight = r.EndRight = 80;
    return r;
}
} // namespace

// The program put together as at start, but with no window made: the remote
// control, the backup link and the show lock work on the engine alone.
class TestShowProgram : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Closes the file on return, so the bytes are on disk before a caller opens the path. A name
    // used twice is overwritten, and a failed open aborts the whole run, so callers need not
    // check.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(bytes);
        return path;
    }

private slots:
    void initTestCase() { TMediaPlayer::SetAudioOutput(QStringLiteral("null")); }

    void theRemoteAndTheLockWorkWithoutAWindow()
    {
        QByteArray show;
        // Records are laid end to end with no header, CueRecord::Size bytes each, so two cues make
        // a file of twice that size.
        for (const CueRecord &c : {Cue(QStringLiteral("Door"), TestData(QStringLiteral("tone5s.wav"))),
                                   Cue(QStringLiteral("Rain"), TestData(QStringLiteral("tone5s.wav")))})
            show.append(c.Encode().data(), CueRecord::Size);
        const QString showPath = writeFile(QStringLiteral("show.cue"), show);
        const uint16_t port = oscpeer::FreePort();
        const QString iniPath = writeFile(QStringLiteral("remote.ini"),
                                          QStringLiteral("[Remote]\nOscPort=%1\nOscBind=127.0.0.1\n").arg(port).toUtf8());

        ShowProgram program{TIniFile(iniPath)};
        QVERIFY(!program.window());
        QVERIFY(program.remoteServer()->running());
        QVERIFY(program.document()->open(showPath));

        oscpeer::Peer desk;
        desk.send(port, Message("/tarnwick/select").i(2));
        // The remote counts cues from 1 and the engine counts rows from 0, so select 2 loads row
        // 1, "Rain". Waiting here keeps the go from overtaking the selection.
        QTRY_COMPARE_WITH_TIMEOUT(program.engine()->loadedRow(), 1, WaitMs);
        desk.send(port, Message("/tarnwick/go"));
        QTRY_COMPARE_WITH_TIMEOUT(program.engine()->state(), ShowState::Playing, WaitMs);

        // The one lock every window asks is the one the remote obeys.
        program.gate()->setLocked(true);
        QVERIFY(program.remoteServer()->showLocked());
        program.gate()->setLocked(false);
        QVERIFY(!program.remoteServer()->showLocked());
        program.engine()->shutDown();
    }

    // A backup starts following its main once the event loop runs, window
    // or none.
    void theBackupFollowsWithoutAWindow()
    {
        const uint16_t mainPort = oscpeer::FreePort();
        const QString iniPath = writeFile(QStringLiteral("follow.ini"),
                                          QStringLiteral("[Remote]\nFollow=127.0.0.1:%1\n").arg(mainPort).toUtf8());
        ShowProgram program{TIniFile(iniPath)};
        // Must come straight after construction: following begins from the event loop, which first
        // gets to run inside the polling check below.
        QVERIFY(!program.follower()->isFollowing());
        QTRY_VERIFY_WITH_TIMEOUT(program.follower()->isFollowing(), WaitMs);
    }
};

QTEST_MAIN(TestShowProgram)
#include "tst_showprogram.moc"
