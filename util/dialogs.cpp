#include "dialogs.h"

#include <cstdio>

namespace {
// Nobody to ask: what would have been a message box is written where a
// program without windows reports, and nothing is chosen.
class UnattendedDialogs : public Dialogs {
public:
    MsgResult Message(QWidget *, const QString &text, const QString &caption, MsgButtons buttons, MsgIcon,
                      QPoint) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }
    QString ChooseFile(QWidget *, const FileDialogRequest &) override { return QString(); }
};

std::unique_ptr<Dialogs> &Installed()
{
    static std::unique_ptr<Dialogs> dialogs;
    return dialogs;
}
} // namespace

Dialogs &Dialogs::Current()
{
    auto &d = Installed();
    if (!d)
        d = std::make_unique<UnattendedDialogs>();
    return *d;
}

void Dialogs::Install(std::unique_ptr<Dialogs> dialogs) { Installed() = std::move(dialogs); }
