#pragma once

#include <QApplication>

// The program's application object. Handlers run inside their own guards; an
// exception that still escapes one reaches notify() and the error report, and
// the program goes on with the next event.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
