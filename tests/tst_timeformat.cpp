/*
 * Checks DispTime, FormatTime and FormatTrack against tables of inputs and expected text. Qt Test
 * feeds the rows of a _data slot one at a time to the slot it is named after. DispTime takes
 * milliseconds and follows the default locale, while the other two unpack a time from the bytes of
 * a 32-bit word that Pack builds. The default locale is shared by the whole process, so it is put
 * back after each row.
 */
#include "timeformat.h"

#include <QLocale>
#include <QtTest>

class TstTimeFormat : public QObject {
    Q_OBJECT
private slots:
    // Runs after each data row, even a failed one, so the German locale set in dispTime cannot
    // leak into later rows.
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void dispTime_data();
    void dispTime();
    void formatTime_data();
    void formatTime();
    void formatTrack_data();
    void formatTrack();
};

void TstTimeFormat::dispTime_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "C" << "00:00.0";
    QTest::newRow("tenth") << qint64(100) << "C" << "00:00.1";
    QTest::newRow("minute and seconds") << qint64(65432) << "C" << "01:05.4";
    QTest::newRow("remaining time") << qint64(205400 - 60000) << "C" << "02:25.4";
    QTest::newRow("whole minute") << qint64(60000) << "C" << "01:00.0";
    QTest::newRow("rounds down below the half") << qint64(59949) << "C" << "00:59.9";
    // 59.96 s rounds to 60.0, which has to carry and give 01:00.0 instead of 00:60.0.
    QTest::newRow("seconds round up into the minute") << qint64(59960) << "C" << "01:00.0";
    // The seconds are single precision: 5.45 is stored just below the half.
    QTest::newRow("single-precision half") << qint64(65450) << "C" << "01:05.4";
    QTest::newRow("last minute of the hour") << qint64(3540000) << "C" << "59:00.0";
    // 59 min 59.96 s carries twice, and the carry also switches to the hour layout without tenths.
    QTest::newRow("rounds up into the hour") << qint64(3599960) << "C" << "1:00:00";
    QTest::newRow("one hour") << qint64(3600000) << "C" << "1:00:00";
    QTest::newRow("hours drop the tenths") << qint64(3723000) << "C" << "1:02:03";
    QTest::newRow("hours round to whole seconds") << qint64(3723500) << "C" << "1:02:04";
    QTest::newRow("hours carry seconds and minutes") << qint64(7199600) << "C" << "2:00:00";
    QTest::newRow("ten hours") << qint64(36000000 + 61000) << "C" << "10:01:01";
    QTest::newRow("decimal comma") << qint64(65432) << "de_DE" << "01:05,4";
    QTest::newRow("hours have no separator") << qint64(3723000) << "de_DE" << "1:02:03";
}

void TstTimeFormat::dispTime()
{
    QFETCH(qint64, ms);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    // DispTime has no locale argument, so the default must be set before the call.
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(DispTime(ms), text);
}

namespace {
// Puts b0 in the lowest byte: Pack(3, 30) is 3 + 30 * 256 = 7683. Nothing is masked, so an
// argument above 255 would spill into the next byte.
uint32_t Pack(uint32_t b0, uint32_t b1, uint32_t b2 = 0, uint32_t b3 = 0)
{
    return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}
} // namespace

void TstTimeFormat::formatTime_data()
{
    QTest::addColumn<uint32_t>("packed");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << Pack(0, 0) << "00:00";
    QTest::newRow("blanks become zeros") << Pack(3, 30) << "03:30";
    QTest::newRow("two digits each") << Pack(59, 7) << "59:07";
    // Two digits are the least width, not a limit.
    QTest::newRow("hundred minutes take three places") << Pack(100, 5) << "100:05";
    QTest::newRow("upper bytes ignored") << Pack(3, 30, 0xAB, 0xCD) << "03:30";
}

void TstTimeFormat::formatTime()
{
    QFETCH(uint32_t, packed);
    QFETCH(QString, text);
    // Old text shows that FormatTime replaces the string and does not append to it.
    QString s = QStringLiteral("old");
    FormatTime(s, packed);
    QCOMPARE(s, text);
}

void TstTimeFormat::formatTrack_data()
{
    QTest::addColumn<uint32_t>("packed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("track");
    QTest::newRow("start of track one") << Pack(1, 0, 0) << "00:00" << 1;
    // The lowest byte is the track, then minutes, then seconds.
    QTest::newRow("inside track twelve") << Pack(12, 3, 7) << "03:07" << 12;
    QTest::newRow("frames byte ignored") << Pack(2, 1, 59, 74) << "01:59" << 2;
    QTest::newRow("largest values") << Pack(255, 255, 255) << "255:255" << 255;
}

void TstTimeFormat::formatTrack()
{
    QFETCH(uint32_t, packed);
    QFETCH(QString, text);
    QFETCH(int, track);
    QString s;
    // The call also writes s, so it has to come before s is compared.
    QCOMPARE(int(FormatTrack(s, packed)), track);
    QCOMPARE(s, text);
}

QTEST_GUILESS_MAIN(TstTimeFormat)
#include "tst_timeformat.moc"
