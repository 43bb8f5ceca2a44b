#include "aboutbox.h"

#include "colorbutton.h"
#include "weblinks.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPixmap>

// The resources live in a static library: referencing them here keeps the
// linker from dropping them, and the picture and icon are then registered at
// start-up for every window of the program.
static void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// A rounded, hand-lettered family suits the product name; Linux desktops
// rarely carry one, so the desktop's sans-serif is the fallback.
QString ProductNameFamily()
{
    static const char *const preferred[] = {"Comic Sans MS", "Comic Neue", "Comic Relief", "Chilanka",
                                            "Purisa", "Kalam"};
    const QStringList installed = QFontDatabase::families();
    for (const char *family : preferred) {
        if (installed.contains(QLatin1String(family), Qt::CaseInsensitive))
            return QLatin1String(family);
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// Narrows, then shrinks, a font until text fits the width: a wide fallback
// family must not cut the name off at the label's edge.
QFont FitWidth(QFont font, const QString &text, int width)
{
    for (int stretch : {QFont::Unstretched, QFont::SemiCondensed, QFont::Condensed}) {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            return font;
    }
    while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

QFont PixelFont(const QFont &base, int pixels, bool bold)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

} // namespace

AboutBox::AboutBox(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    InitResources();
    setWindowTitle(QStringLiteral("About Tarnwick"));
    setFixedSize(248, 213);

    auto *background = new QLabel(this);
    background->setObjectName(QStringLiteral("Background"));
    background->setPixmap(QPixmap(QStringLiteral(":/images/about.png")));
    background->setScaledContents(true);
    background->setGeometry(rect());

    const QString name = QStringLiteral("Tarnwick");
    ProductName = new QLabel(name, this);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->setGeometry(12, 8, 224, 65);
    ProductName->setAlignment(Qt::AlignCenter);
    QFont nameFont(ProductNameFamily());
    nameFont.setPixelSize(45);
    nameFont.setBold(true);
    ProductName->setFont(FitWidth(nameFont, name, ProductName->width()));
    ProductName->setStyleSheet(QStringLiteral("color: #8b1a1a; background: transparent;"));
    auto *shadow = new QGraphicsDropShadowEffect(ProductName);
    shadow->setOffset(2, 2);
    shadow->setBlurRadius(0);
    shadow->setColor(QColor(0, 0, 0, 110));
    ProductName->setGraphicsEffect(shadow);

    Version = new QLabel(QStringLiteral("Version 1.9"), this);
    Version->setObjectName(QStringLiteral("Version"));
    Version->setFont(PixelFont(font(), 13, true));
    Version->setStyleSheet(QStringLiteral("color: #0000ff; background: transparent;"));
    Version->move(152, 104);
    Version->adjustSize();

    // The address is shown whole; the font gives way before the text would
    // run under the Close button.
    const QString base = WebBase();
    LinkLabel = new QLabel(this);
    LinkLabel->setObjectName(QStringLiteral("LinkLabel"));
    LinkLabel->setTextFormat(Qt::RichText);
    LinkLabel->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff;\">%2</a>")
                           .arg(base.toHtmlEscaped(), base.toHtmlEscaped()));
    LinkLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    LinkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    LinkLabel->setOpenExternalLinks(false);
    LinkLabel->setCursor(Qt::PointingHandCursor);
    LinkLabel->setToolTip(base);
    constexpr int linkLeft = 8;
    constexpr int closeLeft = 168;
    LinkLabel->setFont(FitWidth(PixelFont(font(), 12, false), base, closeLeft - linkLeft - 4));
    LinkLabel->move(linkLeft, 184);
    LinkLabel->adjustSize();
    connect(LinkLabel, &QLabel::linkActivated, this, [] { OpenWebPage(QString()); });

    CloseButton = new ColorButton(QStringLiteral("Close"), QColor(0x1f, 0x7a, 0x8c), this, Qt::white, 13);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(168, 168, 65, 33);
    CloseButton->setDefault(true);
    connect(CloseButton, &QPushButton::clicked, this, [this] { closeClicked(); });
}

void AboutBox::closeClicked()
{
    accept();
}
