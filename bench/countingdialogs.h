#pragma once

#include "dialogs.h"

#include <QStringList>

// Nobody answers message boxes here: each is counted and answered OK, and a
// figure taken while one came up is not a figure of the normal path.
class CountingDialogs : public Dialogs {
public:
    static inline QStringList Shown;
    MsgResult Message(QWidget *, const QString &text, const QString &, MsgButtons buttons, MsgIcon, QPoint) override
    {
        Shown << text;
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }
    QString ChooseFile(QWidget *, const FileDialogRequest &) override { return {}; }
};
