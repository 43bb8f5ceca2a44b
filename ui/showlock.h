#pragma once

#include <QObject>

class QAction;
class QWidget;
class ShowGate;

// Options > Lock Show: while the show is locked nothing changes its cue file
// or opens another, and each refused command says why. Locking is at once;
// unlocking asks first, so a slip during the show cannot open it to changes.
// The lock itself is the show gate's, which every window asks.
class ShowLock : public QObject {
    Q_OBJECT
public:
    // action: the checkable menu item whose check mark shows the lock.
    ShowLock(QAction *action, QWidget *window, ShowGate *gate);

    bool isLocked() const;
    // The setting read at start: no question.
    void setLocked(bool locked);
    // The menu item was chosen (its check mark already changed).
    void lockClicked();

private:
    QAction *action;
    QWidget *window;
    ShowGate *gate;
};
