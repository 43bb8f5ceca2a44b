#pragma once

#include <QObject>
#include <functional>

class QAction;
class QWidget;

// Options > Lock Show: while the show is locked nothing changes its cue file
// or opens another, and each refused command says why. Locking is at once;
// unlocking asks first, so a slip during the show cannot open it to changes.
class ShowLock : public QObject {
    Q_OBJECT
public:
    // action: the checkable menu item whose check mark is the lock.
    ShowLock(QAction *action, QWidget *window);

    bool isLocked() const;
    // The setting read at start: no question.
    void setLocked(bool locked);
    // The menu item was chosen (its check mark already changed).
    void lockClicked();
    // While locked: says why, over `over`, and returns true.
    bool refuse(QWidget *over) const;

    static QString refusalText();
    // Where a refusal over the window itself goes instead of a box: it asks
    // nothing, so the show's keys must keep working.
    void setNoticeShower(std::function<void(const QString &caption, const QString &text)> shower);

private:
    QAction *action;
    QWidget *window;
    std::function<void(const QString &, const QString &)> noticeShower;
};
