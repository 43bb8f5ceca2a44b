#pragma once

#include <QString>

// The file a sound or picture name from a cue file stands for, for a cue file
// in cueFolder. Cue files from Windows separate folders with '\' and may name
// a drive; the name stored in the file is never changed, only read this way:
//
// - a name that exists as it is stored is used as it is (a Linux file name
//   may hold a backslash); a relative one in the cue file's folder;
// - otherwise '\' counts as a separator, and a relative name lies in the cue
//   file's folder;
// - a name with a drive (D:\show\door.wav) or on a Windows share
//   (\\server\share\show\door.wav) is looked for beside the cue file: the
//   longest tail of its folders that exists there wins (show/door.wav, then
//   door.wav); when none exists, the whole tail under the cue file's folder,
//   so the caller reports it missing.
//
// Letter case counts, as everywhere on Linux.
QString ResolveCueFileName(const QString &stored, const QString &cueFolder);
