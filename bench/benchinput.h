#pragma once

// What the benchmarks that drive the main window do as the operator would.

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QStringList>
#include <QWidget>

#include <algorithm>

// Between events a benchmark's thread sleeps in its event loop, as the
// program's does; the caller keeps a precise timer running to bound each wait.
inline void WaitForEvents()
{
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The operator's Space, pressed and released where the keyboard focus is, or
// on window when nothing has it.
inline void PressSpace(QWidget *window)
{
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(target, &key);
    }
}

// The flood benchmarks' command line: --plays N (at least 3) and
// --flood-seconds N (1 to 60); what is not given keeps its value.
inline void ReadPlaysAndFloodSeconds(const QStringList &args, int &plays, int &floodSeconds)
{
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--plays"))
            plays = std::max(3, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--flood-seconds"))
            floodSeconds = std::clamp(args[i + 1].toInt(), 1, 60);
    }
}
