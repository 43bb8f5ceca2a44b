/*
 * Builds a fixed-size, non-modal dialog for one cue, fills its fields from a row of the cue table
 * and writes them back to the document. Clicks, drops and slider moves reach handlers through
 * Guard, and saving, moving and dropping ask the gate before they change anything. What a save
 * does depends on two pieces of state, editorMode and editedRow, so openFor or showCue has to set
 * them first. Change signals from the fields raise unsavedChanges, which exitClicked reads to
 * decide whether to ask; activated and a finished save lower it. Two more flags, stopping and
 * movingSlidersInCode, keep the editor's own actions from being taken for outside ones.
 */
#include "cueeditor.h"

#include "apputils.h"
#include "colorbutton.h"
#include "cuedocument.h"
#include "cuestore.h"
#include "dialogs.h"
#include "errorreport.h"
#include "showgate.h"
#include "showengine.h"
#include "weblinks.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QScopedValueRollback>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {
const QColor Cream(255, 251, 240);
const QColor Cornsilk(255, 248, 220);

// Judges by the text after the last dot, in lower case, without opening the file: "Scene.2.JPG"
// gives "jpg" and counts as a picture. A name with no extension gives an empty suffix, which is
// not in the list, so dropFile treats it as a sound.
bool IsPictureName(const QString &path)
{
    static const QStringList pictures = {QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                         QStringLiteral("png"), QStringLiteral("gif")};
    return pictures.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

// Wires the dialog to its document and to the application's focus changes, and leaves it hidden
// until openFor shows it. The document, engine and gate are kept as plain pointers and used by the
// handlers, so they must outlive the editor.
CueEditor::CueEditor(QWidget *owner, CueDocument *document, ShowEngine *engine, ShowGate *gate)
    : QDialog(owner), document(document), engine(engine), gate(gate)
{
    setObjectName(QStringLiteral("cueEditor"));
    setWindowTitle(QStringLiteral("Cue File"));
    setModal(false);
    // CustomizeWindowHint drops the default window decorations, so the title bar gets just the
    // title and close box named here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    // The controls are placed at fixed pixel positions with no layout, so the window must not be
    // resized.
    setFixedSize(ClientWidth, ClientHeight);
    setAcceptDrops(true);
    createControls();
    // Coming back to the editor from the main window starts a fresh piece
    // of editing; coming back from a message box, a file dialog or another
    // program must keep what the operator typed.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *now) {
        // The signal carries just the window that gains focus, so the previous one is remembered
        // here. It has to be read before it is overwritten. The pointer is compared and not
        // dereferenced, so it does no harm if that window is gone by then. After a switch to
        // another program the previous value is null, and the test below fails as intended.
        QWindow *before = lastFocusWindow;
        lastFocusWindow = now;
        if (now && now == windowHandle() && before && parentWidget() && before == parentWidget()->windowHandle())
            Guard([this] { activated(); });
    });
    // The flag is up from this signal until the document reports a ReadAgain change. In between,
    // followAppliedCue leaves the fields alone, so text that has not been saved survives the
    // reading.
    connect(document, &CueDocument::aboutToReadAgain, this, [this] { documentReadAgain = true; });
    connect(document, &CueDocument::edited, this, [this](CueListChange change) {
        if (change.kind == CueListChange::Kind::ReadAgain)
            documentReadAgain = false;
    });
    unsavedChanges = false;
    hide();
}

CueEditor::~CueEditor() = default;

// Creates every control, gives it its place and connects it. Starting values are set before the
// matching connect, so building the dialog neither runs sliderChanged nor marks the cue as
// changed.
void CueEditor::createControls()
{
    auto place = [](QWidget *w, int x, int y, int width, int height) { w->setGeometry(x, y, width, height); };
    // The label is sized to its text here, so captions that keep that size need a move and no full
    // geometry.
    auto label = [](QWidget *parent, const QString &text, const QColor &color, bool isBold) {
        auto *l = new QLabel(text, parent);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
        QFont f = l->font();
        f.setBold(isBold);
        l->setFont(f);
        l->adjustSize();
        return l;
    };
    auto check = [this](const QString &caption, bool checked) {
        auto *c = new QCheckBox(caption, this);
        QPalette p = c->palette();
        p.setColor(QPalette::WindowText, Cornsilk);
        c->setPalette(p);
        c->setChecked(checked);
        c->adjustSize();
        return c;
    };
    // Without autoFillBackground the panel would let the dialog's painted gradient show through
    // instead of its own dark blue.
    auto panel = [this]() {
        auto *f = new QFrame(this);
        f->setFrameShape(QFrame::StyledPanel);
        f->setFrameShadow(QFrame::Raised);
        f->setAutoFillBackground(true);
        QPalette p = f->palette();
        p.setColor(QPalette::Window, QColor(24, 32, 88));
        f->setPalette(p);
        return f;
    };

    textPanel = panel();
    place(textPanel, 8, 8, 337, 169);
    promptCaption = label(textPanel, QStringLiteral("Cue line/Action"), Cream, true);
    promptCaption->move(8, 8);
    promptEdit = new QLineEdit(textPanel);
    place(promptEdit, 8, 24, 321, 36);
    soundCaption = label(textPanel, QStringLiteral("Sound File Name:"), Cream, true);
    soundCaption->move(8, 72);
    soundEdit = new QLineEdit(textPanel);
    place(soundEdit, 8, 88, 297, 21);
    browseSoundButton = new QToolButton(textPanel);
    browseSoundButton->setText(QStringLiteral("…"));
    browseSoundButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    browseSoundButton->setToolTip(QStringLiteral("Browse for File"));
    place(browseSoundButton, 308, 86, 25, 25);
    pictureCaption = label(textPanel, QStringLiteral("Picture File Name:"), Cream, true);
    pictureCaption->move(8, 120);
    pictureEdit = new QLineEdit(textPanel);
    place(pictureEdit, 8, 136, 297, 21);
    browsePictureButton = new QToolButton(textPanel);
    browsePictureButton->setText(QStringLiteral("…"));
    browsePictureButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    browsePictureButton->setToolTip(QStringLiteral("Browse for File"));
    place(browsePictureButton, 308, 134, 25, 25);
    // Entering a field selects its text, so typing replaces it.
    for (QLineEdit *e : {promptEdit, soundEdit})
        e->installEventFilter(this);
    // A dropped file goes where the editor's drop rule puts it, whichever
    // field it lands on: the fields must not take it as text.
    for (QLineEdit *e : {promptEdit, soundEdit, pictureEdit})
        e->setAcceptDrops(false);
    // textChanged also fires when code sets the text, which textEdited would not do. That is
    // needed for names that arrive by a drop or a file dialog, as those must count as changes. The
    // price is that loading a cue raises the flag too; activated lowers it again.
    connect(promptEdit, &QLineEdit::textChanged, this, [this] { unsavedChanges = true; });
    connect(soundEdit, &QLineEdit::textChanged, this, [this] { unsavedChanges = true; });
    connect(pictureEdit, &QLineEdit::textChanged, this, [this] { unsavedChanges = true; });
    connect(browseSoundButton, &QToolButton::clicked, this, [this] { Guard([this] { browseSoundClicked(); }); });
    connect(browsePictureButton, &QToolButton::clicked, this, [this] { Guard([this] { browsePictureClicked(); }); });

    startLeftSlider = new QSlider(Qt::Vertical, this);
    startRightSlider = new QSlider(Qt::Vertical, this);
    endLeftSlider = new QSlider(Qt::Vertical, this);
    endRightSlider = new QSlider(Qt::Vertical, this);
    startLeftLabel = label(this, QString(), Qt::white, false);
    startRightLabel = label(this, QString(), Qt::white, false);
    endLeftLabel = label(this, QString(), Qt::white, false);
    endRightLabel = label(this, QString(), Qt::white, false);
    const int sliderLeft[4] = {8, 56, 152, 200};
    // These arrays run in step: index 0 and 1 are the start pair, 2 and 3 the end pair, left
    // before right. sliderChanged relies on the same order to tell which pair moved.
    QSlider *sliders[4] = {startLeftSlider, startRightSlider, endLeftSlider, endRightSlider};
    QLabel *labels[4] = {startLeftLabel, startRightLabel, endLeftLabel, endRightLabel};
    for (int i = 0; i < 4; ++i) {
        // A QSlider limits setValue to its range, so a stored level of 130 would be shown, and
        // later saved, as 100.
        sliders[i]->setRange(0, 100);
        sliders[i]->setSingleStep(1);
        sliders[i]->setPageStep(10);
        sliders[i]->setTickPosition(QSlider::NoTicks);
        sliders[i]->setValue(50);
        place(sliders[i], sliderLeft[i], 208, 33, 105);
        labels[i]->setAlignment(Qt::AlignCenter);
        // The slider is not connected yet, so setting it to 50 above did not update the label; the
        // text is written by hand to match.
        labels[i]->setText(QStringLiteral("50"));
        place(labels[i], sliderLeft[i], 192, 33, 17);
        // The lambda takes a copy of this pointer, so each connection stays tied to its own slider
        // after the loop has moved on.
        QSlider *slider = sliders[i];
        connect(slider, &QSlider::valueChanged, this, [this, slider] { Guard([this, slider] { sliderChanged(slider); }); });
    }
    startLinkedCheck = check(QStringLiteral("Linked"), true);
    startLinkedCheck->move(16, 319);
    endLinkedCheck = check(QStringLiteral("Linked"), true);
    endLinkedCheck->move(160, 319);
    loopCheck = check(QStringLiteral("Loop"), false);
    loopCheck->move(98, 208);
    connect(loopCheck, &QCheckBox::toggled, this, [this] { unsavedChanges = true; });

    fadeTimeCaption = label(this, QStringLiteral("Fade Time"), Qt::white, false);
    fadeTimeCaption->setWordWrap(true);
    fadeTimeCaption->setAlignment(Qt::AlignCenter);
    place(fadeTimeCaption, 103, 240, 33, 30);
    fadeTimeEdit = new QLineEdit(this);
    place(fadeTimeEdit, 106, 272, 28, 21);
    // Three digits in tenths of a second allow up to 999, which is 99.9 seconds.
    fadeTimeEdit->setMaxLength(3);
    // This is a hint for on-screen keyboards and restricts nothing by itself; typed keys are
    // filtered in eventFilter.
    fadeTimeEdit->setInputMethodHints(Qt::ImhDigitsOnly);
    fadeTimeEdit->setToolTip(QStringLiteral("Time is tenths of seconds (10=1 sec.)"));
    {
        QPalette p = fadeTimeEdit->palette();
        p.setColor(QPalette::Base, QColor(192, 192, 192));
        fadeTimeEdit->setPalette(p);
    }
    fadeTimeEdit->installEventFilter(this);
    connect(fadeTimeEdit, &QLineEdit::textChanged, this, [this] { unsavedChanges = true; });

    cueNumberCaption = label(this, QStringLiteral("Cue #"), Qt::white, false);
    cueNumberCaption->move(239, 190);
    cueNumberPanel = panel();
    place(cueNumberPanel, 244, 208, 33, 105);
    // The number shown is also working state: moveUpClicked and moveDownClicked read the cue's
    // position back from this text. Whatever changes it must keep it a plain number, one higher
    // than the row.
    cueNumberLabel = label(cueNumberPanel, QStringLiteral("1"), Cream, true);
    cueNumberLabel->setAlignment(Qt::AlignCenter);
    place(cueNumberLabel, 0, 11, 33, 13);
    moveUpButton = new QToolButton(cueNumberPanel);
    moveUpButton->setArrowType(Qt::UpArrow);
    moveUpButton->setToolTip(QStringLiteral("Move Up"));
    place(moveUpButton, 6, 34, 22, 25);
    moveDownButton = new QToolButton(cueNumberPanel);
    moveDownButton->setArrowType(Qt::DownArrow);
    moveDownButton->setToolTip(QStringLiteral("Move Down"));
    place(moveDownButton, 6, 72, 22, 25);
    connect(moveUpButton, &QToolButton::clicked, this, [this] { Guard([this] { moveUpClicked(); }); });
    connect(moveDownButton, &QToolButton::clicked, this, [this] { Guard([this] { moveDownClicked(); }); });

    testButton = new ColorButton(QStringLiteral("Test"), QColor(0, 128, 0), this);
    stopButton = new ColorButton(QStringLiteral("Stop"), QColor(255, 0, 0), this);
    saveButton = new ColorButton(QStringLiteral("Save"), QColor(0, 128, 128), this);
    exitButton = new ColorButton(QStringLiteral("Exit"), QColor(0, 0, 255), this);
    premiumButton = new ColorButton(QStringLiteral("Tarnwick Premium"), QColor(255, 0, 255), this);
    premiumButton->setToolTip(QStringLiteral("More features with Premium!"));
    place(testButton, 288, 192, 57, 25);
    place(stopButton, 288, 230, 57, 25);
    place(saveButton, 288, 268, 57, 25);
    place(exitButton, 288, 306, 57, 25);
    place(premiumButton, 48, 338, 232, 25);
    for (ColorButton *b : {testButton, stopButton, saveButton, exitButton, premiumButton}) {
        // Enter in a field must not fire a button.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(testButton, &QPushButton::clicked, this, [this] { Guard([this] { testClicked(); }); });
    connect(stopButton, &QPushButton::clicked, this, [this] { Guard([this] { stopClicked(); }); });
    // nameControls uses every control's pointer, so it has to come after the last one has been
    // created.
    nameControls();
    connect(saveButton, &QPushButton::clicked, this, [this] { Guard([this] { saveClicked(); }); });
    connect(exitButton, &QPushButton::clicked, this, [this] { Guard([this] { exitClicked(); }); });
    connect(premiumButton, &QPushButton::clicked, this, [this] { Guard([this] { premiumClicked(); }); });

}

// Window tests find the controls by these names.
void CueEditor::nameControls()
{
    textPanel->setObjectName(QStringLiteral("textPanel"));
    promptCaption->setObjectName(QStringLiteral("promptCaption"));
    soundCaption->setObjectName(QStringLiteral("soundCaption"));
    pictureCaption->setObjectName(QStringLiteral("pictureCaption"));
    promptEdit->setObjectName(QStringLiteral("promptEdit"));
    soundEdit->setObjectName(QStringLiteral("soundEdit"));
    pictureEdit->setObjectName(QStringLiteral("pictureEdit"));
    browseSoundButton->setObjectName(QStringLiteral("browseSoundButton"));
    browsePictureButton->setObjectName(QStringLiteral("browsePictureButton"));
    startLeftSlider->setObjectName(QStringLiteral("startLeftSlider"));
    startRightSlider->setObjectName(QStringLiteral("startRightSlider"));
    endLeftSlider->setObjectName(QStringLiteral("endLeftSlider"));
    endRightSlider->setObjectName(QStringLiteral("endRightSlider"));
    startLeftLabel->setObjectName(QStringLiteral("startLeftLabel"));
    startRightLabel->setObjectName(QStringLiteral("startRightLabel"));
    endLeftLabel->setObjectName(QStringLiteral("endLeftLabel"));
    endRightLabel->setObjectName(QStringLiteral("endRightLabel"));
    startLinkedCheck->setObjectName(QStringLiteral("startLinkedCheck"));
    endLinkedCheck->setObjectName(QStringLiteral("endLinkedCheck"));
    loopCheck->setObjectName(QStringLiteral("loopCheck"));
    fadeTimeCaption->setObjectName(QStringLiteral("fadeTimeCaption"));
    cueNumberCaption->setObjectName(QStringLiteral("cueNumberCaption"));
    fadeTimeEdit->setObjectName(QStringLiteral("fadeTimeEdit"));
    cueNumberPanel->setObjectName(QStringLiteral("cueNumberPanel"));
    cueNumberLabel->setObjectName(QStringLiteral("cueNumberLabel"));
    moveUpButton->setObjectName(QStringLiteral("moveUpButton"));
    moveDownButton->setObjectName(QStringLiteral("moveDownButton"));
    testButton->setObjectName(QStringLiteral("testButton"));
    stopButton->setObjectName(QStringLiteral("stopButton"));
    saveButton->setObjectName(QStringLiteral("saveButton"));
    exitButton->setObjectName(QStringLiteral("exitButton"));
    premiumButton->setObjectName(QStringLiteral("premiumButton"));
}

// Paints a vertical blue-to-black gradient as the dialog's background; the child controls draw
// themselves over it.
void CueEditor::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0, 0, 255));
    gradient.setColorAt(1, QColor(0, 0, 0));
    painter.fillRect(rect(), gradient);
    QDialog::paintEvent(event);
}

void CueEditor::reject()
{
    // Esc leaves as Exit does: unsaved changes are asked about, and an
    // empty cue file keeps the editor open.
    Guard([this] { exitClicked(); });
}

// Watches the prompt, sound and fade time fields, which createControls registers. Returning true
// swallows the event before the field sees it; everything else goes on to the base class.
bool CueEditor::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == fadeTimeEdit && e->type() == QEvent::KeyPress) {
        // Digits only; Backspace and the keys that type nothing pass.
        const QString text = static_cast<QKeyEvent *>(e)->text();
        // Arrow keys carry no text and Backspace carries a control character that is not
        // printable, so both pass. A letter, a minus sign or a space is printable and outside 0 to
        // 9, so it is swallowed.
        if (!text.isEmpty() && text.at(0).isPrint() && !(text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')))
            return true;
    }
    // The selection waits for the next turn of the event loop, because a mouse click that gives
    // focus goes on to place the cursor and would clear a selection made at once. With the field
    // as the timer's context, nothing runs if the field is destroyed first.
    if ((watched == promptEdit || watched == soundEdit || watched == fadeTimeEdit) && e->type() == QEvent::FocusIn) {
        auto *edit = static_cast<QLineEdit *>(watched);
        QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    }
    // A click in the fade time field when it already has focus brings no FocusIn, so the release
    // of the button selects the text again.
    if (watched == fadeTimeEdit && e->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, fadeTimeEdit, &QLineEdit::selectAll);
    return QDialog::eventFilter(watched, e);
}

// The base class is left out on purpose: QDialog's closeEvent calls reject, which here would run
// exitClicked and ask its questions. The fields and unsavedChanges stay as they were.
void CueEditor::closeEvent(QCloseEvent *e)
{
    // The title-bar close box hides at once, without questions.
    e->accept();
    hide();
}

// Accepts the drag if at least one item is a local file, the same test dropEvent uses to pick its
// file. A link dragged from a web browser has a URL but no local path and is turned down.
void CueEditor::dragEnterEvent(QDragEnterEvent *e)
{
    if (e->mimeData()->hasUrls()) {
        for (const QUrl &url : e->mimeData()->urls())
            if (url.isLocalFile()) {
                e->setDropAction(Qt::CopyAction);
                e->accept();
                return;
            }
    }
    e->ignore();
}

// Takes the first local file and returns, so when several files are dropped together the later
// ones are left out.
void CueEditor::dropEvent(QDropEvent *e)
{
    for (const QUrl &url : e->mimeData()->urls()) {
        if (url.isLocalFile()) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
            const QString path = url.toLocalFile();
            Guard([this, &path] { dropFile(path); });
            return;
        }
    }
}

// While the gate refuses, neither field is touched. Otherwise setText marks the cue as changed if
// the name differs from the one already there.
void CueEditor::dropFile(const QString &path)
{
    if (gate->refuseWhileLocked(this))
        return;
    if (IsPictureName(path))
        pictureEdit->setText(path);
    else
        soundEdit->setText(path);
}

// Runs for moves by the operator and by code alike. With the start pair linked, dragging left to
// 70 sets its label and calls linkStartLevels, which sets right to 70. That runs this method again
// for the right slider, which updates its label and stops at the flag, so the two do not go on
// calling each other.
void CueEditor::sliderChanged(QSlider *slider)
{
    QLabel *labels[4] = {startLeftLabel, startRightLabel, endLeftLabel, endRightLabel};
    QSlider *sliders[4] = {startLeftSlider, startRightSlider, endLeftSlider, endRightSlider};
    for (int i = 0; i < 4; ++i) {
        if (sliders[i] != slider)
            continue;
        labels[i]->setText(QString::number(slider->value()));
        // The label has to be updated before this return, or a slider that follows its partner
        // would keep showing its old number.
        if (movingSlidersInCode)
            return;
        if (i < 2)
            linkStartLevels(i == 0);
        else
            linkEndLevels(i == 2);
    }
}

// First means the left slider was the one moved and the right one follows; otherwise it is the
// other way round. The rollback restores the flag at the end of the inner block, even if an
// exception leaves it. Unlinked sliders stay independent, but the change is recorded either way.
void CueEditor::linkStartLevels(bool First)
{
    {
        const QScopedValueRollback<bool> inCode(movingSlidersInCode, true);
        if (startLinkedCheck->isChecked()) {
            if (First)
                startRightSlider->setValue(startLeftSlider->value());
            else
                startLeftSlider->setValue(startRightSlider->value());
        }
    }
    unsavedChanges = true;
}

// Does for the end pair what linkStartLevels does for the start pair, with its own link box.
void CueEditor::linkEndLevels(bool First)
{
    {
        const QScopedValueRollback<bool> inCode(movingSlidersInCode, true);
        if (endLinkedCheck->isChecked()) {
            if (First)
                endRightSlider->setValue(endLeftSlider->value());
            else
                endLeftSlider->setValue(endRightSlider->value());
        }
    }
    unsavedChanges = true;
}

void CueEditor::followAppliedCue(int row)
{
    if (!documentReadAgain)
        showCue(row);
}

// A row outside the table leaves the fields and editedRow untouched, so an empty cue list is
// harmless here. Otherwise editedRow moves to the row shown, and a later save in Edit mode writes
// there.
void CueEditor::showCue(int row)
{
    // stopClicked sets this flag around the engine's stop, so a cue applied during it does not
    // overwrite the fields.
    if (stopping)
        return;
    const CueTable &t = document->cues();
    if (row < 0 || row >= t.RowCount())
        return;
    editedRow = row;
    promptEdit->setText(t.Cell(CueTable::Prompt, row));
    soundEdit->setText(t.Cell(CueTable::Sound, row));
    pictureEdit->setText(t.Cell(CueTable::Picture, row));
    // Unlinked first, so the pairs do not drag each other while loading.
    startLinkedCheck->setChecked(false);
    endLinkedCheck->setChecked(false);
    // With stored levels 80 and 40 and the link still on, setting left to 80 would pull right
    // along, and setting right to 40 would then pull left down to 40.
    startLeftSlider->setValue(SafeStrToInt(t.Cell(CueTable::StartLeft, row)));
    startRightSlider->setValue(SafeStrToInt(t.Cell(CueTable::StartRight, row)));
    // The link box is worked out from the levels: 80 and 80 show as linked, 80 and 40 as unlinked.
    startLinkedCheck->setChecked(startLeftSlider->value() == startRightSlider->value());
    endLeftSlider->setValue(SafeStrToInt(t.Cell(CueTable::EndLeft, row)));
    endRightSlider->setValue(SafeStrToInt(t.Cell(CueTable::EndRight, row)));
    endLinkedCheck->setChecked(endLeftSlider->value() == endRightSlider->value());
    fadeTimeEdit->setText(t.Cell(CueTable::Fade, row));
    // Just the text "1" means looping, which is what saveCue writes for a ticked box; an empty
    // cell counts as off.
    loopCheck->setChecked(t.Cell(CueTable::Loop, row) == QLatin1String("1"));
    cueNumberLabel->setText(QString::number(row + 1));
}

// Filling the fields from code can raise unsavedChanges through their signals. Lowering it when
// the operator arrives from the main window makes the fields as they now stand the starting point,
// so Exit asks only about later edits.
void CueEditor::activated() { unsavedChanges = false; }

void CueEditor::setEditedRow(int row) { editedRow = row; }

// Sets the mode before anything else, since saveCue chooses between writing, appending and
// inserting by it. Edit leaves the fields as showCue last filled them, and None returns without
// showing the window.
void CueEditor::openFor(EditorMode mode, int row)
{
    editorMode = mode;
    switch (mode) {
    case EditorMode::Add:
    case EditorMode::Insert:
        setWindowTitle(mode == EditorMode::Add ? QStringLiteral("Adding a new Cue") : QStringLiteral("Inserting a new Cue"));
        promptEdit->clear();
        soundEdit->clear();
        pictureEdit->clear();
        startLinkedCheck->setChecked(true);
        startLeftSlider->setValue(0);
        startRightSlider->setValue(0);
        fadeTimeEdit->setText(QStringLiteral("0"));
        endLeftSlider->setValue(0);
        endRightSlider->setValue(0);
        setEditedRow(row);
        break;
    case EditorMode::Edit:
        setWindowTitle(QStringLiteral("Edit an existing Cue"));
        break;
    case EditorMode::None:
        return;
    }
    // show does nothing for a window that is already open, so raise and activateWindow are needed
    // to bring it forward in that case.
    show();
    raise();
    activateWindow();
}

bool CueEditor::allFieldsEncodable()
{
    // The cue file holds Windows-1252 text: a character it lacks would be
    // saved as "?", and a file name so changed names a file that is not there.
    const std::pair<QLineEdit *, const char *> fields[] = {
        {promptEdit, "the cue prompt"}, {soundEdit, "the sound file name"}, {pictureEdit, "the picture file name"}};
    // Goes through the fields in order and stops at the first that fails, so the operator gets one
    // message at a time with the cursor in the field concerned.
    for (const auto &[edit, what] : fields) {
        const QString missing = UnencodableCharacters(edit->text());
        if (missing.isEmpty())
            continue;
        return refuse(edit, QStringLiteral("The cue file cannot hold these characters of %1: %2. Please change it.")
                                .arg(QLatin1String(what), missing));
    }
    return true;
}

// The engine is told from the show and hide events and not from openFor or exitClicked, so the
// close box, which just hides the window, is covered as well.
void CueEditor::showEvent(QShowEvent *event)
{
    engine->setEditorOpen(true);
    QDialog::showEvent(event);
}

void CueEditor::hideEvent(QHideEvent *event)
{
    engine->setEditorOpen(false);
    QDialog::hideEvent(event);
}

// A successful save has cleared unsavedChanges, so exitClicked does not ask about it again. After
// a failed save the editor stays open.
void CueEditor::saveClicked()
{
    if (saveCue())
        exitClicked();
}

// The result is false in every case, so a check can show its message and leave with one return
// statement. Focus moves after the message box has closed, which puts the operator straight into
// the field to correct.
bool CueEditor::refuse(QLineEdit *field, const QString &text)
{
    Dialogs::Current().Message(this, text, QStringLiteral("Could not Save"), MsgButtons::Ok, MsgIcon::None);
    field->setFocus();
    return false;
}

// All checks come before the document is touched, so a refused save writes nothing. Missing prompt
// or sound is reported first, then the gate is asked, then characters and lengths are checked.
bool CueEditor::saveCue()
{
    if (gate->isReloading())
        return false;
    // A cue needs both: each Save or Yes would otherwise ask again and
    // write nothing.
    if (promptEdit->text().isEmpty())
        return refuse(promptEdit, QStringLiteral("Please enter the cue's prompt (the line or action it is fired on)."));
    if (soundEdit->text().isEmpty())
        return refuse(soundEdit, QStringLiteral("Please choose the cue's sound file."));
    {
        if (gate->refuseChange(this))
            return false;
        if (!allFieldsEncodable())
            return false;
        if (ExceedsCapacity(promptEdit->text()))
            return refuse(promptEdit, QStringLiteral("Cue prompt is too long (>100 letters). Please shorten it."));
        if (ExceedsCapacity(soundEdit->text()))
            return refuse(soundEdit, QStringLiteral("Cue file name is too long (>100 letters). Please shorten it."));
        // Cut short, the name would stand for another file, or none.
        if (ExceedsCapacity(pictureEdit->text()))
            return refuse(pictureEdit, QStringLiteral("Picture file name is too long (>100 letters). Please shorten it."));
        // Turns the editor's mode into the operation below. With mode None it stays None and the
        // document is left alone.
        enum class Op { Write, Append, Insert, None } op = Op::None;
        switch (editorMode) {
        case EditorMode::Edit: op = Op::Write; break;
        case EditorMode::Add: op = Op::Append; break;
        case EditorMode::Insert: op = Op::Insert; break;
        case EditorMode::None: break;
        }
        CueRecord record;
        record.Prompt = promptEdit->text();
        record.SoundFile = soundEdit->text();
        record.PictureFile = pictureEdit->text();
        record.StartLeft = startLeftSlider->value();
        record.StartRight = startRightSlider->value();
        record.EndLeft = endLeftSlider->value();
        record.EndRight = endRightSlider->value();
        record.Loop = loopCheck->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        // An empty fade time becomes 0 in the field as well as in the record. This setText raises
        // unsavedChanges, one reason the flag is lowered only at the end.
        if (fadeTimeEdit->text().isEmpty())
            fadeTimeEdit->setText(QStringLiteral("0"));
        record.FadeTenths = SafeStrToInt(fadeTimeEdit->text());
        // Keeps a negative editedRow from reaching the document; such a value means the first row.
        const int row = std::max(0, editedRow);
        switch (op) {
        case Op::Write: document->write(row, record); break;
        case Op::Append:
            document->append(record);
            // The added cue is there now: a further Save changes it.
            editorMode = EditorMode::Edit;
            setWindowTitle(QStringLiteral("Edit an existing Cue"));
            // The editor goes on holding the cue it saved, so that a later
            // Save changes it and not the cue that happens to be loaded.
            editedRow = document->count() - 1;
            // Rows count from 0 and the label from 1: with four cues after the append, editedRow
            // is 3 and the label shows 4.
            cueNumberLabel->setText(QString::number(editedRow + 1));
            break;
        case Op::Insert: document->insert(row, record); break;
        case Op::None: break;
        }
        unsavedChanges = false;
    }
    return true;
}

// Answering No writes nothing and goes on to the next check. Yes goes on only if saveCue succeeds.
void CueEditor::exitClicked()
{
    if (unsavedChanges) {
        const MsgResult answer = Dialogs::Current().Message(
            this, QStringLiteral("Changes were made to this cue. Would you like to Save them before Exiting?"),
            QStringLiteral("Unsaved Changes"), MsgButtons::YesNo, MsgIcon::Question);
        // A save that fails keeps the editor open with the text in place.
        if (answer == MsgResult::Yes && !saveCue())
            return;
    }
    // This comes after the question about saving, because a Yes there may have just added the
    // first cue and so made leaving possible.
    if (document->count() == 0) {
        Dialogs::Current().Message(this, QStringLiteral("Please put at least one cue in the list."),
                                   QStringLiteral("Unable to Exit"), MsgButtons::Ok, MsgIcon::None);
        return;
    }
    hide();
}

// Works from the number on the label. For cue 3, n is 3 and i is 2, so rows 1 and 2 are concerned:
// swap gets 1, editedRow becomes 1 and the label shows 2. Cue 1 gives i as 0 and returns, having
// nothing above it.
void CueEditor::moveUpClicked()
{
    if (gate->isReloading() || gate->refuseChange(this))
        return;
    const int n = SafeStrToInt(cueNumberLabel->text());
    const int i = n - 1;
    if (i <= 0)
        return;
    if (unsavedChanges)
        saveClicked();
    document->swap(i - 1);
    editedRow = i - 1;
    cueNumberLabel->setText(QString::number(n - 1));
}

// Mirrors moveUpClicked, and both pass swap the upper row of the pair. For cue 2, i is 1, so swap
// gets 1, editedRow becomes 2 and the label shows 3. With five cues, cue 5 gives i as 4, equal to
// the last row, and returns.
void CueEditor::moveDownClicked()
{
    if (gate->isReloading() || gate->refuseChange(this))
        return;
    const int n = SafeStrToInt(cueNumberLabel->text());
    const int i = n - 1;
    if (i >= document->count() - 1)
        return;
    if (unsavedChanges)
        saveClicked();
    document->swap(i);
    editedRow = i + 1;
    cueNumberLabel->setText(QString::number(n + 1));
}

// Sends the engine what the controls hold now, not what the document has stored, so levels and
// fade can be heard before they are saved.
void CueEditor::testClicked()
{
    if (fadeTimeEdit->text().isEmpty())
        fadeTimeEdit->setText(QStringLiteral("0"));
    TestSound test;
    test.soundFile = soundEdit->text();
    test.startLeft = startLeftSlider->value();
    test.startRight = startRightSlider->value();
    test.endLeft = endLeftSlider->value();
    test.endRight = endRightSlider->value();
    test.fadeTenths = SafeStrToInt(fadeTimeEdit->text());
    engine->testSound(test);
}

void CueEditor::stopClicked()
{
    // The stop puts the loaded cue back to its start, which would fill the
    // fields from the stored cue: what the operator typed and has not saved
    // yet stays.
    const QScopedValueRollback keepFields(stopping, true);
    // The rollback lasts until this method returns, so it covers every showCue call made while
    // stop is running.
    engine->stop();
}

void CueEditor::browseSoundClicked()
{
    FileDialogRequest request;
    request.Title = QStringLiteral("Select Sound file");
    // The filter is a list of pairs divided by bars, a description and then its patterns, with
    // semicolons between the patterns.
    request.Filter = QStringLiteral("Sound Files (*.wav, *.mp3)|*.WAV;*.MP3|All Files (*.*)|*.*");
    request.InitialDir = gate->fileDialogFolder();
    const QString chosen = Dialogs::Current().ChooseFile(this, request);
    // A cancelled dialog gives an empty name, and the field then keeps what it had.
    if (!chosen.isEmpty())
        soundEdit->setText(chosen);
}

// Works as browseSoundClicked does, but the name goes to the picture field. Types outside the
// first filter can be reached through All Files.
void CueEditor::browsePictureClicked()
{
    FileDialogRequest request;
    request.Title = QStringLiteral("Select Picture file");
    request.Filter = QStringLiteral("Picture Files (*.jpg, *.bmp, *.png)|*.JPG;*.JPEG;*.BMP;*.PNG|All Files (*.*)|*.*");
    request.InitialDir = gate->fileDialogFolder();
    const QString chosen = Dialogs::Current().ChooseFile(this, request);
    if (!chosen.isEmpty())
        pictureEdit->setText(chosen);
}

void CueEditor::premiumClicked() { OpenWebPage(QStringLiteral("tarnwickprem.html")); }

