#pragma once

#include <QColor>
#include <QComboBox>
#include <cstdint>

// Windows colour values (0x00BBGGRR), as the settings file keeps them.
QColor FromWinColor(int32_t value);
int32_t ToWinColor(const QColor &color);

// A drop-down list of named colours, each with a swatch.
class ColorComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ColorComboBox(QWidget *parent = nullptr);
    QColor SelectedColor() const;
    void SetSelectedColor(const QColor &color);
    // Index of a named colour, -1 when not listed.
    int IndexOfColor(const QColor &color) const;

signals:
    // The user picked an entry (also the one already shown).
    void ColorClicked(const QColor &color);
};
