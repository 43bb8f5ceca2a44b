/*
 * Builds a temporary 10,000-cue show, then reloads it seven times through one CueStore and one
 * off-screen list, and prints the median time and memory growth against fixed goals. MakeShow
 * writes the pictures and the cue file with a store of its own, which is gone before main opens
 * the file. Each timed run closes the store, opens it again, loads a CueTable and hands that to
 * FillList. A missed goal changes only the printed text, while a failed setup step aborts.
 */
#include "cuestore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Cues = 10000;
constexpr int Runs = 7;
constexpr int PictureFiles = 4;
constexpr double GoalMs = 150.0;
constexpr double GoalMb = 60.0;
const QSize Thumb(32, 32);

// Peak resident memory of this process so far, in kB.
long PeakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmHWM:   51200 kB": mid(6) drops the label, trimming and splitting
    // leave "51200". The kernel's high-water mark doesn't fall when memory is freed.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void MakeShow(const QString &folder, const QString &cueFile)
{
    for (int p = 0; p < PictureFiles; ++p) {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(p * 60, 200, 220));
        // The painter is a temporary, so painting has ended by the time the image is saved.
        QPainter(&image).drawEllipse(40, 40, 240, 160);
        image.save(QDir(folder).filePath(QStringLiteral("scene%1.png").arg(p)));
    }

    CueStore::Create(cueFile);
    CueStore store;
    if (!store.Open(cueFile))
        qFatal("cannot open %s", qPrintable(cueFile));
    // In each four cues, 0 and 2 show a scene and 1 names a missing file. Cue 5 gets
    // "missing5.png", so the 2,500 missing names are all different and each costs its own lookup
    // per fill.
    for (int i = 0; i < Cues; ++i) {
        CueRecord r;
        r.Prompt = QStringLiteral("Cue %1: after the line \"and so it ends\"").arg(i + 1);
        r.SoundFile = QStringLiteral("sounds/effect%1.wav").arg(i % 50);
        // Half the cues show one of a few pictures, a quarter name a picture
        // that is not there, a quarter have none.
        if (i % 2 == 0)
            r.PictureFile = QStringLiteral("scene%1.png").arg(i / 2 % PictureFiles);
        else if (i % 4 == 1)
            r.PictureFile = QStringLiteral("missing%1.png").arg(i);
        r.StartLeft = r.StartRight = 80;
        r.FadeTenths = i % 30;
        store.Append(r);
    }
}

// Many cues share a picture, so each picture file is read and scaled once
// per fill; a name that names no file is remembered as a null pixmap.
void FillList(QTableWidget &list, const CueTable &table)
{
    QHash<QString, QPixmap> thumbs;
    const int n = table.RowCount();
    list.setUpdatesEnabled(false);
    // Dropping to zero rows deletes the previous run's items. Rows without a thumbnail never set
    // column 2, so an old picture would otherwise stay there.
    list.setRowCount(0);
    list.setRowCount(n);
    for (int r = 0; r < n; ++r) {
        auto *number = new QTableWidgetItem(table.Cell(CueTable::Number, r));
        number->setTextAlignment(Qt::AlignCenter);
        list.setItem(r, 0, number);
        list.setItem(r, 1, new QTableWidgetItem(table.Cell(CueTable::Prompt, r)));

        const QString &picture = table.Cell(CueTable::Picture, r);
        if (picture.isEmpty())
            continue;
        auto it = thumbs.find(picture);
        if (it == thumbs.end()) {
            QPixmap pixmap;
            if (QFileInfo::exists(picture)) {
                QImage image(picture);
                // A file that exists but can't be decoded also leaves the pixmap null, and is not
                // tried again during this fill.
                if (!image.isNull())
                    pixmap = QPixmap::fromImage(image.scaled(Thumb, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            }
            it = thumbs.insert(picture, pixmap);
        }
        if (!it->isNull()) {
            auto *thumb = new QTableWidgetItem;
            thumb->setData(Qt::DecorationRole, *it);
            list.setItem(r, 2, thumb);
        }
    }
    list.setUpdatesEnabled(true);
}

} // namespace

// Times loading a long show into the cue list: open, count, read every
// record into the table and fill a three-column list with thumbnails, which
// is everything a reload does apart from its fixed wait.
int main(int argc, char **argv)
{
    // Qt reads this when the application object is constructed, so it must be set first. A
    // platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary folder");
    const QString cueFile = dir.filePath(QStringLiteral("long-show.cue"));
    MakeShow(dir.path(), cueFile);

    QTableWidget list(0, 3);
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setIconSize(Thumb);
    list.verticalHeader()->setDefaultSectionSize(Thumb.height());
    list.resize(600, 400);
    list.show();
    QApplication::processEvents();

    CueStore store;
    // Taken after the show is written and the empty list is shown, so only growth beyond that
    // earlier peak counts.
    const long baseKb = PeakResidentKb();
    std::vector<double> times;
    int rows = 0;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        store.CloseQuietly();
        if (!store.Open(cueFile))
            qFatal("cannot open %s", qPrintable(cueFile));
        const CueTable table = store.LoadTable();
        FillList(list, table);
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        rows = list.rowCount();
        // Runs after the time is taken, so handling the pending events, repaints included, is not
        // in the figure.
        QApplication::processEvents();
    }
    const long peakKb = PeakResidentKb();

    std::sort(times.begin(), times.end());
    // With seven sorted times this is index 3, the true middle; an even count would give the upper
    // of the two middle values.
    const double median = times[times.size() / 2];
    const double extraMb = static_cast<double>(peakKb - baseKb) / 1024.0;
    std::printf("bench_readcues: %d cues, %d rows listed, %d runs\n", Cues, rows, Runs);
    std::printf("  load and fill, median: %.1f ms (goal: under %.0f ms) %s\n", median, GoalMs,
                median < GoalMs ? "met" : "MISSED");
    std::printf("  peak extra resident memory: %.1f MB (goal: under %.0f MB) %s\n", extraMb, GoalMb,
                extraMb < GoalMb ? "met" : "MISSED");
    return 0;
}
