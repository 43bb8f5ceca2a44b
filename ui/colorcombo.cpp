#include "colorcombo.h"

#include <QPainter>
#include <QPixmap>

namespace {

struct NamedColor {
    const char *Name;
    QRgb Rgb;
};

// The sixteen classic VGA colours, then the four extra ones painters know
// from the old system palette.
constexpr NamedColor Palette[] = {
    {"Black", 0x000000},     {"Maroon", 0x800000},      {"Green", 0x008000},   {"Olive", 0x808000},
    {"Navy", 0x000080},      {"Purple", 0x800080},      {"Teal", 0x008080},    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},    {"Red", 0xFF0000},         {"Lime", 0x00FF00},    {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},      {"Fuchsia", 0xFF00FF},     {"Aqua", 0x00FFFF},    {"White", 0xFFFFFF},
    {"Money Green", 0xC0DCC0}, {"Sky Blue", 0xA6CAF0}, {"Cream", 0xFFFBF0},   {"Medium Gray", 0xA0A0A4},
};
constexpr int PaletteSize = int(std::size(Palette));

QIcon Swatch(const QColor &color)
{
    QPixmap pm(16, 16);
    pm.fill(color);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 15, 15);
    return QIcon(pm);
}

} // namespace

QColor FromWinColor(int32_t value)
{
    // The high byte marks system colours on the old platform; only plain RGB
    // values are meaningful here, so it is ignored.
    const auto v = static_cast<uint32_t>(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

int32_t ToWinColor(const QColor &color)
{
    const QColor c = color.toRgb();
    return int32_t(uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16));
}

ColorComboBox::ColorComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    setIconSize(QSize(16, 16));
    for (const NamedColor &c : Palette) {
        const QColor color = QColor::fromRgb(c.Rgb);
        addItem(Swatch(color), QString::fromLatin1(c.Name), color);
    }
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            emit ColorClicked(itemData(index).value<QColor>());
    });
}

QColor ColorComboBox::SelectedColor() const
{
    return currentData().value<QColor>();
}

void ColorComboBox::SetSelectedColor(const QColor &color)
{
    int index = IndexOfColor(color);
    if (index < 0) {
        // A colour from the settings file that is not one of ours still shows
        // as the current entry, under its RGB name; only one such entry is kept.
        while (count() > PaletteSize)
            removeItem(count() - 1);
        const QColor rgb = color.toRgb();
        addItem(Swatch(rgb), rgb.name(QColor::HexRgb).toUpper(), rgb);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

int ColorComboBox::IndexOfColor(const QColor &color) const
{
    if (!color.isValid())
        return -1;
    const QRgb wanted = color.rgb();
    for (int i = 0; i < qMin(count(), PaletteSize); ++i) {
        if (itemData(i).value<QColor>().rgb() == wanted)
            return i;
    }
    return -1;
}
