#pragma once

#include <QString>
#include <cstdint>

// Milliseconds as "mm:ss.t", or "h:mm:ss" from one hour on; the decimal
// separator is the locale's.
QString DispTime(int64_t Tvalue);
// Whole minutes and seconds of a time in milliseconds as "mm:ss", as a CD
// track's times are shown.
QString MinutesSecondsText(int64_t ms);
// Packed minutes (byte 0) and seconds (byte 1) as "mm:ss".
void FormatTime(QString &s, uint32_t t);
// Packed track (byte 0), minutes (byte 1) and seconds (byte 2) as "mm:ss";
// returns the track number.
uint8_t FormatTrack(QString &s, uint32_t t);
