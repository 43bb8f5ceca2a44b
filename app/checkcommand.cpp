#include "checkcommand.h"

#include "outputcheck.h"

#include "settings.h"
#include "showcheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

bool IsCheckCommand(int argc, char **argv)
{
    return argc >= 2 && std::strcmp(argv[1], "--check") == 0;
}

int RunCheckCommand(int argc, char **argv)
{
    // No window and no display: a show can be checked over a remote shell.
    QCoreApplication app(argc, argv);
    QImageReader::setAllocationLimit(256);
    // libmpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: %s --check CUEFILE\n", qPrintable(QFileInfo(args.first()).fileName()));
        return 2;
    }
    const QString path = QFileInfo(args.at(2)).absoluteFilePath();
    CueTable cues;
    QString error;
    if (!ShowCheck::readCueFile(path, cues, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // The CD device the show would play CD tracks from.
    const TIniFile ini(SettingsReadPath());
    const QString cdDevice = ini.ReadFileName(QStringLiteral("Settings"), QStringLiteral("CdDevice"), QString());
    const ShowCheckReport report = ShowCheck(cues, QFileInfo(path).absolutePath(), cdDevice).fullCheck();
    // The output the show would play on, before the cues' own problems.
    const QString output = OutputProblem(ReadOutputChoice(ini.ReadString(QStringLiteral("Output"), QStringLiteral("Device"), QString()),
                                                          ini.ReadString(QStringLiteral("Output"), QStringLiteral("Channels"), QString())));
    QByteArray text;
    if (!output.isEmpty())
        text = output.toLocal8Bit() + '\n';
    text += report.text().toLocal8Bit();
    // A report nobody can read is no all-clear: a full disk or a closed
    // pipe fails the check.
    if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size()) || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "Cannot write the report: %s\n", std::strerror(errno));
        return 2;
    }
    return report.problems.empty() && output.isEmpty() ? 0 : 1;
}
