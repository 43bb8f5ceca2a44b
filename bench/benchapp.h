#pragma once

#include <QApplication>
#include <clocale>

// A benchmark's application: its windows on the offscreen platform unless
// another is asked for, and figures printed with a point whatever the locale.
class BenchApplication : public QApplication {
public:
    BenchApplication(int &argc, char **argv) : QApplication(OffscreenUnlessAsked(argc), argv)
    {
        std::setlocale(LC_NUMERIC, "C");
    }

private:
    static int &OffscreenUnlessAsked(int &argc)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }
};
