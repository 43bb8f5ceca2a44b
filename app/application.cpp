/*
 * Readies the process for libmpv and stops escaped exceptions at event delivery.
 */
#include "application.h"

#include "errorreport.h"

#include <clocale>

// Qt's constructor adopts the environment's locale, so the numeric one is reset after it.
TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // libmpv requires the C numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    setApplicationName(QStringLiteral("Tarnwick"));
    setApplicationVersion(QStringLiteral("1.9"));
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
        // The sender sees the event as unhandled.
        return false;
    }
}
