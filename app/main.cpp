#include "application.h"
#include "errorreport.h"
#include "mediaplayer.h"
#include "unit1.h"

#include <QImageReader>
#include <QStringList>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    // A picture named in a cue file is read with a ceiling on the memory it may take.
    QImageReader::setAllocationLimit(256);
    CreateMainWindows();
    // The media device gets ready while the window shows and the first cue's
    // wait runs. Not before: loading libmpv holds the dynamic loader's lock,
    // and making the window loads plugins of its own.
    TMediaPlayer::PrepareDevice();
    Form1->show();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1)
        Guard([&] { Form1->OpenCueFileFromCommandLine(args.at(1)); });
    const int result = app.exec();
    DestroyMainWindows();
    TMediaPlayer::ReleasePreparedDevice();
    return result;
}
