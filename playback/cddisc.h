#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// Finding the CD device and reading the disc's table of contents; times on
// the disc in packed minute/second/frame values.
namespace mpvdevice {

constexpr int CdFramesPerSecond = 75;

struct CdTrack {
    int number;
    int32_t lsn;     // first sector
    int32_t sectors; // up to the next track or the lead-out
};

struct CdDisc {
    std::vector<CdTrack> tracks;
    int32_t leadOut = 0;
};

int64_t packMsf(int32_t sectors);
int64_t packTmsf(int track, int32_t sectors);

// The drive a CD track plays from: the CD device when one is set, else the
// CD library's default drive (empty when the machine has none).
QString cdDriveFor(const QString &cdDevice);
// The CD device is a drive (a block device) or a disc image file. libcdio
// and mpv open it by name (an image names its data file relative to its own
// folder), so the check opens it the same careful way and looks at what it
// got; a FIFO put in its place cannot block the player.
QString resolveCdDevice(const QString &device);
// The tracks of the disc in the checked device; EMCIDeviceError when there is
// no audio disc.
CdDisc readCdDisc(const QString &device);

} // namespace mpvdevice
