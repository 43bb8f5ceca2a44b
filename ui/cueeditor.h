#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTimer;
class QToolButton;
class QWindow;
class ColorButton;
class QFrame;
class CueDocument;
class ShowEngine;
class ShowGate;

// What Save does with the fields.
enum class EditorMode {
    None,   // opened by nobody yet: Save writes nothing
    Add,    // the fields become a new last cue
    Insert, // the fields become a new cue before the chosen row
    Edit    // the fields replace the cue last shown
};

// The cue editor: adds, inserts, changes, tests and moves cues. Its caption
// names its mode, which it is given as a value. It stays on top of the main window and is never
// modal, so cues can still be selected in the main window while it is open.
class CueEditor : public QDialog {
    Q_OBJECT
public:
    // Cues are read from and saved to document; Test and Stop go to engine;
    // every change asks gate first.
    CueEditor(QWidget *owner, CueDocument *document, ShowEngine *engine, ShowGate *gate);
    ~CueEditor() override;

    static constexpr int ClientWidth = 354;
    static constexpr int ClientHeight = 376;

    // Fills the fields from a row of the cue table.
    void showCue(int row);
    // The engine applied a cue (every time a cue is selected): the fields
    // follow it, except while the file is read again after another program
    // changed it, when the change that could not be saved stays in them.
    void followAppliedCue(int row);

    void activated();
    // Takes a dropped file: a picture into the picture field, anything else
    // into the sound field.
    void dropFile(const QString &path);
    // Shows the editor in a mode: Add and Insert with empty fields for a
    // cue to go at row, Edit with the cue last shown (row unused).
    void openFor(EditorMode mode, int row = 0);
    EditorMode mode() const { return editorMode; }
    // The row a Save in Edit or Insert mode writes: the cue last shown, or
    // the place chosen by Add or Insert.
    void setEditedRow(int row);
    int editedCueRow() const { return editedRow; }
    bool hasUnsavedChanges() const { return unsavedChanges; }
    // True when every field can be saved as it is; otherwise says which
    // characters of which field the cue file cannot hold.
    bool allFieldsEncodable();

    // Saves the fields as the editor's mode says; false, with the operator
    // told why and the editor left as it is, when it cannot.
    bool saveCue();

protected:
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The fields and buttons are the editor's own; tests find them by object name.
    QFrame *textPanel = nullptr;
    QLabel *promptCaption = nullptr, *soundCaption = nullptr, *pictureCaption = nullptr;
    QLineEdit *promptEdit = nullptr, *soundEdit = nullptr, *pictureEdit = nullptr;
    QToolButton *browseSoundButton = nullptr, *browsePictureButton = nullptr;
    QSlider *startLeftSlider = nullptr, *startRightSlider = nullptr, *endLeftSlider = nullptr, *endRightSlider = nullptr;
    QLabel *startLeftLabel = nullptr, *startRightLabel = nullptr, *endLeftLabel = nullptr, *endRightLabel = nullptr;
    QCheckBox *startLinkedCheck = nullptr, *endLinkedCheck = nullptr, *loopCheck = nullptr;
    QLabel *fadeTimeCaption = nullptr, *cueNumberCaption = nullptr;
    QLineEdit *fadeTimeEdit = nullptr;
    QFrame *cueNumberPanel = nullptr;
    QLabel *cueNumberLabel = nullptr;
    QToolButton *moveUpButton = nullptr, *moveDownButton = nullptr;
    ColorButton *testButton = nullptr, *stopButton = nullptr, *saveButton = nullptr, *exitButton = nullptr, *premiumButton = nullptr;

    // The buttons' handlers.
    void saveClicked();
    void exitClicked();
    void moveUpClicked();
    void moveDownClicked();
    void testClicked();
    void stopClicked();
    void browseSoundClicked();
    void browsePictureClicked();
    void premiumClicked();
    void linkStartLevels(bool First);
    void linkEndLevels(bool First);

    void createControls();
    void sliderChanged(QSlider *slider);
    bool refuse(QLineEdit *field, const QString &text);
    QWindow *lastFocusWindow = nullptr;
    int editedRow = 0;
    EditorMode editorMode = EditorMode::None;
    bool unsavedChanges = false;
    // The editor's own Stop is under way: the fields keep what is typed.
    bool stopping = false;
    void nameControls();
    bool movingSlidersInCode = false;

private:
    CueDocument *document;
    ShowEngine *engine;
    ShowGate *gate;
    bool documentReadAgain = false;
};

