#pragma once

#include <QDialog>

class QLabel;
class ColorButton;

// The About box: created for each showing and freed after it.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget *owner);

private:
    void closeClicked();

    QLabel *productNameLabel = nullptr;
    QLabel *versionLabel = nullptr;
    QLabel *linkLabel = nullptr;
    ColorButton *closeButton = nullptr;
};
