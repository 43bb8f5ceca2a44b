#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTimer;
class QToolButton;
class QWindow;
class TColorButton;
class QFrame;

// The cue editor: adds, inserts, changes, tests and moves cues. Its mode is
// carried by its caption. It stays on top of the main window and is never
// modal, so cues can still be selected in the main window while it is open.
class TCuefileform : public QDialog {
    Q_OBJECT
public:
    explicit TCuefileform(QWidget *owner);
    ~TCuefileform() override;

    static constexpr int ClientWidth = 354;
    static constexpr int ClientHeight = 376;

    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label9 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
    QToolButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;
    QSlider *RxSlider1 = nullptr, *RxSlider2 = nullptr, *RxSlider3 = nullptr, *RxSlider4 = nullptr;
    QLabel *Label3 = nullptr, *Label4 = nullptr, *Label6 = nullptr, *Label7 = nullptr;
    QCheckBox *Slinked = nullptr, *Elinked = nullptr, *Loop = nullptr;
    QLabel *Label5 = nullptr, *Label8 = nullptr;
    QLineEdit *FadeTime = nullptr;
    QFrame *Panel2 = nullptr;
    QLabel *Cuenum = nullptr;
    QToolButton *CueUp = nullptr, *CueDn = nullptr;
    TColorButton *btnTest = nullptr, *btnStop = nullptr, *btnSave = nullptr, *btnExit = nullptr, *premium = nullptr;
    QTimer *FadeT = nullptr;

    // Fills the fields from a row of the cue table (every time the main
    // window applies a cue).
    void ShowCue(int row);

    void FormActivate();
    void btnSaveClick();
    void btnExitClick();
    void CueUpClick();
    void CueDnClick();
    void btnTestClick();
    void btnStopClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void premiumClick();
    void FadeTTimer();
    void LinkStart(bool First);
    void LinkEnd(bool First);
    // Takes a dropped file: a picture into the picture field, anything else
    // into the sound field.
    void DropFile(const QString &path);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void CreateControls();
    void SliderChanged(QSlider *slider);
    QWindow *FLastFocusWindow = nullptr;
    QWindow *FPreviousFocusWindow = nullptr;
};

extern TCuefileform *Cuefileform;

// Enabling a running timer leaves its period alone, as a window timer does.
void SetTimerEnabled(QTimer *timer, bool enabled);
