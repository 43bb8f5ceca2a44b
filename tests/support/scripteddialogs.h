#pragma once

#include "dialogs.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <deque>
#include <functional>

// Stands in for the person in front of the screen: records every message box
// and file dialog and answers them from a script.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString Text;
        QString Caption;
        MsgButtons Buttons;
        MsgIcon Icon;
        QPoint TopLeft;
    };
    QList<Shown> Messages;
    QList<FileDialogRequest> FileRequests;

    // Answers, first in first out. A message box with no scripted answer gets
    // Ok (or No for a question); a file dialog with none is cancelled.
    std::deque<MsgResult> MessageAnswers;
    std::deque<QString> FileAnswers;
    // Runs while the next message box is open, once: what the show does
    // while the operator has not answered yet.
    std::function<void()> WhileAsking;

    MsgResult Message(QWidget *parent, const QString &text, const QString &caption, MsgButtons buttons, MsgIcon icon,
                      QPoint topLeft) override;
    QString ChooseFile(QWidget *parent, const FileDialogRequest &request) override;

    // Installs a fresh instance as the program's dialogs and returns it.
    static ScriptedDialogs *Install();
};
