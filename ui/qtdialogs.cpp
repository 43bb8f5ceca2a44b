/*
 * Puts the program's messages and file choices on screen with Qt's own dialogs. Each dialog is
 * built on the stack and run with exec(), so the caller waits for the answer and nothing is kept
 * between calls. A file request's filter goes through ToQtNameFilters, which has BothCases widen
 * each pattern list before Qt sees it.
 */
#include "qtdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>

namespace {
// "*.CUE" also matches "show.cue": Linux file names are case-sensitive, the
// filters were written for a system where they are not.
QString BothCases(const QString &patterns)
{
    QStringList out;
    for (const QString &p : patterns.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts)) {
        // In Qt "*.*" needs a dot in the name; "*" also shows files without one.
        if (p == QLatin1String("*.*")) {
            out << QStringLiteral("*");
            continue;
        }
        // "*.CUE" gives "*.CUE *.cue": the upper-case form is already in the list and is not added
        // twice.
        for (const QString &v : {p, p.toLower(), p.toUpper()})
            if (!out.contains(v))
                out << v;
    }
    return out.join(QLatin1Char(' '));
}
} // namespace

QString ToQtNameFilters(const QString &classicFilter)
{
    const QStringList parts = classicFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Descriptions and patterns alternate, so i steps by pairs. A last description without
    // patterns is dropped, and an empty filter gives an empty result.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        // Qt reads the patterns from the parentheses of the description.
        description.remove(QRegularExpression(QStringLiteral("\\s*\\([^)]*\\)\\s*$")));
        // "Cue Files (*.cue)|*.CUE" becomes "Cue Files (*.CUE *.cue)". Both arguments go in with
        // one call, so a "%2" inside the description is not taken for a placeholder.
        filters << QStringLiteral("%1 (%2)").arg(description, BothCases(parts[i + 1]));
    }
    return filters.join(QStringLiteral(";;"));
}

MsgResult QtDialogs::Message(QWidget *parent, const QString &text, const QString &caption, MsgButtons buttons,
                             MsgIcon icon, QPoint topLeft)
{
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    }
    if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // The point (0, 0) counts as null and leaves the placing to Qt.
    if (!topLeft.isNull()) {
        box.adjustSize();
        box.move(topLeft);
    }
    const int r = box.exec();
    switch (r) {
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    case QMessageBox::Ok: return MsgResult::Ok;
    // Any other result counts as the answer that does nothing: No to a question, Cancel for a
    // plain message.
    default: return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel;
    }
}

QString QtDialogs::ChooseFile(QWidget *parent, const FileDialogRequest &request)
{
    QFileDialog dialog(parent, request.Title, request.InitialDir);
    dialog.setNameFilter(ToQtNameFilters(request.Filter));
    // Added only when the name is typed without a suffix.
    dialog.setDefaultSuffix(request.DefaultExt);
    if (request.Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A file to save need not exist yet; one to open must.
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // Cancelling gives an empty string, which callers must check before using the path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}

QWidget *QtDialogs::ActiveWindow() const
{
    // A program running on a plain QCoreApplication, or with no application object yet, has no
    // windows to ask for.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
}
