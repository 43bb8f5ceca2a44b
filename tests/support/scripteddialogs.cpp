/*
 * Answers message boxes and file choices from queues filled beforehand, recording each request
 * before answering it.
 */
#include "scripteddialogs.h"

#include <utility>

MsgResult ScriptedDialogs::Message(QWidget *, const QString &text, const QString &caption, MsgButtons buttons,
                                   MsgIcon icon, QPoint topLeft)
{
    Messages.append({text, caption, buttons, icon, topLeft});
    // The hook is cleared before it runs, so a box opened from inside it does not start it again.
    // It runs before the queue is read and can still supply this box's answer.
    if (WhileAsking)
        std::exchange(WhileAsking, nullptr)();
    if (!MessageAnswers.empty()) {
        MsgResult r = MessageAnswers.front();
        MessageAnswers.pop_front();
        return r;
    }
    return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
}

QString ScriptedDialogs::ChooseFile(QWidget *, const FileDialogRequest &request)
{
    FileRequests.append(request);
    if (FileAnswers.empty())
        return QString();
    QString r = FileAnswers.front();
    FileAnswers.pop_front();
    return r;
}

ScriptedDialogs *ScriptedDialogs::Install()
{
    auto d = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs *raw = d.get();
    Dialogs::Install(std::move(d));
    return raw;
}
