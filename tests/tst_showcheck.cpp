// Check Show's findings on shows broken in every way the show would meet
// them, on the real media device, and the command-line form run as the
// built program.
#include "showcheck.h"
#include "showfixture.h"
#include "testenv.h"

#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

namespace {

QString Sound(const QString &name) { return TestData(name); }

// A cue with levels and fade the editor accepts.
CueRecord Cue(const QString &prompt, const QString &sound, const QString &picture = QString())
{
    // Start levels of 80, end levels of 0 and no fade lie inside the limits of 0 to 100 and 0 to
    // 999, so a finding in a row built with this helper comes from its prompt, sound or picture.
    return MakeCue(prompt, sound, 80, 80, 0, 0, 0, false, picture);
}

// Records keep the order of the list, so the entry at index 0 is reported as cue 1.
CueTable TableOf(const QList<CueRecord> &cues)
{
    CueTable table;
    for (const CueRecord &c : cues)
        table.AddRecord(c);
    return table;
}

// Copies the first bytes of a file to make one that is broken off; a negative count copies all of
// it. It returns void because QVERIFY leaves with a plain return.
void CopyPrefix(const QString &from, const QString &to, qint64 bytes)
{
    QFile in(from);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QFile out(to);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes < 0 ? in.readAll() : in.read(bytes));
}

void WriteText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

// The findings tests call ShowCheck inside the test process, the command-line tests start the
// built program. Both work on the one folder FShow, which initTestCase fills before the first
// test; later tests only add cue files of their own to it, so the broken files must stay as they
// were made.
class TestShowCheck : public QObject {
    Q_OBJECT
    QTemporaryDir FShow;
    // Gives the full path of a file in the show's folder, while Sound gives that of the original
    // in the test data. Cues in the tables use the bare name instead, which the check has to
    // resolve against the folder.
    QString In(const QString &name) const { return FShow.filePath(name); }

private slots:
    // Every broken thing lies in the show's folder, named relative to it as
    // a cue file made on another machine names its sounds.
    void initTestCase()
    {
        QVERIFY(FShow.isValid());
        // The lengths matter to the totals expected below: tone.wav counts 1 second, tone.mp3 and
        // show/door.wav 2 seconds each.
        QVERIFY(QFile::copy(Sound(QStringLiteral("tone1s.wav")), In(QStringLiteral("tone.wav"))));
        QVERIFY(QFile::copy(Sound(QStringLiteral("tone2s.mp3")), In(QStringLiteral("tone.mp3"))));
        QVERIFY(QFile::copy(Sound(QStringLiteral("picture.png")), In(QStringLiteral("picture.png"))));
        // This folder is itself named as a sound in one row, to stand for a path that exists but
        // is no file.
        QVERIFY(QDir(FShow.path()).mkpath(QStringLiteral("sounds")));
        QVERIFY(QDir(FShow.path()).mkpath(QStringLiteral("show")));
        QVERIFY(QFile::copy(Sound(QStringLiteral("tone2s.wav")), In(QStringLiteral("show/door.wav"))));
        // mkfifo returns 0 on success. The name ends in .wav so that only the file's type, not its
        // extension, can give it away.
        QCOMPARE(::mkfifo(QFile::encodeName(In(QStringLiteral("fifo.wav"))).constData(), 0644), 0);
        // The two links have harmless names and point at a FIFO and a device: the type that counts
        // is the one behind the link.
        QVERIFY(QFile::link(In(QStringLiteral("fifo.wav")), In(QStringLiteral("fifolink.cue"))));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), In(QStringLiteral("device.cue"))));
        WriteText(In(QStringLiteral("notes.wav")), "Thunder at the end of act one, door in act two.\n");
        // A copy broken off inside the header, and one with the header but no sound.
        CopyPrefix(Sound(QStringLiteral("tone3s.wav")), In(QStringLiteral("cut.wav")), 40);
        // A plain PCM WAV header takes 44 bytes, 12 for RIFF, 24 for the format and 8 to open the
        // data. This copy has all of it and no samples, while the 40 bytes of cut.wav end before
        // the data length.
        CopyPrefix(Sound(QStringLiteral("tone3s.wav")), In(QStringLiteral("empty.wav")), 44);
        // A picture broken off after its first chunk.
        CopyPrefix(Sound(QStringLiteral("picture.png")), In(QStringLiteral("corrupt.png")), 60);
    }

    void findings_data()
    {
        QTest::addColumn<QList<CueRecord>>("cues");
        // What the full check must say, to the letter: one line per problem in cue order, then a
        // line with the number of cues, the number of problems and the running time.
        QTest::addColumn<QString>("report");
        // A sound's length is not known until it is opened, so each of these reports ends in
        // 0:00:00.
        QTest::addColumn<QString>("quickReport"); // without opening anything

        const QString good = QStringLiteral("tone.wav");
        QTest::newRow("nothing wrong") << QList<CueRecord>{Cue(QStringLiteral("Bell"), good, QStringLiteral("picture.png")),
                                                           Cue(QStringLiteral("Door"), QStringLiteral("tone.mp3"))}
                                       << QStringLiteral("2 cues, no problems, 0:00:03 of sound\n")
                                       << QStringLiteral("2 cues, no problems, 0:00:00 of sound\n");
        // An empty show is no error. Zero takes the plural, as in "0 cues", while one gives "1
        // cue" and "1 problem".
        QTest::newRow("no cues") << QList<CueRecord>{} << QStringLiteral("0 cues, no problems, 0:00:00 of sound\n")
                                 << QStringLiteral("0 cues, no problems, 0:00:00 of sound\n");
        // The missing sound adds nothing to the time: the 1 second is that of the first cue alone.
        QTest::newRow("missing file")
            << QList<CueRecord>{Cue(QStringLiteral("Bell"), good), Cue(QStringLiteral("Thunder"), QStringLiteral("thunder.wav"))}
            << QStringLiteral("Cue 2 \"Thunder\": sound file not found: thunder.wav\n2 cues, 1 problem, 0:00:01 of sound\n")
            << QStringLiteral("Cue 2 \"Thunder\": sound file not found: thunder.wav\n2 cues, 1 problem, 0:00:00 of sound\n");
        // Both checks find this, since the type of a file can be told without opening it.
        QTest::newRow("a folder") << QList<CueRecord>{Cue(QStringLiteral("Rain"), QStringLiteral("sounds"))}
                                  << QStringLiteral("Cue 1 \"Rain\": sound file is not a regular file: sounds\n1 cue, 1 problem, 0:00:00 of sound\n")
                                  << QStringLiteral("Cue 1 \"Rain\": sound file is not a regular file: sounds\n1 cue, 1 problem, 0:00:00 of sound\n");
        // Never opened: it would wait for a writer for ever.
        QTest::newRow("a FIFO") << QList<CueRecord>{Cue(QStringLiteral("Wind"), QStringLiteral("fifo.wav"))}
                                << QStringLiteral("Cue 1 \"Wind\": sound file is not a regular file: fifo.wav\n1 cue, 1 problem, 0:00:00 of sound\n")
                                << QStringLiteral("Cue 1 \"Wind\": sound file is not a regular file: fifo.wav\n1 cue, 1 problem, 0:00:00 of sound\n");
        // The file exists and is a regular one, so the quick check has nothing to say; only an
        // attempt to open it shows that it holds no sound.
        QTest::newRow("text named .wav")
            << QList<CueRecord>{Cue(QStringLiteral("Crash"), QStringLiteral("notes.wav"))}
            << QStringLiteral("Cue 1 \"Crash\": sound cannot be played: notes.wav (unrecognized file format)\n1 cue, 1 problem, 0:00:00 of sound\n")
            << QStringLiteral("1 cue, no problems, 0:00:00 of sound\n");
        QTest::newRow("WAV cut in its header")
            << QList<CueRecord>{Cue(QStringLiteral("Shot"), QStringLiteral("cut.wav"))}
            << QStringLiteral("Cue 1 \"Shot\": sound cannot be played: cut.wav (unrecognized file format)\n1 cue, 1 problem, 0:00:00 of sound\n")
            << QStringLiteral("1 cue, no problems, 0:00:00 of sound\n");
        // With its header whole the file is recognized, so the reason differs from the row above:
        // it is the missing samples that are reported.
        QTest::newRow("WAV cut after its header")
            << QList<CueRecord>{Cue(QStringLiteral("Shot"), QStringLiteral("empty.wav"))}
            << QStringLiteral("Cue 1 \"Shot\": sound cannot be played: empty.wav (no sound in it)\n1 cue, 1 problem, 0:00:00 of sound\n")
            << QStringLiteral("1 cue, no problems, 0:00:00 of sound\n");
        // disc.cue has tracks 1 to 3 of 3, 2 and 4 seconds.
        QTest::newRow("CD tracks") << QList<CueRecord>{Cue(QStringLiteral("Overture"), QStringLiteral("Track02.cda")),
                                                       Cue(QStringLiteral("Finale"), QStringLiteral("Track07.cda"))}
                                   << QStringLiteral("Cue 2 \"Finale\": CD track 7 is not on the disc\n2 cues, 1 problem, 0:00:02 of sound\n")
                                   << QStringLiteral("2 cues, no problems, 0:00:00 of sound\n");
        // A bad picture does not take the cue's sound out of the total, which stays at 1 second.
        QTest::newRow("missing picture")
            << QList<CueRecord>{Cue(QStringLiteral("Bell"), good, QStringLiteral("gone.png"))}
            << QStringLiteral("Cue 1 \"Bell\": picture file not found: gone.png\n1 cue, 1 problem, 0:00:01 of sound\n")
            << QStringLiteral("Cue 1 \"Bell\": picture file not found: gone.png\n1 cue, 1 problem, 0:00:00 of sound\n");
        QTest::newRow("corrupt picture")
            << QList<CueRecord>{Cue(QStringLiteral("Bell"), good, QStringLiteral("corrupt.png"))}
            << QStringLiteral("Cue 1 \"Bell\": picture cannot be read: corrupt.png (Unable to read image data)\n1 cue, 1 problem, 0:00:01 of sound\n")
            << QStringLiteral("1 cue, no problems, 0:00:00 of sound\n");
        // The report lists just the characters that do not fit, in the order they occur; the
        // letters of "mega" are in Windows-1252 and are left out. Nothing has to be opened for
        // this, so the quick check reports it too.
        QTest::newRow("outside Windows-1252")
            << QList<CueRecord>{Cue(QStringLiteral("Ωmega → 終"), good)}
            << QStringLiteral("Cue 1 \"Ωmega → 終\": prompt has characters the cue file cannot hold: Ω→終\n1 cue, 1 problem, 0:00:01 of sound\n")
            << QStringLiteral("Cue 1 \"Ωmega → 終\": prompt has characters the cue file cannot hold: Ω→終\n1 cue, 1 problem, 0:00:00 of sound\n");
        // Storm goes just past a limit in three places, 101, -1 and 1000, and gets a line for
        // each. Calm sits exactly on the limits, 0, 100 and 999, and gets none. Both sounds still
        // count, 1 second each. MakeCue is called directly because Cue fixes the levels.
        QTest::newRow("values the editor refuses")
            << QList<CueRecord>{MakeCue(QStringLiteral("Storm"), good, 101, 100, -1, 0, 1000),
                                MakeCue(QStringLiteral("Calm"), good, 0, 100, 0, 100, 999)}
            << QStringLiteral("Cue 1 \"Storm\": start level left 101 is outside 0 to 100\n"
                              "Cue 1 \"Storm\": end level left -1 is outside 0 to 100\n"
                              "Cue 1 \"Storm\": fade time 1000 is outside 0 to 999 tenths of a second\n"
                              "2 cues, 3 problems, 0:00:02 of sound\n")
            << QStringLiteral("Cue 1 \"Storm\": start level left 101 is outside 0 to 100\n"
                              "Cue 1 \"Storm\": end level left -1 is outside 0 to 100\n"
                              "Cue 1 \"Storm\": fade time 1000 is outside 0 to 999 tenths of a second\n"
                              "2 cues, 3 problems, 0:00:00 of sound\n");
        // Found beside the cue file as the show finds it; one file played by
        // two cues counts twice towards the running order.
        QTest::newRow("Windows names") << QList<CueRecord>{Cue(QStringLiteral("Knock"), QStringLiteral("D:\\show\\door.wav")),
                                                           Cue(QStringLiteral("Knock again"), QStringLiteral("show\\door.wav")),
                                                           Cue(QStringLiteral("Gone"), QStringLiteral("D:\\show\\window.wav"))}
                                       << QStringLiteral("Cue 3 \"Gone\": sound file not found: D:\\show\\window.wav\n3 cues, 1 problem, 0:00:04 of sound\n")
                                       << QStringLiteral("Cue 3 \"Gone\": sound file not found: D:\\show\\window.wav\n3 cues, 1 problem, 0:00:00 of sound\n");
        // A missing sound does not end the look at its cue: the picture is still examined and
        // reported after it. The quick check sees the missing file but not the damaged picture,
        // hence one problem instead of two.
        QTest::newRow("one cue, two problems")
            << QList<CueRecord>{Cue(QStringLiteral("Bell"), QStringLiteral("bell.wav"), QStringLiteral("corrupt.png"))}
            << QStringLiteral("Cue 1 \"Bell\": sound file not found: bell.wav\n"
                              "Cue 1 \"Bell\": picture cannot be read: corrupt.png (Unable to read image data)\n"
                              "1 cue, 2 problems, 0:00:00 of sound\n")
            << QStringLiteral("Cue 1 \"Bell\": sound file not found: bell.wav\n1 cue, 1 problem, 0:00:00 of sound\n");
    }
    void findings()
    {
        QFETCH(QList<CueRecord>, cues);
        QFETCH(QString, report);
        QFETCH(QString, quickReport);
        // The arguments are the cues, the folder that relative names start from, and the disc
        // image that answers for CD tracks.
        const ShowCheck check(TableOf(cues), FShow.path(), TestData(QStringLiteral("disc.cue")));
        QCOMPARE(check.fullCheck().text(), report);
        // The same object is asked again after the full check, so this also shows that nothing
        // found by opening files is carried over into the quick report.
        QCOMPARE(check.quickCheck().text(), quickReport);
    }

    void totalTime_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("0:00:00");
        // Times go to the nearest second: 500 ms becomes 1 second, while 59499 ms in the next row
        // stays at 59.
        QTest::newRow("half a second rounds up") << qint64(500) << QStringLiteral("0:00:01");
        QTest::newRow("just under a minute") << qint64(59499) << QStringLiteral("0:00:59");
        // 1 * 3600 + 13 * 60 + 5 is 4385 seconds. Minutes and seconds are padded to two digits,
        // the hours are not.
        QTest::newRow("a long show") << qint64((1 * 3600 + 13 * 60 + 5) * 1000) << QStringLiteral("1:13:05");
        // The hours simply grow to two digits; they do not wrap or get cut.
        QTest::newRow("past ten hours") << qint64(36000 * 1000) << QStringLiteral("10:00:00");
    }
    void totalTime()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(ShowCheck::totalTimeText(ms), text);
    }

    // Stopping a long check comes back at once, reporting the cues done.
    void stoppedCheckReportsWhatItDid()
    {
        QList<CueRecord> cues;
        // Even indexes name a missing file and odd ones the good sound, so rows 0, 2, 4 and so on
        // are the broken ones.
        for (int i = 0; i < 40; ++i)
            cues << Cue(QStringLiteral("cue %1").arg(i + 1), i % 2 ? QStringLiteral("tone.wav") : QStringLiteral("gone%1.wav").arg(i));
        int calls = 0;
        // The callback is given the number of cues done and returns whether to go on. It says no
        // at 3, so rows 0 to 2 are checked and the other 37 are left. No cue names a CD track,
        // hence the empty disc name.
        const ShowCheckReport report = ShowCheck(TableOf(cues), FShow.path(), QString()).fullCheck([&](int done) {
            ++calls;
            return done < 3;
        });
        // Exactly three calls also means that the callback is not asked again once it has refused.
        QCOMPARE(calls, 3);
        // Of the rows 0 to 2 the first and the last are missing their sound, which gives two
        // problems, the later one at row 2. Rows count from 0 here, unlike the cue numbers in the
        // printed report.
        QCOMPARE(report.problems.size(), size_t(2));
        QCOMPARE(report.problems.back().row, 2);
    }

    // The built program: no window, no display, the report on standard
    // output and the verdict in its exit status; the cue file untouched.
    void commandLine_data()
    {
        QTest::addColumn<QList<CueRecord>>("cues");
        QTest::addColumn<QString>("file"); // empty: the cue file written from cues
        // 0 means that nothing was found, 1 that the report names a problem, 2 that no report
        // could be made for the cue file.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        // Compared only when a row gives a text; an empty one leaves the program's error output
        // open.
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("device"); // [Output] Device; empty: the system default
        QTest::newRow("good show") << QList<CueRecord>{Cue(QStringLiteral("Bell"), QStringLiteral("tone.wav"))} << QString() << 0
                                   << QStringLiteral("1 cue, no problems, 0:00:01 of sound\n") << QString() << QString();
        QTest::newRow("on an output that is there")
            << QList<CueRecord>{Cue(QStringLiteral("Bell"), QStringLiteral("tone.wav"))} << QString() << 0
            << QStringLiteral("1 cue, no problems, 0:00:01 of sound\n") << QString() << QStringLiteral("tarnwick_null");
        // The line about the output comes before the cues and is not counted among their problems:
        // the summary still says "no problems", yet the exit status is 1.
        QTest::newRow("on an output that is not there")
            << QList<CueRecord>{Cue(QStringLiteral("Bell"), QStringLiteral("tone.wav"))} << QString() << 1
            << QStringLiteral("Output \"stage box\": not connected\n1 cue, no problems, 0:00:01 of sound\n") << QString()
            << QStringLiteral("stage box");
        // Each of the three cues fails in its own way. Only tone.wav adds to the time, so the
        // total is 1 second.
        QTest::newRow("broken show")
            << QList<CueRecord>{Cue(QStringLiteral("Bell"), QStringLiteral("tone.wav"), QStringLiteral("corrupt.png")),
                                Cue(QStringLiteral("Crash"), QStringLiteral("notes.wav")),
                                Cue(QStringLiteral("Wind"), QStringLiteral("fifo.wav"))}
            << QString() << 1
            << QStringLiteral("Cue 1 \"Bell\": picture cannot be read: corrupt.png (Unable to read image data)\n"
                              "Cue 2 \"Crash\": sound cannot be played: notes.wav (unrecognized file format)\n"
                              "Cue 3 \"Wind\": sound file is not a regular file: fifo.wav\n"
                              "3 cues, 3 problems, 0:00:01 of sound\n")
            << QString() << QString();
        // The message carries the full path, although the program is given only the bare name and
        // has to complete it from its working folder.
        QTest::newRow("no such cue file") << QList<CueRecord>{} << QStringLiteral("nowhere.cue") << 2 << QString()
                                          << QStringLiteral("Cannot read %1: file not found\n").arg(In(QStringLiteral("nowhere.cue"))) << QString();
        // Opening a FIFO for reading waits until someone writes to it, so it has to be refused by
        // its type or the run would hit the time limit.
        QTest::newRow("a FIFO as cue file") << QList<CueRecord>{} << QStringLiteral("fifo.wav") << 2 << QString()
                                            << QStringLiteral("Cannot read %1: not a regular file\n").arg(In(QStringLiteral("fifo.wav"))) << QString();
        // The type is judged behind the link, but the message names the link, as that is what the
        // user typed.
        QTest::newRow("a link to a FIFO as cue file")
            << QList<CueRecord>{} << QStringLiteral("fifolink.cue") << 2 << QString()
            << QStringLiteral("Cannot read %1: not a regular file\n").arg(In(QStringLiteral("fifolink.cue"))) << QString();
        // The link leads to /dev/null, which reads as an empty file, so reading alone would not
        // reveal that it is no cue file.
        QTest::newRow("a character device as cue file")
            << QList<CueRecord>{} << QStringLiteral("device.cue") << 2 << QString()
            << QStringLiteral("Cannot read %1: not a regular file\n").arg(In(QStringLiteral("device.cue"))) << QString();
    }
    void commandLine()
    {
        QFETCH(QList<CueRecord>, cues);
        QFETCH(QString, file);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, device);
        // An empty file name stands for a cue file written afresh for this row; a given name is
        // one that initTestCase prepared, or one that does not exist.
        const QString cueFile = In(file.isEmpty() ? QStringLiteral("checked.cue") : file);
        if (file.isEmpty())
            WriteCueFile(cueFile, cues);
        // Only the file written here is read back. Reading the named ones would block on the FIFO.
        const QByteArray before = file.isEmpty() ? ReadBytes(cueFile) : QByteArray();
        const QDateTime modified = QFileInfo(cueFile).lastModified();

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display to connect to, a run that tried to open a window would fail.
        // QT_QPA_PLATFORM goes as well, since a value such as offscreen would let a window work
        // without one.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Lives until the end of the test, so the settings are still there while the program runs.
        QTemporaryDir config;
        // The output is chosen through the settings file, which the program looks for in
        // tarnwick/tarnwick.ini below XDG_CONFIG_HOME.
        if (!device.isEmpty()) {
            QVERIFY(QDir(config.path()).mkpath(QStringLiteral("tarnwick")));
            QFile ini(config.filePath(QStringLiteral("tarnwick/tarnwick.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Output]\nDevice=" + device.toUtf8() + "\nChannels=1,2\n");
            // Closing writes out the buffered text before the program starts.
            ini.close();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        }
        p.setProcessEnvironment(env);
        // Run from elsewhere: the name on the command line is relative to where it is given.
        p.setWorkingDirectory(FShow.path());
        p.start(QStringLiteral(TARNWICK_EXE), {QStringLiteral("--check"), QFileInfo(cueFile).fileName()});
        // The limit turns a program that hangs, on a FIFO for instance, into a failed test.
        QVERIFY(p.waitForFinished(30000));
        // Keeps a crash apart from an ordinary exit, because the exit code means something only
        // after the latter.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QString output = QString::fromUtf8(p.readAllStandardOutput());
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        // The program's errors are printed before the comparison, since QCOMPARE returns on
        // failure and the cause would be lost.
        if (output != out)
            qWarning("the check's own error output:\n%s", qPrintable(errors));
        QCOMPARE(output, out);
        if (!err.isEmpty())
            QCOMPARE(errors, err);
        QCOMPARE(p.exitCode(), status);
        if (file.isEmpty()) {
            QCOMPARE(ReadBytes(cueFile), before);
            // A program that saved the file again unchanged would pass the comparison of bytes;
            // the time of the last change is there to catch that.
            QCOMPARE(QFileInfo(cueFile).lastModified(), modified);
        }
    }

    // What the check cannot stand behind fails it: a read error halfway
    // through the cue file (no verdict on half a show), or a report that
    // cannot be written.
    void commandLineFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("err");
        // The %1 is filled in with the cue file's path when the row is run; the other row has no
        // such place.
        QTest::newRow("read error at cue 50 of 100") << QStringLiteral("read") << QStringLiteral("Cannot read %1: Input/output error\n");
        QTest::newRow("report cannot be written") << QStringLiteral("report")
                                                  << QStringLiteral("Cannot write the report: No space left on device\n");
    }
    void commandLineFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, err);
        QList<CueRecord> cues;
        // All hundred cues are good, so a message can come only from the failure that is brought
        // about below.
        for (int i = 0; i < 100; ++i)
            cues << Cue(QStringLiteral("cue %1").arg(i + 1), QStringLiteral("tone.wav"));
        const QString cueFile = In(QStringLiteral("hundred.cue"));
        WriteCueFile(cueFile, cues);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (failure == QLatin1String("read")) {
            // The failure is made from outside: a library loaded ahead of the others stands
            // between the program and its reads, and learns from the next two variables which file
            // to fail and after how much.
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TARNWICK_READ_FAILURE));
            // The canonical path has links resolved, so it still names the file if the temporary
            // folder is reached through one.
            env.insert(QStringLiteral("TARNWICK_FAIL_READ_PATH"), QFileInfo(cueFile).canonicalFilePath());
            // The length of 49 records, so that the first 49 cues can be read and the failure
            // falls on the fiftieth.
            env.insert(QStringLiteral("TARNWICK_FAIL_READ_AFTER"), QString::number(49 * CueRecord::Size));
            // Under AddressSanitizer the shim comes before its runtime, which
            // it would otherwise refuse; the shim only hands reads on.
            const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
            // Options are separated by colons, and those already set are kept in front: "a=1"
            // becomes "a=1:verify_asan_link_order=0".
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
        } else {
            // Every write to /dev/full fails with "No space left on device", which is the reason
            // the message has to give.
            p.setStandardOutputFile(QStringLiteral("/dev/full"));
        }
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TARNWICK_EXE), {QStringLiteral("--check"), cueFile});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // After the read error not even the findings for the first 49 cues may be printed. In the
        // other case the output went to /dev/full, so there is nothing to collect here.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), QString());
        // arg is called only where there is a %1 to replace, because QString warns about a missing
        // place marker.
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), err.contains(QLatin1String("%1")) ? err.arg(cueFile) : err);
        // Both failures give 2 and not 1, so a caller can tell a check that failed from a show
        // that has problems.
        QCOMPARE(p.exitCode(), 2);
    }
};

// Runs with a QCoreApplication only, so the checks made inside this process also have to manage
// without a display. The moc output is included after it because the Q_OBJECT class is defined in
// a source file.
QTEST_GUILESS_MAIN(TestShowCheck)
#include "tst_showcheck.moc"
