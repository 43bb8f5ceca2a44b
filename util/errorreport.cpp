/*
 * Turns a text or an exception into an error message box. ReportCurrentException rethrows the
 * exception being handled to learn its type; whatever it finds ends up in the text overload, which
 * does the showing.
 */
#include "errorreport.h"

#include "dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ApplicationTitle()
{
    QString name = QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                : QString();
    name = name.section(QLatin1Char('.'), 0, 0);
    // Empty without an application object, and also for a name that starts with a full stop.
    if (name.isEmpty())
        return QStringLiteral("Tarnwick");
    return name.left(1).toUpper() + name.mid(1).toLower();
}

void ShowErrorReport(const QString &text)
{
    QString shown = text;
    if (!shown.endsWith(QLatin1Char('.')))
        shown += QLatin1Char('.');
    Dialogs &dialogs = Dialogs::Current();
    dialogs.Message(dialogs.ActiveWindow(), shown, ApplicationTitle(), MsgButtons::Ok, MsgIcon::Error);
}

void ShowErrorReport(const std::exception &error) { ShowErrorReport(QString::fromUtf8(error.what())); }

void ReportCurrentException() noexcept
{
    try {
        try {
            // A bare throw needs an exception in flight: outside a catch block it would end the
            // program through std::terminate.
            throw;
        } catch (const std::exception &e) {
            ShowErrorReport(e);
        } catch (...) {
            ShowErrorReport(QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // The report itself failed (no memory, no screen); nothing more can be done.
    }
}
