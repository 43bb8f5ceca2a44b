#include "timeformat.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

// Half away from zero, on the exact value of the single-precision seconds, so
// that a stored 5.45f (really 5.4499998) shows 5.4 as a decimal display would.
int64_t RoundScaled(float value, int scale)
{
    return static_cast<int64_t>(std::round(static_cast<double>(value) * scale));
}

// At least two integer digits, the sign in front.
QString TwoDigits(int64_t value)
{
    const QString digits = QString::number(value < 0 ? -value : value).rightJustified(2, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

QString PackedMinutesSeconds(uint32_t minutes, uint32_t seconds)
{
    QString s = QStringLiteral("%1:%2").arg(minutes, 2).arg(seconds, 2);
    s.replace(QLatin1Char(' '), QLatin1Char('0'));
    return s;
}

} // namespace

QString DispTime(int64_t Tvalue)
{
    int64_t hours = static_cast<int64_t>(std::trunc(static_cast<double>(Tvalue) / 3600000.0));
    if (hours > 0)
        Tvalue -= hours * 3600000;
    int64_t minutes = Tvalue / 60000;
    Tvalue -= minutes * 60000;
    const float seconds = static_cast<float>(Tvalue) / 1000.0f;

    // Rounding the seconds alone could show 59.96 s as "00:60.0"; carry into
    // the minutes and hours instead. Crossing the hour switches to whole seconds.
    int64_t tenths = 0;
    int64_t wholeSeconds = 0;
    if (hours == 0) {
        tenths = RoundScaled(seconds, 10);
        if (tenths >= 600) {
            tenths -= 600;
            ++minutes;
        }
        if (minutes >= 60) {
            minutes -= 60;
            hours = 1;
            wholeSeconds = 0;
        }
    } else {
        wholeSeconds = RoundScaled(seconds, 1);
    }
    if (hours > 0) {
        if (wholeSeconds >= 60) {
            wholeSeconds -= 60;
            ++minutes;
        }
        if (minutes >= 60) {
            minutes -= 60;
            ++hours;
        }
        return QStringLiteral("%1:%2:%3").arg(hours).arg(TwoDigits(minutes), TwoDigits(wholeSeconds));
    }

    const int64_t absTenths = tenths < 0 ? -tenths : tenths;
    QString secondsText = QString::number(absTenths / 10).rightJustified(2, QLatin1Char('0'))
        + QLocale().decimalPoint() + QString::number(absTenths % 10);
    if (tenths < 0)
        secondsText.prepend(QLatin1Char('-'));
    return TwoDigits(minutes) + QLatin1Char(':') + secondsText;
}

QString MinutesSecondsText(int64_t ms)
{
    const int64_t whole = std::max<int64_t>(0, ms) / 1000;
    return PackedMinutesSeconds(static_cast<uint32_t>(whole / 60), static_cast<uint32_t>(whole % 60));
}

void FormatTime(QString &s, uint32_t t)
{
    s = PackedMinutesSeconds(t & 0xFF, (t >> 8) & 0xFF);
}

uint8_t FormatTrack(QString &s, uint32_t t)
{
    s = PackedMinutesSeconds((t >> 8) & 0xFF, (t >> 16) & 0xFF);
    return static_cast<uint8_t>(t & 0xFF);
}
