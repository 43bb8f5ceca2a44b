#pragma once

// Included only by the level library's own sources: the sound server's
// headers stay out of everybody else's.

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <chrono>

// One connection to the sound server, driven by the thread that made it.
// Every wait is bounded, so a server that hangs cannot hold its caller up.
class PulseLink {
public:
    PulseLink() = default;
    PulseLink(const PulseLink &) = delete;
    PulseLink &operator=(const PulseLink &) = delete;
    ~PulseLink() { Disconnect(); }

    bool Connected() const { return Context && pa_context_get_state(Context) == PA_CONTEXT_READY; }

    // Keeps a link that works; otherwise connects afresh. server nullptr:
    // the default server.
    bool Connect(const char *server = nullptr)
    {
        if (Connected())
            return true;
        Disconnect();
        Loop = pa_mainloop_new();
        if (Loop)
            Context = pa_context_new(pa_mainloop_get_api(Loop), "Tarnwick");
        if (!Context || pa_context_connect(Context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
            || !RunUntil([&] { return pa_context_get_state(Context) == PA_CONTEXT_READY; })) {
            Disconnect();
            return false;
        }
        return true;
    }

    void Disconnect()
    {
        if (Context) {
            pa_context_disconnect(Context);
            pa_context_unref(Context);
            Context = nullptr;
        }
        if (Loop) {
            pa_mainloop_free(Loop);
            Loop = nullptr;
        }
    }

    template <typename Done> bool RunUntil(Done done)
    {
        const auto end = std::chrono::steady_clock::now() + Limit;
        while (!done()) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(Context)))
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || pa_mainloop_prepare(Loop, static_cast<int>(left)) < 0 || pa_mainloop_poll(Loop) < 0
                || pa_mainloop_dispatch(Loop) < 0)
                return false;
        }
        return true;
    }

    // Runs the operation to its end; false (and the link dropped) when the
    // server did not answer in time.
    template <typename Done> bool Await(pa_operation *op, Done done)
    {
        const bool answered = op && RunUntil(done);
        if (op) {
            // A late answer would land in the caller's variables.
            if (!answered)
                pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        if (!answered)
            Disconnect();
        return answered;
    }

    static constexpr auto Limit = std::chrono::milliseconds(1000);
    pa_mainloop *Loop = nullptr;
    pa_context *Context = nullptr;
};
