#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

// One cue as it is stored in a cue file: 328 bytes, little-endian, texts in
// Windows-1252. Both level pairs are stored right channel first.
struct CueRecord {
    static constexpr int Size = 328;
    static constexpr int TextCapacity = 100;

    QString Prompt;
    QString SoundFile;
    QString PictureFile;
    int32_t StartLeft = 0;
    int32_t StartRight = 0;
    int32_t EndLeft = 0;
    int32_t EndRight = 0;
    int32_t FadeTenths = 0;
    QString Loop = QStringLiteral("0");

    bool Loops() const { return Loop == QLatin1String("1"); }

    // Exactly Size bytes; unused bytes are zero, the loop flag is written as
    // "1" when Loop is "1" and as "0" otherwise.
    std::array<char, Size> Encode() const;
    // Reads exactly Size bytes; never reads past a field, whatever the length
    // bytes say.
    static CueRecord Decode(const char *data);

    bool operator==(const CueRecord &) const = default;
};

// Windows-1252 conversions used for every text of a cue file. A character the
// code page lacks becomes '?'.
QByteArray ToAnsi(const QString &text);
QString FromAnsi(const char *data, int length);

// The characters of text that Windows-1252 cannot hold (each once, in the
// order they first appear), so an editor can refuse a name that would be
// saved with '?' in their place. Empty when the whole text can be stored.
QString UnencodableCharacters(const QString &text);
// Whether text, once encoded, is longer than a field of capacity bytes holds.
bool ExceedsCapacity(const QString &text, int capacity = CueRecord::TextCapacity);
