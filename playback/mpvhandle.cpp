#include "mpvhandle.h"

#include <QFile>
#include <sys/stat.h>

namespace mpvdevice {

namespace {
// The peak of each channel, frame by frame, as the filter's metadata: the
// sound after the player's own volume, before the system's master output.
constexpr const char *MeterFilter =
    "@meter:lavfi=[astats=metadata=1:reset=1:measure_perchannel=Peak_level:measure_overall=none]";
} // namespace

const MpvLib::Api &lib()
{
    return *MpvLib::Get();
}

QString &audioOutput()
{
    static QString ao;
    return ao;
}

RouteState &routeState()
{
    static RouteState state;
    return state;
}

OutputRoute currentRoute(uint64_t *generation)
{
    RouteState &state = routeState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (generation)
        *generation = state.generation;
    return state.route;
}

bool &levelMeter()
{
    static bool on = !qEnvironmentVariableIsSet("TARNWICK_NO_METER");
    return on;
}

bool PipeWireRunning()
{
    QString folder = qEnvironmentVariable("PIPEWIRE_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        return false;
    QString name = qEnvironmentVariable("PIPEWIRE_REMOTE");
    if (name.isEmpty())
        name = QStringLiteral("pipewire-0");
    const QString path = name.startsWith(QLatin1Char('/')) ? name : folder + QLatin1Char('/') + name;
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

QByteArray routeFilters(const OutputRoute &route)
{
    QByteArrayList filters;
    if (levelMeter())
        filters.append(MeterFilter);
    if (!route.isEmpty())
        filters.append(route.filter);
    return filters.join(',');
}


// A chosen output is reached through its own driver and nothing else: no
// list of other outputs to fall back on, so a missing output plays nowhere
// rather than on the default one.
void applyRouteOptions(const MpvLib::Api *api, mpv_handle *h, const OutputRoute &route)
{
    api->set_option_string(h, "ao", route.driver().constData());
    api->set_option_string(h, "audio-device", route.device.constData());
    // Without the output the sounds still load and run, heard nowhere, so
    // the transport goes on working until the output is back.
    api->set_option_string(h, "audio-fallback-to-null", "yes");
    if (!route.channels.isEmpty())
        api->set_option_string(h, "audio-channels", route.channels.constData());
}

mpv_handle *createHandle(const QString &ao)
{
    const MpvLib::Api *api = MpvLib::Get();
    if (!api)
        return nullptr;
    mpv_handle *h = api->create();
    if (!h)
        return nullptr;
    static const char *const options[][2] = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"load-auto-profiles", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"osc", "no"},
        {"ytdl", "no"},
        {"terminal", "no"},
        {"input-terminal", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"input-ipc-server", ""},
        {"vid", "no"},
        {"video", "no"},
        {"sid", "no"},
        {"audio-display", "no"},
        {"audio-file-auto", "no"},
        {"sub-auto", "no"},
        {"cover-art-auto", "no"},
        {"autoload-files", "no"},
        {"ordered-chapters", "no"},
        {"resume-playback", "no"},
        {"save-position-on-quit", "no"},
        // Playlists, EDL files, cue sheets and stream references would
        // open whatever they name.
        {"access-references", "no"},
        {"load-unsafe-playlists", "no"},
        {"demuxer-lavf-o", "protocol_whitelist=file"},
        {"idle", "yes"},
        // The end of a sound keeps it loaded, so Rewind and Play play it
        // again without reopening.
        {"keep-open", "yes"},
        // Without it mpv reports the end before the last audio has left.
        {"gapless-audio", "no"},
        {"pause", "yes"},
        {"audio-client-name", "Tarnwick"},
    };
    for (const auto &option : options)
        api->set_option_string(h, option[0], option[1]);
    const OutputRoute route = currentRoute();
    const QByteArray filters = routeFilters(route);
    if (!filters.isEmpty())
        api->set_option_string(h, "af", filters.constData());
    if (!route.isEmpty())
        applyRouteOptions(api, h, route);
    else if (!ao.isEmpty())
        api->set_option_string(h, "ao", ao.toUtf8().constData());
    else if (!PipeWireRunning())
        // mpv's automatic choice tries PipeWire first, and PipeWire's
        // library prints errors on the console when no server is there.
        // The trailing comma keeps every other output as a fallback.
        api->set_option_string(h, "ao", "pulse,alsa,");
    if (api->initialize(h) < 0) {
        api->terminate_destroy(h);
        return nullptr;
    }
    return h;
}

} // namespace mpvdevice
