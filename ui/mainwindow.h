#pragma once

#include "anchors.h"
#include "cuedocument.h"
#include "cueeditor.h"
#include "showparts.h"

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
class ClockWidget;
class ColorButton;
class ColorComboBox;
class LevelMeter;
class ShowEngine;
class ShowChecker;
class NoticeStrip;
class ShowLock;
class ShowGate;
class ShowRuntime;
class OutputMenu;
class TimerList;
class MidiController;
class TIniFile;

// The cue list: selecting a row from code never runs the click handler; the
// operator's clicks and keyboard moves do.
class CueListView : public QTableWidget {
    Q_OBJECT
public:
    CueListView(int rows, int columns, QWidget *parent = nullptr);
    void selectRowQuietly(int row);

    // The loaded cue's row shows how far it has run: a band filling the
    // prompt cell and the time left. Row -1 shows none.
    void showProgress(int row, qint64 elapsedMs, qint64 lengthMs);
    // The band takes the pause blink's colour while the cue is paused.
    void setProgressTint(const QColor &color);
    int progressRow() const { return progressAt; }
    double progressFraction() const;
    QString remainingText() const;
    QColor progressTint() const { return tint; }

signals:
    void rowClicked();
    void rowDoubleClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Typing a letter must not pick a cue by its prompt during a show.
    void keyboardSearch(const QString &) override {}

private:
    bool selectingByCode = false;
    bool doubleClicked = false;
    bool pressedOnRow = false;
    int progressAt = -1;
    qint64 elapsed = 0;
    qint64 length = 0;
    QColor tint;
    friend class CueProgressDelegate;
};

// A picture that runs Play when clicked.
class ClickablePicture : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// The operator's console: cue list, transport, levels, clock and menus. It
// is handed the program's parts and owns none of them.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const ShowParts &parts, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Designed sizes.
    static constexpr int ClientWidth = 676;
    static constexpr int ClientHeight = 527;
    static constexpr int MinOuterWidth = 624;
    static constexpr int MinOuterHeight = 586;

    // Check Show with the cue list's marks, and the show lock.
    ShowChecker *showChecker = nullptr;
    ShowLock *showLock = nullptr;

    // Non-visual parts: the show engine owns the loaded cue's whole life;
    // the timer list keeps the window's own events (start-up, keep-alive).
    TimerList *timers = nullptr;
    ShowEngine *engine() const;
    ShowRuntime *runtime() const { return parts.runtime; }

    // The cue file in use and its contents.
    CueDocument *document() const;
    const CueTable &cues() const;
    QString cueFileName;
    QString helpFile;
    QString settingsFile;

    // Start-up and shut-down.
    void startUp();
    void loadFirstCue();
    void stopForClose();
    void saveSettings();
    // Opens a cue file named on the command line, as File > Open Cue File does.
    void openCueFileFromCommandLine(const QString &fileName);

    // The cue store's commands.
    void readCues(const QString &cueFile);
    // The document changed: the list shows it, the loaded cue stays marked.
    void showEditedCues();
    bool isReloading() const;
    bool isCueFileLoaded() const { return cueFileLoaded; }
    // Where the file dialogs start: the folder of the last show opened that
    // holds cues, else the folder the program was started in.
    QString fileDialogFolder() const;
    ShowGate *gate() const { return parts.gate; }
    // The layout would not hold the desktop's font.
    static bool desktopFontTooLarge();
    // The window was closed or File > Exit chosen: the program is ending.
    bool exitRequested() const { return exiting; }
    // On a read-only cue file: says so (over the given window) and returns true.
    bool refuseChangeToReadOnlyShow(QWidget *over = nullptr);
    // While the show is locked: says so and returns true.
    bool refuseWhileShowLocked(QWidget *over = nullptr);
    // Every change to the cue file asks here: refused while the show is
    // locked or the file is read-only, with the reason.
    bool refuseChangeToShow(QWidget *over = nullptr);
    void connectLevelMeters();
    // Notices that ask nothing go to the strip over the cue list's foot.
    void showNotice(const QString &caption, const QString &text);
    bool confirmCloseOfLockedShow();

    // Cue selection: passes the operator's choice to the engine (the show
    // check's report asks for a cue the same way).
    void cueListClicked();
    // Returns true when the key was consumed.
    bool keyPressed(int key, Qt::KeyboardModifiers shift);
    bool keyReleased(int key, bool autoRepeat);
    void clockColorChosen(const QColor &color);

    int keepAliveQueries = 0;

signals:
    // Space, Esc or T reached the transport from the keyboard (a machine
    // that follows another takes it as the operator taking over).
    void transportKeyPressed();
    // Add, Insert or Edit: the cue editor is wanted in that mode (for Add
    // and Insert, for a cue to go at row).
    void editorRequested(EditorMode mode, int row);
    // The window closed for good: the program is ending.
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The controls and menu items are the window's own: callers reach the
    // show through the engine, tests find a control by its object name.
    QWidget *clientArea = nullptr;
    QFrame *topBevel = nullptr;
    CueListView *cueList = nullptr;
    ClockWidget *clock = nullptr;
    ColorComboBox *clockColorCombo = nullptr;
    QGroupBox *cueListGroup = nullptr;
    ColorButton *addButton = nullptr, *insertButton = nullptr, *editButton = nullptr, *deleteButton = nullptr;
    QFrame *transportPanel = nullptr;
    ColorButton *playButton = nullptr, *pauseButton = nullptr, *rewindButton = nullptr, *resumeButton = nullptr, *stopButton = nullptr;
    QFrame *picturePanel = nullptr;
    ClickablePicture *pictureView = nullptr;
    QFrame *fadePanel = nullptr;
    ColorButton *fadeButton = nullptr;
    QGroupBox *timeGroup = nullptr;
    QLabel *cueLengthLabel = nullptr, *runningTimeLabel = nullptr;
    QLabel *leftLevelLabel = nullptr, *rightLevelLabel = nullptr;
    LevelMeter *leftMeter = nullptr, *rightMeter = nullptr;
    QSlider *leftLevelSlider = nullptr, *rightLevelSlider = nullptr;
    QCheckBox *linkedCheck = nullptr;

    // Menu items.
    QMenu *fileMenu = nullptr, *optionsMenu = nullptr, *helpMenu = nullptr, *clockStyleMenu = nullptr;
    QAction *newCueFileAction = nullptr, *openCueFileAction = nullptr, *exitAction = nullptr;
    QAction *analogClockAction = nullptr, *digitalClockAction = nullptr, *clockColorAction = nullptr, *autoOpenAction = nullptr, *autoAdvanceAction = nullptr;
    QAction *countDownAction = nullptr, *keepAliveAction = nullptr, *darkBackgroundAction = nullptr;
    QAction *helpTopicsAction = nullptr, *aboutAction = nullptr, *premiumAction = nullptr;
    QAction *checkShowAction = nullptr, *lockShowAction = nullptr;

    NoticeStrip *noticeStrip = nullptr;
    void createNoticeStrip();

    // The window's parts kept in files of their own place their items in
    // its menus and watch its controls.
    friend class FollowMain;
    friend class RemoteControl;
    friend class ShowChecker;
    friend void AddMidiInputMenu(MainWindow *window, MidiController *controller);

    // The controls' handlers: each passes the operator's intent to the engine.
    void playClicked();
    void pauseClicked();
    void resumeClicked();
    void rewindClicked();
    void stopClicked();
    void cueListDoubleClicked();
    void pictureClicked();
    void leftLevelMoved();
    void rightLevelMoved();
    void fadeClicked();
    // The cue editor's three ways in, and the cue store's commands.
    void addClicked();
    void insertClicked();
    void editClicked();
    void deleteClicked();
    void newCueFileClicked();
    void openCueFileClicked();
    // Window and menus.
    void exitClicked();
    void analogClockClicked();
    void digitalClockClicked();
    void clockColorClicked();
    void autoOpenClicked();
    void autoAdvanceClicked();
    void countDownClicked();
    void keepAliveClicked();
    void keepAliveTick();
    void darkBackgroundClicked();
    void applyBackground();
    void helpTopicsClicked();
    void aboutClicked();
    void premiumClicked();
    void checkShowClicked();
    void lockShowClicked();
    void layOutControls();

    void createControls();
    void createMenus();
    void createTimers();
    void fillCueList();
    // Opens a cue file as File > Open does and loads its first cue.
    void openCueFile(const QString &fileName);
    // The Cue List group and the title once a cue file is open.
    void showCueFileOpen();
    void keepOnScreen();
    void connectEngine();
    void connectDocument();
    void showLoadedCue(int row);
    void showTransportState();
    void showLevels(int left, int right);
    // A table freshly read from the cue file: a new show for the engine.
    void logTiming(const char *what) const;
    // The caption, with the lock shown after it.
    void setCaption(const QString &text);
    QString captionText;
    std::unique_ptr<AnchorLayout> anchors;
    ShowParts parts;
    OutputMenu *outputMenu = nullptr;
    void createOutputMenu();
    bool showingEngineLevels = false;
    bool cueFileLoaded = false;
    bool spaceHeld = false;
    bool exiting = false;
    QElapsedTimer startedClock;
};
