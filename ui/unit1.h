#pragma once

#include "anchors.h"
#include "cuestore.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTableWidget>
#include <memory>

class QAction;
class QActionGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QMenu;
class QSlider;
class TAudio;
class TClock;
class TColorButton;
class TColorCombo;
class TMediaPlayer;
class TThreadTimer;
class TimerList;

// The cue list: selecting a row from code never runs the click handler; the
// operator's clicks and keyboard moves do.
class TCueGrid : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;
    void SelectRow(int row);

signals:
    void RowClicked();
    void RowDoubleClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool FSelectingByCode = false;
    bool FDoubleClicked = false;
    bool FPressedOnRow = false;
};

// A picture that runs Play when clicked.
class TClickImage : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// The operator's console: cue list, transport, levels, clock and menus.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Designed sizes.
    static constexpr int ClientWidth = 676;
    static constexpr int ClientHeight = 527;
    static constexpr int MinOuterWidth = 624;
    static constexpr int MinOuterHeight = 586;

    // Controls.
    QWidget *Client = nullptr;
    QFrame *Bevel1 = nullptr;
    TCueGrid *Cuelist = nullptr;
    TClock *Clock1 = nullptr;
    TColorCombo *ClkColor = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    TColorButton *btnAdd = nullptr, *btnInsert = nullptr, *btnEdit = nullptr, *btnDelete = nullptr;
    QFrame *IAsemiPanel2 = nullptr;
    TColorButton *btnPlay = nullptr, *btnPause = nullptr, *btnRewind = nullptr, *btnNot = nullptr, *btnStop = nullptr;
    QFrame *Panel1 = nullptr;
    TClickImage *Image1 = nullptr;
    QFrame *IAsemiPanel1 = nullptr;
    TColorButton *btnQFade = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *CueTime = nullptr, *CueLeft = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QSlider *RxSlider1 = nullptr, *RxSlider2 = nullptr;
    QCheckBox *Linked = nullptr;

    // Menu items.
    QMenu *menFileMenu = nullptr, *menOptions = nullptr, *menHelp = nullptr, *menStyle = nullptr;
    QAction *menNewCue = nullptr, *menOpenCue = nullptr, *menExit = nullptr;
    QAction *Analog1 = nullptr, *Digital1 = nullptr, *menClock = nullptr, *menFile = nullptr, *menAutoAdv = nullptr;
    QAction *menTimerDir = nullptr, *menKeepAlive = nullptr, *DarkColor = nullptr;
    QAction *HelpTopics1 = nullptr, *menAbout = nullptr, *menPremium = nullptr;

    // Non-visual parts.
    TMediaPlayer *MediaPlayer1 = nullptr;
    TAudio *Audio1 = nullptr;
    TimerList *JvTimerList1 = nullptr;
    TThreadTimer *RunTimer = nullptr;
    TThreadTimer *FadeTime = nullptr;

    // The cue file in use and its contents.
    CueStore Store;
    CueTable Table;
    QString CueFileName;
    QString HelpFile;
    QString SettingsFile;

    // Start-up and shut-down.
    void FormCreate();
    void Timer2Timer();
    void FormCloseQuery();
    void FormClose();
    // Opens a cue file named on the command line, as File > Open Cue File does.
    void OpenCueFileFromCommandLine(const QString &fileName);

    // The cue store's commands.
    void ReadCues(const QString &cueFile);
    void RefreshCues(int waitMs);
    void menNewCueClick();
    void menOpenCueClick();
    void btnDeleteClick();
    bool Reloading() const { return FReloading; }

    // Cue selection and transport.
    void ParseCue(int row);
    void CueListClick();
    void btnPlayClick();
    void btnPauseClick();
    void btnNotClick();
    void btnRewindClick();
    void btnStopClick();
    void TpauseTimer();
    void MediaPlayer1Notify();
    void CuelistDblClick();
    void Image1Click();
    void RunTimerTimer();
    void AdvTimerTimer();
    // Returns true when the key was consumed.
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);
    bool FormKeyUp(int key, bool autoRepeat);

    // Levels and the quick fade.
    void RxSlider1Change();
    void RxSlider2Change();
    void NewVol(bool Left);
    void btnQFadeClick();
    void FadeTimeTimer();

    // The cue editor's three ways in.
    void btnAddClick();
    void btnInsertClick();
    void btnEditClick();

    // Window and menus.
    void menExitClick();
    void Analog1Click();
    void Digital1Click();
    void menClockClick();
    void ClkcolorClick(const QColor &color);
    void menFileClick();
    void menAutoAdvClick();
    void menTimerDirClick();
    void menKeepAliveClick();
    void KeepTimerTimer();
    void DarkColorClick();
    void SetColor();
    void HelpTopics1Click();
    void menAboutClick();
    void menPremiumClick();
    void FormConstrainedResize();

    int KeepAliveQueries = 0;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void CreateMenus();
    void CreateTimers();
    void FillCueList();
    // Opens a cue file as File > Open does and loads its first cue.
    void OpenCueFile(const QString &fileName);
    // The Cue List group and the title once a cue file is open.
    void ShowCueFileOpen();
    void SetPauseBlue();
    void LogTiming(const char *what) const;
    std::unique_ptr<TAnchors> FAnchors;
    bool FReloading = false;
    bool FExiting = false;
    QElapsedTimer FStarted;
};

extern TForm1 *Form1;

// Program entry's window steps: the main window (its FormCreate runs now),
// then the cue editor, then an About box, all hidden.
void CreateMainWindows();
void DestroyMainWindows();
