#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// A 32-bit integer in decimal with an optional sign, or hexadecimal after "$"
// or "0x"; leading blanks are skipped. nullopt when the text is not such a
// number or does not fit.
std::optional<int32_t> ParseInt32(const QString &text);
// As ParseInt32, with 0 for anything that is not a number. Never throws.
int32_t SafeStrToInt(const QString &text);
// Waits seconds * 1000 + milliseconds of monotonic time while processing
// events, sleeping 1 ms between checks. 0 returns at once.
void Delay(uint16_t seconds, uint16_t milliseconds);

#include <stdexcept>

// A text that should have been a number.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Strict conversions: EConvertError "'x' is not a valid integer value".
int32_t StrToInt(const QString &text);
double StrToFloat(const QString &text);
