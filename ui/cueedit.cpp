/*
 * Runs the cue editing window: it loads one row of the main window's cue table into its fields,
 * lets the operator change and try it out, and writes it back to the main window's store. ShowCue
 * brings data in and btnSaveClick takes it out, with the caption choosing between overwriting,
 * appending and inserting. Edits raise CueDirty in the shared playback state, which the save, exit
 * and move buttons consult and which activation of the window clears. Sliders work in left/right
 * pairs, and a sync flag keeps a linked partner from answering back. Test plays the values on
 * screen, with FadeT stepping the fade.
 */
#include "cueedit.h"

#include "apputils.h"
#include "audio.h"
#include "colorbutton.h"
#include "cuestore.h"
#include "dialogs.h"
#include "errorreport.h"
#include "levels.h"
#include "mediaplayer.h"
#include "playbackstate.h"
#include "unit1.h"
#include "weblinks.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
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
#include <QPainter>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

TCuefileform *Cuefileform = nullptr;

// Calling QTimer::start() on a running timer restarts its interval, hence the isActive check. With
// a 100 ms timer that is 60 ms into its period, enabling it again still leaves the next tick 40 ms
// away instead of pushing it back to 100.
void SetTimerEnabled(QTimer *timer, bool enabled)
{
    if (enabled && !timer->isActive())
        timer->start();
    else if (!enabled && timer->isActive())
        timer->stop();
}

namespace {
// Returns a reference, so what is written through S() lands in the shared state and not in a copy.
PlaybackState &S() { return PlaybackState::Get(); }

const QColor Cream(255, 251, 240);
const QColor Cornsilk(255, 248, 220);

// Looks at the text after the last dot, in lower case, so "Photo.JPG" and "set.1.png" both count
// as pictures. A name without a suffix gives an empty string, which is not in the list, and is
// treated as sound by DropFile.
bool IsPictureName(const QString &path)
{
    static const QStringList pictures = {QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                         QStringLiteral("png"), QStringLiteral("gif")};
    return pictures.contains(QFileInfo(path).suffix().toLower());
}

// Message boxes and file dialogs are not windows of the program: coming back
// from one does not count as the operator returning to the editor.
bool IsTransientDialog(QWindow *window)
{
    // Null means that no window of this application had the focus before, for instance because the
    // operator was in another program. That counts as a real return to the editor.
    if (!window)
        return false;
    // The pointer may belong to a dialog that has been destroyed since, so it is compared with the
    // handles of the living top-level widgets and not dereferenced. The type test is made on the
    // widget that was found.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window)
            return qobject_cast<QMessageBox *>(w) || qobject_cast<QFileDialog *>(w);
    return false;
}
} // namespace

// Builds the window hidden; whoever owns it shows it later. The size is fixed because the controls
// are placed by absolute coordinates and no layout would move them.
TCuefileform::TCuefileform(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Cuefileform"));
    setWindowTitle(QStringLiteral("Cue File"));
    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    setFixedSize(ClientWidth, ClientHeight);
    setAcceptDrops(true);
    CreateControls();
    // Remembers the last two focus windows so that event() can see where the focus came from. The
    // old value has to be shifted before the new one is stored, otherwise both members would hold
    // the same window. Passing this as context ends the connection when the editor is destroyed.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *now) {
        FPreviousFocusWindow = FLastFocusWindow;
        FLastFocusWindow = now;
    });
    S().CueDirty = false;
    hide();
}

TCuefileform::~TCuefileform()
{
    // The global is cleared only when it refers to this object, so destroying a second editor
    // would not disturb the registered one.
    if (Cuefileform == this)
        Cuefileform = nullptr;
}

// Creates the controls and connects their signals. Children of a panel are placed relative to that
// panel, the others relative to the window. Starting values are set before the matching connect
// calls, so building the window does not run the change handlers.
void TCuefileform::CreateControls()
{
    auto place = [](QWidget *w, int x, int y, int width, int height) { w->setGeometry(x, y, width, height); };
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
    auto panel = [this]() {
        auto *f = new QFrame(this);
        f->setFrameShape(QFrame::StyledPanel);
        f->setFrameShadow(QFrame::Raised);
        // The panels have to fill their own background, otherwise the gradient drawn by paintEvent
        // would show through them.
        f->setAutoFillBackground(true);
        QPalette p = f->palette();
        p.setColor(QPalette::Window, QColor(24, 32, 88));
        f->setPalette(p);
        return f;
    };

    Panel1 = panel();
    place(Panel1, 8, 8, 337, 169);
    Label1 = label(Panel1, QStringLiteral("Cue line/Action"), Cream, true);
    Label1->move(8, 8);
    Edit1 = new QLineEdit(Panel1);
    place(Edit1, 8, 24, 321, 36);
    Label2 = label(Panel1, QStringLiteral("Sound File Name:"), Cream, true);
    Label2->move(8, 72);
    Edit2 = new QLineEdit(Panel1);
    place(Edit2, 8, 88, 297, 21);
    BitBtn1 = new QToolButton(Panel1);
    BitBtn1->setText(QStringLiteral("…"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    BitBtn1->setToolTip(QStringLiteral("Browse for File"));
    place(BitBtn1, 308, 86, 25, 25);
    Label9 = label(Panel1, QStringLiteral("Picture File Name:"), Cream, true);
    Label9->move(8, 120);
    Edit3 = new QLineEdit(Panel1);
    place(Edit3, 8, 136, 297, 21);
    BitBtn2 = new QToolButton(Panel1);
    BitBtn2->setText(QStringLiteral("…"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    BitBtn2->setToolTip(QStringLiteral("Browse for File"));
    place(BitBtn2, 308, 134, 25, 25);
    // Entering a field selects its text, so typing replaces it.
    for (QLineEdit *e : {Edit1, Edit2})
        e->installEventFilter(this);
    connect(Edit1, &QLineEdit::textChanged, this, [] { S().CueDirty = true; });
    connect(Edit2, &QLineEdit::textChanged, this, [] { S().CueDirty = true; });
    connect(Edit3, &QLineEdit::textChanged, this, [] { S().CueDirty = true; });
    connect(BitBtn1, &QToolButton::clicked, this, [this] { Guard([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QToolButton::clicked, this, [this] { Guard([this] { BitBtn2Click(); }); });

    RxSlider1 = new QSlider(Qt::Vertical, this);
    RxSlider2 = new QSlider(Qt::Vertical, this);
    RxSlider3 = new QSlider(Qt::Vertical, this);
    RxSlider4 = new QSlider(Qt::Vertical, this);
    Label3 = label(this, QString(), Qt::white, false);
    Label4 = label(this, QString(), Qt::white, false);
    Label6 = label(this, QString(), Qt::white, false);
    Label7 = label(this, QString(), Qt::white, false);
    const int sliderLeft[4] = {8, 56, 152, 200};
    QSlider *sliders[4] = {RxSlider1, RxSlider2, RxSlider3, RxSlider4};
    QLabel *labels[4] = {Label3, Label4, Label6, Label7};
    for (int i = 0; i < 4; ++i) {
        sliders[i]->setRange(0, 100);
        sliders[i]->setSingleStep(1);
        sliders[i]->setPageStep(10);
        sliders[i]->setTickPosition(QSlider::NoTicks);
        // Set before valueChanged is connected below. SliderChanged leads to LinkStart and
        // LinkEnd, which read Slinked and Elinked, and those check boxes are not created until
        // after this loop.
        sliders[i]->setValue(50);
        place(sliders[i], sliderLeft[i], 208, 33, 105);
        labels[i]->setAlignment(Qt::AlignCenter);
        labels[i]->setText(QStringLiteral("50"));
        place(labels[i], sliderLeft[i], 192, 33, 17);
        // A copy made for each pass, so every lambda captures its own slider. SliderChanged uses
        // it to work out which of the four has moved.
        QSlider *slider = sliders[i];
        connect(slider, &QSlider::valueChanged, this, [this, slider] { Guard([this, slider] { SliderChanged(slider); }); });
    }
    Slinked = check(QStringLiteral("Linked"), true);
    Slinked->move(16, 319);
    Elinked = check(QStringLiteral("Linked"), true);
    Elinked->move(160, 319);
    Loop = check(QStringLiteral("Loop"), false);
    Loop->move(98, 208);
    connect(Loop, &QCheckBox::toggled, this, [] { S().CueDirty = true; });

    Label5 = label(this, QStringLiteral("Fade Time"), Qt::white, false);
    Label5->setWordWrap(true);
    Label5->setAlignment(Qt::AlignCenter);
    place(Label5, 103, 240, 33, 30);
    FadeTime = new QLineEdit(this);
    place(FadeTime, 106, 272, 28, 21);
    // Three digits allow up to 999 tenths, which is 99.9 seconds. The input hint on the next line
    // merely guides on-screen keyboards; typed characters are filtered in eventFilter.
    FadeTime->setMaxLength(3);
    FadeTime->setInputMethodHints(Qt::ImhDigitsOnly);
    FadeTime->setToolTip(QStringLiteral("Time is tenths of seconds (10=1 sec.)"));
    {
        QPalette p = FadeTime->palette();
        p.setColor(QPalette::Base, QColor(192, 192, 192));
        FadeTime->setPalette(p);
    }
    FadeTime->installEventFilter(this);
    connect(FadeTime, &QLineEdit::textChanged, this, [] { S().CueDirty = true; });

    Label8 = label(this, QStringLiteral("Cue #"), Qt::white, false);
    Label8->move(239, 190);
    Panel2 = panel();
    place(Panel2, 244, 208, 33, 105);
    Cuenum = label(Panel2, QStringLiteral("1"), Cream, true);
    Cuenum->setAlignment(Qt::AlignCenter);
    place(Cuenum, 0, 11, 33, 13);
    CueUp = new QToolButton(Panel2);
    CueUp->setArrowType(Qt::UpArrow);
    CueUp->setToolTip(QStringLiteral("Move Up"));
    place(CueUp, 6, 34, 22, 25);
    CueDn = new QToolButton(Panel2);
    CueDn->setArrowType(Qt::DownArrow);
    CueDn->setToolTip(QStringLiteral("Move Down"));
    place(CueDn, 6, 72, 22, 25);
    connect(CueUp, &QToolButton::clicked, this, [this] { Guard([this] { CueUpClick(); }); });
    connect(CueDn, &QToolButton::clicked, this, [this] { Guard([this] { CueDnClick(); }); });

    btnTest = new TColorButton(QStringLiteral("Test"), QColor(0, 128, 0), this);
    btnStop = new TColorButton(QStringLiteral("Stop"), QColor(255, 0, 0), this);
    btnSave = new TColorButton(QStringLiteral("Save"), QColor(0, 128, 128), this);
    btnExit = new TColorButton(QStringLiteral("Exit"), QColor(0, 0, 255), this);
    premium = new TColorButton(QStringLiteral("Tarnwick Premium"), QColor(255, 0, 255), this);
    premium->setToolTip(QStringLiteral("More features with Premium!"));
    place(btnTest, 288, 192, 57, 25);
    place(btnStop, 288, 230, 57, 25);
    place(btnSave, 288, 268, 57, 25);
    place(btnExit, 288, 306, 57, 25);
    place(premium, 48, 338, 232, 25);
    for (TColorButton *b : {btnTest, btnStop, btnSave, btnExit, premium}) {
        // Enter in a field must not fire a button.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(btnTest, &QPushButton::clicked, this, [this] { Guard([this] { btnTestClick(); }); });
    connect(btnStop, &QPushButton::clicked, this, [this] { Guard([this] { btnStopClick(); }); });
    connect(btnSave, &QPushButton::clicked, this, [this] { Guard([this] { btnSaveClick(); }); });
    connect(btnExit, &QPushButton::clicked, this, [this] { Guard([this] { btnExitClick(); }); });
    connect(premium, &QPushButton::clicked, this, [this] { Guard([this] { premiumClick(); }); });

    FadeT = new QTimer(this);
    // One tick per 100 ms matches the unit of FadeTime, a tenth of a second, so a fade of 25 spans
    // 25 intervals. The precise timer type matters because Qt's default coarse timers may drift by
    // about five percent.
    FadeT->setInterval(100);
    FadeT->setTimerType(Qt::PreciseTimer);
    connect(FadeT, &QTimer::timeout, this, [this] { Guard([this] { FadeTTimer(); }); });
}

// Draws a blue to black gradient over the full height behind the controls. Labels and check boxes
// do not fill their background, which is why their text colours are light.
void TCuefileform::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0, 0, 255));
    gradient.setColorAt(1, QColor(0, 0, 0));
    painter.fillRect(rect(), gradient);
    QDialog::paintEvent(event);
}

bool TCuefileform::event(QEvent *e)
{
    // FormActivate clears CueDirty, so it must not run when the focus returns from a message box
    // or file dialog. Otherwise choosing a sound file with BitBtn1 would mark the cue as changed,
    // and closing the dialog would at once forget it.
    if (e->type() == QEvent::WindowActivate && !IsTransientDialog(FPreviousFocusWindow))
        Guard([this] { FormActivate(); });
    return QDialog::event(e);
}

bool TCuefileform::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == FadeTime && e->type() == QEvent::KeyPress) {
        // Digits only; Backspace and the keys that type nothing pass.
        const QString text = static_cast<QKeyEvent *>(e)->text();
        // Returning true swallows the key before the line edit sees it. Arrow keys have empty
        // text, while Backspace and Ctrl combinations give control characters that isPrint
        // rejects, so these go through. The explicit range '0' to '9' also turns away digits of
        // other scripts, which isDigit would accept.
        if (!text.isEmpty() && text.at(0).isPrint() && !(text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9')))
            return true;
    }
    if ((watched == Edit1 || watched == Edit2 || watched == FadeTime) && e->type() == QEvent::FocusIn) {
        auto *edit = static_cast<QLineEdit *>(watched);
        // Deferred to the next pass of the event loop because the filter runs before the field
        // handles the event itself. When a click gives the focus, the mouse press that follows
        // would place the cursor and drop a selection made now. With edit as context, the call is
        // dropped if the field is gone by then.
        QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    }
    // A click in a field that already has the focus brings no FocusIn, so the fade time is
    // selected again after each mouse release.
    if (watched == FadeTime && e->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, FadeTime, &QLineEdit::selectAll);
    return QDialog::eventFilter(watched, e);
}

// The base handler is not called, so QDialog does not run reject(). The object survives closing
// and keeps its fields, and the global pointer stays valid for the next time it is shown.
void TCuefileform::closeEvent(QCloseEvent *e)
{
    // The title-bar close box hides at once, without questions.
    e->accept();
    hide();
}

void TCuefileform::dragEnterEvent(QDragEnterEvent *e)
{
    if (e->mimeData()->hasUrls()) {
        for (const QUrl &url : e->mimeData()->urls())
            if (url.isLocalFile()) {
                // Copy is set explicitly instead of accepting the proposed action, so a source
                // that offers a move is told to leave its file in place.
                e->setDropAction(Qt::CopyAction);
                e->accept();
                return;
            }
    }
    e->ignore();
}

// Takes the first local file and ignores the rest: a drop of a web link followed by two files uses
// the first of the two files.
void TCuefileform::dropEvent(QDropEvent *e)
{
    for (const QUrl &url : e->mimeData()->urls()) {
        if (url.isLocalFile()) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
            const QString path = url.toLocalFile();
            Guard([this, &path] { DropFile(path); });
            return;
        }
    }
}

// Setting the text fires textChanged when the path differs from the old one, so a drop marks the
// cue as changed just as typing does.
void TCuefileform::DropFile(const QString &path)
{
    if (IsPictureName(path))
        Edit3->setText(path);
    else
        Edit2->setText(path);
}

// Runs for moves by the operator and for values set by code. With the start pair linked, moving
// RxSlider1 to 70 writes "70" to Label3 and calls LinkStart(true), which sets RxSlider2 to 70.
// That enters here again with i = 1, writes "70" to Label4 and stops at the SliderSync test.
void TCuefileform::SliderChanged(QSlider *slider)
{
    QLabel *labels[4] = {Label3, Label4, Label6, Label7};
    QSlider *sliders[4] = {RxSlider1, RxSlider2, RxSlider3, RxSlider4};
    for (int i = 0; i < 4; ++i) {
        if (sliders[i] != slider)
            continue;
        // The number is updated before the sync test, because a slider moved by its partner needs
        // its label refreshed too.
        labels[i]->setText(QString::number(slider->value()));
        if (S().SliderSync)
            return;
        if (i < 2)
            LinkStart(i == 0);
        else
            LinkEnd(i == 2);
    }
}

// First tells which slider of the start pair moved, and the other one takes its value if Slinked
// is checked. The inner block keeps the sync scope around the setValue call alone. The cue counts
// as changed whether or not the pair is linked.
void TCuefileform::LinkStart(bool First)
{
    {
        SliderSyncScope sync;
        if (Slinked->isChecked()) {
            if (First)
                RxSlider2->setValue(RxSlider1->value());
            else
                RxSlider1->setValue(RxSlider2->value());
        }
    }
    S().CueDirty = true;
}

// Does for the end levels what LinkStart does for the start levels, with Elinked, RxSlider3 and
// RxSlider4.
void TCuefileform::LinkEnd(bool First)
{
    {
        SliderSyncScope sync;
        if (Elinked->isChecked()) {
            if (First)
                RxSlider4->setValue(RxSlider3->value());
            else
                RxSlider3->setValue(RxSlider4->value());
        }
    }
    S().CueDirty = true;
}

void TCuefileform::ShowCue(int row)
{
    const CueTable &t = Form1->Table;
    Edit1->setText(t.Cell(CueTable::Prompt, row));
    Edit2->setText(t.Cell(CueTable::Sound, row));
    Edit3->setText(t.Cell(CueTable::Picture, row));
    // Unlinked first, so the pairs do not drag each other while loading.
    Slinked->setChecked(false);
    // With the links left on, a stored start of 80/60 would be spoiled: setting the left slider to
    // 80 would drag the right one along, and setting the right one to 60 would pull the left back
    // to 60.
    Elinked->setChecked(false);
    RxSlider1->setValue(SafeStrToInt(t.Cell(CueTable::StartLeft, row)));
    RxSlider2->setValue(SafeStrToInt(t.Cell(CueTable::StartRight, row)));
    // The link state is not part of the saved record, so it is derived from the levels: 70/70
    // comes up linked, 80/60 unlinked. The comparison uses the slider values, which are already
    // limited to 0 to 100.
    Slinked->setChecked(RxSlider1->value() == RxSlider2->value());
    RxSlider3->setValue(SafeStrToInt(t.Cell(CueTable::EndLeft, row)));
    RxSlider4->setValue(SafeStrToInt(t.Cell(CueTable::EndRight, row)));
    Elinked->setChecked(RxSlider3->value() == RxSlider4->value());
    FadeTime->setText(t.Cell(CueTable::Fade, row));
    // Matches the "1" or "0" written by btnSaveClick; an empty cell or other text means no loop.
    Loop->setChecked(t.Cell(CueTable::Loop, row) == QLatin1String("1"));
    // The label counts from 1 while rows count from 0. CueUpClick and CueDnClick read their
    // position back from this text, so it has to stay a plain number.
    Cuenum->setText(QString::number(Form1->Cuelist->currentRow() + 1));
}

// Whatever is in the fields when the operator comes to the window is taken as the unchanged state.
void TCuefileform::FormActivate() { S().CueDirty = false; }

void TCuefileform::btnSaveClick()
{
    if (Form1->Reloading())
        return;
    auto &s = S();
    if (!Edit1->text().isEmpty() && !Edit2->text().isEmpty()) {
        if (Edit1->text().size() > CueRecord::TextCapacity) {
            Dialogs::Current().Message(this, QStringLiteral("Cue prompt is too long (>100 letters). Please shorten it."),
                                       QStringLiteral("Could not Save"), MsgButtons::Ok, MsgIcon::None);
            return;
        }
        if (Edit2->text().size() > CueRecord::TextCapacity) {
            Dialogs::Current().Message(this, QStringLiteral("Cue file name is too long (>100 letters). Please shorten it."),
                                       QStringLiteral("Could not Save"), MsgButtons::Ok, MsgIcon::None);
            return;
        }
        enum class Op { Write, Append, Insert, None } op = Op::None;
        const QString caption = windowTitle();
        // The caption is the only record of the mode, and the prefix test is case-sensitive, so
        // code that sets the title must keep these opening words. A caption with none of them,
        // such as the "Cue File" set in the constructor, leaves op at None and the store
        // untouched.
        if (caption.left(4) == QLatin1String("Edit")) {
            op = Op::Write;
        } else if (caption.left(3) == QLatin1String("Add")) {
            op = Op::Append;
            // Once the cue has been appended it exists in the list, so the editor goes over to
            // edit mode and another Save overwrites it instead of adding it twice.
            setWindowTitle(QStringLiteral("Edit an existing Cue"));
        } else if (caption.left(6) == QLatin1String("Insert")) {
            op = Op::Insert;
        }
        CueRecord record;
        record.Prompt = Edit1->text();
        record.SoundFile = Edit2->text();
        record.PictureFile = Edit3->text().left(CueRecord::TextCapacity);
        record.StartLeft = RxSlider1->value();
        record.StartRight = RxSlider2->value();
        record.EndLeft = RxSlider3->value();
        record.EndRight = RxSlider4->value();
        record.Loop = Loop->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        if (FadeTime->text().isEmpty())
            FadeTime->setText(QStringLiteral("0"));
        record.FadeTenths = SafeStrToInt(FadeTime->text());
        // With nothing selected the current row is -1, which is raised to 0 so that Write and
        // Insert get a row that is not negative.
        const int row = std::max(0, Form1->Cuelist->currentRow());
        switch (op) {
        case Op::Write: Form1->Store.Write(row, record); break;
        case Op::Append: Form1->Store.Append(record); break;
        case Op::Insert: Form1->Store.Insert(row, record); break;
        case Op::None: break;
        }
        // Cleared after the last change to a field, since filling an empty FadeTime above raises
        // the flag again, and before btnExitClick below, which would otherwise ask about changes
        // that have just been stored.
        s.CueDirty = false;
        // The list is rebuilt before a row is selected, because the selection below relies on a
        // row count that includes the new cue.
        Form1->RefreshCues(20);
        // The saved cue becomes the selected one, so that a later Edit
        // changes it and not the cue that happened to be selected before.
        if (op == Op::Append)
            Form1->Cuelist->SelectRow(Form1->Cuelist->rowCount() - 1);
        else if (op == Op::Insert)
            Form1->Cuelist->SelectRow(std::min(row, Form1->Cuelist->rowCount() - 1));
    } else {
        Form1->RefreshCues(20);
    }
    btnExitClick();
}

void TCuefileform::btnExitClick()
{
    auto &s = S();
    if (s.CueDirty) {
        const MsgResult answer = Dialogs::Current().Message(
            this, QStringLiteral("Changes were made to this cue. Would you like to Save them before Exiting?"),
            QStringLiteral("Unsaved Changes"), MsgButtons::YesNo, MsgIcon::Question);
        if (answer == MsgResult::Yes) {
            // btnSaveClick ends by calling btnExitClick again. After a successful save the flag is
            // clear, so the inner call skips the question and goes straight to the check for an
            // empty list.
            btnSaveClick();
            Delay(0, 250);
        }
    }
    // An empty cue list keeps the editor open, even when there is nothing left to save.
    if (Form1->Store.Count() == 0) {
        Dialogs::Current().Message(this, QStringLiteral("Please put at least one cue in the list."),
                                   QStringLiteral("Unable to Exit"), MsgButtons::Ok, MsgIcon::None);
        return;
    }
    hide();
}

// Moves the cue one place up. Cue 3 is row 2, so rows 1 and 2 are exchanged, row 1 is selected to
// follow the moved cue and the label becomes 2. For cue 1 the index is 0 and nothing happens.
void TCuefileform::CueUpClick()
{
    if (Form1->Reloading())
        return;
    const int n = SafeStrToInt(Cuenum->text());
    const int i = n - 1;
    if (i <= 0)
        return;
    // In edit mode the save writes to the current row, so it has to come before the exchange;
    // afterwards that row would hold the neighbouring cue.
    if (S().CueDirty)
        btnSaveClick();
    Form1->Store.Swap(i - 1);
    Form1->RefreshCues(20);
    Form1->Cuelist->SelectRow(i - 1);
    Cuenum->setText(QString::number(n - 1));
}

// Moves the cue one place down. Swap gets the upper row of the pair here as well, so cue 2 passes
// 1, selects row 2 and shows 3. In a list of five, cue 5 has index 4, which equals rowCount - 1,
// and stays where it is.
void TCuefileform::CueDnClick()
{
    if (Form1->Reloading())
        return;
    const int n = SafeStrToInt(Cuenum->text());
    const int i = n - 1;
    if (i >= Form1->Cuelist->rowCount() - 1)
        return;
    if (S().CueDirty)
        btnSaveClick();
    Form1->Store.Swap(i);
    Form1->RefreshCues(20);
    Form1->Cuelist->SelectRow(i + 1);
    Cuenum->setText(QString::number(n + 1));
}

// Plays what the fields show now, without storing it, so a cue can be tried before it is saved. A
// fade time of 0 skips both the arming and the timer.
void TCuefileform::btnTestClick()
{
    auto &s = S();
    if (FadeTime->text().isEmpty())
        FadeTime->setText(QStringLiteral("0"));
    s.FadeTenths = SafeStrToInt(FadeTime->text());
    // The fade is armed before FadeT is started, so its first tick finds the levels and the
    // duration in place.
    if (s.FadeTenths > 0)
        ArmTestFade(s, RxSlider1->value(), RxSlider2->value(), RxSlider3->value(), RxSlider4->value(), s.FadeTenths);
    TMediaPlayer *player = Form1->MediaPlayer1;
    player->SetFileName(Edit2->text());
    player->Open();
    // Started after Open has returned, so a new fade does not begin ticking while the file is
    // still being opened.
    if (s.FadeTenths > 0)
        SetTimerEnabled(FadeT, true);
    player->Play();
}

void TCuefileform::btnStopClick()
{
    // Cleared before the player stops, so code that reacts to the stop already finds looping
    // switched off.
    S().LoopArmed = false;
    Form1->MediaPlayer1->Stop();
}

void TCuefileform::BitBtn1Click()
{
    FileDialogRequest request;
    request.Title = QStringLiteral("Select Sound file");
    request.Filter = QStringLiteral("Sound Files (*.wav, *.mp3)|*.WAV;*.MP3|All Files (*.*)|*.*");
    request.InitialDir = QDir::currentPath();
    const QString chosen = Dialogs::Current().ChooseFile(this, request);
    // An empty result means no file was chosen, and the name already in the field is kept.
    if (!chosen.isEmpty())
        Edit2->setText(chosen);
}

void TCuefileform::BitBtn2Click()
{
    FileDialogRequest request;
    request.Title = QStringLiteral("Select Picture file");
    request.Filter = QStringLiteral("Picture Files (*.jpg, *.bmp, *.png)|*.JPG;*.JPEG;*.BMP;*.PNG|All Files (*.*)|*.*");
    request.InitialDir = QDir::currentPath();
    const QString chosen = Dialogs::Current().ChooseFile(this, request);
    if (!chosen.isEmpty())
        Edit3->setText(chosen);
}

void TCuefileform::premiumClick() { OpenWebPage(QStringLiteral("tarnwickprem.html")); }

// Advances the test fade by one timer interval and applies the result to the mixer and to the main
// window's sliders. The editor's own sliders stay put, since they hold the start and end levels
// being edited.
void TCuefileform::FadeTTimer()
{
    auto &s = S();
    SliderSyncScope sync;
    const FadeTickResult r = ProgrammedFadeTick(s, FadeT->interval());
    Form1->Audio1->Mixer()->SetControl(0, 0, r.MixerLeft, r.MixerRight, false);
    Form1->RxSlider1->setValue(r.SliderLeft);
    Form1->RxSlider2->setValue(r.SliderRight);
    // Tested after the levels are applied, so the last step of the fade still reaches the mixer
    // before the timer stops.
    if (r.Finished)
        SetTimerEnabled(FadeT, false);
}
