#include "showchecker.h"

#include "dialogs.h"
#include "errorreport.h"
#include "mainwindow.h"
#include "outputcheck.h"
#include "showcheckdialog.h"
#include "showruntime.h"

#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QPainter>
#include <QProgressDialog>
#include <QStyledItemDelegate>

namespace {

const QString CueListTitle = QStringLiteral("Cue List");

// The number cell of a broken cue carries a warning sign before the number:
// seen in a dark room and without telling colours apart. The number keeps
// its cell, in a smaller size where the sign leaves too little room.
class BrokenCueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!index.data(ShowChecker::BrokenCueRole).toBool()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        const QString number = cell.text;
        cell.text.clear();
        const QWidget *view = cell.widget;
        QStyle *style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);

        const QRect r = cell.rect;
        const int side = std::min(18, r.height() - 4);
        const QRect sign(r.left() + 1, r.top() + (r.height() - side) / 2, side, side);
        style->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, view).paint(painter, sign);

        const QRect room = r.adjusted(side + 1, 0, -1, 0);
        QFont font = cell.font;
        if (font.pixelSize() <= 0)
            font.setPixelSize(QFontMetrics(font).height());
        while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(number) > room.width())
            font.setPixelSize(font.pixelSize() - 1);
        painter->save();
        painter->setFont(font);
        painter->setPen(cell.palette.color(QPalette::Text));
        painter->drawText(room, Qt::AlignCenter, number);
        painter->restore();
    }
};

} // namespace

ShowChecker::ShowChecker(MainWindow *owner) : QObject(owner), window(owner)
{
    window->cueList->setItemDelegateForColumn(0, new BrokenCueDelegate(window->cueList));
    connect(&quickCheck, &BackgroundShowCheck::finished, this, [this](const ShowCheckReport &r) { quickCheckDone(r); });
    connect(&fullCheck, &BackgroundShowCheck::finished, this, [this](const ShowCheckReport &r) { fullCheckDone(r); });
    connect(&fullCheck, &BackgroundShowCheck::progressed, this, [this](int done) {
        if (!progress)
            return;
        const int count = progress->maximum();
        progress->setLabelText(QStringLiteral("Checking cue %1 of %2").arg(std::min(done + 1, count)).arg(count));
        // Runs the events waiting (the end of the check among them), so it comes last.
        progress->setValue(done);
    });
}

ShowChecker::~ShowChecker() = default;

ShowCheck ShowChecker::checkOfShownCues() const
{
    return ShowCheck(window->cues(), QFileInfo(window->cueFileName).absolutePath(), window->runtime()->cdDevice());
}

bool ShowChecker::isChecking() const { return fullCheck.isRunning() || progress; }

QProgressDialog *ShowChecker::progressDialog() const { return progress; }

ShowCheckDialog *ShowChecker::reportDialog() const { return report; }

QStringList ShowChecker::problemsOf(int row) const
{
    const auto it = marks.find(row);
    return it == marks.end() ? QStringList() : it->second;
}

void ShowChecker::cueListFilled()
{
    ++fills;
    if (window->cueFileName != markedShow) {
        // Another show: what the last check found is of no use to it.
        markedShow = window->cueFileName;
        foundByOpening.clear();
    }
    lookedUp.clear();
    markCues();
    if (report && fullCheckFill != fills)
        report->markOutdated();
    quickCheck.start(checkOfShownCues(), false);
}

void ShowChecker::quickCheckDone(const ShowCheckReport &result)
{
    lookedUp = result.problems;
    markCues();
}

void ShowChecker::checkShow()
{
    if (!window->isCueFileLoaded()) {
        Dialogs::Current().Message(window, QStringLiteral("Please open a cue file to check."), QStringLiteral("Check Show"),
                                   MsgButtons::Ok, MsgIcon::None);
        return;
    }
    if (progress) {
        progress->raise();
        return;
    }
    const int count = window->cues().RowCount();
    progress = new QProgressDialog(QStringLiteral("Checking cue 1 of %1").arg(count), QStringLiteral("Cancel"), 0, count, window);
    progress->setObjectName(QStringLiteral("ShowCheckProgress"));
    progress->setWindowTitle(QStringLiteral("Check Show"));
    // The show must not change under the check; the window goes on
    // running (the clock, a playing cue) while it works.
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    connect(progress, &QProgressDialog::canceled, this, [this] {
        fullCheck.cancel();
        closeProgress();
    });
    progress->setValue(0);
    progress->show();
    fullCheckFill = fills;
    fullCheck.start(checkOfShownCues(), true);
}

void ShowChecker::closeProgress()
{
    if (QProgressDialog *p = progress.data()) {
        progress = nullptr;
        // Closing a progress dialog reports a cancel; this close is no cancel.
        disconnect(p, nullptr, this, nullptr);
        p->close();
    }
}

void ShowChecker::fullCheckDone(const ShowCheckReport &result)
{
    closeProgress();
    foundByOpening.clear();
    for (const CueProblem &p : result.problems)
        if (p.foundByOpening)
            foundByOpening.push_back(p);
    // A list filled again during the check has its own quick look.
    if (fullCheckFill == fills)
        lookedUp = result.problems;
    markCues();

    if (!report) {
        report = new ShowCheckDialog(window);
        report->setAttribute(Qt::WA_DeleteOnClose);
        connect(report, &ShowCheckDialog::cueChosen, this, [this](int row) {
            if (row < 0 || row >= window->cueList->rowCount())
                return;
            // As a click in the list: a sound that will not open says so.
            Guard([this, row] {
                window->cueList->selectRowQuietly(row);
                window->cueListClicked();
            });
        });
    }
    report->showReport(result, OutputProblem(window->runtime()->output()));
    if (fullCheckFill != fills)
        report->markOutdated();
    report->show();
    report->raise();
    report->activateWindow();
}

void ShowChecker::markCues()
{
    marks.clear();
    auto note = [this](int row, const QString &text) {
        QStringList &list = marks[row];
        if (!list.contains(text))
            list << text;
    };
    for (const CueProblem &p : lookedUp)
        note(p.row, p.text);
    const CueTable &cues = window->cues();
    for (const CueProblem &p : foundByOpening) {
        const CueTable::Column column = p.subject == CueProblem::Subject::Picture ? CueTable::Picture : CueTable::Sound;
        for (int row = 0; row < cues.RowCount(); ++row)
            if (cues.Cell(column, row) == p.storedName)
                note(row, p.text);
    }

    // Only cells whose mark changes are touched: a long show's list is
    // filled afresh at every change, and its cells start unmarked.
    CueListView *list = window->cueList;
    for (int row = 0; row < list->rowCount(); ++row) {
        const QString tip = problemsOf(row).join(QLatin1Char('\n'));
        for (int column : {0, 1}) {
            QTableWidgetItem *item = list->item(row, column);
            if (!item || item->toolTip() == tip)
                continue;
            item->setToolTip(tip);
            if (column == 0)
                item->setData(BrokenCueRole, !tip.isEmpty());
        }
    }
    const int broken = brokenCueCount();
    window->cueListGroup->setTitle(broken == 0 ? CueListTitle : QStringLiteral("%1 (%2 broken)").arg(CueListTitle).arg(broken));
}
