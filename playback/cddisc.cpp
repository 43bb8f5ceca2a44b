/*
 * Turns the CD device setting into a checked path and reads that disc's track table through
 * libcdio. resolveCdDevice takes its path from cdDriveFor and checks it; readCdDisc opens such a
 * path and works out the track lengths. Both report failure by throwing through fail, not by a
 * special return value. The two pack functions stand apart and only do arithmetic.
 */
#include "cddisc.h"

#include "devicefailure.h"
#include "soundfile.h"

#include <QFile>
#include <QFileInfo>
#include <cdio/cdio.h>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace mpvdevice {

int64_t packMsf(int32_t sectors)
{
    const int32_t minutes = sectors / (60 * CdFramesPerSecond);
    const int32_t seconds = (sectors / CdFramesPerSecond) % 60;
    const int32_t frames = sectors % CdFramesPerSecond;
    // Minutes go in the lowest byte: 10000 sectors are 2 min 13 s 25 frames, packed as 0x190D02.
    return int64_t(minutes & 0xff) | int64_t(seconds & 0xff) << 8 | int64_t(frames & 0xff) << 16;
}

int64_t packTmsf(int track, int32_t sectors)
{
    // The track takes the lowest byte and the time moves up by one: track 3 at 10000 sectors is
    // 0x190D0203.
    return int64_t(track & 0xff) | packMsf(sectors) << 8;
}

QString cdDriveFor(const QString &cdDevice)
{
    if (!cdDevice.isEmpty())
        return cdDevice;
    QString path;
    driver_id_t driver = DRIVER_DEVICE;
    char *found = cdio_get_default_device_driver(&driver);
    if (found) {
        path = QFile::decodeName(found);
        // libcdio allocates the name, so it is released here once it has been copied into path.
        free(found);
    }
    return path;
}

QString resolveCdDevice(const QString &device)
{
    const QString path = cdDriveFor(device);
    if (path.isEmpty())
        fail(QStringLiteral("Cannot open CD audio: no CD drive found"));
    // fail throws, so no call to refuse comes back and the checks below need no return.
    auto refuse = [&](const QString &why) { fail(QStringLiteral("Cannot open CD device %1: %2").arg(path, why)); };
    if (path.contains(QLatin1String("://")))
        refuse(QStringLiteral("not a local device"));
    const QString canonical = QFileInfo(path).canonicalFilePath();
    bool ok = false;
    struct stat st = statOf(canonical, ok);
    if (canonical.isEmpty() || !ok)
        refuse(QStringLiteral("not found"));
    auto isDiscOrImage = [](const struct stat &s) { return S_ISREG(s.st_mode) || S_ISBLK(s.st_mode); };
    if (!isDiscOrImage(st))
        refuse(QStringLiteral("neither a drive nor a disc image"));
    const int fd = openChecked(canonical, &st);
    if (fd < 0)
        refuse(errno == ENOENT ? QStringLiteral("not found") : QStringLiteral("no disc"));
    ::close(fd);
    // st went into openChecked by address, so the type is judged again after the open. The
    // descriptor is already closed, so a throw here does not leak it.
    if (!isDiscOrImage(st))
        refuse(QStringLiteral("neither a drive nor a disc image"));
    return canonical;
}

CdDisc readCdDisc(const QString &device)
{
    CdIo_t *disc = device.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive)
                       ? cdio_open_cue(QFile::encodeName(device).constData())
                       : cdio_open(QFile::encodeName(device).constData(), DRIVER_UNKNOWN);
    if (!disc)
        fail(QStringLiteral("Cannot open CD device %1: no disc").arg(device));
    const track_t first = cdio_get_first_track_num(disc);
    const track_t count = cdio_get_num_tracks(disc);
    std::vector<CdTrack> table;
    if (first != CDIO_INVALID_TRACK && count != CDIO_INVALID_TRACK) {
        for (int t = first; t < first + count; ++t)
            table.push_back({t, cdio_get_track_lsn(disc, track_t(t)), 0});
    }
    // Read before the disc handle is destroyed; the checks that may throw come after, so they
    // leave no handle open.
    const lsn_t end = cdio_get_track_lsn(disc, CDIO_CDROM_LEADOUT_TRACK);
    cdio_destroy(disc);
    if (table.empty() || end == CDIO_INVALID_LSN)
        fail(QStringLiteral("Cannot open CD device %1: no audio disc").arg(device));
    // Each track ends where the next begins, the last at the lead-out: starts 0 and 15000 with
    // lead-out 40000 give 15000 and 25000 sectors.
    for (size_t i = 0; i < table.size(); ++i)
        table[i].sectors = (i + 1 < table.size() ? table[i + 1].lsn : end) - table[i].lsn;
    return {std::move(table), end};
}

} // namespace mpvdevice
