#pragma once

#include <QDialog>

struct ShowCheckReport;
class QLabel;
class QPushButton;
class QTreeWidget;

// The report of Check Show: one line per problem (cue number, prompt, what
// is wrong) and the summary. Selecting a line asks for its cue.
class ShowCheckDialog : public QDialog {
    Q_OBJECT
public:
    explicit ShowCheckDialog(QWidget *parent);

    // outputProblem: what keeps the show's chosen output from playing; it
    // heads the list, before the cues' own problems.
    void showReport(const ShowCheckReport &report, const QString &outputProblem = QString());
    // The show changed after the check: the lines may name other cues now.
    void markOutdated();

signals:
    void cueChosen(int row);

private:
    QTreeWidget *problemList = nullptr;
    QLabel *summaryLabel = nullptr;
    QLabel *outdatedLabel = nullptr;
    QPushButton *closeButton = nullptr;
};
