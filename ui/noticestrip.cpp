#include "noticestrip.h"

#include <QApplication>
#include <QEvent>

namespace {
constexpr int StripHeight = 26;
}

NoticeStrip::NoticeStrip(QWidget *over) : QLabel(over->parentWidget()), target(over)
{
    setObjectName(QStringLiteral("noticeStrip"));
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setIndent(6);
    setAutoFillBackground(true);
    // Black on amber: seen at a glance in a dark room, and unlike any cue.
    setStyleSheet(QStringLiteral("QLabel { background: #ffc800; color: black; font-weight: bold; }"));
    hide();
    target->installEventFilter(this);
    qApp->installEventFilter(this);
    followTarget();
}

void NoticeStrip::showNotice(const QString &caption, const QString &text)
{
    noticeCaption = caption;
    setText(text);
    setToolTip(caption);
    followTarget();
    show();
    raise();
}

void NoticeStrip::clearNotice()
{
    if (noticeCaption.isEmpty() && isHidden())
        return;
    noticeCaption.clear();
    clear();
    hide();
}

void NoticeStrip::followTarget()
{
    const QRect area = target->geometry();
    setGeometry(area.left(), area.bottom() + 1 - StripHeight, area.width(), StripHeight);
}

bool NoticeStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == target && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        followTarget();
    } else if (!isHidden() && event->type() == QEvent::MouseButtonPress) {
        // A click in this window ends the notice before the click does its
        // work (the window ends it on a key); the click goes on as ever.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == window())
            clearNotice();
    }
    return QLabel::eventFilter(watched, event);
}
