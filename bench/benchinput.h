#pragma once

// What the benchmarks that drive the main window do as the operator would.

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWidget>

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
