/*
 * Ties a menu item's check mark to the show gate in both directions; any answer but Yes to the
 * unlock question locks the gate again.
 */
#include "showlock.h"

#include "dialogs.h"
#include "showgate.h"

#include <QAction>
#include <QWidget>

ShowLock::ShowLock(QAction *lockAction, QWidget *owner, ShowGate *showGate)
    : QObject(owner), action(lockAction), window(owner), gate(showGate)
{
    // Set before the connections exist, so copying the gate's state into the check mark does not
    // call setLocked.
    action->setChecked(gate->isLocked());
    connect(action, &QAction::toggled, gate, &ShowGate::setLocked);
    connect(gate, &ShowGate::lockedChanged, action, &QAction::setChecked);
}

bool ShowLock::isLocked() const { return gate->isLocked(); }

void ShowLock::setLocked(bool locked) { gate->setLocked(locked); }

void ShowLock::lockClicked()
{
    if (gate->isLocked())
        return;
    const MsgResult answer =
        Dialogs::Current().Message(window, QStringLiteral("Unlock the show? Its cues can then be changed, and another cue file opened."),
                                   QStringLiteral("Unlock Show"), MsgButtons::YesNo, MsgIcon::Question);
    if (answer != MsgResult::Yes)
        gate->setLocked(true);
}
