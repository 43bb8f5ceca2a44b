#pragma once

#include "dialogs.h"

// Qt's message boxes and file dialogs.
class QtDialogs : public Dialogs {
public:
    MsgResult Message(QWidget *parent, const QString &text, const QString &caption, MsgButtons buttons, MsgIcon icon,
                      QPoint topLeft) override;
    QString ChooseFile(QWidget *parent, const FileDialogRequest &request) override;
    QWidget *ActiveWindow() const override;
};

// "Cue Files (*.cue)|*.CUE|All Files (*.*)|*.*" as Qt name filters, matching
// the patterns regardless of case.
QString ToQtNameFilters(const QString &classicFilter);
