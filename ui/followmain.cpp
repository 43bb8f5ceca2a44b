#include "followmain.h"

#include "colorbutton.h"
#include "errorreport.h"
#include "mainwindow.h"
#include "settings.h"
#include "showchecksum.h"
#include "showengine.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

namespace {
// A subscription lasts a minute; it is renewed four times within the
// silence that counts as lost, so that each renewal's answer is also the
// main's sign of life when nothing else changes there.
constexpr int RenewalsPerTimeout = 4;
constexpr int MinRenewalMs = 50;
constexpr int MaxRenewalMs = 15000;
constexpr int SmallTextPixels = 12;
constexpr int LostTextPixels = 24;

follow::Transport TransportOf(ShowState state)
{
    switch (state) {
    case ShowState::Empty: return follow::Transport::Empty;
    case ShowState::Loaded: return follow::Transport::Loaded;
    case ShowState::Playing: return follow::Transport::Playing;
    case ShowState::Paused: return follow::Transport::Paused;
    case ShowState::Ended: return follow::Transport::Ended;
    }
    return follow::Transport::Empty;
}
} // namespace

FollowSettings FollowMain::readSettings(const TIniFile &ini)
{
    const QString section = QStringLiteral("Remote");
    FollowSettings s;
    s.target = ini.ReadString(section, QStringLiteral("Follow"), QString()).trimmed();
    const int timeout = ini.ReadInteger(section, QStringLiteral("FollowTimeout"), FollowSettings::DefaultTimeoutMs);
    s.timeoutMs = timeout <= 0 ? FollowSettings::DefaultTimeoutMs
                               : std::clamp(timeout, FollowSettings::MinTimeoutMs, FollowSettings::MaxTimeoutMs);
    return s;
}

FollowMain::FollowMain(MainWindow *mainWindow, const FollowSettings &followSettings)
    : QObject(mainWindow), window(mainWindow), settings(followSettings)
{
    setObjectName(QStringLiteral("FollowMain"));
    mainText = settings.target;
    mainAddress = FollowLink::parseTarget(settings.target.toStdString());

    action = window->optionsMenu->addAction(QStringLiteral("Follow Main Machine"));
    action->setObjectName(QStringLiteral("menFollow"));
    action->setCheckable(true);
    action->setEnabled(mainAddress.valid());
    connect(action, &QAction::triggered, this, [this](bool on) { setFollowing(on); });

    banner = new QLabel(window->clientArea);
    banner->setObjectName(QStringLiteral("FollowBanner"));
    banner->setAlignment(Qt::AlignCenter);
    banner->setAutoFillBackground(true);
    banner->hide();
    // How far the cue here has run, as the engine reports it.
    connect(window->engine(), &ShowEngine::progressChanged, this, [this](qint64 elapsedMs, qint64 lengthMs) {
        progressElapsed = elapsedMs;
        progressLength = lengthMs;
    });
    cueListWidget = window->cueList;
    cueListWidget->installEventFilter(this);
    window->installEventFilter(this);
    captionBase = window->windowTitle();

    renewTimer = new QTimer(this);
    renewTimer->setInterval(std::clamp(settings.timeoutMs / RenewalsPerTimeout, MinRenewalMs, MaxRenewalMs));
    connect(renewTimer, &QTimer::timeout, this, [this] { link.subscribe(); });
    silenceTimer = new QTimer(this);
    silenceTimer->setSingleShot(true);
    silenceTimer->setInterval(settings.timeoutMs);
    connect(silenceTimer, &QTimer::timeout, this, &FollowMain::mainSilent);

    // The operator's own hand on this machine: the clicks, keys and slider
    // moves that reach the show, never the window's own changes.
    auto takenOver = [this] { localCommand(); };
    connect(window->cueList, &CueListView::rowClicked, this, takenOver);
    connect(window->cueList, &CueListView::rowDoubleClicked, this, takenOver);
    for (ColorButton *b : {window->playButton, window->pauseButton, window->rewindButton, window->resumeButton,
                           window->stopButton, window->fadeButton})
        connect(b, &QAbstractButton::clicked, this, takenOver);
    connect(window->pictureView, &ClickablePicture::Clicked, this, takenOver);
    connect(window->leftLevelSlider, &QAbstractSlider::actionTriggered, this, takenOver);
    connect(window->rightLevelSlider, &QAbstractSlider::actionTriggered, this, takenOver);
    connect(window, &MainWindow::transportKeyPressed, this, takenOver);

    ShowEngine *engine = window->engine();
    connect(engine, &ShowEngine::cuesChanged, this, [this] { ownChecksum.clear(); });
    // The engine goes before this object when the window closes down.
    connect(engine, &QObject::destroyed, this, [this] { closeLink(); });

    if (!settings.target.isEmpty() && !mainAddress.valid())
        show(Look::Refused, QStringLiteral("Follow=%1 is not a numeric host:port: not following.").arg(mainText));
    else if (mainAddress.valid())
        // Once the show named on the command line is open too.
        QTimer::singleShot(0, this, [this] {
            if (!following && !mainLost && look == Look::Hidden)
                start();
        });
}

FollowMain::~FollowMain()
{
    if (following)
        link.unsubscribe();
}

void FollowMain::setFollowing(bool on)
{
    if (on && !following)
        start();
    else if (!on && following)
        end(Look::Hidden, QString());
    action->setChecked(following);
}

void FollowMain::start()
{
    if (!mainAddress.valid())
        return;
    if (!link.open(mainAddress)) {
        end(Look::Refused, QStringLiteral("Cannot follow %1: %2.").arg(mainText, QString::fromStdString(link.error())));
        return;
    }
    delete notifier;
    notifier = new QSocketNotifier(link.descriptor(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &FollowMain::readMain);
    planner.reset();
    following = true;
    mainLost = false;
    heardFromMain = false;
    refusal.clear();
    action->setChecked(true);
    link.subscribe();
    renewTimer->start();
    silenceTimer->start();
    show(Look::Waiting, QStringLiteral("Waiting for the main machine %1").arg(mainText));
}

// The main is told this machine no longer follows, and its packets are no
// longer read.
void FollowMain::closeLink()
{
    if (following)
        link.unsubscribe();
    following = false;
    delete notifier;
    notifier = nullptr;
    link.close();
}

void FollowMain::end(Look endLook, const QString &text)
{
    closeLink();
    renewTimer->stop();
    silenceTimer->stop();
    action->setChecked(false);
    show(endLook, text);
}

void FollowMain::readMain()
{
    const FollowLink::Received got = link.receive();
    if (!got.refusal.empty())
        refusal = got.refusal;
    for (size_t i = 0; i < got.states.size() && following; ++i)
        take(got.states[i], got.followerFields[i]);
}

void FollowMain::take(const osc::StateSnapshot &state, bool followerFields)
{
    heardFromMain = true;
    silenceTimer->start();
    // A cue file being read is half there: the next state is judged instead.
    if (window->isReloading())
        return;
    if (!followerFields) {
        end(Look::Refused, QStringLiteral("The main machine %1 does not say which show it plays (an older Tarnwick?): "
                                          "not following.")
                               .arg(mainText));
        return;
    }
    const QString difference = showDifference(state);
    if (!difference.isEmpty()) {
        end(Look::Refused, difference);
        return;
    }
    if (look != Look::Following)
        show(Look::Following, QStringLiteral("Following the main machine %1").arg(mainText));
    const std::vector<follow::Step> steps = planner.stepsFor(state, localView());
    for (const follow::Step &step : steps)
        Guard([&] { carryOut(step); });
    ++taken;
}

QString FollowMain::showDifference(const osc::StateSnapshot &state)
{
    const CueTable &cues = window->engine()->cues();
    if (ownChecksum.isEmpty())
        ownChecksum = ShowChecksum(cues);
    const int mine = cues.RowCount();
    if (state.cueCount != mine)
        return QStringLiteral("The main machine plays another show (%1 cues) than this one (%2 cues): not following.")
            .arg(state.cueCount)
            .arg(mine);
    if (QString::fromStdString(state.showChecksum) != ownChecksum)
        return QStringLiteral("The main machine plays another show than this one (%1 cues each, but other prompts or "
                              "sound names): not following.")
            .arg(mine);
    return QString();
}

follow::Local FollowMain::localView() const
{
    const ShowEngine *engine = window->engine();
    follow::Local l;
    l.cue = engine->currentRow() + 1;
    l.state = TransportOf(engine->state());
    l.quickFade = engine->quickFadeRunning();
    l.fading = l.quickFade || engine->programmedFadeRunning();
    l.left = engine->leftLevel();
    l.right = engine->rightLevel();
    if (engine->state() == ShowState::Playing)
        l.remainingSeconds = double(std::max<qint64>(0, progressLength - progressElapsed)) / 1000.0;
    return l;
}

void FollowMain::carryOut(const follow::Step &step)
{
    ShowEngine *engine = window->engine();
    switch (step.kind) {
    case follow::StepKind::Select: engine->selectCue(step.cue - 1); break;
    case follow::StepKind::Levels: {
        // Both levels as the main has them, whatever Linked says here.
        const bool linked = engine->isLinked();
        engine->setLinked(false);
        engine->setLeftLevel(step.left);
        engine->setRightLevel(step.right);
        engine->setLinked(linked);
        break;
    }
    case follow::StepKind::Stop: engine->stop(); break;
    case follow::StepKind::Play: engine->play(); break;
    case follow::StepKind::Pause: engine->pause(); break;
    case follow::StepKind::Resume: engine->resume(); break;
    case follow::StepKind::QuickFade: engine->quickFade(); break;
    }
}

void FollowMain::mainSilent()
{
    if (!following)
        return;
    if (!heardFromMain) {
        // Nothing followed yet, so nothing lost: it keeps asking.
        show(Look::Waiting, refusal.empty() ? QStringLiteral("Waiting for the main machine %1: no answer yet (is this "
                                                             "machine in its OscAllow?)")
                                                  .arg(mainText)
                                            : QStringLiteral("Waiting for the main machine %1, which refuses: %2")
                                                  .arg(mainText, QString::fromStdString(refusal)));
        return;
    }
    mainLost = true;
    end(Look::Lost, QStringLiteral("MAIN LOST: no word from %1 for %2 s; this machine plays on alone.")
                        .arg(mainText)
                        .arg(settings.timeoutMs / 1000.0, 0, 'f', 1));
}

void FollowMain::localCommand()
{
    if (!following)
        return;
    end(Look::TakenOver, QStringLiteral("Taken over here: not following. Options > Follow Main Machine follows the main again."));
}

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
    const int top = list.bottom() + 3;
    banner->setGeometry(list.left(), top, list.width(), std::max(16, window->clientArea->height() - top - 2));
    banner->raise();
    QFont small = banner->font();
    small.setBold(true);
    small.setPixelSize(SmallTextPixels);
    if (look != Look::Lost) {
        banner->setFont(small);
        banner->setWordWrap(true);
        banner->setTextFormat(Qt::PlainText);
        banner->setText(bannerPlain);
        return;
    }
    // Large enough to read across a dark room; the reason beside it, cut
    // to the room left (the whole of it is the tooltip).
    QFont large = small;
    large.setPixelSize(LostTextPixels);
    const QString headline = QStringLiteral("MAIN LOST");
    QString detail = bannerPlain.mid(headline.size() + 2);
    const int room = banner->width() - QFontMetrics(large).horizontalAdvance(headline + QStringLiteral("    ")) - 8;
    detail = QFontMetrics(small).elidedText(detail, Qt::ElideRight, std::max(0, room));
    banner->setWordWrap(false);
    banner->setTextFormat(Qt::RichText);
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

FollowMain *StartFollowMain(MainWindow *window, const TIniFile &ini)
{
    return new FollowMain(window, FollowMain::readSettings(ini));
}
