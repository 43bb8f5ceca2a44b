/*
 * Feeds the cue list through one running SHA-256 object, so the order of the calls is itself part
 * of the result.
 */
#include "showfingerprint.h"

#include <QCryptographicHash>

namespace {
void AddNumber(QCryptographicHash &hash, quint32 value)
{
    // Shifts give the same bytes whatever the processor's byte order: 258 becomes 0, 0, 1, 2.
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    hash.addData(QByteArrayView(bytes, 4));
}

void AddText(QCryptographicHash &hash, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Counts bytes, not characters; without it "ab", "c" and "a", "bc" would hash alike.
    AddNumber(hash, static_cast<quint32>(utf8.size()));
    hash.addData(utf8);
}
} // namespace

QString ShowFingerprint(const CueTable &cues)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const int count = cues.RowCount();
    AddNumber(hash, static_cast<quint32>(count));
    for (int row = 0; row < count; ++row) {
        // Swapping these two calls or adding a column changes the fingerprint, so machines being
        // compared must all do the same.
        AddText(hash, cues.Cell(CueTable::Prompt, row));
        AddText(hash, cues.Cell(CueTable::Sound, row));
    }
    return QString::fromLatin1(hash.result().toHex());
}
