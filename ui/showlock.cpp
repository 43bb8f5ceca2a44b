#include "showlock.h"

#include "dialogs.h"

#include <QAction>
#include <QWidget>

ShowLock::ShowLock(QAction *lockAction, QWidget *owner) : QObject(owner), action(lockAction), window(owner) {}

bool ShowLock::isLocked() const { return action->isChecked(); }

void ShowLock::setLocked(bool locked) { action->setChecked(locked); }

QString ShowLock::refusalText()
{
    return QStringLiteral("The show is locked. Unlock it in the Options menu to change it or to open another cue file.");
}

void ShowLock::lockClicked()
{
    if (action->isChecked())
        return;
    const MsgResult answer =
        Dialogs::Current().Message(window, QStringLiteral("Unlock the show? Its cues can then be changed, and another cue file opened."),
                                   QStringLiteral("Unlock Show"), MsgButtons::YesNo, MsgIcon::Question);
    if (answer != MsgResult::Yes)
        action->setChecked(true);
}

void ShowLock::setNoticeShower(std::function<void(const QString &, const QString &)> shower)
{
    noticeShower = std::move(shower);
}

bool ShowLock::refuse(QWidget *over) const
{
    if (!isLocked())
        return false;
    if (noticeShower && (!over || over == window)) {
        noticeShower(QStringLiteral("Show Locked"), refusalText());
        return true;
    }
    Dialogs::Current().Message(over ? over : window, refusalText(), QStringLiteral("Show Locked"), MsgButtons::Ok,
                               MsgIcon::None);
    return true;
}
