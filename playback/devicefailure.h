#pragma once

#include "mediaplayer.h"

#include <QString>

namespace mpvdevice {
// Raises the media device's error with the text the operator is shown.
[[noreturn]] inline void fail(const QString &text)
{
    throw EMCIDeviceError(text.toStdString());
}
} // namespace mpvdevice
