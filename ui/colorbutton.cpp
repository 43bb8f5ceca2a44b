#include "colorbutton.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

namespace {

// Disabled buttons keep a hint of their colour so the operator can still tell
// which button is which, but read clearly as unavailable.
QColor Greyed(const QColor &c)
{
    const QColor grey(160, 160, 160);
    return QColor((c.red() + 3 * grey.red()) / 4, (c.green() + 3 * grey.green()) / 4,
                  (c.blue() + 3 * grey.blue()) / 4);
}

} // namespace

ColorButton::ColorButton(const QString &caption, const QColor &face, QWidget *parent, const QColor &text,
                           int fontPixels)
    : QPushButton(caption, parent)
    , FFace(face)
    , FText(text)
    , FFontPixels(fontPixels)
{
    QFont f = font();
    f.setPixelSize(FFontPixels);
    f.setBold(true);
    setFont(f);
    ApplyStyle();
}

QColor ColorButton::FaceColor() const
{
    return FFace;
}

void ColorButton::SetFaceColor(const QColor &color)
{
    // The paused transport blinks this ten times a second: changing the
    // colour only schedules a repaint of this one button.
    if (color == FFace)
        return;
    FFace = color;
    ApplyStyle();
}

QColor ColorButton::TextColor() const
{
    return FText;
}

void ColorButton::SetTextColor(const QColor &color)
{
    if (color == FText)
        return;
    FText = color;
    ApplyStyle();
}

bool ColorButton::Latching() const
{
    return isCheckable();
}

void ColorButton::SetLatching(bool value)
{
    setCheckable(value);
}

bool ColorButton::AllowAllUp() const
{
    return FAllowAllUp;
}

void ColorButton::SetAllowAllUp(bool value)
{
    FAllowAllUp = value;
}

bool ColorButton::Down() const
{
    return isCheckable() ? isChecked() : isDown();
}

void ColorButton::SetDown(bool value)
{
    if (isCheckable())
        setChecked(value);
    else
        setDown(value);
}

void ColorButton::nextCheckState()
{
    // A latched button only comes up by a click when all-up is allowed;
    // otherwise only SetDown(false) releases it.
    if (!isChecked())
        setChecked(true);
    else if (FAllowAllUp)
        setChecked(false);
}

void ColorButton::ApplyStyle()
{
    update();
}

void ColorButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const bool pressed = isDown() || isChecked();
    QColor face = isEnabled() ? FFace : Greyed(FFace);
    if (pressed)
        face = face.darker(140);
    const QColor border = face.darker(200);

    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 3, 3);
    p.fillPath(outline, face);

    // A thin light edge along the top and left gives the raised look; a
    // pressed button loses it and its caption sinks by a pixel.
    if (!pressed) {
        p.setPen(QPen(face.lighter(140), 1));
        p.drawLine(QPointF(box.left() + 2, box.top() + 1.5), QPointF(box.right() - 2, box.top() + 1.5));
        p.drawLine(QPointF(box.left() + 1.5, box.top() + 2), QPointF(box.left() + 1.5, box.bottom() - 2));
    }
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);

    QRect textRect = rect().adjusted(2, 2, -2, -2);
    if (pressed)
        textRect.translate(1, 1);
    p.setFont(font());
    p.setPen(isEnabled() ? FText : QColor(225, 225, 225));
    // Follow the desktop on whether access keys are underlined all the time.
    const bool underline = style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this);
    p.drawText(textRect, Qt::AlignCenter | (underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic), text());

    if (hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = rect().adjusted(3, 3, -3, -3);
        opt.backgroundColor = face;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}
