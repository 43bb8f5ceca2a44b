#include "application.h"
#include "errorreport.h"
#include "unit1.h"

#include <QImageReader>
#include <QStringList>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    // A picture named in a cue file is read with a ceiling on the memory it may take.
    QImageReader::setAllocationLimit(256);
    CreateMainWindows();
    Form1->show();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1)
        Guard([&] { Form1->OpenCueFileFromCommandLine(args.at(1)); });
    const int result = app.exec();
    DestroyMainWindows();
    return result;
}
