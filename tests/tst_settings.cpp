/*
 * Checks what TIniFile reads from and writes to an ini file, and which file SettingsReadPath and
 * SettingsWritePath choose. A typical test writes a few lines to a temporary folder, opens them by
 * name in a TIniFile and compares the answer with a default that was passed in. Tests with a slot
 * of the same name ending in _data run once per row of its table. The location test also points
 * XDG_CONFIG_HOME at a folder of its own, and must put it back before the next row runs.
 */
#include "readonlyplaces.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    // Each call overwrites the same t.ini, so a test holds one content at a time. The file is
    // closed when f goes out of scope, so the text is on disk before the caller opens it by the
    // returned name.
    QString Write(const QByteArray &content)
    {
        const QString name = FDir.filePath(QStringLiteral("t.ini"));
        QFile f(name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return name;
    }

private slots:
    void readInteger_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("expected");
        QTest::newRow("missing key") << QByteArray("[Settings]\nOther=1\n") << 255;
        // The key is there but under another heading, so its 5 must not be picked up.
        QTest::newRow("missing section") << QByteArray("[Else]\nClkColor=5\n") << 255;
        QTest::newRow("decimal") << QByteArray("[Settings]\nClkColor=128\n") << 128;
        QTest::newRow("signed") << QByteArray("[Settings]\nClkColor=-3\n") << -3;
        QTest::newRow("0x hexadecimal") << QByteArray("[Settings]\nClkColor=0xFF\n") << 255;
        // A dollar sign is a second way to mark hexadecimal: $FF00 is 65280, which cannot be
        // mistaken for the fallback of 255.
        QTest::newRow("dollar hexadecimal") << QByteArray("[Settings]\nClkColor=$FF00\n") << 0xFF00;
        QTest::newRow("not a number") << QByteArray("[Settings]\nClkColor=red\n") << 255;
        // Section and key are both matched without regard to case.
        QTest::newRow("lower-case key") << QByteArray("[settings]\nclkcolor=7\n") << 7;
        QTest::newRow("upper-case key") << QByteArray("[SETTINGS]\nCLKCOLOR=9\n") << 9;
        QTest::newRow("empty file") << QByteArray() << 255;
        // The length is given because the bytes begin with a zero, at which a plain string would
        // end. It takes in the ten written bytes and the literal's closing zero.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[\x01\x02=\n\x80\x81", 11) << 255;
    }
    void readInteger()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, expected);
        TIniFile ini(Write(content));
        // The 255 passed here is the default that the fallback rows expect, so the two must change
        // together.
        QCOMPARE(ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("ClkColor"), 255), expected);
    }

    void missingFileGivesDefaults()
    {
        TIniFile ini(FDir.filePath(QStringLiteral("none.ini")));
        QCOMPARE(ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("Top"), 110), 110);
        QCOMPARE(ini.ReadBool(QStringLiteral("Settings"), QStringLiteral("Linked"), true), true);
        QCOMPARE(ini.ReadString(QStringLiteral("CueFile"), QStringLiteral("Last"), QString()), QString());
    }

    void booleansAreNonZeroIntegers()
    {
        TIniFile ini(Write("[Settings]\nA=0\nB=1\nC=-5\nD=yes\n"));
        const QString s = QStringLiteral("Settings");
        // For A, B and C the default is the opposite of the expected answer, so falling back to it
        // would show. D is no number and therefore gives back whichever default it was handed.
        QCOMPARE(ini.ReadBool(s, QStringLiteral("A"), true), false);
        QCOMPARE(ini.ReadBool(s, QStringLiteral("B"), false), true);
        QCOMPARE(ini.ReadBool(s, QStringLiteral("C"), false), true);
        QCOMPARE(ini.ReadBool(s, QStringLiteral("D"), true), true);
        QCOMPARE(ini.ReadBool(s, QStringLiteral("D"), false), false);
    }

    void textIsCutAt2047Characters()
    {
        TIniFile ini(Write("[CueFile]\nLast=" + QByteArray(3000, 'x') + "\n"));
        QCOMPARE(ini.ReadString(QStringLiteral("CueFile"), QStringLiteral("Last"), QString()).size(), 2047);
    }

    void writeReplacesKeyRegardlessOfCase()
    {
        const QString name = Write("[Settings]\nClkColor=5\n");
        {
            // The inner block ends this object before the file is opened again, so the values
            // below come from the disk and not from its memory.
            TIniFile ini(name);
            ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("Clkcolor"), 65280);
            ini.WriteString(QStringLiteral("CueFile"), QStringLiteral("Last"), QStringLiteral("/shows/a b.cue"));
        }
        TIniFile again(name);
        QCOMPARE(again.ReadInteger(QStringLiteral("Settings"), QStringLiteral("ClkColor"), 0), 65280);
        QCOMPARE(again.ReadString(QStringLiteral("cuefile"), QStringLiteral("LAST"), QString()), QStringLiteral("/shows/a b.cue"));
        QFile f(name);
        f.open(QIODevice::ReadOnly);
        // Lower-casing the whole file counts the key in either spelling: a replaced line gives 1,
        // an appended second one would give 2.
        QCOMPARE(f.readAll().toLower().count("clkcolor"), 1);
    }

    void unwritableFolderRaises()
    {
        // No folder can be created below /proc, not even by root, so the write fails for every
        // user. The object is made outside the try block: only the write may raise.
        TIniFile ini(QStringLiteral("/proc/tarnwick-no-such-dir/t.ini"));
        try {
            ini.WriteBool(QStringLiteral("Settings"), QStringLiteral("Linked"), true);
            QFAIL("a write into a folder that cannot hold files must fail");
        } catch (const ESettingsWriteError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unable to write to /proc/tarnwick-no-such-dir/t.ini"));
        }
    }

    // A relative name in the settings means the same file whatever the
    // working folder: it is read against the settings file's folder.
    void fileNamesMadeAbsolute_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // below the settings file's folder, or absolute
        QTest::newRow("relative") << "shows/act1.cue" << "shows/act1.cue";
        QTest::newRow("relative, upwards") << "shows/../act2.cue" << "act2.cue";
        QTest::newRow("absolute") << "/srv/show/act1.cue" << "/srv/show/act1.cue";
        // An empty name stays empty; joined to the folder it would turn into the folder's own
        // path.
        QTest::newRow("empty") << "" << "";
    }
    void fileNamesMadeAbsolute()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString ini = folder.filePath(QStringLiteral("tarnwick.ini"));
        WriteTo(ini, "[CueFile]\nLast=" + stored.toUtf8() + "\n");
        // The working folder is moved away so that a name resolved against it would give a
        // different path. It is put back before the comparison, because a failing QCOMPARE returns
        // at once and would leave later tests in the wrong folder.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        const QString read = TIniFile(ini).ReadFileName(QStringLiteral("CueFile"), QStringLiteral("Last"), QString());
        QVERIFY(QDir::setCurrent(before));
        // Relative expectations are put below the ini file's folder, so act2.cue becomes
        // folder/act2.cue; empty and absolute ones are compared as they stand.
        QCOMPARE(read, expected.isEmpty() || expected.startsWith(u'/') ? expected : folder.filePath(expected));
    }

    // Where the settings are read and written: a copy beside the executable
    // serves as long as it is there, otherwise the user's configuration
    // folder; a copy that cannot be written sends the writes there.
    void settingsLocation_data()
    {
        QTest::addColumn<QString>("beside"); // none, writable or read-only
        QTest::addColumn<bool>("configExists");
        QTest::addColumn<bool>("readBeside");
        QTest::addColumn<bool>("writeBeside");
        QTest::newRow("installed, first start") << "none" << false << false << false;
        QTest::newRow("installed, later start") << "none" << true << false << false;
        QTest::newRow("portable copy") << "writable" << true << true << true;
        QTest::newRow("portable copy on a read-only medium") << "read-only" << false << true << false;
        // The close wrote the configuration folder's file: the next start reads it.
        QTest::newRow("portable copy on a read-only medium, later start") << "read-only" << true << false << false;
    }

    void settingsLocation()
    {
        QFETCH(QString, beside);
        QFETCH(bool, configExists);
        QFETCH(bool, readBeside);
        QFETCH(bool, writeBeside);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QByteArray formerConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
        // The guard runs on every way out, including a failed check or a skip. An unset variable
        // and an empty one are told apart by isNull, so each is restored as it was.
        auto restore = qScopeGuard([&] {
            if (formerConfigHome.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", formerConfigHome);
        });
        const QString config = root.filePath(QStringLiteral("config/tarnwick/tarnwick.ini"));
        // Shows that the redirection has taken effect before anything is written, which keeps the
        // test out of the user's own settings.
        QCOMPARE(ConfigSettingsFileName(), config);

        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("bin")));
        const QString besideFile = root.filePath(QStringLiteral("bin/tarnwick.ini"));
        // Declared after root, so it is destroyed before the temporary folder is removed.
        ReadOnlyPlaces places;
        if (beside != QLatin1String("none"))
            WriteTo(besideFile, "[Settings]\nClkColor=5\n");
        if (beside == QLatin1String("read-only")) {
            // An empty answer means success; otherwise it is the reason, and the row is skipped
            // rather than failed.
            if (const QString why = places.MakeReadOnly(besideFile); !why.isEmpty())
                QSKIP(qPrintable(why));
        }
        if (configExists) {
            QVERIFY(QDir().mkpath(QFileInfo(config).absolutePath()));
            WriteTo(config, "[Settings]\nClkColor=7\n");
        }

        const QString read = SettingsReadPath(besideFile);
        QCOMPARE(read, readBeside ? besideFile : config);
        // The colour tells which file was read: 5 lies beside the executable, 7 in the
        // configuration folder, and 255 means neither existed.
        QCOMPARE(TIniFile(read).ReadInteger(QStringLiteral("Settings"), QStringLiteral("ClkColor"), 255),
                 readBeside ? 5 : configExists ? 7 : 255);
        // The write path is derived from the path just read, not from besideFile, so a later start
        // from a read-only medium stays with the configuration file.
        const QString write = SettingsWritePath(read);
        QCOMPARE(write, writeBeside ? besideFile : config);

        // In the first-start row the configuration folder does not exist yet, so this write has to
        // create it as well.
        TIniFile(write).WriteInteger(QStringLiteral("Settings"), QStringLiteral("Top"), 42);
        QCOMPARE(TIniFile(write).ReadInteger(QStringLiteral("Settings"), QStringLiteral("Top"), 0), 42);
        QCOMPARE(QFileInfo::exists(config), configExists || !writeBeside);
    }

private:
    // Returns void because QVERIFY and QCOMPARE leave the function with a plain return when they
    // fail.
    static void WriteTo(const QString &name, const QByteArray &content)
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(content), content.size());
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
