/*
 * Lists what a show check found and reports which cue the user picks from it. showReport fills the
 * list and stores each problem's cue row in its item; a change of selection reads that row back
 * and emits cueChosen. The dialog does not block the main window, so the show can change while it
 * is open; markOutdated then shows a note that stays until the next showReport.
 */
#include "showcheckdialog.h"

#include "showcheck.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Kept on column 0: the cue's row counted from 0, or -1 for a line that belongs to no cue.
constexpr int RowRole = Qt::UserRole;
}

ShowCheckDialog::ShowCheckDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ShowCheck"));
    setWindowTitle(QStringLiteral("Check Show"));
    setModal(false);
    resize(760, 360);

    problemList = new QTreeWidget(this);
    problemList->setObjectName(QStringLiteral("problemList"));
    problemList->setColumnCount(3);
    problemList->setHeaderLabels({QStringLiteral("Cue"), QStringLiteral("Prompt"), QStringLiteral("Problem")});
    problemList->setRootIsDecorated(false);
    // Lets the view take one row's height for all instead of measuring each.
    problemList->setUniformRowHeights(true);
    problemList->setSelectionMode(QAbstractItemView::SingleSelection);
    problemList->setAllColumnsShowFocus(true);
    problemList->header()->setStretchLastSection(true);
    problemList->setColumnWidth(0, 50);
    problemList->setColumnWidth(1, 200);

    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    QFont bold = summaryLabel->font();
    bold.setBold(true);
    summaryLabel->setFont(bold);
    outdatedLabel = new QLabel(QStringLiteral("The show has changed since this check: run Check Show again."), this);
    outdatedLabel->setObjectName(QStringLiteral("outdatedLabel"));
    outdatedLabel->hide();
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    // Buttons in a QDialog are auto-default, so Enter pressed in the list would otherwise close
    // the report.
    closeButton->setAutoDefault(false);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(summaryLabel, 1);
    bottom->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(problemList, 1);
    layout->addWidget(outdatedLabel);
    layout->addLayout(bottom);

    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    // Follows the selection rather than clicks, so moving with the arrow keys chooses cues too.
    connect(problemList, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> chosen = problemList->selectedItems();
        // The signal also comes when the selection is cleared, and then there is no item to read.
        if (!chosen.isEmpty())
            emit cueChosen(chosen.first()->data(0, RowRole).toInt());
    });
}

void ShowCheckDialog::showReport(const ShowCheckReport &report, const QString &outputProblem)
{
    // Filling the list must not load a cue.
    const QSignalBlocker blocker(problemList);
    problemList->clear();
    if (!outputProblem.isEmpty()) {
        // Belongs to no cue: choosing it loads nothing.
        auto *item = new QTreeWidgetItem(problemList, {QString(), QStringLiteral("Output"), outputProblem});
        // Must be set: missing data would read as 0, which is the first cue. ShowChecker ignores
        // rows below 0.
        item->setData(0, RowRole, -1);
        item->setToolTip(2, outputProblem);
    }
    for (const CueProblem &p : report.problems) {
        // The number shown counts from 1 and the stored row from 0: row 4 reads "5" and emits 4.
        auto *item = new QTreeWidgetItem(problemList, {QString::number(p.row + 1), p.prompt, p.text});
        item->setData(0, RowRole, p.row);
        // The whole text stays readable where the column is too narrow for it.
        item->setToolTip(2, p.text);
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    }
    summaryLabel->setText(report.summary());
    outdatedLabel->setObjectName(QStringLiteral("outdatedLabel"));
    // A new report starts as current, so a caller whose show has already changed must call
    // markOutdated after showReport, not before.
    outdatedLabel->hide();
}

void ShowCheckDialog::markOutdated() { outdatedLabel->show(); }
