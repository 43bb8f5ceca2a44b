#pragma once

#include <QLabel>

// A notice that asks nothing (a missing sound, a refusal while the show is
// locked, a remote or backup notice, an output lost) shown in a strip over
// the foot of the cue list instead of a modal box, so the operator's next
// Space, Esc or T reaches the show. It stays until the operator's next click
// in the window (the window clears it on the next key), and takes neither
// the focus nor a key.
class NoticeStrip : public QLabel {
    Q_OBJECT
public:
    // Lies over the foot of `over` and follows its place and size.
    explicit NoticeStrip(QWidget *over);

    void showNotice(const QString &caption, const QString &text);
    void clearNotice();
    // The caption of the notice shown; empty when none is.
    QString caption() const { return noticeCaption; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followTarget();

    QWidget *target;
    QString noticeCaption;
};
