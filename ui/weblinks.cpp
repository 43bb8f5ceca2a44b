#include "weblinks.h"

#include <QDesktopServices>

#ifndef TARNWICK_WEB_BASE
#error "TARNWICK_WEB_BASE must be defined by the build"
#endif

namespace {

std::function<void(const QUrl &)> &Opener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

void Open(const QUrl &url)
{
    if (auto &opener = Opener()) {
        opener(url);
        return;
    }
    // Nobody can act on a missing browser during a show, so the result is
    // deliberately dropped.
    (void)QDesktopServices::openUrl(url);
}

} // namespace

QString WebBase()
{
    return QStringLiteral(TARNWICK_WEB_BASE);
}

void OpenWebPage(const QString &path)
{
    // The base is build configuration and the path a fixed page name, so the
    // address is only ever an http(s) page of our own site.
    Open(QUrl(WebBase() + path));
}

void OpenLocalFile(const QString &path)
{
    Open(QUrl::fromLocalFile(path));
}

void SetUrlOpener(std::function<void(const QUrl &)> opener)
{
    Opener() = std::move(opener);
}
