#pragma once

#include <QString>
#include <sys/stat.h>

// Opening what a cue file names, which somebody else may have written: a
// sound file only as a local regular file, and never waiting on what was
// opened.
namespace mpvdevice {

struct stat statOf(const QString &path, bool &ok);
// Opens a local file without waiting on it (a FIFO or a device would
// block) and checks what was opened, not what the name pointed to a moment
// before: the name may have been swapped for something else in between.
// -1 when it cannot be opened; *st describes the opened file.
int openChecked(const QString &path, struct stat *st);
// A sound name comes from a cue file somebody else may have written: it may
// only ever name a local regular file. The name is checked before it is
// opened, so nothing but a regular file is ever opened unless it is swapped
// in the moment between, and the descriptor is checked again. mpv gets the
// descriptor, never the name, so it plays exactly what was checked and can
// never read the name as a protocol or an option.
int openSoundFile(const QString &name);

} // namespace mpvdevice
