#pragma once

#include "outputchoice.h"

#include <QString>

// What keeps the show's chosen output from playing, as one line for the
// show check: the output is not on the sound server, the server cannot be
// reached, or its channels are not there. Empty when it can play (always
// for the system default output).
QString OutputProblem(const OutputChoice &choice);
