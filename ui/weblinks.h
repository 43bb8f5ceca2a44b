#pragma once

#include <QString>
#include <QUrl>
#include <functional>

// The configured base address of the product's web site.
QString WebBase();
// Opens base + path in the desktop's browser; failures are not reported.
void OpenWebPage(const QString &path);
// Opens a local file with the desktop's default handler.
void OpenLocalFile(const QString &path);
// Tests see the addresses instead of a browser opening.
void SetUrlOpener(std::function<void(const QUrl &)> opener);
