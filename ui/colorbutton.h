#pragma once

#include <QColor>
#include <QPushButton>

// A push button with its own face and text colour (white bold text by
// default). A latching button stays pressed when clicked; with AllowAllUp a
// click on the pressed button releases it.
class ColorButton : public QPushButton {
    Q_OBJECT
public:
    ColorButton(const QString &caption, const QColor &face, QWidget *parent = nullptr,
                 const QColor &text = Qt::white, int fontPixels = 12);

    QColor FaceColor() const;
    void SetFaceColor(const QColor &color);
    QColor TextColor() const;
    void SetTextColor(const QColor &color);

    bool Latching() const;
    void SetLatching(bool value);
    bool AllowAllUp() const;
    void SetAllowAllUp(bool value);
    bool Down() const;
    void SetDown(bool value);

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void ApplyStyle();
    QColor FFace;
    QColor FText;
    int FFontPixels;
    bool FAllowAllUp = false;
};
