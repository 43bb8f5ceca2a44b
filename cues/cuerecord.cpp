/*
 * Converts a cue between its fields in memory and the fixed-size binary record of a cue file, and
 * text between UTF-16 and code page 1252. Encode and Decode mirror each other through one table of
 * byte offsets, and their text passes through ToAnsi and FromAnsi. Those two share a pair of iconv
 * descriptors per thread, which they reset before each use. The remaining functions tell a caller
 * beforehand what encoding would replace or cut off.
 */
#include "cuerecord.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// Byte offsets in the record. A text field starts with a length byte, so the prompt's characters
// begin at 1 and the loop flag's single character lies at 225, just before the picture's length
// byte. The integers take four bytes each. Changing an offset makes existing files unreadable.
constexpr int PromptAt = 0;
constexpr int SoundAt = 101;
constexpr int StartRightAt = 204;
constexpr int StartLeftAt = 208;
constexpr int EndRightAt = 212;
constexpr int EndLeftAt = 216;
constexpr int FadeAt = 220;
constexpr int LoopAt = 224;
constexpr int PictureAt = 226;
constexpr int LoopCapacity = 1;

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char *Utf16 = "UTF-16LE";
#else
constexpr const char *Utf16 = "UTF-16BE";
#endif

// Windows leaves five bytes of code page 1252 undefined and passes them
// through as the C1 control of the same number; glibc refuses them. Doing as
// Windows does lets a file written there come back unchanged when we rewrite it.
bool IsUndefinedByte(unsigned value)
{
    return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

// An iconv descriptor carries conversion state, so each thread gets its own.
class Converters {
public:
    Converters()
        : ToAnsi(iconv_open("WINDOWS-1252", Utf16)), FromAnsi(iconv_open(Utf16, "WINDOWS-1252"))
    {
    }
    ~Converters()
    {
        // iconv_open reports failure as this value, which must not be passed to iconv_close.
        if (ToAnsi != Invalid())
            iconv_close(ToAnsi);
        if (FromAnsi != Invalid())
            iconv_close(FromAnsi);
    }
    // A copy would close the same descriptors a second time.
    Converters(const Converters &) = delete;
    Converters &operator=(const Converters &) = delete;

    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

    iconv_t ToAnsi;
    iconv_t FromAnsi;
};

Converters &ThreadConverters()
{
    // Opened at a thread's first conversion that needs them and closed when the thread ends.
    thread_local Converters converters;
    return converters;
}

bool IsAscii(const char *data, int length)
{
    return std::all_of(data, data + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Text beyond the capacity is cut off. The code page has one byte per character, so the cut never
// splits one. The capacity must not exceed 255, or the length byte would wrap.
void PutText(std::array<char, CueRecord::Size> &out, int at, int capacity, const QString &text)
{
    const QByteArray bytes = ToAnsi(text);
    const int length = std::min<int>(static_cast<int>(bytes.size()), capacity);
    out[static_cast<size_t>(at)] = static_cast<char>(length);
    std::memcpy(out.data() + at + 1, bytes.constData(), static_cast<size_t>(length));
}

QString GetText(const char *data, int at, int capacity)
{
    // Read as unsigned, or a length above 127 would turn negative. The limit keeps a damaged
    // length byte from reading into the next field.
    const int length = std::min<int>(static_cast<unsigned char>(data[at]), capacity);
    return FromAnsi(data + at + 1, length);
}

void PutInt(std::array<char, CueRecord::Size> &out, int at, int32_t value)
{
    qToLittleEndian<qint32>(value, out.data() + at);
}

int32_t GetInt(const char *data, int at)
{
    return qFromLittleEndian<qint32>(data + at);
}

} // namespace

// Yields at most one byte per UTF-16 unit: the euro sign becomes 0x80, while a character the code
// page lacks becomes '?'.
QByteArray ToAnsi(const QString &text)
{
    if (IsAscii(text))
        return text.toLatin1();

    QByteArray out;
    out.reserve(text.size());
    const iconv_t cd = ThreadConverters().ToAnsi;
    // Without a converter only ASCII survives, and a surrogate pair gives two '?' here, one per
    // unit.
    if (cd == Converters::Invalid()) {
        for (QChar c : text)
            out.append(c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?');
        return out;
    }

    // The descriptor is reused from call to call; this returns it to its initial state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    char *in = const_cast<char *>(reinterpret_cast<const char *>(units));
    size_t inLeft = static_cast<size_t>(text.size()) * sizeof(char16_t);
    char buffer[256];
    while (inLeft > 0) {
        char *o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t result = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, o - buffer);
        // E2BIG only means the buffer is full. iconv has already advanced in and inLeft, so the
        // next round goes on from there.
        if (result != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // A character the code page lacks (or a broken surrogate): one '?'
        // for the whole character, then carry on after it.
        const char16_t *p = reinterpret_cast<const char16_t *>(in);
        // At least one unit is skipped each time, so the loop ends even on a lone surrogate at the
        // end of the text.
        size_t skip = 1;
        if (QChar::isHighSurrogate(p[0]) && inLeft >= 2 * sizeof(char16_t) && QChar::isLowSurrogate(p[1]))
            skip = 2;
        out.append(skip == 1 && IsUndefinedByte(p[0]) ? static_cast<char>(p[0]) : '?');
        in += skip * sizeof(char16_t);
        inLeft -= skip * sizeof(char16_t);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

QString FromAnsi(const char *data, int length)
{
    if (length <= 0)
        return QString();
    if (IsAscii(data, length))
        return QString::fromLatin1(data, length);

    QString out;
    out.reserve(length);
    const iconv_t cd = ThreadConverters().FromAnsi;
    if (cd == Converters::Invalid()) {
        for (int i = 0; i < length; ++i) {
            const auto b = static_cast<unsigned char>(data[i]);
            out.append(b < 0x80 ? QChar(b) : QChar(QChar::ReplacementCharacter));
        }
        return out;
    }

    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(data);
    size_t inLeft = static_cast<size_t>(length);
    char16_t buffer[128];
    while (inLeft > 0) {
        char *o = reinterpret_cast<char *>(buffer);
        // Counted in bytes: 256 of them hold 128 units, so 300 input bytes take three rounds of
        // 128, 128 and 44.
        size_t oLeft = sizeof buffer;
        const size_t result = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(reinterpret_cast<const QChar *>(buffer),
                   static_cast<qsizetype>((o - reinterpret_cast<char *>(buffer)) / sizeof(char16_t)));
        if (result != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // iconv stops at the byte it refuses, so in points to it. 0x81 becomes U+0081, which
        // ToAnsi turns back into 0x81.
        const auto b = static_cast<unsigned char>(*in);
        out.append(IsUndefinedByte(b) ? QChar(b) : QChar(QChar::ReplacementCharacter));
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// Lists each character that ToAnsi would replace, once and in order of first appearance; empty
// when everything can be encoded.
QString UnencodableCharacters(const QString &text)
{
    if (IsAscii(text))
        return QString();
    QStringList found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character beyond the basic plane is a pair of units; it goes or
        // stays whole.
        const qsizetype units = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString character = text.mid(i, units);
        i += units - 1;
        // A '?' typed in the text is ASCII and is ruled out by the first test, so a result of "?"
        // can only be a replacement.
        if (character.at(0).unicode() >= 0x80 && !found.contains(character) && ToAnsi(character) == "?")
            found += character;
    }
    return found.join(QString());
}

// Counts encoded bytes and not UTF-16 units: an emoji made of a surrogate pair counts as one, the
// '?' written for it.
bool ExceedsCapacity(const QString &text, int capacity)
{
    return ToAnsi(text).size() > capacity;
}

std::array<char, CueRecord::Size> CueRecord::Encode() const
{
    // Zero-filled, so the bytes after a short text and between fields are always 0 and equal cues
    // give equal records.
    std::array<char, Size> out{};
    PutText(out, PromptAt, TextCapacity, Prompt);
    PutText(out, SoundAt, TextCapacity, SoundFile);
    PutInt(out, StartRightAt, StartRight);
    PutInt(out, StartLeftAt, StartLeft);
    PutInt(out, EndRightAt, EndRight);
    PutInt(out, EndLeftAt, EndLeft);
    PutInt(out, FadeAt, FadeTenths);
    // The flag is a text of length 1 holding '1' or '0', the form GetText reads back into Loop.
    out[LoopAt] = 1;
    out[LoopAt + 1] = Loops() ? '1' : '0';
    PutText(out, PictureAt, TextCapacity, PictureFile);
    return out;
}

// data must hold a whole record, as nothing here checks its length. The integers are taken as they
// are, without a range check.
CueRecord CueRecord::Decode(const char *data)
{
    CueRecord r;
    r.Prompt = GetText(data, PromptAt, TextCapacity);
    r.SoundFile = GetText(data, SoundAt, TextCapacity);
    r.StartRight = GetInt(data, StartRightAt);
    r.StartLeft = GetInt(data, StartLeftAt);
    r.EndRight = GetInt(data, EndRightAt);
    r.EndLeft = GetInt(data, EndLeftAt);
    r.FadeTenths = GetInt(data, FadeAt);
    r.Loop = GetText(data, LoopAt, LoopCapacity);
    r.PictureFile = GetText(data, PictureAt, TextCapacity);
    return r;
}
