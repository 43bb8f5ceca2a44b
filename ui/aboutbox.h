#pragma once

#include <QDialog>

class QLabel;
class ColorButton;

// The About box: created for each showing and freed after it.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget *owner);

    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QLabel *LinkLabel = nullptr;
    ColorButton *CloseButton = nullptr;

    void closeClicked();
};
