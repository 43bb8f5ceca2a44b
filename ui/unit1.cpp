/*
 * Runs the main window of a cue player: the cue list, transport buttons, level sliders, clock and
 * menus. Choosing a row goes through CueListClick, which stops the timers, lets ParseCue set
 * levels and fade, and opens the sound; btnPlayClick then starts it. RunTimerTimer watches the
 * position and arms AdvTimer at the end, which loads the next cue unless the player's notification
 * loops the sound first. The handlers share PlaybackState, where Held, LoopArmed and FadeArmed
 * steer them. The cue editor is made after this window, so Cuefileform is tested before use.
 */
#include "unit1.h"

#include "apputils.h"
#include "audio.h"
#include "clockwidget.h"
#include "colorbutton.h"
#include "colorcombo.h"
#include "cueedit.h"
#include "dialogs.h"
#include "errorreport.h"
#include "levels.h"
#include "mediaplayer.h"
#include "playbackstate.h"
#include "settings.h"
#include "threadtimer.h"
#include "timeformat.h"
#include "timerlist.h"
#include "unit2.h"
#include "weblinks.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unordered_map>

// Set by the TForm1 constructor before FormCreate runs; back to null once the window is destroyed.
TForm1 *Form1 = nullptr;

namespace {
// One state object serves the handlers and timer ticks, so a flag changed by a click, such as
// Held, counts from the very next tick.
PlaybackState &S() { return PlaybackState::Get(); }

// Marks the cue file as being reloaded; commands that change or reload it
// are ignored meanwhile, so they never act on a half-loaded file.
struct ReloadScope {
    bool &Flag;
    // The earlier value is restored rather than false, so scopes can nest: RefreshCues holds one
    // while ReadCues opens another, and the end of the inner one leaves the flag set.
    bool Was;
    explicit ReloadScope(bool &flag) : Flag(flag), Was(flag) { Flag = true; }
    ~ReloadScope() { Flag = Was; }
};

const QColor PauseBlue(0, 0, 255);
// Fifteen brightness digits, up to 7 and down again without a second 0, so the cycle repeats
// smoothly. TpauseTimer indexes it with 0 to 14; a change of length needs a change of its wrap
// test.
const char *const BlinkPattern = "012345677654321";

// Digit 0 gives pure blue (0, 0, 255) and 7 gives the palest, 7 * 32 = 224, so (224, 224, 255).
// Digits must stay within 0 to 7, since 8 would give 256, beyond a colour component's range.
QColor BlinkColor(int digit)
{
    const int v = digit * 32;
    return QColor(v, v, 255);
}

bool IsCdAudioName(const QString &name)
{
    // The extension with its dot, compared case-sensitively.
    const QString file = QFileInfo(name).fileName();
    // The last dot counts, and a name without one gives -1 and is taken as an ordinary sound file.
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && file.mid(dot) == QLatin1String(".cda");
}

// Throws when the file cannot be decoded, so a caller never receives an empty pixmap; the
// exception ends the click handler that asked for the picture.
QPixmap ReadPicture(const QString &fileName)
{
    QImageReader reader(fileName);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(
            QStringLiteral("Cannot show the picture %1: %2").arg(fileName, reader.errorString()).toStdString());
    return QPixmap::fromImage(std::move(image));
}

// Tests that the device node or disc image exists, not that a disc is in it. An empty name stands
// for the system's usual /dev/cdrom.
bool CdDeviceAvailable(const QString &device)
{
    return QFileInfo::exists(device.isEmpty() ? QStringLiteral("/dev/cdrom") : device);
}

QString CueListFileFilter() { return QStringLiteral("Cue Files (*.cue)|*.CUE"); }

// The controls are sized for a narrow bitmap font; the desktop's sans-serif
// is wider. A caption that would be cut off takes a narrower face, then a
// smaller size, so the operator always reads all of it.
void FitCaption(QWidget *w, const QString &text, int room)
{
    QFont f = w->font();
    // Tried from widest to narrowest, returning at the first that fits, so a caption is not
    // condensed more than it needs to be.
    for (int stretch : {QFont::Unstretched, QFont::SemiCondensed, QFont::Condensed}) {
        f.setStretch(stretch);
        if (QFontMetrics(f).horizontalAdvance(text) <= room) {
            w->setFont(f);
            return;
        }
    }
    // The font still has the Condensed stretch from the last try, so shrinking starts from the
    // narrowest face. It goes down one pixel at a time and not below 8.
    while (f.pixelSize() > 8 && QFontMetrics(f).horizontalAdvance(text) > room)
        f.setPixelSize(f.pixelSize() - 1);
    w->setFont(f);
}

// The coloured buttons draw their caption 2 pixels inside each edge.
void FitButtonCaption(TColorButton *b)
{
    // The & marks the shortcut letter and is not drawn, so "&Play" is measured as "Play". The
    // button needs its final width before this call: one 57 pixels wide leaves 53 for the text.
    FitCaption(b, QString(b->text()).remove(QLatin1Char('&')), b->width() - 4);
}
} // namespace

// ---------------------------------------------------------------- TCueGrid

void TCueGrid::SelectRow(int row)
{
    // While this is set, keyPressEvent does not report a row change as the operator's. Selecting a
    // row here emits no RowClicked; callers that also want the cue loaded call CueListClick
    // themselves.
    FSelectingByCode = true;
    if (row >= 0 && row < rowCount()) {
        // Column 1 is used because the number cells in column 0 are not selectable.
        setCurrentCell(row, 1);
        selectRow(row);
    } else {
        // A row out of range drops the highlight but leaves the current cell where it was, so
        // currentRow() can still be 0 or more.
        clearSelection();
    }
    FSelectingByCode = false;
}

void TCueGrid::mousePressEvent(QMouseEvent *event)
{
    // A new press starts a new gesture, so the mark left by an earlier double click must go, or
    // the next single click would be ignored.
    FDoubleClicked = false;
    // Remembered for the release: a press on empty space that is dragged onto a row does not count
    // as a click.
    FPressedOnRow = indexAt(event->position().toPoint()).isValid();
    QTableWidget::mousePressEvent(event);
}

void TCueGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QTableWidget::mouseReleaseEvent(event);
    // The release that ends a double click must not reload the cue that the
    // double click has just started.
    if (FDoubleClicked || !FPressedOnRow || event->button() != Qt::LeftButton)
        return;
    if (indexAt(event->position().toPoint()).isValid())
        emit RowClicked();
}

void TCueGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableWidget::mouseDoubleClickEvent(event);
    // Qt sends press, release, double click, release. The first release has already emitted
    // RowClicked and loaded the cue, so this signal has only to start it; the flag then silences
    // the second release.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        FDoubleClicked = true;
        emit RowDoubleClicked();
    }
}

void TCueGrid::keyPressEvent(QKeyEvent *event)
{
    // Comparing the row before and after lets the base class handle arrows, paging and the rest.
    // Left and Right stay on the same row and so do not reload the cue.
    const int before = currentRow();
    QTableWidget::keyPressEvent(event);
    if (!FSelectingByCode && currentRow() != before && currentRow() >= 0)
        emit RowClicked();
}

void TClickImage::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // Letting go outside the picture cancels the click, as with an ordinary button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

// ---------------------------------------------------------------- TForm1

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    // Started first, so the times written by LogTiming count from the beginning of construction.
    FStarted.start();
    setObjectName(QStringLiteral("Form1"));
    setWindowIcon(QIcon(QStringLiteral(":/images/tarnwick.png")));
    // FormCreate uses the controls, menus, timers, player and mixer, so they are all made before
    // it runs. CreateMenus follows CreateControls, and the sliders do nothing to the mixer until
    // Audio1 exists.
    CreateControls();
    CreateMenus();
    CreateTimers();
    MediaPlayer1 = new TMediaPlayer(this);
    MediaPlayer1->OnNotify = Guarded([this](TMediaPlayer *) { MediaPlayer1Notify(); });
    Audio1 = new TAudio(this);
    // The designed place and size; the settings file may move it.
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    move(252, 110);
    // Installed on the application so that eventFilter sees keys whichever control of this window
    // has the focus, as well as the resizing of Client.
    qApp->installEventFilter(this);
    Form1 = this;
    Guard([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // The application object may already be gone when the window is destroyed, and then there is
    // no filter to remove.
    if (qApp)
        qApp->removeEventFilter(this);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::CreateControls()
{
    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(Client);
    Client->resize(ClientWidth, ClientHeight);
    auto place = [](QWidget *w, int x, int y, int width, int height) { w->setGeometry(x, y, width, height); };
    auto bold = [](QWidget *w, int px) {
        QFont f = w->font();
        f.setPixelSize(px);
        f.setBold(true);
        w->setFont(f);
    };

    Bevel1 = new QFrame(Client);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    place(Bevel1, 0, 0, ClientWidth, 4);

    Cuelist = new TCueGrid(0, 3, Client);
    Cuelist->setObjectName(QStringLiteral("Cuelist"));
    place(Cuelist, 0, 0, 495, 492);
    Cuelist->horizontalHeader()->hide();
    Cuelist->verticalHeader()->hide();
    Cuelist->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows of 32 pixels leave a one-pixel margin above and below the 30-pixel icons.
    Cuelist->verticalHeader()->setDefaultSectionSize(32);
    Cuelist->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Cuelist->setSelectionBehavior(QAbstractItemView::SelectRows);
    Cuelist->setSelectionMode(QAbstractItemView::SingleSelection);
    Cuelist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Cuelist->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Cuelist->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Cuelist->setIconSize(QSize(30, 30));
    Cuelist->setCursor(Qt::PointingHandCursor);
    Cuelist->viewport()->setCursor(Qt::PointingHandCursor);
    Cuelist->setWordWrap(false);
    bold(Cuelist, 16);
    // Slots run inside Guard, so an exception from a handler, such as a cue with a bad number,
    // does not escape into Qt's event loop.
    connect(Cuelist, &TCueGrid::RowClicked, this, [this] { Guard([this] { CueListClick(); }); });
    connect(Cuelist, &TCueGrid::RowDoubleClicked, this, [this] { Guard([this] { CuelistDblClick(); }); });

    Clock1 = new TClock(Client);
    Clock1->setObjectName(QStringLiteral("Clock1"));
    place(Clock1, 528, 8, 73, 73);
    bold(Clock1, 19);

    ClkColor = new TColorCombo(Client);
    ClkColor->setObjectName(QStringLiteral("ClkColor"));
    place(ClkColor, 504, 8, 89, 20);
    ClkColor->hide();
    connect(ClkColor, &TColorCombo::ColorClicked, this, [this](const QColor &c) { Guard([&] { ClkcolorClick(c); }); });

    GroupBox1 = new QGroupBox(QStringLiteral("Cue List"), Client);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    place(GroupBox1, 530, 86, 137, 113);
    btnAdd = new TColorButton(QStringLiteral("Add"), QColor(255, 255, 0), GroupBox1);
    btnInsert = new TColorButton(QStringLiteral("Insert"), QColor(0, 128, 0), GroupBox1);
    btnEdit = new TColorButton(QStringLiteral("Edit"), QColor(0, 255, 255), GroupBox1);
    btnDelete = new TColorButton(QStringLiteral("Delete"), QColor(255, 0, 0), GroupBox1);
    place(btnAdd, 8, 24, 57, 33);
    place(btnInsert, 72, 24, 57, 33);
    place(btnEdit, 8, 64, 57, 33);
    place(btnDelete, 72, 64, 57, 33);
    for (TColorButton *b : {btnAdd, btnInsert, btnEdit, btnDelete})
        FitButtonCaption(b);
    connect(btnAdd, &QPushButton::clicked, this, [this] { Guard([this] { btnAddClick(); }); });
    connect(btnInsert, &QPushButton::clicked, this, [this] { Guard([this] { btnInsertClick(); }); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { Guard([this] { btnEditClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { Guard([this] { btnDeleteClick(); }); });
    // Adding, editing and deleting need an open cue file. ShowCueFileOpen enables the box and
    // removes the hint.
    GroupBox1->setEnabled(false);
    GroupBox1->setToolTip(QStringLiteral("Please Open a Cue file."));

    IAsemiPanel2 = new QFrame(Client);
    IAsemiPanel2->setObjectName(QStringLiteral("IAsemiPanel2"));
    IAsemiPanel2->setFrameShape(QFrame::StyledPanel);
    IAsemiPanel2->setFrameShadow(QFrame::Raised);
    place(IAsemiPanel2, 522, 208, 145, 158);
    btnPlay = new TColorButton(QStringLiteral("&Play"), QColor(0, 255, 0), IAsemiPanel2, Qt::white, 18);
    btnPause = new TColorButton(QStringLiteral("P&ause"), PauseBlue, IAsemiPanel2);
    btnRewind = new TColorButton(QStringLiteral("&Rewind"), QColor(255, 0, 255), IAsemiPanel2);
    btnNot = new TColorButton(QStringLiteral("R&esume"), QColor(0, 128, 0), IAsemiPanel2);
    btnStop = new TColorButton(QStringLiteral("&Stop"), QColor(255, 0, 0), IAsemiPanel2);
    place(btnPlay, 17, 6, 112, 75);
    place(btnPause, 10, 94, 52, 25);
    place(btnRewind, 86, 94, 52, 25);
    place(btnNot, 10, 126, 52, 25);
    place(btnStop, 86, 126, 52, 25);
    btnPause->SetLatching(true);
    btnPause->SetAllowAllUp(true);
    for (TColorButton *b : {btnPlay, btnPause, btnRewind, btnNot, btnStop}) {
        // Without focus, a click on a transport button leaves the keyboard with the cue list, so
        // the arrow keys go on choosing cues.
        b->setFocusPolicy(Qt::NoFocus);
        FitButtonCaption(b);
    }
    connect(btnPlay, &QPushButton::clicked, this, [this] { Guard([this] { btnPlayClick(); }); });
    connect(btnPause, &QPushButton::clicked, this, [this] { Guard([this] { btnPauseClick(); }); });
    connect(btnRewind, &QPushButton::clicked, this, [this] { Guard([this] { btnRewindClick(); }); });
    connect(btnNot, &QPushButton::clicked, this, [this] { Guard([this] { btnNotClick(); }); });
    connect(btnStop, &QPushButton::clicked, this, [this] { Guard([this] { btnStopClick(); }); });
    // Covers the place of the Play button. CueListClick shows one and hides the other, depending
    // on whether the cue has a picture.
    Panel1 = new QFrame(IAsemiPanel2);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    place(Panel1, 32, 5, 82, 82);
    Image1 = new TClickImage(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    Image1->setCursor(Qt::PointingHandCursor);
    place(Image1, 0, 0, 82, 82);
    Panel1->hide();
    connect(Image1, &TClickImage::Clicked, this, [this] { Guard([this] { Image1Click(); }); });

    IAsemiPanel1 = new QFrame(Client);
    IAsemiPanel1->setObjectName(QStringLiteral("IAsemiPanel1"));
    IAsemiPanel1->setFrameShape(QFrame::StyledPanel);
    IAsemiPanel1->setFrameShadow(QFrame::Raised);
    place(IAsemiPanel1, 522, 368, 67, 49);
    btnQFade = new TColorButton(QStringLiteral("&Fade"), QColor(128, 0, 0), IAsemiPanel1);
    btnQFade->setFocusPolicy(Qt::NoFocus);
    place(btnQFade, 10, 8, 52, 30);
    FitButtonCaption(btnQFade);
    connect(btnQFade, &QPushButton::clicked, this, [this] { Guard([this] { btnQFadeClick(); }); });

    GroupBox2 = new QGroupBox(QStringLiteral("Time"), Client);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    place(GroupBox2, 528, 407, 57, 76);
    CueTime = new QLabel(GroupBox2);
    CueLeft = new QLabel(GroupBox2);
    for (QLabel *l : {CueTime, CueLeft}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        bold(l, 15);
    }
    // Placed before the captions are fitted, because the fitting measures the labels' width. The
    // sample time is 59 * 60000 + 59900 = 3599900 ms, or 59 minutes 59.9 seconds.
    place(CueTime, 4, 22, 48, 16);
    place(CueLeft, 4, 48, 48, 16);
    // Room for the longest time shown below an hour, in the locale's digits.
    for (QLabel *l : {CueTime, CueLeft})
        FitCaption(l, DispTime(59 * 60000 + 59900), l->contentsRect().width());

    Label1 = new QLabel(Client);
    Label2 = new QLabel(Client);
    place(Label1, 596, 350, 33, 14);
    place(Label2, 638, 350, 33, 14);
    for (QLabel *l : {Label1, Label2})
        l->setAlignment(Qt::AlignCenter);
    RxSlider1 = new QSlider(Qt::Vertical, Client);
    RxSlider2 = new QSlider(Qt::Vertical, Client);
    RxSlider1->setObjectName(QStringLiteral("RxSlider1"));
    RxSlider2->setObjectName(QStringLiteral("RxSlider2"));
    for (QSlider *s : {RxSlider1, RxSlider2}) {
        s->setRange(0, 100);
        s->setSingleStep(1);
        s->setPageStep(10);
        // Set before valueChanged is connected: the slot would call NewVol, which writes to the
        // mixer, and Audio1 has not been made yet.
        s->setValue(50);
        s->setFocusPolicy(Qt::NoFocus);
    }
    place(RxSlider1, 595, 363, 33, 121);
    place(RxSlider2, 637, 363, 33, 121);
    connect(RxSlider1, &QSlider::valueChanged, this, [this] { Guard([this] { RxSlider1Change(); }); });
    connect(RxSlider2, &QSlider::valueChanged, this, [this] { Guard([this] { RxSlider2Change(); }); });
    Linked = new QCheckBox(QStringLiteral("Linked"), Client);
    Linked->setObjectName(QStringLiteral("Linked"));
    Linked->setChecked(true);
    Linked->setFocusPolicy(Qt::NoFocus);
    place(Linked, 603, 482, 54, 18);
    // Wide enough for its box and caption in the desktop's font.
    Linked->resize(std::max(Linked->width(), Linked->sizeHint().width()), Linked->height());

    // Records the designed geometry, so the controls must have their places by now. The clock,
    // colour list and Linked box are left out; FormConstrainedResize places them beside controls
    // that are anchored.
    FAnchors = std::make_unique<TAnchors>(QSize(ClientWidth, ClientHeight));
    FAnchors->Add(Bevel1, TAnchors::Left | TAnchors::Top | TAnchors::Right);
    FAnchors->Add(Cuelist, TAnchors::All);
    FAnchors->Add(GroupBox1, TAnchors::Top | TAnchors::Right);
    FAnchors->Add(IAsemiPanel2, TAnchors::Top | TAnchors::Right);
    FAnchors->Add(IAsemiPanel1, TAnchors::Top | TAnchors::Right);
    FAnchors->Add(GroupBox2, TAnchors::Right);
    FAnchors->Add(Label1, TAnchors::Right);
    FAnchors->Add(Label2, TAnchors::Right);
    FAnchors->Add(RxSlider1, TAnchors::Right);
    FAnchors->Add(RxSlider2, TAnchors::Right);
}

void TForm1::CreateMenus()
{
    // The connection is to triggered, which setChecked does not emit. FormCreate can therefore
    // restore check marks without running handlers, but must then apply the settings itself. On a
    // click the check mark changes first, so handlers read the new value from isChecked().
    auto action = [this](QMenu *menu, const QString &name, const QString &caption, bool checkable, auto handler) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(name);
        a->setCheckable(checkable);
        connect(a, &QAction::triggered, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
        return a;
    };
    menFileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    menNewCue = action(menFileMenu, QStringLiteral("menNewCue"), QStringLiteral("&New Cue File"), false, &TForm1::menNewCueClick);
    menOpenCue = action(menFileMenu, QStringLiteral("menOpenCue"), QStringLiteral("&Open Cue File"), false, &TForm1::menOpenCueClick);
    menFileMenu->addSeparator();
    menExit = action(menFileMenu, QStringLiteral("menExit"), QStringLiteral("&Exit"), false, &TForm1::menExitClick);

    menOptions = menuBar()->addMenu(QStringLiteral("&Options"));
    menStyle = menOptions->addMenu(QStringLiteral("Clock Style"));
    Analog1 = action(menStyle, QStringLiteral("Analog1"), QStringLiteral("Analog"), true, &TForm1::Analog1Click);
    Digital1 = action(menStyle, QStringLiteral("Digital1"), QStringLiteral("Digital"), true, &TForm1::Digital1Click);
    auto *group = new QActionGroup(this);
    // This policy lets a click on the checked item uncheck it. Analog1Click and Digital1Click set
    // their own mark again, so one style remains chosen.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    group->addAction(Analog1);
    group->addAction(Digital1);
    menClock = action(menOptions, QStringLiteral("menClock"), QStringLiteral("Change Clock Color"), false, &TForm1::menClockClick);
    menFile = action(menOptions, QStringLiteral("menFile"), QStringLiteral("Auto Open Cue File"), true, &TForm1::menFileClick);
    menAutoAdv = action(menOptions, QStringLiteral("menAutoAdv"), QStringLiteral("Auto Advance Cues"), true, &TForm1::menAutoAdvClick);
    menTimerDir = action(menOptions, QStringLiteral("menTimerDir"), QStringLiteral("Timer Counts Down"), true, &TForm1::menTimerDirClick);
    menKeepAlive = action(menOptions, QStringLiteral("menKeepAlive"), QStringLiteral("Enable Keep Alive"), true, &TForm1::menKeepAliveClick);
    DarkColor = action(menOptions, QStringLiteral("DarkColor"), QStringLiteral("Dark Background"), true, &TForm1::DarkColorClick);
    // These hold until FormCreate reads the settings file, which sets both marks again.
    menFile->setChecked(true);
    menKeepAlive->setChecked(true);

    menHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    HelpTopics1 = action(menHelp, QStringLiteral("HelpTopics1"), QStringLiteral("Help Topics"), false, &TForm1::HelpTopics1Click);
    menAbout = action(menHelp, QStringLiteral("menAbout"), QStringLiteral("&About"), false, &TForm1::menAboutClick);
    menPremium = action(menHelp, QStringLiteral("menPremium"), QStringLiteral("Tarnwick Premium"), false, &TForm1::menPremiumClick);

    // The outer size may not go below 624 x 586; a window frame here is the
    // window manager's, so the limit is taken less a classic frame (8 pixels
    // each side) and title bar (22 pixels).
    setMinimumSize(MinOuterWidth - 16, MinOuterHeight - 38);
}

void TForm1::CreateTimers()
{
    JvTimerList1 = new TimerList(this);
    // Works as a one-shot: RunTimerTimer switches it on and AdvTimerTimer switches it off again.
    // The 50 ms give the player's end notification time to cancel the advance when the cue loops.
    // Timer2 also fires once for each time it is enabled.
    JvTimerList1->Add(QStringLiteral("AdvTimer"), 50, false, Guarded([this] { AdvTimerTimer(); }));
    JvTimerList1->Add(QStringLiteral("KeepTimer"), 60000, true, Guarded([this] { KeepTimerTimer(); }));
    JvTimerList1->Add(QStringLiteral("Tpause"), 100, true, Guarded([this] { TpauseTimer(); }));
    JvTimerList1->Add(QStringLiteral("Timer2"), 500, false, Guarded([this] { Timer2Timer(); }));

    // Errors inside these ticks are dropped by the timer itself.
    RunTimer = new TThreadTimer(this);
    // Ten ticks a second for sound files; CueListClick slows this timer to one a second for a CD
    // track and sets it back for a file.
    RunTimer->SetInterval(100);
    RunTimer->OnTimer = [this](TThreadTimer *) { RunTimerTimer(); };
    FadeTime = new TThreadTimer(this);
    FadeTime->SetInterval(100);
    FadeTime->OnTimer = [this](TThreadTimer *) { FadeTimeTimer(); };
}

void TForm1::LogTiming(const char *what) const
{
    // Static, so the environment is looked up once; setting the variable later in the run has no
    // effect.
    static const bool wanted = qEnvironmentVariableIsSet("TARNWICK_TIMINGS");
    if (wanted)
        std::fprintf(stderr, "tarnwick-timing %s %lld\n", what, static_cast<long long>(FStarted.elapsed()));
}

// ---------------------------------------------------------------- start-up and shut-down

void TForm1::FormCreate()
{
    auto &s = S();
    if (IsLargeFonts())
        Dialogs::Current().Message(this,
                                   QStringLiteral("You are using Windows Large or Medium Fonts. This program was designed for Small Fonts."),
                                   QStringLiteral("Please Adjust Windows Font Size"), MsgButtons::Ok, MsgIcon::Error);

    HelpFile = QCoreApplication::applicationDirPath() + QStringLiteral("/tarnwick.html");

    // Kept in the member because FormClose writes to the same file at the end.
    SettingsFile = SettingsFileName();
    {
        TIniFile ini(SettingsFile);
        const QString S_ = QStringLiteral("Settings");
        // Each value falls back to the window's present one, so a missing key keeps the designed
        // place or size. The four keys are independent: a file with just Left moves the window
        // sideways and leaves the rest.
        move(x(), ini.ReadInteger(S_, QStringLiteral("Top"), y()));
        move(ini.ReadInteger(S_, QStringLiteral("Left"), x()), y());
        resize(ini.ReadInteger(S_, QStringLiteral("Width"), width()), height());
        resize(width(), ini.ReadInteger(S_, QStringLiteral("Height"), height()));
        Clock1->SetTextColor(FromWinColor(ini.ReadInteger(S_, QStringLiteral("ClkColor"), 255)));
        Linked->setChecked(ini.ReadBool(S_, QStringLiteral("Linked"), true));
        Digital1->setChecked(ini.ReadBool(S_, QStringLiteral("ClkStyle"), true));
        menFile->setChecked(ini.ReadBool(S_, QStringLiteral("AutoOpen"), false));
        menAutoAdv->setChecked(ini.ReadBool(S_, QStringLiteral("AutoAdv"), false));
        menTimerDir->setChecked(ini.ReadBool(S_, QStringLiteral("TimerDir"), false));
        DarkColor->setChecked(ini.ReadBool(S_, QStringLiteral("DarkColor"), false));
        CueFileName = ini.ReadString(QStringLiteral("CueFile"), QStringLiteral("Last"), QString());
        menKeepAlive->setChecked(ini.ReadBool(S_, QStringLiteral("KeepAlive"), true));
        // FormClose does not write this value back, so a duration entered in the file by hand
        // stays as it is.
        s.QuickFadeTicks = ini.ReadInteger(S_, QStringLiteral("FadeDur"), 10);
        // Read at start and never written: which CD device (or disc image) plays .cda cues.
        MediaPlayer1->SetCdDevice(ini.ReadString(S_, QStringLiteral("CdDevice"), QString()));
    }
    // setChecked ran no menu handler, so the settings just read are copied to the playback state
    // and the keep-alive timer here.
    s.AutoAdvance = menAutoAdv->isChecked();
    s.CountDown = menTimerDir->isChecked();
    JvTimerList1->SetEnabled(QStringLiteral("KeepTimer"), menKeepAlive->isChecked());
    MediaPlayer1->SetTimeFormat(TMPTimeFormats::tfMilliseconds);
    FormConstrainedResize();
    Cuelist->setColumnWidth(0, 40);
    Cuelist->setColumnWidth(1, Cuelist->width() - 77);
    Cuelist->setColumnWidth(2, 32);
    s.CueFileLoaded = false;
    setWindowTitle(QStringLiteral("Tarnwick - Please Open your Cue file"));
    // Called directly for the same reason: the handler sets the clock's style and geometry, which
    // the check mark alone does not.
    if (Digital1->isChecked())
        Digital1Click();
    else
        Analog1Click();

    // With Auto Open off or no file remembered, the window starts with an empty list and the Cue
    // List buttons disabled.
    if (menFile->isChecked() && !CueFileName.isEmpty()) {
        ReadCues(CueFileName);
        if (s.CueFileLoaded) {
            ShowCueFileOpen();
            Cuelist->SelectRow(0);
            // The cue editor does not exist while this constructor runs, and ParseCue would have
            // nothing to show the cue in. The first cue is therefore selected now but loaded by
            // Timer2, half a second later.
            JvTimerList1->SetEnabled(QStringLiteral("Timer2"), true);
        }
    }
    SetColor();
    LogTiming("created");
}

// Loads the first cue after an automatic open. The timer goes off before anything else, since
// CueListClick may show a message and a further tick during it would load the cue again.
void TForm1::Timer2Timer()
{
    JvTimerList1->SetEnabled(QStringLiteral("Timer2"), false);
    if (Store.Count() >= 1) {
        Cuelist->setFocus();
        Cuelist->SelectRow(0);
        CueListClick();
        LogTiming("first-cue-loaded");
    }
}

// Brings playback to rest before the window closes. It asks the operator nothing and cannot
// refuse, though an exception from the player keeps the window open through closeEvent.
void TForm1::FormCloseQuery()
{
    auto &s = S();
    RunTimer->SetEnabled(false);
    // Cleared before Stop, so that a notification from the stopping player does not start the
    // sound again in MediaPlayer1Notify.
    s.LoopArmed = false;
    if (MediaPlayer1->Mode() != TMPModes::mpNotReady) {
        const TMPModes mode = MediaPlayer1->Mode();
        if (mode == TMPModes::mpPlaying || mode == TMPModes::mpPaused)
            MediaPlayer1->Stop();
        // A failure here is ignored because it must not keep the settings from being written or
        // the window from closing.
        try {
            MediaPlayer1->SetWait(false);
        } catch (...) {
        }
    }
}

void TForm1::FormClose()
{
    TIniFile ini(SettingsFile);
    const QString S_ = QStringLiteral("Settings");
    // The geometry of a maximized, minimized or full-screen window is not stored; the file keeps
    // the last normal one for the next start.
    if (!isMaximized() && !isMinimized() && !isFullScreen()) {
        ini.WriteInteger(S_, QStringLiteral("Top"), y());
        ini.WriteInteger(S_, QStringLiteral("Left"), x());
        ini.WriteInteger(S_, QStringLiteral("Width"), width());
        ini.WriteInteger(S_, QStringLiteral("Height"), height());
    }
    ini.WriteInteger(S_, QStringLiteral("Clkcolor"), ToWinColor(Clock1->TextColor()));
    ini.WriteBool(S_, QStringLiteral("ClkStyle"), Digital1->isChecked());
    ini.WriteBool(S_, QStringLiteral("AutoOpen"), menFile->isChecked());
    ini.WriteBool(S_, QStringLiteral("AutoAdv"), menAutoAdv->isChecked());
    ini.WriteBool(S_, QStringLiteral("TimerDir"), menTimerDir->isChecked());
    ini.WriteBool(S_, QStringLiteral("Linked"), Linked->isChecked());
    ini.WriteBool(S_, QStringLiteral("DarkColor"), DarkColor->isChecked());
    ini.WriteString(QStringLiteral("CueFile"), QStringLiteral("Last"), CueFileName);
    ini.WriteBool(S_, QStringLiteral("KeepAlive"), menKeepAlive->isChecked());
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The program is already ending, by an earlier close or by File > Exit, so the settings are
    // not written a second time.
    if (FExiting) {
        event->accept();
        return;
    }
    // Becomes true only if both steps finish; an exception in either is caught by Guard and leaves
    // it false.
    bool closed = false;
    Guard([&] {
        FormCloseQuery();
        FormClose();
        closed = true;
    });
    if (!closed) {
        // The settings could not be written: the window stays open, and
        // File > Exit still ends the program.
        event->ignore();
        return;
    }
    event->accept();
    // From here on eventFilter ignores keys and a further close event is accepted at once.
    FExiting = true;
    if (Cuefileform)
        Cuefileform->hide();
    QCoreApplication::exit(0);
}

void TForm1::OpenCueFileFromCommandLine(const QString &fileName)
{
    // An automatic open may have left Timer2 waiting; its tick would reload the first cue over
    // whatever has been selected or started since.
    JvTimerList1->SetEnabled(QStringLiteral("Timer2"), false);
    // The absolute path still names the same file after a change of directory, and it is also what
    // FormClose stores for the next start.
    OpenCueFile(QFileInfo(fileName).absoluteFilePath());
}

// Opens a file and loads its first cue at once, unlike the automatic open. The loaded flag and the
// Cue List box are reset first, so a file that cannot be read leaves the editing buttons disabled.
void TForm1::OpenCueFile(const QString &fileName)
{
    auto &s = S();
    CueFileName = fileName;
    s.CueFileLoaded = false;
    GroupBox1->setEnabled(false);
    ReadCues(CueFileName);
    if (!s.CueFileLoaded)
        return;
    ShowCueFileOpen();
    if (Store.Count() >= 1) {
        Cuelist->SelectRow(0);
        CueListClick();
    }
}

void TForm1::ShowCueFileOpen()
{
    GroupBox1->setToolTip(QString());
    GroupBox1->setEnabled(true);
    setWindowTitle(QStringLiteral("Tarnwick - using ") + QFileInfo(CueFileName).fileName());
}

// ---------------------------------------------------------------- the cue file

void TForm1::ReadCues(const QString &cueFile)
{
    const QFileInfo info(cueFile);
    // Checked before the store is closed, so a missing file or a directory leaves the store and
    // the table as they were.
    if (!info.exists() || info.isDir()) {
        Dialogs::Current().Message(this,
                                   QStringLiteral("Could not find previous Cue file. Please use the menu option to locate your file."),
                                   QStringLiteral("Loading Cue File"), MsgButtons::Ok, MsgIcon::None);
        return;
    }
    // Covers closing, waiting and filling. The flag is restored on each way out, including the
    // early returns and an exception.
    ReloadScope reloading(FReloading);
    Store.CloseQuietly();
    Delay(0, 250);
    if (!Store.Open(cueFile))
        return;
    // Set before the count is looked at: a cue file without cues is a valid open file, to which
    // the first cue can be added.
    S().CueFileLoaded = true;
    const int n = Store.Count();
    if (n == 0) {
        Table.Clear();
        Cuelist->setRowCount(0);
        return;
    }
    // Done before the list is filled, since picture names go to QFileInfo as they stand and a
    // relative one is looked up in the current directory.
    CueStore::EnterFolderOf(cueFile);
    Table = Store.LoadTable();
    FillCueList();
}

void TForm1::FillCueList()
{
    const int n = Table.RowCount();
    // Holds back repainting until the rows are complete, which avoids flicker and repeated drawing
    // in a long show.
    Cuelist->setUpdatesEnabled(false);
    Cuelist->clearContents();
    Cuelist->setRowCount(n);
    const QBrush headerBrush = palette().brush(QPalette::Button);
    // Many cues of a show share a picture: each file is read once per fill.
    std::unordered_map<QString, QIcon> thumbnails;
    for (int r = 0; r < n; ++r) {
        auto *number = new QTableWidgetItem(Table.Cell(CueTable::Number, r));
        number->setTextAlignment(Qt::AlignCenter);
        number->setBackground(headerBrush);
        // Enabled but not selectable, so with the button colour behind it the number column looks
        // like a row header and stays out of the highlight.
        number->setFlags(Qt::ItemIsEnabled);
        Cuelist->setItem(r, 0, number);
        Cuelist->setItem(r, 1, new QTableWidgetItem(Table.Cell(CueTable::Prompt, r)));
        auto *picture = new QTableWidgetItem;
        const QString pictureName = Table.Cell(CueTable::Picture, r);
        if (!pictureName.isEmpty()) {
            // Keyed by the name as written in the cue. A missing or unreadable picture is
            // remembered too, as an empty icon, so it is not tried again for each row that names
            // it.
            auto it = thumbnails.find(pictureName);
            if (it == thumbnails.end()) {
                QIcon icon;
                if (QFileInfo(pictureName).isFile()) {
                    QImageReader reader(pictureName);
                    reader.setAutoTransform(true);
                    const QSize full = reader.size();
                    // Lets the reader scale while decoding, so a large photo is not held at full
                    // size. The aspect ratio is kept: 600 x 400 becomes 30 x 20. If the size is
                    // not known beforehand, the picture is read whole.
                    if (full.isValid())
                        reader.setScaledSize(full.scaled(30, 30, Qt::KeepAspectRatio));
                    const QImage image = reader.read();
                    if (!image.isNull())
                        icon = QIcon(QPixmap::fromImage(image));
                }
                it = thumbnails.emplace(pictureName, icon).first;
            }
            picture->setIcon(it->second);
        }
        Cuelist->setItem(r, 2, picture);
    }
    Cuelist->setUpdatesEnabled(true);
}

void TForm1::RefreshCues(int waitMs)
{
    // Taken here as well as in ReadCues so that the wait before reading is covered too.
    ReloadScope reloading(FReloading);
    // Read before the rows are removed, which loses the current row. If the last of five cues (row
    // 4) was selected and one has been deleted, the selection ends on row 3, the last that is
    // left.
    const int selected = Cuelist->currentRow();
    Cuelist->setRowCount(0);
    Delay(0, static_cast<uint16_t>(waitMs));
    // Reads the file again from disk, so the changes must already be in the store. Selecting the
    // old row afterwards does not load its cue; btnDeleteClick does that itself.
    ReadCues(CueFileName);
    // The list keeps its selected row across a reload.
    if (selected >= 0 && Cuelist->rowCount() > 0)
        Cuelist->SelectRow(std::min(selected, Cuelist->rowCount() - 1));
}

void TForm1::menNewCueClick()
{
    // A command arriving during a reload is dropped, not queued.
    if (FReloading)
        return;
    FileDialogRequest request;
    request.Title = QStringLiteral("Select Directory and Enter File name");
    request.Filter = CueListFileFilter();
    request.DefaultExt = QStringLiteral("cue");
    request.InitialDir = QDir::currentPath();
    request.Save = true;
    QString chosen = Dialogs::Current().ChooseFile(this, request);
    if (chosen.isEmpty())
        return;
    // A name typed as "show" becomes "show.cue", while one with another suffix, such as
    // "show.txt", is kept.
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".cue");
    // The sound of the old show is closed first, since its cue list is about to disappear.
    MediaPlayer1->Close();
    CueStore::Create(chosen);
    QCoreApplication::processEvents();
    Cuelist->setRowCount(0);
    Delay(0, 20);
    CueFileName = QFileInfo(chosen).absoluteFilePath();
    setWindowTitle(QStringLiteral("Tarnwick - using ") + QFileInfo(CueFileName).fileName());
    ReadCues(CueFileName);
    if (S().CueFileLoaded)
        ShowCueFileOpen();
    // A new file has no cues, so the editor opens at once, blank, for the first one.
    btnAddClick();
}

void TForm1::menOpenCueClick()
{
    if (FReloading)
        return;
    FileDialogRequest request;
    request.Title = QStringLiteral("Select Cue file");
    request.Filter = CueListFileFilter();
    request.DefaultExt = QStringLiteral("cue");
    request.InitialDir = QDir::currentPath();
    const QString chosen = Dialogs::Current().ChooseFile(this, request);
    // An empty name means the dialog was cancelled; the present file stays open.
    if (chosen.isEmpty())
        return;
    OpenCueFile(chosen);
}

void TForm1::btnDeleteClick()
{
    if (FReloading)
        return;
    const QPoint corner = frameGeometry().topLeft() + QPoint(80, 80);
    if (Dialogs::Current().Message(this, QStringLiteral("Delete this Cue?"), QStringLiteral("Confirm"), MsgButtons::YesNo,
                                   MsgIcon::Question, corner)
        != MsgResult::Yes)
        return;
    // Read after the question is answered, so the row deleted is the one current at that moment.
    const int r = Cuelist->currentRow();
    // An empty file, or nothing selected: there is no cue to delete.
    if (r < 0 || Store.Count() == 0)
        return;
    // The grid row serves directly as the position in the store, so the rows must stay in the
    // store's order; sorting the grid would delete the wrong cue.
    Store.Delete(r);
    RefreshCues(5);
    if (Store.Count() >= 1) {
        // The cue before the deleted one is loaded: deleting row 3 goes to row 2, and deleting row
        // 0 stays on row 0, now the following cue. Row r - 1 exists even when the last cue was
        // deleted.
        Cuelist->SelectRow(r == 0 ? 0 : r - 1);
        CueListClick();
    }
}

// ---------------------------------------------------------------- cue selection

void TForm1::ParseCue(int row)
{
    auto &s = S();
    // Every number of the row is converted first: a row with a text that is
    // not a number changes nothing.
    const int32_t startLeft = StrToInt(Table.Cell(CueTable::StartLeft, row));
    const int32_t startRight = StrToInt(Table.Cell(CueTable::StartRight, row));
    const int32_t tenths = StrToInt(Table.Cell(CueTable::Fade, row));
    // The end levels matter only with a fade time, so a cue with a fade of 0 may leave them blank
    // without causing a conversion error.
    const double endLeft = tenths > 0 ? StrToFloat(Table.Cell(CueTable::EndLeft, row)) : 0;
    const double endRight = tenths > 0 ? StrToFloat(Table.Cell(CueTable::EndRight, row)) : 0;

    // The link comes off first; otherwise setting one slider would drag the other along in NewVol,
    // and a cue with 70 left and 40 right would end with both at 40.
    Linked->setChecked(false);
    RxSlider1->setValue(std::clamp(startLeft, 0, 100));
    RxSlider2->setValue(std::clamp(startRight, 0, 100));
    // The link follows the cue's levels: 70 and 70 are linked again, 70 and 40 are not. This
    // replaces whatever the operator had chosen.
    Linked->setChecked(RxSlider1->value() == RxSlider2->value());
    // Exactly "1" turns looping on; a blank or any other text means the sound plays once.
    s.LoopArmed = Table.Cell(CueTable::Loop, row) == QLatin1String("1");
    // Takes the start levels from the sliders, so the fade begins from the values limited to 0 to
    // 100 rather than from the raw text.
    ArmProgrammedFade(s, RxSlider1->value(), RxSlider2->value(), endLeft, endRight, tenths);
    // Keeps the editor's fields on the selected cue even while it is hidden, which is what
    // btnEditClick relies on.
    if (Cuefileform)
        Cuefileform->ShowCue(row);
    // The cue is ready but not started. While this is set MediaPlayer1Notify does not loop, and
    // btnPlayClick takes the fade's start from the sliders.
    s.Held = true;
}

void TForm1::SetPauseBlue()
{
    btnPause->SetFaceColor(PauseBlue);
}

void TForm1::CueListClick()
{
    auto &s = S();
    if (Cuelist->rowCount() == 0)
        return;
    // Undoes a pause left from the cue before: the blinking stops and the Pause button comes up in
    // its normal colour.
    JvTimerList1->SetEnabled(QStringLiteral("Tpause"), false);
    SetPauseBlue();
    btnPause->SetDown(false);
    btnQFade->setEnabled(true);
    // A timer left running would act on the cue being loaded: the run timer
    // would see it "ended" and advance past it, a fade would move its levels.
    RunTimer->SetEnabled(false);
    FadeTime->SetEnabled(false);
    if (Cuefileform)
        SetTimerEnabled(Cuefileform->FadeT, false);

    // With no current row the first cue is taken; the list is not empty at this point, so row 0
    // exists.
    s.CurrentRow = Cuelist->currentRow() < 0 ? 0 : Cuelist->currentRow();
    // Throws if the row holds a bad number. The player is not touched until after this, so the
    // sound opened before stays open.
    ParseCue(s.CurrentRow);
    CueLeft->clear();

    const QString sound = Table.Cell(CueTable::Sound, s.CurrentRow);
    const bool cd = IsCdAudioName(sound);
    // A CD track has no file of its own here: it is there when the CD device is.
    const bool present = cd ? (QFileInfo(sound).isFile() || CdDeviceAvailable(MediaPlayer1->CdDevice()))
                            : (!sound.isEmpty() && QFileInfo::exists(sound) && !QFileInfo(sound).isDir());
    // The levels and fade have been set all the same, and the editor shows the cue, so the
    // operator can open Edit and choose another sound. Play stays disabled until a cue with a
    // sound is loaded.
    if (!present) {
        Dialogs::Current().Message(this, QStringLiteral("Could not find the associated sound file. Please edit the Cue."),
                                   QStringLiteral("Missing Sound File"), MsgButtons::Ok, MsgIcon::None);
        btnPlay->setText(QStringLiteral("&Play"));
        btnPlay->setEnabled(false);
        return;
    }
    btnPlay->setEnabled(true);
    const TMPModes mode = MediaPlayer1->Mode();
    if (mode == TMPModes::mpPlaying || mode == TMPModes::mpPaused)
        MediaPlayer1->Stop();
    // The player is stopped and closed before it gets another name and device type, so the new cue
    // does not open on top of the old one.
    MediaPlayer1->Close();
    MediaPlayer1->SetFileName(sound);
    if (cd) {
        const QString base = QFileInfo(sound).fileName();
        // The two characters after the first five are the track number: "Track07.cda" gives "07",
        // so 7. A name without digits there throws, and the cue is not opened.
        s.CdTrack = static_cast<uint8_t>(StrToInt(base.mid(5, 2)));
        RunTimer->SetInterval(1000);
        MediaPlayer1->SetDeviceType(TMPDeviceTypes::dtCDAudio);
        MediaPlayer1->Open();
        // The whole disc is open, so the start is moved to the cue's track; without this, Play
        // would begin at the start of the disc.
        MediaPlayer1->SetStartPos(MediaPlayer1->TrackPosition(s.CdTrack));
        QString text;
        FormatTime(text, static_cast<uint32_t>(MediaPlayer1->TrackLength(s.CdTrack)));
        CueTime->setText(text);
    } else {
        RunTimer->SetInterval(100);
        MediaPlayer1->SetDeviceType(TMPDeviceTypes::dtAutoSelect);
        MediaPlayer1->Open();
        CueTime->setText(DispTime(MediaPlayer1->Length()));
    }

    const QString picture = Table.Cell(CueTable::Picture, s.CurrentRow);
    if (!picture.isEmpty() && QFileInfo(picture).isFile()) {
        // Comes after the sound is opened, so a picture that cannot be decoded throws while the
        // cue itself is already playable.
        Image1->setPixmap(ReadPicture(picture));
        btnPlay->hide();
        Panel1->show();
    } else {
        // Cues are numbered from 1 for the operator, so row 2 shows as "Play #3".
        btnPlay->setText(QStringLiteral("&Play #") + QString::number(s.CurrentRow + 1));
        btnPlay->show();
        Panel1->hide();
    }
    LogTiming("cue-loaded");
}

// ---------------------------------------------------------------- transport

void TForm1::btnPlayClick()
{
    auto &s = S();
    btnPause->SetAllowAllUp(false);
    // While a sound is playing this does nothing, so a second press or double click does not
    // restart the running cue.
    const TMPModes mode = MediaPlayer1->Mode();
    if (mode != TMPModes::mpOpen && mode != TMPModes::mpPaused && mode != TMPModes::mpStopped)
        return;
    // The operator may have moved the sliders since the cue was loaded. Starting the fade from
    // where they are avoids a jump: a cue loaded at 80 and pulled down to 60 fades from 60.
    if (s.Held && s.FadeArmed) {
        s.FadeLeft = static_cast<float>(RxSlider1->value());
        s.FadeRight = static_cast<float>(RxSlider2->value());
    }
    MediaPlayer1->Play();
    LogTiming("play");
    // The programmed fade is driven by the editor's timer, not by FadeTime, which belongs to the
    // Fade button.
    if (s.FadeArmed && Cuefileform)
        SetTimerEnabled(Cuefileform->FadeT, true);
    RunTimer->SetEnabled(true);
    // Cleared after Play: from here the end of the sound may loop it.
    s.Held = false;
}

void TForm1::btnPauseClick()
{
    auto &s = S();
    if (MediaPlayer1->Mode() != TMPModes::mpPlaying)
        return;
    // Set before the device pauses, so that a notification caused by the pause cannot restart a
    // looping cue.
    s.Held = true;
    MediaPlayer1->Pause();
    if (Cuefileform)
        SetTimerEnabled(Cuefileform->FadeT, false);
    // A paused player is not in playing mode, and the next tick would take that for the end of the
    // cue and arm the advance.
    RunTimer->SetEnabled(false);
    // The blink starts from pure blue at each pause.
    s.PauseBlinkStep = 0;
    JvTimerList1->SetEnabled(QStringLiteral("Tpause"), true);
    btnPlay->setEnabled(false);
    btnQFade->setEnabled(false);
}

// Steps run from 1 to 15 and then back to 1, one full blink in 1.5 seconds at 100 ms a step. Step
// 8 reads index 7, digit 7, the palest blue; step 1 reads digit 0, pure blue.
void TForm1::TpauseTimer()
{
    auto &s = S();
    s.PauseBlinkStep += 1;
    if (s.PauseBlinkStep >= 16)
        s.PauseBlinkStep = 1;
    const int digit = BlinkPattern[s.PauseBlinkStep - 1] - '0';
    btnPause->SetFaceColor(BlinkColor(digit));
}

void TForm1::btnNotClick()
{
    auto &s = S();
    JvTimerList1->SetEnabled(QStringLiteral("Tpause"), false);
    SetPauseBlue();
    if (s.FadeArmed && Cuefileform)
        SetTimerEnabled(Cuefileform->FadeT, true);
    // Only a paused sound goes on from its position. The buttons below are restored in any mode,
    // so Resume also clears a Pause button left down.
    if (MediaPlayer1->Mode() == TMPModes::mpPaused) {
        s.Held = false;
        MediaPlayer1->Resume();
        RunTimer->SetEnabled(true);
    }
    btnPlay->setEnabled(true);
    btnQFade->setEnabled(true);
    btnPause->SetAllowAllUp(true);
    btnPause->SetDown(false);
}

void TForm1::btnRewindClick()
{
    auto &s = S();
    // A playing sound is not rewound. That is why btnStopClick stops the player before it calls
    // here.
    const TMPModes mode = MediaPlayer1->Mode();
    if (mode != TMPModes::mpPaused && mode != TMPModes::mpStopped)
        return;
    MediaPlayer1->Rewind();
    Delay(0, 50);
    if (MediaPlayer1->DeviceType() == TMPDeviceTypes::dtCDAudio)
        MediaPlayer1->SetStartPos(MediaPlayer1->TrackPosition(s.CdTrack));
    // Puts back what playback has changed: the levels after a fade, the fade itself and the loop.
    // It also marks the cue as held, ready for the next Play.
    ParseCue(s.CurrentRow);
}

void TForm1::btnStopClick()
{
    auto &s = S();
    if (Cuefileform)
        SetTimerEnabled(Cuefileform->FadeT, false);
    // Off while the device stops, so its notification does not start the loop again. ParseCue,
    // reached through the rewind below, sets it again from the cue.
    s.LoopArmed = false;
    // Off before the device stops: a tick inside Rewind's wait would take
    // the stopped sound for its end and advance to the next cue.
    RunTimer->SetEnabled(false);
    MediaPlayer1->Stop();
    btnRewindClick();
    JvTimerList1->SetEnabled(QStringLiteral("Tpause"), false);
    SetPauseBlue();
    btnPlay->setEnabled(true);
    btnQFade->setEnabled(true);
    btnPause->SetAllowAllUp(true);
    btnPause->SetDown(false);
}

void TForm1::MediaPlayer1Notify()
{
    auto &s = S();
    // A loop needs a normal end, a cue marked to loop and playback that is not held, so pausing or
    // loading a cue does not restart the sound.
    if (MediaPlayer1->NotifyValue() == TMPNotifyValues::nvSuccessful && s.LoopArmed && !s.Held) {
        // RunTimerTimer may have seen the end first and armed the advance; without this the list
        // would move on while the cue repeats.
        JvTimerList1->SetEnabled(QStringLiteral("AdvTimer"), false);
        MediaPlayer1->Rewind();
        // A CD track loops at its own start, not at the start of the disc.
        if (MediaPlayer1->DeviceType() == TMPDeviceTypes::dtCDAudio)
            MediaPlayer1->SetStartPos(MediaPlayer1->TrackPosition(s.CdTrack));
        MediaPlayer1->Play();
        RunTimer->SetEnabled(true);
    }
    // Asked for after each notification, looped or not, so that the next end is reported as well.
    MediaPlayer1->SetNotify(true);
}

void TForm1::CuelistDblClick() { btnPlayClick(); }

void TForm1::Image1Click() { btnPlayClick(); }

// Returns true when the key is used up. Escape and T stop the cue but are still passed on to the
// focused control.
bool TForm1::FormKeyDown(int key, Qt::KeyboardModifiers)
{
    auto &s = S();
    if (key == Qt::Key_Escape || key == Qt::Key_T) {
        Guard([this] { btnStopClick(); });
        return false;
    }
    if (key == Qt::Key_Space) {
        // Holding Space down sends repeated presses; only the first may start the cue, or it would
        // start again the moment a short sound had ended.
        if (!s.SpaceHeld) {
            s.SpaceHeld = true;
            Guard([this] { btnPlayClick(); });
        }
        // Used up also when repeated, so the focused control does not react to Space in its own
        // way.
        return true;
    }
    return false;
}

bool TForm1::FormKeyUp(int, bool autoRepeat)
{
    // X11's key repeat sends a release before every repeated press; only the
    // real release ends the held Space.
    if (!autoRepeat)
        S().SpaceHeld = false;
    // Key releases of this window are used up here and do not reach the focused control.
    return true;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Client's size is the one left for the controls after the menu bar. Returning false lets
    // Client handle its own resize too.
    if (watched == Client && event->type() == QEvent::Resize) {
        Guard([this] { FormConstrainedResize(); });
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QMainWindow::eventFilter(watched, event);
    // The filter also sees the key on its way through the window-system window, which is not a
    // QWidget and is left out here.
    auto *w = qobject_cast<QWidget *>(watched);
    // Typing in the cue editor or a dialog belongs to another window, so a T or a space there does
    // not control playback.
    if (!w || w->window() != this || FExiting)
        return false;
    // Each key is seen once, as it reaches the control that has the focus.
    QWidget *target = QApplication::focusWidget();
    // With no focus in this window the keys are taken as sent to the form itself, so Escape and
    // Space still work.
    if (!target || target->window() != this)
        target = this;
    // Qt offers an ignored key to each parent in turn, and every offer passes this filter.
    // Counting just the first stops one press from being handled several times.
    if (w != target)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyPress)
        return FormKeyDown(key->key(), key->modifiers());
    return FormKeyUp(key->key(), key->isAutoRepeat());
}

// ---------------------------------------------------------------- run timer

void TForm1::RunTimerTimer()
{
    auto &s = S();
    const TMPModes mode = MediaPlayer1->Mode();
    const bool cd = MediaPlayer1->DeviceType() == TMPDeviceTypes::dtCDAudio;
    uint8_t track = 0;
    if (cd) {
        QString text;
        track = FormatTrack(text, static_cast<uint32_t>(MediaPlayer1->Position()));
        CueLeft->setText(text);
    } else if (s.CountDown) {
        // Time left, in milliseconds: a sound of 180000 at position 45000 shows 135000, which is 2
        // minutes 15.
        CueLeft->setText(DispTime(MediaPlayer1->Length() - MediaPlayer1->Position()));
    } else {
        CueLeft->setText(DispTime(MediaPlayer1->Position()));
    }
    // A CD plays on into the next track: the track number tells its end.
    const bool running = mode == TMPModes::mpPlaying
        && (cd ? track == s.CdTrack : MediaPlayer1->Position() < MediaPlayer1->Length());
    // For a file the end is a position that has reached the length, or a player no longer playing.
    // Track is 0 unless a CD is open, and is not used for files.
    if (running)
        return;
    // Switched off so that the end is acted on once; the next Play switches it on again.
    RunTimer->SetEnabled(false);
    // No advance while the editor is open: loading another cue would replace the fields the
    // operator is working on.
    if (!Cuefileform || !Cuefileform->isVisible())
        JvTimerList1->SetEnabled(QStringLiteral("AdvTimer"), true);
}

// Loads the following cue but does not play it; CueListClick leaves it held until the operator
// starts it.
void TForm1::AdvTimerTimer()
{
    auto &s = S();
    JvTimerList1->SetEnabled(QStringLiteral("AdvTimer"), false);
    if (!s.AutoAdvance)
        return;
    // The list does not wrap. With five cues, row 4 is the last: 4 + 1 is not below 5, so it stays
    // selected.
    if (s.CurrentRow + 1 < Store.Count()) {
        Cuelist->SelectRow(s.CurrentRow + 1);
        CueListClick();
    }
}

// ---------------------------------------------------------------- levels and fades

void TForm1::RxSlider1Change()
{
    // The figure follows the slider however it was moved. The mixer is left alone while SliderSync
    // is set, because the code moving the slider writes the levels itself.
    Label1->setText(QString::number(RxSlider1->value()));
    if (!S().SliderSync)
        NewVol(true);
}

void TForm1::RxSlider2Change()
{
    Label2->setText(QString::number(RxSlider2->value()));
    if (!S().SliderSync)
        NewVol(false);
}

// Left tells which slider was moved. When linked, the other takes its value outright and any
// difference is lost: with 70 and 40, moving the left to 75 gives 75 and 75.
void TForm1::NewVol(bool Left)
{
    // Moving the linked slider below calls its change handler, which would call NewVol in turn;
    // the scope prevents that.
    SliderSyncScope sync;
    if (Linked->isChecked()) {
        if (Left)
            RxSlider2->setValue(RxSlider1->value());
        else
            RxSlider1->setValue(RxSlider2->value());
    }
    // Both channels are written together even if one slider moved, after the link has been
    // applied.
    Audio1->Mixer()->SetControl(0, 0, LevelToMixer(RxSlider1->value()), LevelToMixer(RxSlider2->value()), false);
}

void TForm1::btnQFadeClick()
{
    // The programmed fade stops first, otherwise two timers would set the same levels against each
    // other.
    if (Cuefileform)
        SetTimerEnabled(Cuefileform->FadeT, false);
    // Starts from the sliders' present values, so a quick fade pressed in the middle of a
    // programmed one goes on from the level reached.
    ArmQuickFade(S(), RxSlider1->value(), RxSlider2->value());
    FadeTime->SetEnabled(true);
}

void TForm1::FadeTimeTimer()
{
    auto &s = S();
    // Keeps the two setValue calls from writing the mixer again and, with Linked checked, from
    // making both sides equal while they fade from different levels.
    SliderSyncScope sync;
    const FadeTickResult r = QuickFadeTick(s);
    Audio1->Mixer()->SetControl(0, 0, r.MixerLeft, r.MixerRight, false);
    RxSlider1->setValue(r.SliderLeft);
    RxSlider2->setValue(r.SliderRight);
    if (r.Finished) {
        // Cleared before Stop so the faded sound is not looped. RunTimer is left running: its next
        // tick finds the player stopped and arms the advance as after a normal end.
        s.LoopArmed = false;
        try {
            MediaPlayer1->Stop();
        } catch (...) {
            // Nothing open: the fade ends all the same.
        }
        FadeTime->SetEnabled(false);
    }
}

// ---------------------------------------------------------------- the cue editor's ways in

void TForm1::btnAddClick()
{
    // Null until CreateMainWindows has made the editor, which happens after this window is
    // constructed.
    if (!Cuefileform)
        return;
    // The fields are blanked on each call, so values shown for the selected cue do not carry over
    // into the new one.
    Cuefileform->setWindowTitle(QStringLiteral("Adding a new Cue"));
    Cuefileform->Edit1->clear();
    Cuefileform->Edit2->clear();
    Cuefileform->Edit3->clear();
    Cuefileform->Slinked->setChecked(true);
    Cuefileform->RxSlider1->setValue(0);
    Cuefileform->RxSlider2->setValue(0);
    Cuefileform->FadeTime->setText(QStringLiteral("0"));
    Cuefileform->RxSlider3->setValue(0);
    Cuefileform->RxSlider4->setValue(0);
    Cuefileform->show();
    Cuefileform->raise();
    Cuefileform->activateWindow();
}

void TForm1::btnInsertClick()
{
    // Differs from Add only in the title, set after btnAddClick has given it the wording for
    // adding.
    btnAddClick();
    if (Cuefileform)
        Cuefileform->setWindowTitle(QStringLiteral("Inserting a new Cue"));
}

// Leaves the fields alone, since ParseCue has already shown the selected cue in them.
void TForm1::btnEditClick()
{
    if (!Cuefileform)
        return;
    Cuefileform->setWindowTitle(QStringLiteral("Edit an existing Cue"));
    Cuefileform->show();
    Cuefileform->raise();
    Cuefileform->activateWindow();
}

// ---------------------------------------------------------------- window and menus

void TForm1::menExitClick()
{
    // Ends at once: neither the close query nor the close handler runs, so
    // the settings are not written.
    FExiting = true;
    QCoreApplication::exit(0);
}

void TForm1::Analog1Click()
{
    // Sets both marks itself because FormCreate calls this directly, and because a click on the
    // checked item has just unchecked it.
    Analog1->setChecked(true);
    Digital1->setChecked(false);
    Clock1->SetClockStyle(TClock::Style::Analog);
    // The offset of 33 from the group box must match the one in FormConstrainedResize, or the
    // clock would shift at the first resize.
    Clock1->setGeometry(GroupBox1->x() + 33, 8, 74, 74);
}

void TForm1::Digital1Click()
{
    Digital1->setChecked(true);
    Analog1->setChecked(false);
    Clock1->SetClockStyle(TClock::Style::Text);
    Clock1->setGeometry(GroupBox1->x(), 8, GroupBox1->width(), 30);
}

void TForm1::menClockClick()
{
    // The colour list takes the clock's place until a colour is clicked; ClkcolorClick then swaps
    // them back.
    ClkColor->move(Clock1->pos());
    Clock1->hide();
    ClkColor->show();
    ClkColor->raise();
}

void TForm1::ClkcolorClick(const QColor &color)
{
    Clock1->SetChosenColor(color);
    ClkColor->hide();
    Clock1->show();
}

// Nothing to do on a click: the check mark itself holds the setting, which FormClose stores and
// the next start reads.
void TForm1::menFileClick() {}

void TForm1::menAutoAdvClick() { S().AutoAdvance = menAutoAdv->isChecked(); }

void TForm1::menTimerDirClick() { S().CountDown = menTimerDir->isChecked(); }

void TForm1::menKeepAliveClick()
{
    JvTimerList1->SetEnabled(QStringLiteral("KeepTimer"), menKeepAlive->isChecked());
}

void TForm1::KeepTimerTimer()
{
    // Touching the file system now and then keeps an idle machine's disks
    // and power saving from getting in the way of the next cue.
    ++KeepAliveQueries;
    (void)QFileInfo(QStringLiteral("tarnwick.ini")).lastModified();
    QCoreApplication::processEvents();
}

void TForm1::DarkColorClick() { SetColor(); }

void TForm1::SetColor()
{
    // Taken from the application's palette, not this window's, so switching the dark background
    // off finds the original colour rather than the one painted last.
    const QPalette base = QApplication::palette();
    const QColor color = DarkColor->isChecked() ? base.color(QPalette::Dark) : base.color(QPalette::Button);
    auto paint = [&](QWidget *w, QPalette::ColorRole role) {
        QPalette p = w->palette();
        p.setColor(role, color);
        w->setPalette(p);
        // A child widget does not paint its window colour by itself; without this the new colour
        // would not show on the panels.
        w->setAutoFillBackground(true);
    };
    paint(this, QPalette::Window);
    paint(IAsemiPanel1, QPalette::Window);
    paint(IAsemiPanel2, QPalette::Window);
    // An item view draws its empty area and cells with Base, so the list needs another role than
    // the panels.
    paint(Cuelist, QPalette::Base);
    Clock1->SetBackgroundColor(color);
}

void TForm1::HelpTopics1Click()
{
    // Without the help file beside the program the menu item does nothing and gives no message.
    if (QFileInfo(HelpFile).isFile())
        OpenLocalFile(HelpFile);
}

void TForm1::menAboutClick()
{
    // Freed when the box closes, so repeated use does not pile up hidden dialogs under the window.
    auto box = std::make_unique<TAbout>(this);
    box->exec();
}

void TForm1::menPremiumClick() { OpenWebPage(QStringLiteral("premium.htm")); }

void TForm1::FormConstrainedResize()
{
    // The anchored controls move first; the lines below take their positions from the list, the
    // group box and the first slider.
    if (FAnchors)
        FAnchors->Apply(Client->size());
    Cuelist->setColumnWidth(1, Cuelist->width() - 77);
    // Only the horizontal place follows the group box, with the offset of the chosen style; the
    // height above it stays as set by the style handlers.
    if (Clock1->ClockStyle() == TClock::Style::Analog)
        Clock1->move(GroupBox1->x() + 33, Clock1->y());
    else
        Clock1->move(GroupBox1->x(), Clock1->y());
    ClkColor->move(Clock1->pos());
    // Follows the first slider: at the designed place 595 + 8 gives 603, the left edge set in
    // CreateControls.
    Linked->move(RxSlider1->x() + 8, RxSlider1->y() + RxSlider1->height() + 10);
}


// ---------------------------------------------------------------- program entry

void CreateMainWindows()
{
    // The result is not kept because the constructor stores the window in Form1, which the next
    // statement uses as the editor's parent.
    new TForm1();
    Cuefileform = new TCuefileform(Form1);
    // The About box of start-up is never the one shown; Help > About makes
    // its own.
    auto *about = new TAbout(Form1);
    about->hide();
}

// Deleting the main window deletes its child windows too, the editor among them, so both globals
// are cleared to keep later code from using a dead pointer.
void DestroyMainWindows()
{
    delete Form1;
    Form1 = nullptr;
    Cuefileform = nullptr;
}
