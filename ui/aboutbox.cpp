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
    productNameLabel = new QLabel(name, this);
    productNameLabel->setObjectName(QStringLiteral("ProductName"));
    productNameLabel->setGeometry(12, 8, 224, 65);
    productNameLabel->setAlignment(Qt::AlignCenter);
    QFont nameFont(ProductNameFamily());
    nameFont.setPixelSize(45);
    nameFont.setBold(true);
    productNameLabel->setFont(FitWidth(nameFont, name, productNameLabel->width()));
    productNameLabel->setStyleSheet(QStringLiteral("color: #8b1a1a; background: transparent;"));
    auto *shadow = new QGraphicsDropShadowEffect(productNameLabel);
    shadow->setOffset(2, 2);
    shadow->setBlurRadius(0);
    shadow->setColor(QColor(0, 0, 0, 110));
    productNameLabel->setGraphicsEffect(shadow);

    versionLabel = new QLabel(QStringLiteral("Version 1.9"), this);
    versionLabel->setObjectName(QStringLiteral("Version"));
    versionLabel->setFont(PixelFont(font(), 13, true));
    versionLabel->setStyleSheet(QStringLiteral("color: #0000ff; background: transparent;"));
    versionLabel->move(152, 104);
    versionLabel->adjustSize();

    // The address is shown whole; the font gives way before the text would
    // run under the Close button.
    const QString base = WebBase();
    linkLabel = new QLabel(this);
    linkLabel->setObjectName(QStringLiteral("LinkLabel"));
    linkLabel->setTextFormat(Qt::RichText);
    linkLabel->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff;\">%2</a>")
                           .arg(base.toHtmlEscaped(), base.toHtmlEscaped()));
    linkLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    linkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    linkLabel->setOpenExternalLinks(false);
    linkLabel->setCursor(Qt::PointingHandCursor);
    linkLabel->setToolTip(base);
    constexpr int linkLeft = 8;
    constexpr int closeLeft = 168;
    linkLabel->setFont(FitWidth(PixelFont(font(), 12, false), base, closeLeft - linkLeft - 4));
    linkLabel->move(linkLeft, 184);
    linkLabel->adjustSize();
    connect(linkLabel, &QLabel::linkActivated, this, [] { OpenWebPage(QString()); });

    closeButton = new ColorButton(QStringLiteral("Close"), QColor(0x1f, 0x7a, 0x8c), this, Qt::white, 13);
    closeButton->setObjectName(QStringLiteral("CloseButton"));
    closeButton->setGeometry(168, 168, 65, 33);
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, this, [this] { closeClicked(); });
}

void AboutBox::closeClicked()
{
    accept();
}
