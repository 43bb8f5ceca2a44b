// Writes the demo show's cue file into the folder that holds its sounds.
// Sound and picture names are relative: the program works in the cue file's
// folder once it has opened it, so the folder can be moved or copied whole.

#include "cuerecord.h"
#include "cuestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cstdio>

namespace {

struct DemoCue {
    const char *Prompt;
    const char *Sound;
    int StartLeft, StartRight;
    int EndLeft, EndRight, FadeTenths;
    bool Loop;
    const char *Picture;
};

const DemoCue Cues[] = {
    {"House lights down", "house-lights.wav", 60, 60, 0, 0, 0, true, ""},
    {"Thunder", "thunder.wav", 100, 100, 0, 0, 0, false, "thunder.png"},
    {"Door slam", "door-slam.wav", 80, 60, 0, 0, 0, false, ""},
    {"Rain fade", "rain.wav", 80, 80, 0, 0, 30, false, ""},
    {"Curtain music", "curtain.wav", 70, 70, 0, 0, 0, false, ""},
};

int Fail(const QString &text)
{
    std::fprintf(stderr, "make_demo_show: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return Fail(QStringLiteral("usage: make_demo_show <cue file>"));
    const QString cueFile = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QDir folder = QFileInfo(cueFile).absoluteDir();

    // A cue naming a file that was never made would only show up as a
    // "missing sound" message in front of whoever tries the demo.
    for (const DemoCue &c : Cues) {
        for (const char *name : {c.Sound, c.Picture}) {
            if (*name && !QFileInfo(folder.filePath(QLatin1String(name))).isFile())
                return Fail(QStringLiteral("%1 is missing").arg(folder.filePath(QLatin1String(name))));
        }
    }

    // Written beside the final name and renamed into place, so an
    // interrupted build never leaves half a show behind.
    const QString partial = cueFile + QStringLiteral(".part");
    try {
        CueStore::Create(partial);
        CueStore store;
        if (!store.Open(partial))
            return Fail(QStringLiteral("cannot open %1").arg(partial));
        for (const DemoCue &c : Cues) {
            CueRecord r;
            r.Prompt = QLatin1String(c.Prompt);
            r.SoundFile = QLatin1String(c.Sound);
            r.PictureFile = QLatin1String(c.Picture);
            r.StartLeft = c.StartLeft;
            r.StartRight = c.StartRight;
            r.EndLeft = c.EndLeft;
            r.EndRight = c.EndRight;
            r.FadeTenths = c.FadeTenths;
            r.Loop = c.Loop ? QStringLiteral("1") : QStringLiteral("0");
            store.Append(r);
        }
        store.Close();
    } catch (const EInOutError &e) {
        QFile::remove(partial);
        return Fail(QStringLiteral("%1: %2").arg(partial, QString::fromLocal8Bit(e.what())));
    }
    QFile::remove(cueFile);
    if (!QFile::rename(partial, cueFile))
        return Fail(QStringLiteral("cannot rename %1 to %2").arg(partial, cueFile));
    return 0;
}
