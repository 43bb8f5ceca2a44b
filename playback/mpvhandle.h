#pragma once

#include "mpvlib.h"
#include "outputroute.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <mutex>

// An mpv handle set up for the show's sounds and nothing else, and the
// settings every player's handle takes: the audio output, the show's own
// output route, the level meter.
namespace mpvdevice {

inline constexpr const char *MeterProperty = "af-metadata/meter";

// Only called once a handle exists, so the library is loaded.
const MpvLib::Api &lib();

QString &audioOutput();

// The show's own output, when one is chosen; each change counts up the
// generation so every player takes it before its next sound.
struct RouteState {
    std::mutex lock;
    OutputRoute route;
    uint64_t generation = 1;
};
RouteState &routeState();
OutputRoute currentRoute(uint64_t *generation = nullptr);

bool &levelMeter();

// A PipeWire server listens on its socket in the runtime folder.
bool PipeWireRunning();
// The level meter reads the sound as the cue has it; the route's filter
// comes after it.
QByteArray routeFilters(const OutputRoute &route);

// A handle set up for the show's sounds and nothing else; nullptr when libmpv
// cannot be loaded or started. Safe on any thread.
mpv_handle *createHandle(const QString &ao);

} // namespace mpvdevice
