#include "outputroute.h"

#include <pulse/stream.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <dlfcn.h>

namespace {

// The sound server's position names and the speaker names mpv and its
// filters use for them.
struct Speaker {
    const char *server;
    const char *player;
};
constexpr Speaker Speakers[] = {
    {"mono", "fc"},
    {"front-left", "fl"},
    {"front-right", "fr"},
    {"front-center", "fc"},
    {"rear-center", "bc"},
    {"rear-left", "bl"},
    {"rear-right", "br"},
    {"lfe", "lfe"},
    {"front-left-of-center", "flc"},
    {"front-right-of-center", "frc"},
    {"side-left", "sl"},
    {"side-right", "sr"},
    {"top-center", "tc"},
    {"top-front-left", "tfl"},
    {"top-front-right", "tfr"},
    {"top-front-center", "tfc"},
    {"top-rear-left", "tbl"},
    {"top-rear-right", "tbr"},
    {"top-rear-center", "tbc"},
};

// The filter library's own channel order; a layout in another order is
// one it cannot convert to.
constexpr const char *NativeOrder[] = {"fl", "fr", "fc", "lfe", "bl", "br", "flc", "frc", "bc",
                                       "sl", "sr", "tc", "tfl", "tfc", "tfr", "tbl", "tbc", "tbr"};

int nativeIndex(const QByteArray &name)
{
    for (int i = 0; i < int(std::size(NativeOrder)); ++i) {
        if (name == NativeOrder[i])
            return i;
    }
    return int(std::size(NativeOrder));
}

const char *playerName(const QString &position)
{
    for (const Speaker &s : Speakers) {
        if (position == QLatin1String(s.server))
            return s.player;
    }
    return nullptr;
}

std::atomic<bool> &stay()
{
    static std::atomic<bool> value{false};
    return value;
}

} // namespace

OutputRoute MakeOutputRoute(const QString &sinkName, const QStringList &positions, int left, int right, QString *error,
                            const QByteArray &driver)
{
    auto refuse = [&](const QString &why) {
        if (error)
            *error = why;
        return OutputRoute{};
    };
    if (sinkName.isEmpty())
        return refuse(QStringLiteral("No output named"));
    const int count = int(positions.size());
    if (left < 1 || right < 1 || left > count || right > count)
        return refuse(QStringLiteral("The output \"%1\" has no channel %2").arg(sinkName).arg(std::max(left, right)));
    QByteArrayList layout;
    QByteArrayList filterLayout;
    for (const QString &position : positions) {
        const char *name = playerName(position);
        if (!name)
            return refuse(QStringLiteral("The channels of the output \"%1\" cannot be addressed one by one (%2)")
                              .arg(sinkName, position));
        const QByteArray player(name);
        // Two channels of one name (mono twice) would be mixed together.
        if (layout.contains(player))
            return refuse(QStringLiteral("The output \"%1\" has two channels at one position (%2)").arg(sinkName, position));
        layout.append(player);
        filterLayout.append(player.toUpper());
    }
    // The filter's layout names the same channels in its own order; the
    // player matches them to the output's by name.
    std::sort(filterLayout.begin(), filterLayout.end(),
              [](const QByteArray &a, const QByteArray &b) { return nativeIndex(a.toLower()) < nativeIndex(b.toLower()); });
    OutputRoute route;
    route.device = driver + '/' + sinkName.toUtf8();
    route.channels = layout.join('-');
    // Any sound becomes a stereo pair first (a mono sound on both sides),
    // then each side lands on its channel alone; every other channel is
    // silent. The same channel on both sides (a one-channel output) gets
    // the two sides mixed.
    const QByteArray out = filterLayout.join('+');
    const QByteArray l = layout[left - 1].toUpper();
    const QByteArray r = layout[right - 1].toUpper();
    QByteArray gains = left == right ? "|" + l + "=0.5*c0+0.5*c1" : "|" + l + "=c0|" + r + "=c1";
    route.filter = "@route:lavfi=[aformat=channel_layouts=stereo,pan=" + out + gains + "]";
    return route;
}

void SetStreamsStayOnTheirOutput(bool value)
{
    stay() = value;
}

bool StreamsStayOnTheirOutput()
{
    return stay();
}

// libmpv opens its sound server streams without the flag that keeps a
// stream on the output it named: when that output is unplugged, the server
// would carry the show on to the default output, the laptop's speakers or
// the house. The program's own definition of the call stands in front of
// the library's (the executable exports it), adds the flag for streams
// opened on a named output while the show has its own output, and hands on.
extern "C" int pa_stream_connect_playback(pa_stream *s, const char *dev, const pa_buffer_attr *attr,
                                          pa_stream_flags_t flags, const pa_cvolume *volume, pa_stream *sync_stream)
{
    using Connect = int (*)(pa_stream *, const char *, const pa_buffer_attr *, pa_stream_flags_t, const pa_cvolume *,
                            pa_stream *);
    static const auto next = [] {
        void *found = dlsym(RTLD_NEXT, "pa_stream_connect_playback");
        // The library may have come in with libmpv, after the program.
        if (!found) {
            if (void *pulse = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_NOLOAD))
                found = dlsym(pulse, "pa_stream_connect_playback");
        }
        return reinterpret_cast<Connect>(found);
    }();
    if (!next)
        return -1;
    if (dev && *dev && stay())
        flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);
    return next(s, dev, attr, flags, volume, sync_stream);
}
