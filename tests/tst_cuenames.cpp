/*
 * Checks how ResolveCueFileName turns a stored sound name into a full path. A set of small files
 * is laid out once in a temporary folder, then each table row resolves one name against the cues
 * folder below it. The expected path depends on which of those files exist, so a file added or
 * dropped can change the outcome of several rows.
 */
#include "cuenames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Names as cue files store them, against real files: the cue file lies in
// <root>/cues.
class TestCueNames : public QObject {
    Q_OBJECT
    QTemporaryDir Root;

    // A failed QVERIFY returns from this helper alone, and it needs a void return type for that.
    void Touch(const QString &relative)
    {
        const QString name = Root.filePath(relative);
        QVERIFY(QDir().mkpath(QFileInfo(name).absolutePath()));
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Root.isValid());
        for (const char *name : {"cues/sounds/door.wav", "cues/show/act1/bell.wav", "cues/bell.wav", "cues/thunder.wav",
                                 "cues/back\\slash.wav", "elsewhere/abs.wav"})
            Touch(QString::fromUtf8(name));
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // %1 is the root folder

        QTest::newRow("empty") << "" << "";
        QTest::newRow("relative") << "sounds/door.wav" << "%1/cues/sounds/door.wav";
        QTest::newRow("relative, Windows separators") << "sounds\\door.wav" << "%1/cues/sounds/door.wav";
        QTest::newRow("relative, missing") << "sounds\\none.wav" << "%1/cues/sounds/none.wav";
        QTest::newRow("absolute") << "%1/elsewhere/abs.wav" << "%1/elsewhere/abs.wav";
        QTest::newRow("backslash in a Linux name") << "back\\slash.wav" << "%1/cues/back\\slash.wav";
        // Both cues/show/act1/bell.wav and cues/bell.wav exist, so this row tells the order of the
        // search: the longest tail after the drive wins.
        QTest::newRow("drive, whole tail before the bare name") << "E:\\show\\act1\\bell.wav" << "%1/cues/show/act1/bell.wav";
        QTest::newRow("drive, shorter tail") << "D:\\shows\\tour\\sounds\\door.wav" << "%1/cues/sounds/door.wav";
        QTest::newRow("drive, forward slashes") << "D:/shows/tour/sounds/door.wav" << "%1/cues/sounds/door.wav";
        QTest::newRow("drive, lower case") << "d:\\sounds\\door.wav" << "%1/cues/sounds/door.wav";
        QTest::newRow("drive, bare name") << "C:\\Windows\\Media\\thunder.wav" << "%1/cues/thunder.wav";
        // With no match for any tail, the answer is the whole path after the drive, below the cues
        // folder.
        QTest::newRow("drive, nothing there") << "D:\\old show\\gone.wav" << "%1/cues/old show/gone.wav";
        QTest::newRow("Windows share") << "\\\\server\\share\\sounds\\door.wav" << "%1/cues/sounds/door.wav";
        QTest::newRow("letter case counts") << "SOUNDS\\door.wav" << "%1/cues/SOUNDS/door.wav";
        QTest::newRow("letter case counts in a tail") << "D:\\x\\Thunder.wav" << "%1/cues/x/Thunder.wav";
    }

    void resolve()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // Replacing, unlike arg(), silently accepts rows without a placeholder.
        stored.replace(QLatin1String("%1"), Root.path());
        expected.replace(QLatin1String("%1"), Root.path());
        QCOMPARE(ResolveCueFileName(stored, Root.filePath(QStringLiteral("cues"))), expected);
    }
};

QTEST_GUILESS_MAIN(TestCueNames)
#include "tst_cuenames.moc"
