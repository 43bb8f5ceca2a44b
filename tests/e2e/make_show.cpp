// Writes a cue file from the command line, one argument per cue:
//   make_e2e_show OUT.cue "prompt|sound|startL|startR|endL|endR|tenths|loop|picture" ...
// Fields left off at the end take the defaults of an empty cue.
#include "cuerecord.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: make_e2e_show OUT.cue [cue ...]\n");
        return 2;
    }
    QFile out(args.at(1));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    for (int i = 2; i < args.size(); ++i) {
        const QStringList f = args.at(i).split(QLatin1Char('|'));
        auto number = [&](int n) { return f.size() > n ? f.at(n).toInt() : 0; };
        CueRecord r;
        r.Prompt = f.value(0);
        r.SoundFile = f.value(1);
        r.StartLeft = number(2);
        r.StartRight = number(3);
        r.EndLeft = number(4);
        r.EndRight = number(5);
        r.FadeTenths = number(6);
        r.Loop = f.value(7) == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
        r.PictureFile = f.value(8);
        const auto bytes = r.Encode();
        if (out.write(bytes.data(), CueRecord::Size) != CueRecord::Size) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
            return 1;
        }
    }
    return out.flush() ? 0 : 1;
}
