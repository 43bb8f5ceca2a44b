#include "settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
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
        QTest::newRow("missing section") << QByteArray("[Else]\nClkColor=5\n") << 255;
        QTest::newRow("decimal") << QByteArray("[Settings]\nClkColor=128\n") << 128;
        QTest::newRow("signed") << QByteArray("[Settings]\nClkColor=-3\n") << -3;
        QTest::newRow("0x hexadecimal") << QByteArray("[Settings]\nClkColor=0xFF\n") << 255;
        QTest::newRow("dollar hexadecimal") << QByteArray("[Settings]\nClkColor=$FF00\n") << 0xFF00;
        QTest::newRow("not a number") << QByteArray("[Settings]\nClkColor=red\n") << 255;
        QTest::newRow("lower-case key") << QByteArray("[settings]\nclkcolor=7\n") << 7;
        QTest::newRow("upper-case key") << QByteArray("[SETTINGS]\nCLKCOLOR=9\n") << 9;
        QTest::newRow("empty file") << QByteArray() << 255;
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[\x01\x02=\n\x80\x81", 11) << 255;
    }
    void readInteger()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, expected);
        TIniFile ini(Write(content));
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
            TIniFile ini(name);
            ini.WriteInteger(QStringLiteral("Settings"), QStringLiteral("Clkcolor"), 65280);
            ini.WriteString(QStringLiteral("CueFile"), QStringLiteral("Last"), QStringLiteral("/shows/a b.cue"));
        }
        TIniFile again(name);
        QCOMPARE(again.ReadInteger(QStringLiteral("Settings"), QStringLiteral("ClkColor"), 0), 65280);
        QCOMPARE(again.ReadString(QStringLiteral("cuefile"), QStringLiteral("LAST"), QString()), QStringLiteral("/shows/a b.cue"));
        QFile f(name);
        f.open(QIODevice::ReadOnly);
        QCOMPARE(f.readAll().toLower().count("clkcolor"), 1);
    }

    void unwritableFolderRaises()
    {
        TIniFile ini(QStringLiteral("/proc/tarnwick-no-such-dir/t.ini"));
        try {
            ini.WriteBool(QStringLiteral("Settings"), QStringLiteral("Linked"), true);
            QFAIL("a write into a folder that cannot hold files must fail");
        } catch (const ESettingsWriteError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unable to write to /proc/tarnwick-no-such-dir/t.ini"));
        }
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
