/*
 * Looks the chosen output up on the sound server, or among ALSA's devices when no server answers,
 * and returns the first obstacle found as text.
 */
#include "outputcheck.h"

#include "alsaoutput.h"
#include "outputroute.h"
#include "pulseoutput.h"

QString OutputProblem(const OutputChoice &choice)
{
    if (choice.isSystemDefault())
        return QString();
    std::optional<OutputInfo> info = SoundServerOutputs::Find(choice.device);
    if (!info) {
        // No sound server: the name is one of ALSA's own devices.
        info = AlsaOutputs::Find(choice.device);
        if (!info)
            return QStringLiteral("Output \"%1\": no sound server to be reached, and no ALSA device of that name")
                .arg(choice.device);
        if (info->positions.isEmpty())
            return QString(); // busy: playing, its channels as they were
    }
    // The server answered but lacks the output: that is an info with an empty name, not a missing
    // one.
    if (info->name.isEmpty())
        return QStringLiteral("Output \"%1\": not connected").arg(choice.device);
    // The larger number decides, so 3,4 on a two-channel output reads "has 2 channels, not 4".
    if (std::max(choice.left, choice.right) > info->channels())
        return QStringLiteral("Output \"%1\": has %2 channels, not %3")
            .arg(info->description)
            .arg(info->channels())
            .arg(std::max(choice.left, choice.right));
    QString error;
    if (MakeOutputRoute(choice.device, info->positions, choice.left, choice.right, &error).isEmpty())
        return QStringLiteral("Output \"%1\": %2").arg(info->description, error);
    return QString();
}
