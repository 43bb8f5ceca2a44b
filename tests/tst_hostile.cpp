#include "colorbutton.h"
#include "errorreport.h"
#include "mediaplayer.h"
#include "showfixture.h"
#include "testenv.h"
#include "mainwindow.h"
#include "mediadevice.h"
#include "showruntime.h"
#include "windowcontrols.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QTcpServer>
#include <QTcpSocket>
#include <QLabel>
#include <QtTest>
#include <sys/stat.h>

namespace {
constexpr int PlayTimeoutMs = 8000;

// What loading a cue with a hostile name must come to.
enum class Outcome {
    Missing,     // the "Missing Sound File" message; Play disabled
    Error,       // an error report (error icon); nothing opened
    BadPicture,  // an error report for the picture; the cue's sound still plays
    Plays,       // a local file after all: it loads and plays
    PlayButton,  // the sound loads; the picture is not shown, the numbered Play button is
    Picture,     // the sound loads and the picture is shown
};

struct Case {
    QByteArray Name;
    QString Sound;
    QString Picture;
    Outcome Expected;
};
} // namespace
Q_DECLARE_METATYPE(Outcome)

// Cue files come from anywhere: sound and picture names that point at the
// network, at devices, at folders, outside the show's folder or that carry
// odd bytes must end in the program's usual message or an error report,
// never in a fetch, a hang or a crash, and the show must go on.
class TestHostile : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    QString FShow;
    QTcpServer FServer;
    int FConnections = 0;
    QList<Case> FCases;
    int FNormalRow = 0;
    std::unique_ptr<ShowFixture> Fx;
    MainWindow *F = nullptr;
    MainWindowControls Ui;

    void Load(int row)
    {
        Ui.cueList->selectRowQuietly(row);
        Guard([this] { F->cueListClicked(); });
    }

    void PlayAndStop()
    {
        Ui.playButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(F->runtime()->device()->mode(), DeviceMode::Playing, PlayTimeoutMs);
        Ui.stopButton->click();
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Stopped);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        QVERIFY(FServer.listen(QHostAddress::LocalHost));
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = FServer.nextPendingConnection()) {
                ++FConnections;
                s->close();
                s->deleteLater();
            }
        });
        const QString url = QStringLiteral("http://127.0.0.1:%1/x.wav").arg(FServer.serverPort());
        const QDir dir(FDir.path());
        const QString tone = TestData(QStringLiteral("tone1s.wav"));

        QVERIFY(dir.mkpath(QStringLiteral("sounds/folder.wav")));
        QVERIFY(QFile::copy(tone, dir.filePath(QStringLiteral("sounds/tone.wav"))));
        // A reader of a pipe waits for a writer that never comes.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("sounds/pipe.wav"))).constData(), 0600), 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("sounds/zero.wav"))));
        {
            QFile list(dir.filePath(QStringLiteral("sounds/list.m3u")));
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write("#EXTM3U\n" + url.toUtf8() + "\n");
        }
        // Names that exist: a newline inside, and 100 accented letters (one
        // byte each in the cue file, two each in the file system's UTF-8).
        const QString newline = QStringLiteral("sounds/new\nline.wav");
        const QString accented = QString(100, QChar(0xE9));
        QVERIFY(QFile::copy(tone, dir.filePath(newline)));
        QVERIFY(QFile::copy(tone, dir.filePath(accented)));
        QVERIFY(QFile::copy(TestData(QStringLiteral("picture.png")), dir.filePath(QStringLiteral("p") + accented.left(99))));
        const QString escape = QStringLiteral("../../../../../../../../../../../../etc/passwd");
        // The relative way from the show's folder to the generated media.
        const QString mediaUp = dir.relativeFilePath(TestData(QStringLiteral("tone1s.wav")));

        FCases = {
            {"sound: http address", url, {}, Outcome::Missing},
            {"sound: lavfi source", QStringLiteral("av://lavfi:sine"), {}, Outcome::Missing},
            {"sound: /dev/zero", QStringLiteral("/dev/zero"), {}, Outcome::Error},
            {"sound: /dev/urandom", QStringLiteral("/dev/urandom"), {}, Outcome::Error},
            {"sound: link to /dev/zero", QStringLiteral("sounds/zero.wav"), {}, Outcome::Error},
            {"sound: named pipe", QStringLiteral("sounds/pipe.wav"), {}, Outcome::Error},
            {"sound: folder", QStringLiteral("sounds/folder.wav"), {}, Outcome::Missing},
            {"sound: playlist to the network", QStringLiteral("sounds/list.m3u"), {}, Outcome::Error},
            {"sound: .. out to a text file", escape, {}, Outcome::Error},
            {"sound: .. to a missing file", QStringLiteral("../nowhere/tone.wav"), {}, Outcome::Missing},
            {"sound: .. to a sound", mediaUp, {}, Outcome::Plays},
            {"sound: newline, missing", QStringLiteral("sounds/no\nsuch.wav"), {}, Outcome::Missing},
            {"sound: newline, present", newline, {}, Outcome::Plays},
            {"sound: 100 accented bytes, missing", QString(100, QChar(0xC9)), {}, Outcome::Missing},
            {"sound: 100 accented bytes, present", accented, {}, Outcome::Plays},
            {"picture: http address", tone, url, Outcome::PlayButton},
            {"picture: /dev/zero", tone, QStringLiteral("/dev/zero"), Outcome::PlayButton},
            {"picture: /dev/urandom", tone, QStringLiteral("/dev/urandom"), Outcome::PlayButton},
            {"picture: link to /dev/zero", tone, QStringLiteral("sounds/zero.wav"), Outcome::PlayButton},
            {"picture: named pipe", tone, QStringLiteral("sounds/pipe.wav"), Outcome::PlayButton},
            {"picture: folder", tone, QStringLiteral("sounds/folder.wav"), Outcome::PlayButton},
            {"picture: playlist", tone, QStringLiteral("sounds/list.m3u"), Outcome::BadPicture},
            {"picture: .. out to a text file", tone, escape, Outcome::BadPicture},
            {"picture: newline, missing", tone, QStringLiteral("no\nsuch.png"), Outcome::PlayButton},
            {"picture: 100 accented bytes, missing", tone, QString(100, QChar(0xC9)), Outcome::PlayButton},
            {"picture: 100 accented bytes, present", tone, QStringLiteral("p") + accented.left(99), Outcome::Picture},
        };
        QList<CueRecord> cues;
        for (const Case &c : FCases) {
            // The names must reach the file whole: a cut one would test another name.
            QVERIFY2(ToAnsi(c.Sound).size() <= CueRecord::TextCapacity && ToAnsi(c.Picture).size() <= CueRecord::TextCapacity,
                     c.Name.constData());
            cues.append(MakeCue(QString::fromUtf8(c.Name), c.Sound, 60, 60, 0, 0, 0, false, c.Picture));
        }
        FNormalRow = int(cues.size());
        cues.append(MakeCue(QStringLiteral("Normal"), QStringLiteral("sounds/tone.wav"), 70, 70));
        FShow = dir.filePath(QStringLiteral("show.cue"));
        WriteCueFile(FShow, cues);
    }

    void init()
    {
        Fx = std::make_unique<ShowFixture>();
        F = Fx->Form();
        Ui = MainWindowControls(F);
        F->openCueFileFromCommandLine(FShow);
        QVERIFY(Ui.cueList->rowCount() == FNormalRow + 1);
        Fx->Dialogs->Messages.clear();
    }

    void cleanup()
    {
        Fx.reset();
        F = nullptr;
    }

    void hostileNamesEndInAMessageAndTheShowGoesOn_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<Outcome>("expected");
        for (int i = 0; i < FCases.size(); ++i)
            QTest::newRow(FCases[i].Name.constData()) << i << FCases[i].Expected;
    }
    void hostileNamesEndInAMessageAndTheShowGoesOn()
    {
        QFETCH(int, row);
        QFETCH(Outcome, expected);
        Load(row);

        const auto &shown = Fx->Dialogs->Messages;
        switch (expected) {
        case Outcome::Missing:
            QCOMPARE(shown.size(), 0);
            QCOMPARE(F->findChild<QLabel *>(QStringLiteral("noticeStrip"))->toolTip(), QStringLiteral("Missing Sound File"));
            QVERIFY(!Ui.playButton->isEnabled());
            QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Closed);
            break;
        case Outcome::Error:
        case Outcome::BadPicture:
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.first().Icon, MsgIcon::Error);
            QVERIFY2(shown.first().Caption != QLatin1String("Missing Sound File"), qPrintable(shown.first().Text));
            if (expected == Outcome::BadPicture) {
                PlayAndStop();
            } else {
                // Nothing is playable from a failed load.
                Ui.playButton->click();
                QVERIFY(F->runtime()->device()->mode() != DeviceMode::Playing);
            }
            break;
        case Outcome::Plays:
        case Outcome::PlayButton:
        case Outcome::Picture:
            QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown.first().Text));
            QCOMPARE(Ui.picturePanel->isHidden(), expected != Outcome::Picture);
            QCOMPARE(Ui.playButton->isHidden(), expected == Outcome::Picture);
            PlayAndStop();
            break;
        }

        // The next cue of the show loads and plays as ever.
        Load(FNormalRow);
        QCOMPARE(shown.size(), expected == Outcome::Error || expected == Outcome::BadPicture ? 1 : 0);
        QCOMPARE(Ui.playButton->text(), QStringLiteral("&Play #%1").arg(FNormalRow + 1));
        PlayAndStop();
        // Playing took a while with the event loop running: a fetch begun
        // by the load would have reached the server by now.
        QCOMPARE(FConnections, 0);
    }

    void cleanupTestCase() { QCOMPARE(FConnections, 0); }
};

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
