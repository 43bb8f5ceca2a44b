#pragma once

#include <QDialog>

class QLabel;
class TColorButton;

// The About box: created for each showing and freed after it.
class TAbout : public QDialog {
    Q_OBJECT
public:
    explicit TAbout(QWidget *owner);

    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QLabel *LinkLabel = nullptr;
    TColorButton *CloseButton = nullptr;

    void dxfColorButton1Click();
};
