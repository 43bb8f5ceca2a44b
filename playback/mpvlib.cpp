#include "mpvlib.h"

#include <dlfcn.h>
#include <mutex>

#ifndef TARNWICK_MPV_SONAME
#define TARNWICK_MPV_SONAME "libmpv.so.2"
#endif

namespace MpvLib {
namespace {

template <typename F> bool Bind(void *lib, const char *name, F &slot)
{
    slot = reinterpret_cast<F>(dlsym(lib, name));
    return slot != nullptr;
}

const Api *Load()
{
    // The library built against first; the bare name is a development
    // package's link, there when the runtime name has moved on.
    void *lib = dlopen(TARNWICK_MPV_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        lib = dlopen("libmpv.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return nullptr;
    static Api api;
    Api a;
    const bool ok = Bind(lib, "mpv_create", a.create) && Bind(lib, "mpv_initialize", a.initialize)
        && Bind(lib, "mpv_terminate_destroy", a.terminate_destroy)
        && Bind(lib, "mpv_set_option_string", a.set_option_string)
        && Bind(lib, "mpv_observe_property", a.observe_property)
        && Bind(lib, "mpv_set_wakeup_callback", a.set_wakeup_callback) && Bind(lib, "mpv_wait_event", a.wait_event)
        && Bind(lib, "mpv_command_async", a.command_async)
        && Bind(lib, "mpv_set_property_async", a.set_property_async)
        && Bind(lib, "mpv_get_property", a.get_property)
        && Bind(lib, "mpv_get_property_string", a.get_property_string)
        && Bind(lib, "mpv_error_string", a.error_string) && Bind(lib, "mpv_free", a.free);
    // The library stays loaded for the life of the process either way: its
    // threads may outlive any one player.
    if (!ok)
        return nullptr;
    api = a;
    return &api;
}

} // namespace

const Api *Get()
{
    static const Api *const api = Load();
    return api;
}

} // namespace MpvLib
