/*
 * Walks the object tree below a window and returns the one object that has a given name and type.
 * Two structs use this lookup in their constructors to fill their pointers to the controls of the
 * main window and of the cue editor. Because the lookups all run there, a renamed control stops
 * even a test that never touches it. The pointers are plain borrowed ones: the window's controls
 * must exist before the struct is filled, and the window must outlive the use of the pointers.
 */
#pragma once

// The windows keep their controls to themselves: tests and benchmarks find
// them by object name, as the operator finds them by caption. A name that is
// missing, or that two controls share, is a broken test, so the program
// stops there saying which name it was.

#include "clockwidget.h"
#include "colorbutton.h"
#include "colorcombo.h"
#include "cueeditor.h"
#include "levelmeter.h"
#include "mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <QWidget>

namespace windowcontrols_detail {
// The controls of `window` only: a dialog owned by it (the cue editor, a
// report) is a window of its own with controls of its own, and a menu is a
// popup that still belongs to the window.
inline void collect(const QObject *parent, const QString &name, const QMetaObject &type, QList<QObject *> &found)
{
    // Goes depth first through all kinds of children, not only widgets, since actions are plain
    // objects. The starting object itself is not compared.
    for (QObject *child : parent->children()) {
        // Only children are tested for being a window, so a search may start at a dialog such as
        // the cue editor. A skipped window is not descended into either, while a menu is, which is
        // how submenus and actions parented to a menu are reached.
        if (auto *widget = qobject_cast<QWidget *>(child); widget && widget->isWindow() && !qobject_cast<QMenu *>(widget))
            continue;
        // The type test accepts derived classes: a search for a QWidget also finds a QFrame of
        // that name. An object with the right name but another type is passed over.
        if (child->objectName() == name && type.cast(child))
            found.append(child);
        // A match does not end the walk, as a second one must be counted.
        collect(child, name, type, found);
    }
}
} // namespace windowcontrols_detail

// T needs its own Q_OBJECT: without it staticMetaObject is the base class's, and the type test
// would let through objects that are not a T.
template <class T> T *control(const QObject *window, const char *name)
{
    // Checked first because both the walk and the message below use the window.
    if (!window)
        qFatal("no window to find the control \"%s\" in", name);
    QList<QObject *> found;
    windowcontrols_detail::collect(window, QString::fromLatin1(name), T::staticMetaObject, found);
    // A count of 0 means the name is missing or belongs to another type; 2 or more means it is
    // shared. qFatal ends the program, so no test goes on with a wrong pointer.
    if (found.size() != 1)
        qFatal("%s \"%s\" has %lld controls named \"%s\" of type %s", window->metaObject()->className(),
               qPrintable(window->objectName()), static_cast<long long>(found.size()), name, T::staticMetaObject.className());
    // The walk has already checked the type, so the static cast holds.
    return static_cast<T *>(found.first());
}

// The main window's controls and menu items, found once per window.
struct MainWindowControls {
    // Leaves the pointers null, so a test can hold the struct before its window exists and assign
    // a filled one later.
    MainWindowControls() = default;
    // The strings are the object names of the window's controls and have to change together with
    // them; nothing ties the two at compile time.
    explicit MainWindowControls(const QObject *window)
        : clientArea(control<QWidget>(window, "clientArea")),
          topBevel(control<QFrame>(window, "topBevel")),
          cueList(control<CueListView>(window, "cueList")),
          clock(control<ClockWidget>(window, "clock")),
          clockColorCombo(control<ColorComboBox>(window, "clockColorCombo")),
          cueListGroup(control<QGroupBox>(window, "cueListGroup")),
          addButton(control<ColorButton>(window, "addButton")),
          insertButton(control<ColorButton>(window, "insertButton")),
          editButton(control<ColorButton>(window, "editButton")),
          deleteButton(control<ColorButton>(window, "deleteButton")),
          transportPanel(control<QFrame>(window, "transportPanel")),
          playButton(control<ColorButton>(window, "playButton")),
          pauseButton(control<ColorButton>(window, "pauseButton")),
          rewindButton(control<ColorButton>(window, "rewindButton")),
          resumeButton(control<ColorButton>(window, "resumeButton")),
          stopButton(control<ColorButton>(window, "stopButton")),
          picturePanel(control<QFrame>(window, "picturePanel")),
          pictureView(control<ClickablePicture>(window, "pictureView")),
          fadePanel(control<QFrame>(window, "fadePanel")),
          fadeButton(control<ColorButton>(window, "fadeButton")),
          timeGroup(control<QGroupBox>(window, "timeGroup")),
          cueLengthLabel(control<QLabel>(window, "cueLengthLabel")),
          runningTimeLabel(control<QLabel>(window, "runningTimeLabel")),
          leftLevelLabel(control<QLabel>(window, "leftLevelLabel")),
          rightLevelLabel(control<QLabel>(window, "rightLevelLabel")),
          leftMeter(control<LevelMeter>(window, "leftMeter")),
          rightMeter(control<LevelMeter>(window, "rightMeter")),
          leftLevelSlider(control<QSlider>(window, "leftLevelSlider")),
          rightLevelSlider(control<QSlider>(window, "rightLevelSlider")),
          linkedCheck(control<QCheckBox>(window, "linkedCheck")),
          noticeStrip(control<QLabel>(window, "noticeStrip")),
          fileMenu(control<QMenu>(window, "fileMenu")),
          optionsMenu(control<QMenu>(window, "optionsMenu")),
          helpMenu(control<QMenu>(window, "helpMenu")),
          clockStyleMenu(control<QMenu>(window, "clockStyleMenu")),
          newCueFileAction(control<QAction>(window, "menNewCue")),
          openCueFileAction(control<QAction>(window, "menOpenCue")),
          exitAction(control<QAction>(window, "menExit")),
          analogClockAction(control<QAction>(window, "Analog1")),
          digitalClockAction(control<QAction>(window, "Digital1")),
          clockColorAction(control<QAction>(window, "menClock")),
          autoOpenAction(control<QAction>(window, "menFile")),
          autoAdvanceAction(control<QAction>(window, "menAutoAdv")),
          countDownAction(control<QAction>(window, "menTimerDir")),
          keepAliveAction(control<QAction>(window, "menKeepAlive")),
          darkBackgroundAction(control<QAction>(window, "DarkColor")),
          checkShowAction(control<QAction>(window, "menCheckShow")),
          lockShowAction(control<QAction>(window, "menLockShow")),
          helpTopicsAction(control<QAction>(window, "HelpTopics1")),
          aboutAction(control<QAction>(window, "menAbout")),
          premiumAction(control<QAction>(window, "menPremium"))
    {
    }

    // Asked for as a plain QWidget, so a change to another widget class goes unnoticed here.
    QWidget *clientArea = nullptr;
    QFrame *topBevel = nullptr;
    CueListView *cueList = nullptr;
    ClockWidget *clock = nullptr;
    ColorComboBox *clockColorCombo = nullptr;
    QGroupBox *cueListGroup = nullptr;
    ColorButton *addButton = nullptr, *insertButton = nullptr, *editButton = nullptr, *deleteButton = nullptr;
    QFrame *transportPanel = nullptr;
    // The cue editor has a stopButton too. The lookup stays unique while an editor owned by the
    // main window is open, because the walk passes over that dialog.
    ColorButton *playButton = nullptr, *pauseButton = nullptr, *rewindButton = nullptr, *resumeButton = nullptr,
                *stopButton = nullptr;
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
    QLabel *noticeStrip = nullptr;
    QMenu *fileMenu = nullptr, *optionsMenu = nullptr, *helpMenu = nullptr, *clockStyleMenu = nullptr;
    // The actions' object names do not follow the member names: newCueFileAction is looked up as
    // menNewCue and exitAction as menExit.
    QAction *newCueFileAction = nullptr, *openCueFileAction = nullptr, *exitAction = nullptr;
    QAction *analogClockAction = nullptr, *digitalClockAction = nullptr, *clockColorAction = nullptr;
    // autoOpenAction is looked up as menFile, which is not the fileMenu above.
    QAction *autoOpenAction = nullptr, *autoAdvanceAction = nullptr, *countDownAction = nullptr;
    QAction *keepAliveAction = nullptr, *darkBackgroundAction = nullptr;
    QAction *checkShowAction = nullptr, *lockShowAction = nullptr;
    QAction *helpTopicsAction = nullptr, *aboutAction = nullptr, *premiumAction = nullptr;
};

// The cue editor's fields and buttons.
struct CueEditorControls {
    CueEditorControls() = default;
    // Needs the editor itself: from the main window the walk does not enter the dialog, and the
    // first lookup would stop the program.
    explicit CueEditorControls(const QObject *editor)
        : promptEdit(control<QLineEdit>(editor, "promptEdit")),
          soundEdit(control<QLineEdit>(editor, "soundEdit")),
          pictureEdit(control<QLineEdit>(editor, "pictureEdit")),
          browseSoundButton(control<QToolButton>(editor, "browseSoundButton")),
          browsePictureButton(control<QToolButton>(editor, "browsePictureButton")),
          startLeftSlider(control<QSlider>(editor, "startLeftSlider")),
          startRightSlider(control<QSlider>(editor, "startRightSlider")),
          endLeftSlider(control<QSlider>(editor, "endLeftSlider")),
          endRightSlider(control<QSlider>(editor, "endRightSlider")),
          startLeftLabel(control<QLabel>(editor, "startLeftLabel")),
          startRightLabel(control<QLabel>(editor, "startRightLabel")),
          endLeftLabel(control<QLabel>(editor, "endLeftLabel")),
          endRightLabel(control<QLabel>(editor, "endRightLabel")),
          startLinkedCheck(control<QCheckBox>(editor, "startLinkedCheck")),
          endLinkedCheck(control<QCheckBox>(editor, "endLinkedCheck")),
          loopCheck(control<QCheckBox>(editor, "loopCheck")),
          fadeTimeEdit(control<QLineEdit>(editor, "fadeTimeEdit")),
          cueNumberLabel(control<QLabel>(editor, "cueNumberLabel")),
          moveUpButton(control<QToolButton>(editor, "moveUpButton")),
          moveDownButton(control<QToolButton>(editor, "moveDownButton")),
          testButton(control<ColorButton>(editor, "testButton")),
          stopButton(control<ColorButton>(editor, "stopButton")),
          saveButton(control<ColorButton>(editor, "saveButton")),
          exitButton(control<ColorButton>(editor, "exitButton")),
          premiumButton(control<ColorButton>(editor, "premiumButton"))
    {
    }

    QLineEdit *promptEdit = nullptr, *soundEdit = nullptr, *pictureEdit = nullptr;
    QToolButton *browseSoundButton = nullptr, *browsePictureButton = nullptr;
    QSlider *startLeftSlider = nullptr, *startRightSlider = nullptr, *endLeftSlider = nullptr, *endRightSlider = nullptr;
    QLabel *startLeftLabel = nullptr, *startRightLabel = nullptr, *endLeftLabel = nullptr, *endRightLabel = nullptr;
    // Names are compared whole, so a lookup of the main window's linkedCheck does not match
    // startLinkedCheck or endLinkedCheck.
    QCheckBox *startLinkedCheck = nullptr, *endLinkedCheck = nullptr, *loopCheck = nullptr;
    QLineEdit *fadeTimeEdit = nullptr;
    QLabel *cueNumberLabel = nullptr;
    QToolButton *moveUpButton = nullptr, *moveDownButton = nullptr;
    ColorButton *testButton = nullptr, *stopButton = nullptr, *saveButton = nullptr, *exitButton = nullptr,
                *premiumButton = nullptr;
};
