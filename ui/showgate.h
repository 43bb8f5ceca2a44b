#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class CueDocument;

// What every window asks before it changes the show or opens a file: is the
// show locked, is the cue file read-only, is it being read just now, and
// where do file dialogs start. One of it serves the main window and the cue
// editor alike, so neither asks the other.
class ShowGate : public QObject {
    Q_OBJECT
public:
    explicit ShowGate(CueDocument *document, QObject *parent = nullptr);

    bool isLocked() const { return locked; }
    void setLocked(bool on);

    // While a cue file is read, commands that change or read it again wait.
    bool isReloading() const { return reloading; }
    void setReloading(bool on) { reloading = on; }

    // Where the file dialogs start: the folder of the last show opened that
    // holds cues, else the folder the program was started in.
    QString fileDialogFolder() const;
    void setDialogFolder(const QString &folder) { dialogFolder = folder; }

    // While the show is locked: says so over `over` and returns true. A
    // refusal over the notice window asks nothing, so it goes to its notice
    // strip, never a box that would swallow the show's keys.
    bool refuseWhileLocked(QWidget *over) const;
    // On a read-only cue file: says so over `over` and returns true.
    bool refuseReadOnly(QWidget *over) const;
    // Every change to the cue file asks here.
    bool refuseChange(QWidget *over) const { return refuseWhileLocked(over) || refuseReadOnly(over); }

    static QString lockedText();
    void setNoticeWindow(QWidget *window, std::function<void(const QString &caption, const QString &text)> shower);
    QWidget *noticeWindow() const { return home; }

signals:
    void lockedChanged(bool locked);

private:
    CueDocument *document;
    bool locked = false;
    bool reloading = false;
    QString dialogFolder;
    QPointer<QWidget> home;
    std::function<void(const QString &, const QString &)> noticeShower;
};
