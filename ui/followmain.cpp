/*
 * Puts the state of following a main machine into the window, and ends following when the operator
 * acts here. The Follower does the work itself: its statusChanged signal reaches followerStatus(),
 * which picks a look, and show() carries that to the banner and the caption. In the other
 * direction the menu item calls setFollowing(), and the operator's clicks and keys call
 * localCommand(), which stops the Follower. The look and the plain text are shared state, so
 * show() sets them before placeBanner() and decorateCaption() read them.
 */
#include "followmain.h"

#include "colorbutton.h"
#include "mainwindow.h"
#include "settings.h"
#include "showengine.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int SmallTextPixels = 12;
constexpr int LostTextPixels = 24;
} // namespace

FollowSettings FollowMain::readSettings(const TIniFile &ini)
{
    const QString section = QStringLiteral("Remote");
    FollowSettings s;
    s.target = ini.ReadString(section, QStringLiteral("Follow"), QString()).trimmed();
    const int timeout = ini.ReadInteger(section, QStringLiteral("FollowTimeout"), FollowSettings::DefaultTimeoutMs);
    // Zero and negative values count as not set and give 2000 ms. Other values are held between
    // 200 and 60000 ms: 50 becomes 200 and 90000 becomes 60000.
    s.timeoutMs = timeout <= 0 ? FollowSettings::DefaultTimeoutMs
                               : std::clamp(timeout, FollowSettings::MinTimeoutMs, FollowSettings::MaxTimeoutMs);
    return s;
}

FollowMain::FollowMain(MainWindow *owner, Follower *mainFollower, const FollowSettings &followSettings)
    : QObject(owner), window(owner), settings(followSettings), follower(mainFollower)
{
    setObjectName(QStringLiteral("FollowMain"));
    mainText = settings.target;
    mainAddress = FollowLink::parseTarget(settings.target.toStdString());

    connect(follower, &Follower::statusChanged, this, &FollowMain::followerStatus);

    action = window->optionsMenu->addAction(QStringLiteral("Follow Main Machine"));
    action->setObjectName(QStringLiteral("menFollow"));
    action->setCheckable(true);
    action->setEnabled(mainAddress.valid());
    // Connected to triggered, which setChecked() does not emit, so the ticks set by
    // followerStatus() do not come back here as commands.
    connect(action, &QAction::triggered, this, [this](bool on) { setFollowing(on); });

    banner = new QLabel(window->clientArea);
    banner->setObjectName(QStringLiteral("FollowBanner"));
    banner->setAlignment(Qt::AlignCenter);
    banner->setAutoFillBackground(true);
    banner->hide();
    cueListWidget = window->cueList;
    cueListWidget->installEventFilter(this);
    window->installEventFilter(this);
    captionBase = window->windowTitle();

    // The operator's own hand on this machine: the clicks, keys and slider
    // moves that reach the show, never the window's own changes.
    auto takenOver = [this] { localCommand(); };
    connect(window->cueList, &CueListView::rowClicked, this, takenOver);
    connect(window->cueList, &CueListView::rowDoubleClicked, this, takenOver);
    for (ColorButton *b : {window->playButton, window->pauseButton, window->rewindButton, window->resumeButton,
                           window->stopButton, window->fadeButton})
        connect(b, &QAbstractButton::clicked, this, takenOver);
    connect(window->pictureView, &ClickablePicture::Clicked, this, takenOver);
    // actionTriggered comes from a slider moved by hand; setValue() does not emit it, so levels
    // shown for the engine do not end following.
    connect(window->leftLevelSlider, &QAbstractSlider::actionTriggered, this, takenOver);
    connect(window->rightLevelSlider, &QAbstractSlider::actionTriggered, this, takenOver);
    connect(window, &MainWindow::transportKeyPressed, this, takenOver);

    if (!settings.target.isEmpty() && !mainAddress.valid())
        show(Look::Refused, QStringLiteral("Follow=%1 is not a numeric host:port: not following.").arg(mainText));
    else if (follower->currentStatus() != Follower::Status::Off)
        // The program started following before this window was made.
        followerStatus(follower->currentStatus(), follower->statusText());
}

// The follower is the program's and outlives the window.
FollowMain::~FollowMain() = default;

void FollowMain::setFollowing(bool on)
{
    if (on && !follower->isFollowing())
        start();
    else if (!on && follower->isFollowing())
        follower->stop();
    // The click has already flipped the tick, so it is set again from what the follower really
    // does, for instance when start() returned for want of a valid address.
    action->setChecked(follower->isFollowing());
}

void FollowMain::start()
{
    if (!mainAddress.valid())
        return;
    // Cleared before the follower starts, because show() drops the other looks while this is set
    // and the first new status would not be seen.
    mainLost = false;
    follower->start(mainAddress, mainText, settings.timeoutMs);
    action->setChecked(follower->isFollowing());
}

void FollowMain::followerStatus(Follower::Status status, const QString &text)
{
    action->setChecked(follower->isFollowing());
    switch (status) {
    case Follower::Status::Off: show(Look::Hidden, QString()); break;
    case Follower::Status::Waiting: show(Look::Waiting, text); break;
    case Follower::Status::Following: show(Look::Following, text); break;
    case Follower::Status::Refused: show(Look::Refused, text); break;
    case Follower::Status::Lost:
        mainLost = true;
        show(Look::Lost, text);
        break;
    }
}

void FollowMain::localCommand()
{
    if (!follower->isFollowing())
        return;
    follower->stop();
    // Shown after stop(), so that an Off status reported on the way cannot hide this text.
    show(Look::TakenOver, QStringLiteral("Taken over here: not following. Options > Follow Main Machine follows the main again."));
}

// Taken from bannerPlain and not from the label, which holds shortened HTML while the main is
// lost.
QString FollowMain::bannerText() const { return look == Look::Hidden ? QString() : bannerPlain; }

void FollowMain::show(Look newLook, const QString &text)
{
    // MAIN LOST stays until following starts again: the operator must not
    // miss it because a key was pressed afterwards.
    if (mainLost && newLook != Look::Lost)
        return;
    look = newLook;
    bannerPlain = text;
    banner->setToolTip(text);
    QColor back, fore(Qt::white);
    switch (look) {
    case Look::Hidden: break;
    case Look::Waiting: back = QColor(70, 70, 70); break;
    case Look::Following: back = QColor(0, 70, 0); break;
    case Look::Lost: back = QColor(200, 0, 0); break;
    case Look::Refused: back = QColor(255, 190, 0); fore = Qt::black; break;
    case Look::TakenOver: back = QColor(70, 70, 70); break;
    }
    QPalette p = banner->palette();
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::WindowText, fore);
    banner->setPalette(p);
    placeBanner();
    banner->setVisible(look != Look::Hidden);
    decorateCaption();
}

void FollowMain::placeBanner()
{
    // In the strip below the cue list: the transport, the levels and the
    // list itself stay in view.
    const QRect list = window->cueList->geometry();
    // QRect::bottom() is the last row inside the list: a list 492 high at 0 ends at 491, so the
    // banner starts at 494. A client area 520 high leaves it 520 - 494 - 2 = 24 pixels.
    const int top = list.bottom() + 3;
    banner->setGeometry(list.left(), top, list.width(), std::max(16, window->clientArea->height() - top - 2));
    banner->raise();
    QFont small = banner->font();
    small.setBold(true);
    small.setPixelSize(SmallTextPixels);
    if (look != Look::Lost) {
        banner->setFont(small);
        banner->setWordWrap(true);
        // Set again here because the lost look leaves the label in rich text, where a < in a
        // message would be read as markup.
        banner->setTextFormat(Qt::PlainText);
        banner->setText(bannerPlain);
        return;
    }
    // Large enough to read across a dark room; the reason beside it, cut
    // to the room left (the whole of it is the tooltip).
    QFont large = small;
    large.setPixelSize(LostTextPixels);
    const QString headline = QStringLiteral("MAIN LOST");
    // Relies on the lost text starting with the headline and a two-character separator: 9 + 2 = 11
    // characters are skipped. A shorter text gives an empty detail.
    QString detail = bannerPlain.mid(headline.size() + 2);
    const int room = banner->width() - QFontMetrics(large).horizontalAdvance(headline + QStringLiteral("    ")) - 8;
    detail = QFontMetrics(small).elidedText(detail, Qt::ElideRight, std::max(0, room));
    banner->setWordWrap(false);
    banner->setTextFormat(Qt::RichText);
    // The detail is shortened first and escaped afterwards, so the cut cannot fall inside an
    // entity. It is the last argument, so a %1 within it is not replaced.
    banner->setText(QStringLiteral("<span style=\"font-size:%1px\">%2</span>&nbsp;&nbsp;<span style=\"font-size:%3px\">%4</span>")
                        .arg(LostTextPixels)
                        .arg(headline)
                        .arg(SmallTextPixels)
                        .arg(detail.toHtmlEscaped()));
    banner->setFont(small);
}

void FollowMain::decorateCaption()
{
    QString title = captionBase;
    if (look == Look::Lost)
        title = QStringLiteral("MAIN LOST - ") + title;
    else if (look == Look::Following)
        title += QStringLiteral(" - following ") + mainText;
    else if (look == Look::Waiting)
        title += QStringLiteral(" - waiting for ") + mainText;
    if (window->windowTitle() == title)
        return;
    // setWindowTitle() sends WindowTitleChange at once, through eventFilter(). Without this flag
    // the decorated title would become captionBase and the additions would pile up.
    decorating = true;
    window->setWindowTitle(title);
    decorating = false;
}

bool FollowMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cueListWidget && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        placeBanner();
    } else if (watched == window && event->type() == QEvent::WindowTitleChange && !decorating) {
        // The window named its show: the follower's word goes with it.
        captionBase = window->windowTitle();
        decorateCaption();
    }
    return QObject::eventFilter(watched, event);
}
