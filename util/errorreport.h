#pragma once

#include <QString>
#include <exception>
#include <utility>

// The application's title: the executable's name up to its first full stop,
// first letter upper case, the rest lower case ("Tarnwick").
QString ApplicationTitle();
// Shows an error as the top-level report does: the text with a full stop
// added when missing, the application title as caption, error icon, OK.
void ShowErrorReport(const QString &text);
void ShowErrorReport(const std::exception &error);
// Reports the exception currently being handled.
void ReportCurrentException() noexcept;

// Runs f and hands any error to the report. Every handler Qt calls runs
// inside one, so no exception unwinds through Qt's frames.
template <typename F> void Guard(F &&f) noexcept
{
    try {
        std::forward<F>(f)();
    } catch (...) {
        ReportCurrentException();
    }
}

// Wraps a handler so that it runs inside Guard.
template <typename F> auto Guarded(F f)
{
    return [f = std::move(f)](auto &&...args) mutable noexcept { Guard([&] { f(std::forward<decltype(args)>(args)...); }); };
}
