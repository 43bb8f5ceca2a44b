/*
 * Converts text to numbers and provides a wait that keeps events running. ParseInt32 does the
 * integer parsing and reports failure as nullopt, which SafeStrToInt turns into 0 and StrToInt
 * into an EConvertError. StrToFloat uses Qt's conversion instead and throws the same error type.
 */
#include "apputils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

std::optional<int32_t> ParseInt32(const QString &text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "0x", is refused, as is empty text.
    if (i >= n)
        return std::nullopt;
    uint64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        // Trailing blanks end up here too, so "12 " is refused although " 12" gives 12.
        if (d < 0 || d >= base)
            return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Checking after each digit keeps value within 32 bits, so the next multiplication cannot
        // wrap the 64-bit total however long the text is.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (base == 16) {
        // Hexadecimal spells the 32 bits themselves: $FFFFFFFF is -1.
        int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(value));
        // Negating as unsigned avoids signed overflow: -$FFFFFFFF gives 1, and -$80000000 stays
        // -2147483648.
        return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
    }
    if (negative) {
        // The negative range reaches one further: -2147483648 passes, while 2147483648 without the
        // sign is refused below.
        if (value > 0x80000000ull)
            return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(value));
    }
    if (value > 0x7FFFFFFFull)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t SafeStrToInt(const QString &text)
{
    if (text.isEmpty())
        return 0;
    return ParseInt32(text).value_or(0);
}

void Delay(uint16_t seconds, uint16_t milliseconds)
{
    const qint64 total = qint64(seconds) * 1000 + milliseconds;
    if (total == 0)
        return;
    // A monotonic clock: the wait has its full length whatever the clock's value.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < total) {
        // Handlers run inside this call, so callers can be re-entered during the wait, and a slow
        // handler prolongs it.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
}

int32_t StrToInt(const QString &text)
{
    if (auto v = ParseInt32(text))
        return *v;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
}

double StrToFloat(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
    return v;
}
