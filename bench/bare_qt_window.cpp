// The floor of start-up and memory for a Qt Widgets program: a main window
// holding a table and a menu, nothing else. The benchmarks start it the same
// way as the program and Linux Show Player and time its window the same way.
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenuBar>
#include <QTableWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"), &app, &QApplication::quit);
    auto *table = new QTableWidget(20, 3, &window);
    table->horizontalHeader()->hide();
    for (int r = 0; r < table->rowCount(); ++r)
        table->setItem(r, 1, new QTableWidgetItem(QStringLiteral("Row %1").arg(r + 1)));
    window.setCentralWidget(table);
    window.resize(680, 540);
    window.show();
    return app.exec();
}
