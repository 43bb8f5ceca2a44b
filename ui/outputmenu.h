#pragma once

#include "outputchoice.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QWidget;
class ShowRuntime;
class TIniFile;

// Options > Output Device and Channels, the [Output] settings, and the
// strip across the top of the window that says the chosen output is lost
// (red) or what was wrong with the choice (amber).
class OutputMenu : public QObject {
    Q_OBJECT
public:
    // captionChanged: the window puts captionPrefix() before its caption.
    OutputMenu(QMenu *options, QAction *before, QWidget *stripParent, ShowRuntime *runtime, std::function<void()> captionChanged);

    void readSettings(const TIniFile &ini);
    void writeSettings(TIniFile &ini) const;
    // "OUTPUT LOST: Stage box - " while the chosen output is gone.
    QString captionPrefix() const;

    QLabel *strip() const { return stripLabel; }
    // Picks an output as the menu does (the window tests use it too).
    void choose(const OutputChoice &choice);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillDevices();
    void fillChannels();
    void outputChanged(bool lost, const QString &description);
    void showStrip();

    QMenu *deviceMenu;
    QMenu *channelsMenu;
    QWidget *stripParent;
    QLabel *stripLabel;
    ShowRuntime *runtime;
    std::function<void()> captionChanged;
    // As read or chosen, and written back so: a channel pair the output
    // lacks today stays in the file for the output that has it.
    OutputChoice chosen;
    // Channels as read when they could not be used; null once chosen.
    QString channelsAsWritten;
    QStringList problems;
    bool lost = false;
    QString lostDescription;
};
