#pragma once

#include <QString>
#include <vector>

// An output the show can be sent to, as a menu offers it.
struct ListedOutput {
    QString name; // what [Output] Device holds for it
    QString text; // what the operator reads
};

// The outputs there now: the sound server's, by their descriptions; where
// no server answers, ALSA's own devices, as "description (name)" where the
// two differ.
struct OutputList {
    bool soundServer = false; // a sound server answered
    std::vector<ListedOutput> outputs;
};
OutputList ListOutputs();

// How many channels the named output has now; 0 when it is not there or
// cannot say (a busy ALSA device).
int OutputChannelCount(const QString &name);
