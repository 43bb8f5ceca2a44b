#include "application.h"
#include "checkcommand.h"
#include "errorreport.h"
#include "mediaplayer.h"
#include "mainwindow.h"
#include "showprogram.h"
#include "qtdialogs.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QStringList>
#include <cstdio>
#include <memory>

#include <malloc.h>

int main(int argc, char **argv)
{
    // All threads allocate from one arena, set before any thread exists.
    // Every sound libmpv opens takes a 10 MB probe buffer on a short-lived
    // thread; freed into that thread's own arena it stays resident for good
    // (glibc never gives back the top of a thread's arena), one such buffer
    // in each arena those threads happened to get. In the one arena the next
    // load reuses it, and it is never there twice.
    mallopt(M_ARENA_MAX, 1);
    if (IsCheckCommand(argc, argv))
        return RunCheckCommand(argc, argv);
    QElapsedTimer sinceStart;
    sinceStart.start();
    TApplication app(argc, argv);
    // Message boxes and file dialogs are asked on the screen.
    Dialogs::Install(std::make_unique<QtDialogs>());
    // A picture named in a cue file is read with a ceiling on the memory it may take.
    QImageReader::setAllocationLimit(256);
    // libmpv and its two hundred libraries are loaded only once a show is
    // opened (see ShowRuntime::prepareForShow): without one they would take
    // 40 MB that nothing uses, and loading them holds the dynamic loader's
    // lock that showing the window needs for plugins of its own.
    auto program = std::make_unique<ShowProgram>();
    program->makeWindows();
    MainWindow *window = program->window();
    const QStringList args = QCoreApplication::arguments();
    // A show named here opens as soon as the window shows, so its device is
    // started now: the window waits for the library instead of a close
    // taken at once waiting for it.
    if (args.size() > 1)
        TMediaPlayer::PrepareDevice();
    window->show();
    if (args.size() > 1)
        Guard([&] { window->openCueFileFromCommandLine(args.at(1)); });
    // A close or File > Exit taken while the window was loading the show,
    // before the main loop ran, asked a loop that was not there to end.
    const int result = window->exitRequested() ? 0 : app.exec();
    program.reset();
    TMediaPlayer::ReleasePreparedDevice();
    if (qEnvironmentVariableIsSet("TARNWICK_TIMINGS"))
        std::fprintf(stderr, "tarnwick-timing ended %lld\n", static_cast<long long>(sinceStart.elapsed()));
    return result;
}
