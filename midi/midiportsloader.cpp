#include "midiports.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

namespace midi {

namespace {

// lib/tarnwick beside the program's bin folder, as installed; empty when
// the program's own path cannot be read.
std::string InstalledModule()
{
    char exe[PATH_MAX];
    const ssize_t size = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (size <= 0)
        return {};
    std::string path(exe, size_t(size));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash) + "/../lib/tarnwick/" TARNWICK_MIDI_PORTS_MODULE;
}

} // namespace

PortSystem *LoadPortSystem(std::string *why)
{
    static std::once_flag once;
    static PortSystem *system = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        // Absolute paths only, so that no search path picks the code that
        // runs. Never unloaded: open ports run its code.
        void *module = nullptr;
        const std::string installed = InstalledModule();
        if (!installed.empty() && ::access(installed.c_str(), R_OK) == 0)
            module = ::dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL);
        else
            module = ::dlopen(TARNWICK_MIDI_PORTS_BUILT, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char *error = ::dlerror();
            failure = error ? error : "the MIDI ports module could not be loaded";
            return;
        }
        auto *entry = reinterpret_cast<PortSystem *(*)()>(::dlsym(module, "tarnwick_midi_port_system"));
        if (!entry) {
            failure = "the MIDI ports module has no entry point";
            return;
        }
        system = entry();
        if (!system)
            failure = "the MIDI ports module gave no ports";
    });
    if (!system && why)
        *why = failure;
    return system;
}

} // namespace midi
