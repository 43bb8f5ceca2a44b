#pragma once

#include "cuestore.h"

#include <QString>

// The fingerprint of a show as a machine that follows another compares it:
// SHA-256, as 64 lower-case hex digits, over the number of cues and, for
// each cue in list order, its prompt and its sound name as the cue file
// stores it. Each number is 4 bytes big-endian; each text is its UTF-8 byte
// count (4 bytes big-endian) and its bytes, so that no two different lists
// can run together into the same bytes. Levels, fades, loops and pictures are
// left out: two machines may be set up differently for the room, but must
// play the same sounds on the same prompts.
QString ShowFingerprint(const CueTable &cues);
