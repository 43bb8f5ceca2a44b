#pragma once

#include "mediaplayer.h"
#include "mpvlib.h"

#include <QString>

// One handle made and warmed up ahead of need on a thread of its own, for
// the first player that opens a sound.
namespace mpvdevice {

// Starts making it for the given audio output; later calls do nothing.
void startPreparedHandle(const QString &ao);
// The prepared handle when it was made for this output, waited for when it
// is still being made; nullptr once taken.
mpv_handle *takePreparedHandle(const QString &ao);
TMediaPlayer::PreparedDevice preparedHandleState();
// The program is closing: drops a handle nobody took and cuts a preparation
// still under way short.
void releasePreparedHandle();

} // namespace mpvdevice
