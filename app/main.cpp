#include "application.h"
#include "checkcommand.h"
#include "errorreport.h"
#include "mediaplayer.h"
#include "mainwindow.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    if (IsCheckCommand(argc, argv))
        return RunCheckCommand(argc, argv);
    QElapsedTimer sinceStart;
    sinceStart.start();
    TApplication app(argc, argv);
    // A picture named in a cue file is read with a ceiling on the memory it may take.
    QImageReader::setAllocationLimit(256);
    createMainWindows();
    // The media device gets ready while the window shows and the first cue's
    // wait runs. Not before: loading libmpv holds the dynamic loader's lock,
    // and making the window loads plugins of its own.
    TMediaPlayer::PrepareDevice();
    mainWindow->show();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1)
        Guard([&] { mainWindow->openCueFileFromCommandLine(args.at(1)); });
    // A close or File > Exit taken while the window was loading the show,
    // before the main loop ran, asked a loop that was not there to end.
    const int result = mainWindow->exitRequested() ? 0 : app.exec();
    destroyMainWindows();
    TMediaPlayer::ReleasePreparedDevice();
    if (qEnvironmentVariableIsSet("TARNWICK_TIMINGS"))
        std::fprintf(stderr, "tarnwick-timing ended %lld\n", static_cast<long long>(sinceStart.elapsed()));
    return result;
}
