#include "cuerecord.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Offsets and capacities of the three short texts.
constexpr int TextFields[][2] = {{0, 100}, {101, 100}, {226, 100}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One record: shorter inputs are padded with zeros, longer ones cut.
    char raw[CueRecord::Size] = {};
    std::memcpy(raw, data, std::min<size_t>(size, CueRecord::Size));

    const CueRecord record = CueRecord::Decode(raw);
    const auto once = record.Encode();

    // Every byte of a text reads as one character, so a rewrite must give
    // back the very bytes of each text, cut at the field's capacity, and the
    // numbers unchanged.
    for (const auto &field : TextFields) {
        const int length = std::min<int>(static_cast<unsigned char>(raw[field[0]]), field[1]);
        Check(static_cast<unsigned char>(once[static_cast<size_t>(field[0])]) == length);
        Check(std::memcmp(once.data() + field[0] + 1, raw + field[0] + 1, static_cast<size_t>(length)) == 0);
        Check(std::all_of(once.data() + field[0] + 1 + length, once.data() + field[0] + 1 + field[1],
                          [](char c) { return c == 0; }));
    }
    Check(std::memcmp(once.data() + 204, raw + 204, 20) == 0);
    Check(once[224] == 1 && once[225] == (record.Loops() ? '1' : '0'));

    // What this program wrote reads back as the same record and the same bytes.
    CueRecord expected = record;
    expected.Loop = record.Loops() ? QStringLiteral("1") : QStringLiteral("0");
    const CueRecord again = CueRecord::Decode(once.data());
    Check(again == expected);
    Check(again.Encode() == once);

    // Any text, including broken surrogates, converts to one byte per
    // character, and converting that back and forth changes nothing more.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), static_cast<qsizetype>(size / 2));
    const QByteArray ansi = ToAnsi(text);
    Check(ansi.size() <= text.size());
    const QString back = FromAnsi(ansi.constData(), static_cast<int>(ansi.size()));
    Check(back.size() == ansi.size());
    Check(ToAnsi(back) == ansi);
    return 0;
}
