#include "application.h"
#include "checkcommand.h"
#include "errorreport.h"
#include "mediaplayer.h"
#include "mainwindow.h"

#include <QImageReader>
#include <QStringList>

int main(int argc, char **argv)
{
    if (IsCheckCommand(argc, argv))
        return RunCheckCommand(argc, argv);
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
    const int result = app.exec();
    destroyMainWindows();
    TMediaPlayer::ReleasePreparedDevice();
    return result;
}
