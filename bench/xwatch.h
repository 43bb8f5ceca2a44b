#pragma once

// The X display as an operator's eye and hand, for programs started as
// processes: when the first top-level window of a fresh process is mapped
// (the X server's MapNotify, as a window manager would learn of it), and when
// a key press reached a window.
#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <optional>

class XWatch {
public:
    using Clock = std::chrono::steady_clock;

    ~XWatch()
    {
        delete FNotifier;
        if (FConn)
            xcb_disconnect(FConn);
    }

    // Watches the root window: without a window manager a program's own
    // top-level windows are its children.
    bool Connect()
    {
        int screenNumber = 0;
        FConn = xcb_connect(nullptr, &screenNumber);
        if (!FConn || xcb_connection_has_error(FConn))
            return false;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(FConn));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        FRoot = it.data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConn, FRoot, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(FConn);
        FNotifier = new QSocketNotifier(xcb_get_file_descriptor(FConn), QSocketNotifier::Read);
        QObject::connect(FNotifier, &QSocketNotifier::activated, [this] { Drain(); });
        return true;
    }

    // Forgets what was seen so far, everything the server sent up to now
    // included: the next window mapped is the next program's.
    void Reset()
    {
        free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr));
        Drain();
        FMapped.reset();
        FWindow = 0;
        FName.clear();
        FKeyPressed.reset();
    }

    // Each look drains the queue too: a reply read meanwhile may have left
    // events queued that the socket no longer announces.
    std::optional<Clock::time_point> Mapped()
    {
        Drain();
        return FMapped;
    }
    uint32_t Window() const { return FWindow; }
    QByteArray WindowName() const { return FName; }

    // Key presses delivered to this window are seen here too: X gives every
    // client that asks for them the same event the program gets.
    void WatchKeys(uint32_t window)
    {
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
        xcb_change_window_attributes(FConn, window, XCB_CW_EVENT_MASK, &mask);
        free(xcb_get_input_focus_reply(FConn, xcb_get_input_focus(FConn), nullptr));
    }

    void ForgetKey()
    {
        Drain();
        FKeyPressed.reset();
    }
    std::optional<Clock::time_point> KeyPressed()
    {
        Drain();
        return FKeyPressed;
    }

private:
    void Drain()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(FConn)) {
            const auto now = Clock::now();
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY) {
                auto *map = reinterpret_cast<xcb_map_notify_event_t *>(e);
                if (!FMapped && map->event == FRoot && !map->override_redirect) {
                    FMapped = now;
                    FWindow = map->window;
                    FName = NameOf(map->window);
                }
            } else if (type == XCB_KEY_PRESS && !FKeyPressed) {
                FKeyPressed = now;
            }
            free(e);
        }
    }

    QByteArray NameOf(xcb_window_t w)
    {
        auto cookie = xcb_get_property(FConn, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(FConn, cookie, nullptr);
        if (!reply)
            return {};
        const QByteArray name(static_cast<const char *>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
        free(reply);
        return name;
    }

    xcb_connection_t *FConn = nullptr;
    xcb_window_t FRoot = 0;
    QSocketNotifier *FNotifier = nullptr;
    std::optional<Clock::time_point> FMapped;
    uint32_t FWindow = 0;
    QByteArray FName;
    std::optional<Clock::time_point> FKeyPressed;
};
