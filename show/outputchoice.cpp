/*
 * Turns the hand-written output settings into a usable choice in two steps. ReadOutputChoice
 * judges the text alone; FitChannels then holds the pair against the channel count its caller
 * supplies. Neither fails: a pair that cannot be used is replaced and, if the caller passed a
 * list, explained there, while the device name stays.
 */
#include "outputchoice.h"

#include <QRegularExpression>

QString OutputChoice::channelsText() const
{
    return QStringLiteral("%1,%2").arg(left).arg(right);
}

OutputChoice ReadOutputChoice(const QString &device, const QString &channels, QStringList *problems)
{
    auto problem = [&](const QString &text) {
        if (problems)
            problems->append(text);
    };
    OutputChoice choice;
    const QString name = device.trimmed();
    // "default" in any case is how a person writes the system default by hand.
    if (name.compare(QLatin1String("default"), Qt::CaseInsensitive) != 0)
        choice.device = name;

    const QString pair = channels.trimmed();
    // No channels written is no mistake: 1,2 stand without a problem line.
    if (pair.isEmpty())
        return choice;
    const QStringList parts = pair.split(QLatin1Char(','));
    bool ok = parts.size() == 2;
    int numbers[2] = {0, 0};
    // Testing ok first keeps parts[1] from being read when "3" gave only one part.
    for (int i = 0; ok && i < 2; ++i) {
        const QString part = parts[i].trimmed();
        // Plain decimal only: "03" is fine, "3x" or "+3" is a typing error.
        ok = QRegularExpression(QStringLiteral("^[0-9]{1,3}$")).match(part).hasMatch();
        numbers[i] = ok ? part.toInt() : 0;
        // "0" passes the pattern, but channels count from 1.
        ok = ok && numbers[i] >= 1;
    }
    if (!ok) {
        problem(QStringLiteral("Output channels \"%1\" are not two channel numbers such as 3,4; channels 1,2 are used.")
                    .arg(pair));
        return choice;
    }
    if (numbers[0] == numbers[1]) {
        problem(QStringLiteral("Output channels \"%1\" name one channel twice; channels 1,2 are used.").arg(pair));
        return choice;
    }
    // Stored only once both numbers have passed, so every earlier return still carries 1,2. The
    // order is kept: "4,3" exchanges the sides.
    choice.left = numbers[0];
    choice.right = numbers[1];
    return choice;
}

OutputChoice FitChannels(OutputChoice choice, int outputChannels, QStringList *problems)
{
    if (choice.left <= outputChannels && choice.right <= outputChannels)
        return choice;
    if (problems)
        problems->append(QStringLiteral("The output \"%1\" has %2 channels, not %3; channels 1,2 are used.")
                             .arg(choice.device)
                             .arg(outputChannels)
                             .arg(std::max(choice.left, choice.right)));
    choice.left = 1;
    // Six channels give 2; one channel gives 1, so both sides share it; a count of 0 is treated as
    // one.
    choice.right = std::min(2, std::max(outputChannels, 1));
    if (choice.right == choice.left)
        choice.right = 1; // a one-channel output carries both sides
    return choice;
}
