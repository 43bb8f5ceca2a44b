/*
 * Pins down the 328-byte file form of a cue record in both directions. Encode and Decode are
 * compared with bytes built by hand at fixed offsets: texts at 0, 101 and 226, five numbers from
 * 204 to 223, the loop flag at 224. Table-driven tests cover code page conversion, overlong input,
 * odd length bytes and extreme numbers, and a round trip joins the two directions. The last test
 * covers the two functions that report what a text would lose when stored.
 */
#include "cuerecord.h"

#include <QtEndian>
#include <QtTest>

#include <climits>

// Lets QTest carry whole records in a data column, as roundTrip_data does; QFETCH needs the type
// known to QVariant.
Q_DECLARE_METATYPE(CueRecord)

// Lets a failed comparison show both records.
char *toString(const CueRecord &r)
{
    // The three texts go in with one arg() call, so that a %2 typed in a prompt is not filled with
    // the sound file. QTest::toString allocates the result and QCOMPARE frees it. The levels show
    // left before right, the reverse of their order in the file.
    return QTest::toString(QStringLiteral("{%1|%2|%3|%4 %5 %6 %7|%8|%9}")
                               .arg(r.Prompt, r.SoundFile, r.PictureFile)
                               .arg(r.StartLeft).arg(r.StartRight).arg(r.EndLeft).arg(r.EndRight)
                               .arg(r.FadeTenths)
                               .arg(r.Loop));
}

namespace {

QByteArray Bytes(const CueRecord &record)
{
    // The size is passed along because a record can hold many zero bytes, and a plain C string
    // would end at the first.
    const auto encoded = record.Encode();
    return QByteArray(encoded.data(), CueRecord::Size);
}

// A field of a short text with capacity 100: the length byte, the text, zeros.
QByteArray TextField(const QByteArray &text)
{
    // "Door slam" gives the byte 9, nine letters and 91 zeros. The replacement takes out as many
    // bytes as it puts in, so the field stays 101 long for a text of up to 100.
    QByteArray field(101, '\0');
    field[0] = static_cast<char>(text.size());
    field.replace(1, text.size(), text);
    return field;
}

// Where the prompt, the sound file and the picture file begin. The first two are adjacent; the
// numbers and the loop flag lie between the second and the third.
const int TextFieldOffsets[] = {0, 101, 226};

} // namespace

class TestCueRecord : public QObject {
    Q_OBJECT

private slots:
    void workedExample();
    void textStored_data();
    void textStored();
    void textRead_data();
    void textRead();
    void lengthByteBeyondCapacityStopsAtField();
    void loopRead_data();
    void loopRead();
    void loopWritten_data();
    void loopWritten();
    void numbersPassThrough_data();
    void numbersPassThrough();
    void roundTrip_data();
    void roundTrip();
    void whatTheFileCannotHold_data();
    void whatTheFileCannotHold();
};

// Spells out one record byte by byte: 101 + 101 + 2 + 5 * 4 + 2 + 101 + 1 = 328. A change of field
// order or width in Encode or Decode shows up here.
void TestCueRecord::workedExample()
{
    CueRecord r;
    r.Prompt = QStringLiteral("Door slam");
    r.SoundFile = QStringLiteral("door.wav");
    r.StartLeft = 80;
    r.StartRight = 60;
    r.FadeTenths = 25;
    r.Loop = QStringLiteral("0");

    QByteArray expected;
    expected += TextField("Door slam");
    expected += TextField("door.wav");
    // These two bytes move the numbers from offset 202 to 204. The length is given because the
    // constructor would otherwise stop at the first zero.
    expected += QByteArray("\x00\x00", 2);
    // 0x3C is 60, the right start level; 0x50 in the next line is 80, the left one.
    expected += QByteArray("\x3C\x00\x00\x00", 4);
    expected += QByteArray("\x50\x00\x00\x00", 4);
    // The end levels were left unset in the record and come out as zero.
    expected += QByteArray(8, '\0');
    expected += QByteArray("\x19\x00\x00\x00", 4);
    expected += QByteArray("\x01\x30", 2);
    expected += TextField("");
    expected += QByteArray(1, '\0');
    QCOMPARE(expected.size(), CueRecord::Size);

    QCOMPARE(Bytes(r), expected);
    QCOMPARE(CueRecord::Decode(expected.constData()), r);
    QCOMPARE(Bytes(r).size() * 3, 984);
}

void TestCueRecord::textStored_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("100 characters stored whole") << QString(100, QLatin1Char('a')) << QByteArray(100, 'a');
    QString long130;
    for (int i = 0; i < 130; ++i)
        long130 += QChar(QLatin1Char('a' + i % 26));
    QTest::newRow("130 characters cut to 100") << long130 << long130.left(100).toLatin1();
    // The literal is split after \x80 because a hex escape takes in all hex digits that follow,
    // here the 5.
    QTest::newRow("Windows-1252 letters and signs")
        << QStringLiteral("Caf\u00E9 \u20AC5 \u201Eja\u201C \u0160") << QByteArray("Caf\xE9 \x80" "5 \x84ja\x93 \x8A");
    QTest::newRow("character the code page lacks")
        << QStringLiteral("Cue \u2713 go") << QByteArray("Cue ? go");
    QTest::newRow("character beyond 16 bits is one question mark")
        << QStringLiteral("a\U0001F600b") << QByteArray("a?b");
    QTest::newRow("lone surrogate") << (QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y"))
                                    << QByteArray("x?y");
    // 99 letters and two surrogate pairs are 103 units but 101 bytes after conversion, so the cut
    // drops just the second question mark.
    QTest::newRow("cut counts bytes after conversion")
        << (QString(99, QLatin1Char('b')) + QStringLiteral("\U0001F600\U0001F600"))
        << (QByteArray(99, 'b') + '?');
}

void TestCueRecord::textStored()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, stored);

    CueRecord r;
    r.Prompt = text;
    r.SoundFile = text;
    r.PictureFile = text;
    const QByteArray bytes = Bytes(r);
    for (int at : TextFieldOffsets)
        QCOMPARE(bytes.mid(at, 101), TextField(stored));
    QCOMPARE(ToAnsi(text).left(CueRecord::TextCapacity), stored);

    // Decoding cannot bring back the original where characters were replaced or cut, so the
    // expected text is made from the stored bytes.
    const CueRecord back = CueRecord::Decode(bytes.constData());
    QCOMPARE(back.Prompt, FromAnsi(stored.constData(), static_cast<int>(stored.size())));
    QCOMPARE(back.SoundFile, back.Prompt);
    QCOMPARE(back.PictureFile, back.Prompt);
}

void TestCueRecord::textRead_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << QByteArray("door.wav") << QStringLiteral("door.wav");
    QTest::newRow("accents and the euro sign") << QByteArray("\xE9t\xE9 \x80\x9C") << QStringLiteral("\u00E9t\u00E9 \u20AC\u0153");
    // Windows passes the five undefined bytes through; so do we, so a
    // rewrite keeps them.
    QTest::newRow("undefined bytes") << QByteArray("\x81\x8D\x8F\x90\x9D")
                                     << QStringLiteral("\u0081\u008D\u008F\u0090\u009D");
    // A known letter after the undefined byte shows that conversion goes on normally behind it.
    QTest::newRow("undefined byte amid text") << QByteArray("a\x81\xE9") << QStringLiteral("a\u0081\u00E9");
}

void TestCueRecord::textRead()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);

    QByteArray bytes(CueRecord::Size, '\0');
    for (int at : TextFieldOffsets)
        bytes.replace(at, 101, TextField(stored));
    const CueRecord r = CueRecord::Decode(bytes.constData());
    QCOMPARE(r.Prompt, text);
    QCOMPARE(r.SoundFile, text);
    QCOMPARE(r.PictureFile, text);

    // Encoding what was decoded must give the same bytes, so that reading and writing a record
    // does not alter its texts.
    const QByteArray again = Bytes(r);
    for (int at : TextFieldOffsets)
        QCOMPARE(again.mid(at, 101), TextField(stored));
}

void TestCueRecord::lengthByteBeyondCapacityStopsAtField()
{
    // Each field full of its own letter, with length bytes the fields cannot
    // hold; the bytes after each field must not leak into its text.
    QByteArray bytes(CueRecord::Size, '\0');
    // One more than the capacity, the smallest wrong length. The other lengths, 255, 200 and 180,
    // are negative where char is signed, so they also demand an unsigned reading.
    bytes[0] = char(101);
    bytes.replace(1, 100, QByteArray(100, 'p'));
    bytes[101] = char(255);
    bytes.replace(102, 100, QByteArray(100, 's'));
    // The X bytes follow the sound file, and the Z at 327 follows the picture file: a text read
    // too far would run into them.
    bytes[202] = 'X';
    bytes[203] = 'X';
    bytes[224] = char(200);
    bytes[225] = '1';
    bytes[226] = char(180);
    bytes.replace(227, 100, QByteArray(100, 'q'));
    bytes[327] = 'Z';

    const CueRecord r = CueRecord::Decode(bytes.constData());
    QCOMPARE(r.Prompt, QString(100, QLatin1Char('p')));
    QCOMPARE(r.SoundFile, QString(100, QLatin1Char('s')));
    QCOMPARE(r.PictureFile, QString(100, QLatin1Char('q')));
    QCOMPARE(r.Loop, QStringLiteral("1"));
}

void TestCueRecord::loopRead_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<char>("flag");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("loops");

    QTest::newRow("one") << 1 << '1' << QStringLiteral("1") << true;
    QTest::newRow("zero") << 1 << '0' << QStringLiteral("0") << false;
    // The flag byte is '1' but the length says 0, so the text is empty and the cue does not loop.
    QTest::newRow("empty") << 0 << '1' << QString() << false;
    QTest::newRow("other text") << 1 << 'Y' << QStringLiteral("Y") << false;
    // A length of 9 is cut to the field's single character.
    QTest::newRow("length beyond capacity") << 9 << '1' << QStringLiteral("1") << true;
}

void TestCueRecord::loopRead()
{
    QFETCH(int, length);
    QFETCH(char, flag);
    QFETCH(QString, text);
    QFETCH(bool, loops);

    QByteArray bytes(CueRecord::Size, '\0');
    bytes[224] = static_cast<char>(length);
    bytes[225] = flag;
    bytes[226] = 1; // the picture's text must not be taken for the flag
    bytes[227] = '1';
    const CueRecord r = CueRecord::Decode(bytes.constData());
    QCOMPARE(r.Loop, text);
    QCOMPARE(r.Loops(), loops);
}

// Writing knows two forms: "1" for exactly that text and "0" for the others, the empty one
// included. The row with "11" shows that the text is compared whole and not cut to its first
// character.
void TestCueRecord::loopWritten_data()
{
    QTest::addColumn<QString>("loop");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("one") << QStringLiteral("1") << QByteArray("\x01\x31");
    QTest::newRow("zero") << QStringLiteral("0") << QByteArray("\x01\x30");
    QTest::newRow("empty") << QString() << QByteArray("\x01\x30");
    QTest::newRow("longer text starting with one") << QStringLiteral("11") << QByteArray("\x01\x30");
    QTest::newRow("other text") << QStringLiteral("yes") << QByteArray("\x01\x30");
}

void TestCueRecord::loopWritten()
{
    QFETCH(QString, loop);
    QFETCH(QByteArray, stored);

    CueRecord r;
    r.Loop = loop;
    QCOMPARE(Bytes(r).mid(224, 2), stored);
}

void TestCueRecord::numbersPassThrough_data()
{
    QTest::addColumn<int>("startLeft");
    QTest::addColumn<int>("startRight");
    QTest::addColumn<int>("endLeft");
    QTest::addColumn<int>("endRight");
    QTest::addColumn<int>("fade");

    QTest::newRow("ordinary levels") << 80 << 60 << 10 << 0 << 25;
    // Levels are not brought into 0 to 100, nor is a negative fade raised to zero: the file keeps
    // what it is given.
    QTest::newRow("outside 0 to 100") << -5 << 250 << 101 << -1 << -30;
    // 0x01020304 has four different bytes, so a wrong byte order cannot go unnoticed as it would
    // with equal ones.
    QTest::newRow("32-bit extremes") << INT_MIN << INT_MAX << 0x01020304 << -0x01020304 << INT_MAX;
}

void TestCueRecord::numbersPassThrough()
{
    QFETCH(int, startLeft);
    QFETCH(int, startRight);
    QFETCH(int, endLeft);
    QFETCH(int, endRight);
    QFETCH(int, fade);

    CueRecord r;
    r.StartLeft = startLeft;
    r.StartRight = startRight;
    r.EndLeft = endLeft;
    r.EndRight = endRight;
    r.FadeTenths = fade;
    const QByteArray bytes = Bytes(r);

    // Right before left in both pairs, little-endian.
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 204), startRight);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 208), startLeft);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 212), endRight);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 216), endLeft);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 220), fade);
    QCOMPARE(CueRecord::Decode(bytes.constData()), r);
}

void TestCueRecord::roundTrip_data()
{
    QTest::addColumn<CueRecord>("record");
    QTest::addColumn<bool>("lossless");

    CueRecord plain;
    plain.Prompt = QStringLiteral("House lights down");
    plain.SoundFile = QStringLiteral("sounds/preshow.mp3");
    plain.StartLeft = 100;
    plain.StartRight = 90;
    plain.EndLeft = 5;
    plain.EndRight = 0;
    plain.FadeTenths = 999;
    QTest::newRow("plain") << plain << true;

    CueRecord looping = plain;
    looping.Loop = QStringLiteral("1");
    looping.PictureFile = QStringLiteral("/home/op/pics/st\u00FCrm.png");
    QTest::newRow("looping with picture") << looping << true;

    // 100 euro signs fill the field exactly: the sign takes one byte in the code page, though
    // three in UTF-8.
    CueRecord full;
    full.Prompt = QString(100, QChar(0x00E9));
    full.SoundFile = QString(100, QChar(0x20AC));
    full.PictureFile = QString(100, QLatin1Char('z'));
    QTest::newRow("every text at capacity") << full << true;

    // Encode writes an empty flag as "0", so this row is lossless just because a fresh record
    // already has "0" there.
    QTest::newRow("empty") << CueRecord() << true;

    // The prompt is cut, the note sign becomes a question mark and the empty flag comes back as
    // "0".
    CueRecord lossy = plain;
    lossy.Prompt = QString(130, QLatin1Char('x'));
    lossy.SoundFile = QStringLiteral("\u266B.wav");
    lossy.Loop = QString();
    QTest::newRow("texts the file cannot hold") << lossy << false;
}

void TestCueRecord::roundTrip()
{
    QFETCH(CueRecord, record);
    QFETCH(bool, lossless);

    const QByteArray bytes = Bytes(record);
    const CueRecord back = CueRecord::Decode(bytes.constData());
    // Holds for lossy records too: what is lost goes in the first write, and a second write
    // changes nothing more.
    QCOMPARE(Bytes(back), bytes);
    if (lossless)
        QCOMPARE(back, record);
}

void TestCueRecord::whatTheFileCannotHold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unencodable");
    QTest::addColumn<bool>("exceeds");

    QTest::newRow("plain name") << QStringLiteral("/home/ann/door.wav") << QString() << false;
    QTest::newRow("Windows-1252 letters") << QStringLiteral("/home/jos\u00E9/M\u00FCller \u20AC \u017E.wav") << QString() << false;
    QTest::newRow("one letter the code page lacks") << QStringLiteral("/home/ji\u0159\u00ED/zvuk.wav") << QStringLiteral("\u0159") << false;
    // U+0141 occurs twice and is reported once; U+00F3 is in the code page and is left out.
    QTest::newRow("each once, in order") << QStringLiteral("\u0141\u00F3d\u017A \u0141\u0105") << QStringLiteral("\u0141\u017A\u0105") << false;
    QTest::newRow("whole script") << QStringLiteral("\u0437\u0432\u0443\u043A") << QStringLiteral("\u0437\u0432\u0443\u043A") << false;
    QTest::newRow("character beyond 16 bits stays whole")
        << QStringLiteral("bell \U0001F514 \U0001F600 \U0001F514") << QStringLiteral("\U0001F514\U0001F600") << false;
    QTest::newRow("lone surrogate") << (QStringLiteral("x") + QChar(0xD800)) << QString(QChar(0xD800)) << false;
    // Kept byte for byte, as Windows does (see textRead).
    QTest::newRow("undefined bytes pass") << QStringLiteral("a\u0081\u009D") << QString() << false;
    QTest::newRow("100 characters fit") << QString(100, QLatin1Char('a')) << QString() << false;
    QTest::newRow("101 characters do not") << QString(101, QLatin1Char('a')) << QString() << true;
    // These are 200 bytes in UTF-8; the limit counts bytes of the code page, 100 here.
    QTest::newRow("100 accented letters fit") << QString(100, QChar(0x00E9)) << QString() << false;
    // A pair of units becomes one byte.
    QTest::newRow("99 and a character beyond 16 bits fit")
        << (QString(99, QLatin1Char('b')) + QStringLiteral("\U0001F600")) << QStringLiteral("\U0001F600") << false;
}

void TestCueRecord::whatTheFileCannotHold()
{
    QFETCH(QString, text);
    QFETCH(QString, unencodable);
    QFETCH(bool, exceeds);

    // The two answers are independent: a character the code page lacks is listed, yet it still
    // takes up one byte of the capacity.
    QCOMPARE(UnencodableCharacters(text), unencodable);
    QCOMPARE(ExceedsCapacity(text), exceeds);
}

// The conversions need no application object, so none is created.
QTEST_APPLESS_MAIN(TestCueRecord)
#include "tst_cuerecord.moc"
