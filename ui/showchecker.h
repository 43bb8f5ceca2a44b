#pragma once

#include "showcheck.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <map>
#include <vector>

class MainWindow;
class QProgressDialog;
class ShowCheckDialog;

// Check Show in the main window, and the marks it leaves on the cue list.
// Opening or re-reading a show looks at once (on a thread of its own) for
// every sound and picture file; Check Show opens them all, with a progress
// dialog, and ends in its report. The cue list marks each cue that either
// found broken, and the Cue List group says how many there are.
class ShowChecker : public QObject {
    Q_OBJECT
public:
    explicit ShowChecker(MainWindow *window);
    ~ShowChecker() override;

    // The cue list was filled from the cue file (a show opened, or re-read
    // after a change).
    void cueListFilled();
    // Options > Check Show.
    void checkShow();

    int brokenCueCount() const { return static_cast<int>(marks.size()); }
    // What is wrong with the cue at row, each problem once; empty when nothing is.
    QStringList problemsOf(int row) const;
    bool isChecking() const;
    QProgressDialog *progressDialog() const;
    ShowCheckDialog *reportDialog() const;

    // Set on the number cell of a broken cue: the list draws its warning sign.
    static constexpr int BrokenCueRole = Qt::UserRole + 1;

private:
    ShowCheck checkOfShownCues() const;
    void quickCheckDone(const ShowCheckReport &result);
    void fullCheckDone(const ShowCheckReport &result);
    void closeProgress();
    void markCues();

    MainWindow *window;
    BackgroundShowCheck quickCheck;
    BackgroundShowCheck fullCheck;
    QPointer<QProgressDialog> progress;
    QPointer<ShowCheckDialog> report;
    int fills = 0;           // cue list fills so far; a check's result is of the fill it started on
    int fullCheckFill = -1;
    QString markedShow;      // the cue file the remembered problems are of
    std::vector<CueProblem> lookedUp;  // the latest quick look (or Check Show) of the shown cues
    // Found by opening files: kept with the file's name, so a cue still
    // naming that file stays marked through changes to the list, until the
    // next Check Show.
    std::vector<CueProblem> foundByOpening;
    std::map<int, QStringList> marks;
};
