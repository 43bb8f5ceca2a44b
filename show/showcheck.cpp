#include "showcheck.h"

#include "apputils.h"
#include "cuenames.h"
#include "cuerecord.h"
#include "mediaplayer.h"
#include "showengine.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <map>
#include <optional>
#include <utility>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Subject = CueProblem::Subject;

// What the cue editor lets an operator save: the level sliders run from 0
// to 100, the fade time field holds three digits.
constexpr int MaxLevel = 100;
constexpr int MaxFadeTenths = 999;

constexpr int ProgressStepMs = 50;
constexpr int CheckNiceness = 5;

// The check is work behind the show: a cue that plays meanwhile, and the
// window, go first. Set on the thread before it starts a media device, whose
// own threads take it over.
void yieldToTheShow()
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), CheckNiceness);
}

// Why a name cannot be opened as a sound or picture file, by the same rules
// the player applies before it opens one (a local regular file, nothing else
// — a FIFO or a device is never opened here); empty when it can.
QString whyNotOpenable(const QString &path)
{
    if (path.contains(QLatin1String("://")))
        return QStringLiteral("is not a local file");
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("not found");
    struct stat st {};
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &st) != 0)
        return QStringLiteral("not found");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("is not a regular file");
    if (::access(QFile::encodeName(canonical).constData(), R_OK) != 0)
        return QStringLiteral("cannot be read");
    return QString();
}

// "Cannot open /show/door.wav: unrecognized file format" from the media
// device, as just the reason.
QString deviceReason(const QString &message, const QString &path)
{
    const QString prefix = QStringLiteral("Cannot open %1: ").arg(path);
    return message.startsWith(prefix) ? message.mid(prefix.size()) : message;
}

// Packed minutes, seconds and frames (75 a second) of a CD track as milliseconds.
int64_t msfToMs(int64_t packed)
{
    const int64_t minutes = packed & 0xff;
    const int64_t seconds = (packed >> 8) & 0xff;
    const int64_t frames = (packed >> 16) & 0xff;
    return minutes * 60000 + seconds * 1000 + frames * 1000 / 75;
}

int cdTrackNumber(const QString &soundFile)
{
    // Characters 6 and 7 of "Track01.cda", as the show engine reads them.
    return SafeStrToInt(QFileInfo(soundFile).fileName().mid(5, 2));
}

} // namespace

// ---------------------------------------------------------------- the report

QString ShowCheckReport::summary() const
{
    const QString cuesText = cueCount == 1 ? QStringLiteral("1 cue") : QStringLiteral("%1 cues").arg(cueCount);
    const auto n = static_cast<qsizetype>(problems.size());
    const QString problemsText = n == 0   ? QStringLiteral("no problems")
                                 : n == 1 ? QStringLiteral("1 problem")
                                          : QStringLiteral("%1 problems").arg(n);
    return QStringLiteral("%1, %2, %3 of sound").arg(cuesText, problemsText, ShowCheck::totalTimeText(soundMs));
}

QString ShowCheckReport::line(const CueProblem &problem)
{
    return QStringLiteral("Cue %1 \"%2\": %3").arg(problem.row + 1).arg(problem.prompt, problem.text);
}

QString ShowCheckReport::text() const
{
    QString out;
    for (const CueProblem &p : problems)
        out += line(p) + QLatin1Char('\n');
    return out + summary() + QLatin1Char('\n');
}

// ---------------------------------------------------------------- the check

// Sound files opened on as many media devices as the machine has cores, so
// a long show is checked in a fraction of the time one device would take:
// most of an open is the decoder looking at the file. The files are taken in
// running order, so the cues' results come in about the order they are
// asked for.
class ShowCheck::SoundOpener {
public:
    struct Result {
        QString reason; // empty when the sound opened
        int64_t ms = 0;
    };

    SoundOpener(std::vector<QString> files, int devices) : paths(std::move(files)), results(paths.size()), ready(paths.size(), 0)
    {
        devices = std::clamp(devices, 1, std::max(1, static_cast<int>(paths.size())));
        for (int i = 0; i < devices && !paths.empty(); ++i) {
            QThread *t = QThread::create([this] { openAll(); });
            t->setObjectName(QStringLiteral("show check sounds"));
            t->start();
            threads.push_back(t);
        }
    }

    ~SoundOpener()
    {
        stopped = true;
        for (QThread *t : threads) {
            t->wait();
            delete t;
        }
    }

    const Result &waitFor(int index)
    {
        std::unique_lock<std::mutex> guard(lock);
        done.wait(guard, [&] { return ready[static_cast<size_t>(index)] != 0; });
        return results[static_cast<size_t>(index)];
    }

private:
    void openAll()
    {
        yieldToTheShow();
        TMediaPlayer player;
        player.SetUsesPreparedDevice(false);
        for (;;) {
            const size_t i = next++;
            if (i >= paths.size() || stopped)
                return;
            Result result;
            player.SetFileName(paths[i]);
            try {
                // Loaded paused, as a selected cue is, and never unpaused:
                // nothing is heard.
                player.Open();
                result.ms = player.Length();
                // A header and nothing after it opens, and ends as soon as it is played.
                if (result.ms <= 0)
                    result.reason = QStringLiteral("no sound in it");
            } catch (const EMCIDeviceError &e) {
                result.reason = deviceReason(QString::fromStdString(e.what()), paths[i]);
            }
            {
                const std::lock_guard<std::mutex> guard(lock);
                results[i] = std::move(result);
                ready[i] = 1;
            }
            done.notify_all();
        }
    }

    const std::vector<QString> paths;
    std::vector<Result> results;
    std::vector<char> ready;
    std::mutex lock;
    std::condition_variable done;
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    std::vector<QThread *> threads;
};

// The disc, read once for all the show's CD tracks, and each picture read once.
struct ShowCheck::Opened {
    SoundOpener *sounds = nullptr;
    std::vector<int> soundIndex; // per cue; -1 when its sound is not opened
    std::unique_ptr<TMediaPlayer> disc;
    std::optional<QString> discProblem; // empty once the disc was read
    std::map<QString, QString> pictures;
};

ShowCheck::ShowCheck(const CueTable &cueTable, const QString &folder, const QString &cd)
    : cues(cueTable), cueFolder(folder), cdDevice(cd)
{
}

QString ShowCheck::resolved(const QString &stored) const
{
    if (cueFolder.isEmpty() || stored.isEmpty())
        return stored;
    return ResolveCueFileName(stored, cueFolder);
}

QString ShowCheck::totalTimeText(int64_t ms)
{
    const int64_t seconds = (std::max<int64_t>(ms, 0) + 500) / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void ShowCheck::checkCue(int row, bool open, Opened *opened, ShowCheckReport &report) const
{
    const QString prompt = cues.Cell(CueTable::Prompt, row);
    auto add = [&](Subject subject, const QString &stored, bool byOpening, const QString &text) {
        report.problems.push_back({row, prompt, subject, stored, byOpening, text});
    };

    // The sound.
    const QString sound = cues.Cell(CueTable::Sound, row);
    const QString soundPath = resolved(sound);
    if (sound.trimmed().isEmpty()) {
        add(Subject::Sound, sound, false, QStringLiteral("no sound file is named"));
    } else if (ShowEngine::isCdTrackName(soundPath)) {
        // The drive playback would open, as the engine looks for it.
        const QString drive = TMediaPlayer::CdDriveFor(cdDevice);
        const int track = cdTrackNumber(soundPath);
        if (!QFileInfo(soundPath).isFile() && (drive.isEmpty() || !QFileInfo::exists(drive))) {
            add(Subject::Sound, sound, false,
                drive.isEmpty() ? QStringLiteral("no CD drive found") : QStringLiteral("CD device not found: %1").arg(drive));
        } else if (open) {
            if (!opened->discProblem) {
                opened->disc = std::make_unique<TMediaPlayer>();
                opened->disc->SetUsesPreparedDevice(false);
                opened->disc->SetDeviceType(TMPDeviceTypes::dtCDAudio);
                opened->disc->SetCdDevice(cdDevice);
                try {
                    opened->disc->Open();
                    opened->discProblem = QString();
                } catch (const EMCIDeviceError &e) {
                    opened->discProblem = QStringLiteral("CD cannot be played: %1").arg(QString::fromStdString(e.what()));
                }
            }
            if (!opened->discProblem->isEmpty()) {
                add(Subject::Sound, sound, true, *opened->discProblem);
            } else {
                try {
                    report.soundMs += msfToMs(opened->disc->TrackLength(track));
                } catch (const EMCIDeviceError &) {
                    add(Subject::Sound, sound, true, QStringLiteral("CD track %1 is not on the disc").arg(track));
                }
            }
        }
    } else if (const int index = open ? opened->soundIndex[static_cast<size_t>(row)] : -1; index >= 0) {
        const SoundOpener::Result &result = opened->sounds->waitFor(index);
        if (result.reason.isEmpty())
            report.soundMs += result.ms;
        else
            add(Subject::Sound, sound, true, QStringLiteral("sound cannot be played: %1 (%2)").arg(sound, result.reason));
    } else if (const QString why = whyNotOpenable(soundPath); !why.isEmpty()) {
        add(Subject::Sound, sound, false, QStringLiteral("sound file %1: %2").arg(why, sound));
    }

    // The picture.
    const QString picture = cues.Cell(CueTable::Picture, row);
    if (!picture.isEmpty()) {
        const QString picturePath = resolved(picture);
        if (const QString why = whyNotOpenable(picturePath); !why.isEmpty()) {
            add(Subject::Picture, picture, false, QStringLiteral("picture file %1: %2").arg(why, picture));
        } else if (open) {
            auto it = opened->pictures.find(picturePath);
            if (it == opened->pictures.end()) {
                // Read as the main window reads it to show it.
                QImageReader reader(picturePath);
                reader.setAutoTransform(true);
                const QImage image = reader.read();
                it = opened->pictures
                         .emplace(picturePath, image.isNull() ? QStringLiteral("picture cannot be read: %1 (%2)")
                                                                    .arg(picture, reader.errorString())
                                                              : QString())
                         .first;
            }
            if (!it->second.isEmpty())
                add(Subject::Picture, picture, true, it->second);
        }
    }

    // Values the cue editor would refuse.
    const struct {
        CueTable::Column column;
        const char *name;
    } levels[] = {{CueTable::StartLeft, "start level left"},
                  {CueTable::StartRight, "start level right"},
                  {CueTable::EndLeft, "end level left"},
                  {CueTable::EndRight, "end level right"}};
    for (const auto &level : levels) {
        const QString text = cues.Cell(level.column, row);
        const std::optional<int32_t> value = ParseInt32(text);
        if (!value || *value < 0 || *value > MaxLevel)
            add(Subject::Values, QString(), false,
                QStringLiteral("%1 %2 is outside 0 to %3").arg(QLatin1String(level.name), text).arg(MaxLevel));
    }
    const QString fade = cues.Cell(CueTable::Fade, row);
    if (const std::optional<int32_t> value = ParseInt32(fade); !value || *value < 0 || *value > MaxFadeTenths)
        add(Subject::Values, QString(), false,
            QStringLiteral("fade time %1 is outside 0 to %2 tenths of a second").arg(fade).arg(MaxFadeTenths));

    // Texts the cue file cannot hold as they are.
    const struct {
        CueTable::Column column;
        const char *name;
    } texts[] = {{CueTable::Prompt, "prompt"}, {CueTable::Sound, "sound file name"}, {CueTable::Picture, "picture file name"}};
    for (const auto &field : texts) {
        const QString text = cues.Cell(field.column, row);
        if (const QString missing = UnencodableCharacters(text); !missing.isEmpty())
            add(Subject::Texts, QString(), false,
                QStringLiteral("%1 has characters the cue file cannot hold: %2").arg(QLatin1String(field.name), missing));
        else if (ExceedsCapacity(text))
            add(Subject::Texts, QString(), false,
                QStringLiteral("%1 is longer than the cue file holds (%2 characters)")
                    .arg(QLatin1String(field.name))
                    .arg(CueRecord::TextCapacity));
    }
}

ShowCheckReport ShowCheck::quickCheck(const std::function<bool()> &goOn) const
{
    ShowCheckReport report;
    report.cueCount = cues.RowCount();
    for (int row = 0; row < cues.RowCount(); ++row) {
        if (goOn && !goOn())
            break;
        checkCue(row, false, nullptr, report);
    }
    return report;
}

ShowCheckReport ShowCheck::fullCheck(const std::function<bool(int)> &progress) const
{
    ShowCheckReport report;
    report.cueCount = cues.RowCount();
    // Each sound file once, however many cues play it.
    Opened opened;
    std::vector<QString> files;
    std::map<QString, int> fileIndex;
    opened.soundIndex.assign(static_cast<size_t>(cues.RowCount()), -1);
    for (int row = 0; row < cues.RowCount(); ++row) {
        const QString sound = cues.Cell(CueTable::Sound, row);
        const QString path = resolved(sound);
        if (sound.trimmed().isEmpty() || ShowEngine::isCdTrackName(path) || !whyNotOpenable(path).isEmpty())
            continue;
        const auto [it, added] = fileIndex.emplace(path, static_cast<int>(files.size()));
        if (added)
            files.push_back(path);
        opened.soundIndex[static_cast<size_t>(row)] = it->second;
    }
    SoundOpener sounds(std::move(files), QThread::idealThreadCount());
    opened.sounds = &sounds;
    for (int row = 0; row < cues.RowCount(); ++row) {
        checkCue(row, true, &opened, report);
        if (progress && !progress(row + 1))
            break;
    }
    return report;
}

bool ShowCheck::readCueFile(const QString &path, CueTable &table, QString &error)
{
    table.Clear();
    const QByteArray name = QFile::encodeName(path);
    const auto fail = [&](const QString &why) {
        table.Clear();
        error = QStringLiteral("Cannot read %1: %2").arg(path, why);
        return false;
    };
    // Without waiting on a FIFO: neither it nor a device is a cue file, and
    // either would block the read or never end.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail(errno == ENOENT ? QStringLiteral("file not found") : QString::fromLocal8Bit(std::strerror(errno)));
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("not a regular file"));
    // Whole records only, as the cue store counts them. A read error is
    // not the end of the file: a show read halfway is not a show checked.
    const off_t records = st.st_size / CueRecord::Size;
    char record[CueRecord::Size];
    for (off_t r = 0; r < records; ++r) {
        size_t done = 0;
        while (done < sizeof record) {
            const ssize_t n = ::pread(fd, record + done, sizeof record - done, r * CueRecord::Size + off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(QString::fromLocal8Bit(std::strerror(errno)));
            if (n == 0)
                return fail(QStringLiteral("the file ended at cue %1 of %2").arg(r + 1).arg(records));
            done += size_t(n);
        }
        table.AddRecord(CueRecord::Decode(record));
    }
    return true;
}

// ---------------------------------------------------------------- on a thread of its own

BackgroundShowCheck::BackgroundShowCheck(QObject *parent) : QObject(parent) {}

BackgroundShowCheck::~BackgroundShowCheck()
{
    cancel();
    // The threads report to this object: none may outlive it.
    for (QThread *t : std::exchange(stoppedThreads, {})) {
        t->wait();
        delete t;
    }
}

void BackgroundShowCheck::cancel()
{
    ++generation;
    if (stopRequested)
        *stopRequested = true;
    if (!thread)
        return;
    // A sound being opened is not waited for: the stopped thread ends on
    // its own, and nothing it finds is reported.
    QThread *stopped = std::exchange(thread, nullptr);
    if (stopped->isFinished()) {
        delete stopped;
        return;
    }
    stoppedThreads.push_back(stopped);
    connect(stopped, &QThread::finished, this, [this, stopped] {
        std::erase(stoppedThreads, stopped);
        stopped->deleteLater();
    });
}

bool BackgroundShowCheck::isRunning() const { return thread && !thread->isFinished(); }

void BackgroundShowCheck::start(const ShowCheck &check, bool open)
{
    cancel();
    const quint64 mine = generation;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stopRequested = stop;
    thread = QThread::create([this, check, open, mine, stop] {
        yieldToTheShow();
        // Hands a step over to this object's thread, where it is dropped when
        // a newer check has replaced this one.
        auto report = [this, mine](auto step) {
            QMetaObject::invokeMethod(this, [this, mine, step] {
                if (mine == generation)
                    step();
            }, Qt::QueuedConnection);
        };
        // A few progress steps a second are enough to watch; one per cue
        // would have the window repaint the progress a thousand times.
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        const ShowCheckReport result =
            open ? check.fullCheck([&](int done) {
                      if (sinceProgress.elapsed() >= ProgressStepMs) {
                          sinceProgress.restart();
                          report([this, done] { emit progressed(done); });
                      }
                      return !*stop;
                  })
                 : check.quickCheck([&] { return !*stop; });
        if (!*stop)
            report([this, result] { emit finished(result); });
    });
    thread->setObjectName(QStringLiteral("show check"));
    thread->start(QThread::LowPriority);
}
