/*
 * Both functions ask the sound server first and turn to ALSA only when none answers, so the two
 * kinds of name are never mixed in one list.
 */
#include "outputlist.h"

#include "alsaoutput.h"
#include "pulseoutput.h"

OutputList ListOutputs()
{
    OutputList list;
    // A server with no outputs has still answered: the list stays empty.
    if (const auto outputs = SoundServerOutputs::List()) {
        list.soundServer = true;
        for (const OutputInfo &o : *outputs)
            list.outputs.push_back({o.name, o.description});
        return list;
    }
    for (const OutputInfo &o : AlsaOutputs::List()) {
        const QString text = o.description == o.name ? o.name : QStringLiteral("%1 (%2)").arg(o.description, o.name);
        list.outputs.push_back({o.name, text});
    }
    return list;
}

int OutputChannelCount(const QString &name)
{
    // A server that answers has the last word, even on a name it lacks.
    auto info = SoundServerOutputs::Find(name);
    if (!info)
        info = AlsaOutputs::Find(name);
    return info && !info->name.isEmpty() ? info->channels() : 0;
}
