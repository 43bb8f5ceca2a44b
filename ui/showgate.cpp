/*
 * Holds the show's lock and tells the user why a change is refused. The refuse methods return true
 * when the caller must stop, and by then the message has been given. A refusal for the lock goes
 * to the notice window's own shower where it can, otherwise to a message box.
 */
#include "showgate.h"

#include "cuedocument.h"
#include "dialogs.h"

#include <QDir>
#include <QWidget>

ShowGate::ShowGate(CueDocument *cueDocument, QObject *parent) : QObject(parent), document(cueDocument)
{
    setObjectName(QStringLiteral("ShowGate"));
}

void ShowGate::setLocked(bool on)
{
    // Setting the same state again emits nothing, so listeners hear only real changes.
    if (locked == on)
        return;
    // Stored before the signal, so a slot that asks isLocked() gets the new state.
    locked = on;
    emit lockedChanged(on);
}

QString ShowGate::fileDialogFolder() const { return dialogFolder.isEmpty() ? QDir::currentPath() : dialogFolder; }

QString ShowGate::lockedText()
{
    return QStringLiteral("The show is locked. Unlock it in the Options menu to change it or to open another cue file.");
}

void ShowGate::setNoticeWindow(QWidget *window, std::function<void(const QString &, const QString &)> shower)
{
    home = window;
    noticeShower = std::move(shower);
}

bool ShowGate::refuseWhileLocked(QWidget *over) const
{
    if (!locked)
        return false;
    // No window given counts as the notice window. Another window, or a notice window already
    // destroyed (home is then null), gets the box.
    if (noticeShower && home && (!over || over == home)) {
        noticeShower(QStringLiteral("Show Locked"), lockedText());
        return true;
    }
    Dialogs::Current().Message(over ? over : home.data(), lockedText(), QStringLiteral("Show Locked"), MsgButtons::Ok,
                               MsgIcon::None);
    return true;
}

bool ShowGate::refuseReadOnly(QWidget *over) const
{
    // With no cue file open there is nothing read-only to refuse.
    if (!document->isOpen() || !document->isReadOnly())
        return false;
    Dialogs::Current().Message(over ? over : home.data(),
                               QStringLiteral("This cue file is read-only: it plays, but cues cannot be added, changed, "
                                              "moved or deleted."),
                               QStringLiteral("Read-Only Cue File"), MsgButtons::Ok, MsgIcon::None);
    return true;
}
