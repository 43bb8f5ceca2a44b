#pragma once

#include <QPoint>
#include <QString>
#include <memory>

class QWidget;

enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Error, Question, Information, Warning };
enum class MsgResult { Ok, Yes, No, Cancel };

struct FileDialogRequest {
    QString Title;
    QString Filter;      // classic form: "Cue Files (*.cue)|*.CUE|All Files (*.*)|*.*"
    QString DefaultExt;  // without the dot; added to a name typed without one
    QString InitialDir;
    bool Save = false;   // a save dialog accepts a file that does not exist yet
};

// Every message box and file dialog of the program goes through here, so that
// tests can answer them. The interface needs no widgets: the program installs
// Qt's boxes (QtDialogs) at start, tests a scripted stand-in.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // topLeft: where the box's top-left corner goes, in screen coordinates;
    // a null point centres it as usual.
    virtual MsgResult Message(QWidget *parent, const QString &text, const QString &caption, MsgButtons buttons,
                              MsgIcon icon, QPoint topLeft = QPoint()) = 0;
    // The chosen file's full path; empty when cancelled.
    virtual QString ChooseFile(QWidget *parent, const FileDialogRequest &request) = 0;
    // The window an error report is shown over: the active one, where there
    // are windows.
    virtual QWidget *ActiveWindow() const { return nullptr; }

    // The installed dialogs. With none installed (a program without windows)
    // a message goes to the standard error output and is answered OK, or No
    // to a question; a file dialog is cancelled.
    static Dialogs &Current();
    // Takes ownership; nullptr puts back the answers for a program without windows.
    static void Install(std::unique_ptr<Dialogs> dialogs);
};
