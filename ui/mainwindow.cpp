/*
 * Builds the operator's window in code, hands clicks, keys and slider moves to the show engine,
 * and shows what the engine and the cue document report back. A cue file goes through readCues()
 * into the document and from there by fillCueList() into the table; choosing a row calls
 * cueListClicked(), the engine loads the cue, and its signal ends in showLoadedCue(). The
 * constructor has to create the controls, menus and timers before it connects the engine and runs
 * startUp(), which reads the settings. The gate's reloading flag, cueFileLoaded and
 * showingEngineLevels keep commands, loading and engine reports from getting in each other's way.
 */
#include "mainwindow.h"
#include "outputmenu.h"

#include "apputils.h"
#include "clockwidget.h"
#include "colorbutton.h"
#include "colorcombo.h"
#include "cueeditor.h"
#include "dialogs.h"
#include "errorreport.h"
#include "followmain.h"
#include "levelmeter.h"
#include "cuenames.h"
#include "midiinputdialog.h"
#include "remotecontrol.h"
#include "showgate.h"
#include "settings.h"
#include "showengine.h"
#include "showchecker.h"
#include "noticestrip.h"
#include "showlock.h"
#include "showruntime.h"
#include "timeformat.h"
#include "timerlist.h"
#include "aboutbox.h"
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
#include <QScopedValueRollback>
#include <QScreen>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace {
// Marks the cue file as being reloaded; commands that change or reload it
// are ignored meanwhile, so they never act on a half-loaded file.
struct ReloadScope {
    ShowGate *Gate;
    bool Was;
    // The flag's earlier value is kept and put back, so a scope inside another one does not end
    // the outer reload.
    explicit ReloadScope(ShowGate *gate) : Gate(gate), Was(gate->isReloading()) { Gate->setReloading(true); }
    // Runs on an early return and on an exception too, so a file that fails to open does not leave
    // the commands switched off.
    ~ReloadScope() { Gate->setReloading(Was); }
};

const QColor PauseBlue(0, 0, 255);

QPixmap ReadPicture(const QString &fileName)
{
    // An unreadable file throws instead of giving an empty picture; showLoadedCue() is called
    // inside Guard() for that reason. The message carries the file name and the reader's own
    // explanation.
    QImageReader reader(fileName);
    // Applies the orientation stored in the file, so a photo taken with the camera turned stands
    // upright.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(
            QStringLiteral("Cannot show the picture %1: %2").arg(fileName, reader.errorString()).toStdString());
    return QPixmap::fromImage(std::move(image));
}

QString CueListFileFilter() { return QStringLiteral("Cue Files (*.cue)|*.CUE"); }

// The controls are sized for a narrow bitmap font; the desktop's sans-serif
// is wider. A caption that would be cut off takes a narrower face, then a
// smaller size, so the operator always reads all of it.
void FitCaption(QWidget *w, const QString &text, int room)
{
    QFont f = w->font();
    // Tried from the widest face to the narrowest, and the first one that fits is taken, so a
    // caption that already fits keeps its normal width.
    for (int stretch : {QFont::Unstretched, QFont::SemiCondensed, QFont::Condensed}) {
        f.setStretch(stretch);
        if (QFontMetrics(f).horizontalAdvance(text) <= room) {
            w->setFont(f);
            return;
        }
    }
    // Reached with the narrowest face still too wide. The size goes down a pixel at a time and
    // stops at 8, even if the text is still too long. A font sized in points reports a pixel size
    // of -1 and is not shrunk.
    while (f.pixelSize() > 8 && QFontMetrics(f).horizontalAdvance(text) > room)
        f.setPixelSize(f.pixelSize() - 1);
    w->setFont(f);
}

// The coloured buttons draw their caption 2 pixels inside each edge.
void FitButtonCaption(ColorButton *b)
{
    // The & only marks the shortcut letter and takes no room, so "P&ause" is measured as "Pause".
    // The button needs its final width by now: one 52 pixels wide leaves 48 for the text.
    FitCaption(b, QString(b->text()).remove(QLatin1Char('&')), b->width() - 4);
}
} // namespace

// ---------------------------------------------------------------- CueListView

// Paints the loaded cue's progress over its prompt cell.
class CueProgressDelegate : public QStyledItemDelegate {
public:
    explicit CueProgressDelegate(CueListView *view) : QStyledItemDelegate(view), list(view) {}
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The normal cell goes first, since the band and the time are drawn on top of it.
        QStyledItemDelegate::paint(p, option, index);
        // Column 1 holds the prompt. A cue without a known length has neither a fraction nor a
        // time left to show.
        if (index.row() != list->progressAt || index.column() != 1 || list->length <= 0)
            return;
        const QRect cell = option.rect;
        // A band along the foot of the cell, the width of the part played.
        const int band = std::max(4, cell.height() / 6);
        // bottom() is the last row inside the cell, hence the + 1. In a cell 32 high the band is
        // max(4, 5) = 5 pixels and covers rows 27 to 31.
        const QRect track(cell.left(), cell.bottom() - band + 1, cell.width(), band);
        p->fillRect(track, QColor(0, 0, 0, 110));
        const int done = int(std::lround(list->progressFraction() * track.width()));
        p->fillRect(QRect(track.left(), track.top(), done, track.height()),
                    list->tint.isValid() ? list->tint : QColor(255, 210, 0));
        // The time left, on a box of its own so a long prompt cannot hide it.
        QFont f = option.font;
        // Follows the row height with a floor of 10 pixels: a cell 32 high gives 14.
        f.setPixelSize(std::max(10, cell.height() / 2 - 2));
        p->setFont(f);
        const QString text = list->remainingText();
        const QFontMetrics fm(f);
        // Starts 2 pixels below the top and ends clear of the band. With a cell of 32 and a band
        // of 5 it is 24 high and covers rows 2 to 25, leaving row 26 free.
        const QRect box(cell.right() - fm.horizontalAdvance(text) - 8, cell.top() + 2, fm.horizontalAdvance(text) + 6,
                        cell.height() - band - 3);
        p->fillRect(box, QColor(0, 0, 0, 170));
        p->setPen(Qt::white);
        p->drawText(box, Qt::AlignCenter, text);
    }

private:
    CueListView *list;
};

CueListView::CueListView(int rows, int columns, QWidget *parent) : QTableWidget(rows, columns, parent)
{
    // The view does not take ownership of a delegate set for a column; this one is freed with the
    // view because the view is its parent.
    setItemDelegateForColumn(1, new CueProgressDelegate(this));
}

void CueListView::showProgress(int row, qint64 elapsedMs, qint64 lengthMs)
{
    // The old row, text and band width are worked out before the fields change, because
    // remainingText() and progressFraction() read those same fields.
    const int before = progressAt;
    const QString textBefore = remainingText();
    const int bandBefore = int(std::lround(progressFraction() * columnWidth(1)));
    // A length of zero or less switches the band off, whichever row was passed.
    progressAt = lengthMs > 0 ? row : -1;
    elapsed = elapsedMs;
    length = lengthMs;
    // Painted only when the band or the time left shows something new.
    if (before == progressAt && textBefore == remainingText()
        && bandBefore == int(std::lround(progressFraction() * columnWidth(1))))
        return;
    // Both rows are repainted, the old one to lose its band and the new one to get it. The range
    // check covers -1 and a row that has gone since the list was refilled.
    for (int r : {before, progressAt})
        if (r >= 0 && r < rowCount())
            viewport()->update(visualRect(model()->index(r, 1)));
}

void CueListView::setProgressTint(const QColor &color)
{
    // An invalid colour is allowed and means no tint: the delegate then falls back to its own
    // yellow.
    tint = color;
    if (progressAt >= 0 && progressAt < rowCount())
        viewport()->update(visualRect(model()->index(progressAt, 1)));
}

double CueListView::progressFraction() const
{
    // A missing length gives 0 instead of a division by zero, and a sound that runs past its
    // stated length stays at 1, so the band cannot leave the cell.
    return length > 0 ? std::clamp(double(elapsed) / double(length), 0.0, 1.0) : 0.0;
}

QString CueListView::remainingText() const
{
    // Whole seconds, counted up: the tenths are the Time box's; here a glance
    // in the dark needs the seconds left, and the row repaints once a second.
    const qint64 left = std::max<qint64>(0, length - elapsed);
    // Rounded up, so 0:00 appears when nothing is left: 1 ms still shows as -0:01, and 60001 ms
    // gives 61 seconds, shown as -1:01.
    const qint64 seconds = (left + 999) / 1000;
    return QStringLiteral("-%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void CueListView::selectRowQuietly(int row)
{
    // Marks the move as the program's own, so that keyPressEvent() does not take it for the
    // operator's choice. Loading a cue hangs on rowClicked, which is not emitted here; callers
    // that want the cue loaded call cueListClicked() themselves.
    selectingByCode = true;
    if (row >= 0 && row < rowCount()) {
        setCurrentCell(row, 1);
        selectRow(row);
    } else {
        // A row outside the list removes the highlight but leaves the current cell where it was,
        // so currentRow() may still give the earlier row.
        clearSelection();
    }
    selectingByCode = false;
}

void CueListView::mousePressEvent(QMouseEvent *event)
{
    // A double click arrives as press, release, double click, release. The first press clears the
    // flag, the double click sets it, and the last release finds it set and does nothing.
    doubleClicked = false;
    // Remembered for the release: a press that began below the last row does not become a click by
    // ending on a cue.
    pressedOnRow = indexAt(event->position().toPoint()).isValid();
    QTableWidget::mousePressEvent(event);
}

void CueListView::mouseReleaseEvent(QMouseEvent *event)
{
    QTableWidget::mouseReleaseEvent(event);
    // The release that ends a double click must not reload the cue that the
    // double click has just started.
    if (doubleClicked || !pressedOnRow || event->button() != Qt::LeftButton)
        return;
    if (indexAt(event->position().toPoint()).isValid())
        emit rowClicked();
}

void CueListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableWidget::mouseDoubleClickEvent(event);
    // The first click of the pair has already emitted rowClicked, so the cue is loaded by the time
    // this signal asks for it to be played.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        doubleClicked = true;
        emit rowDoubleClicked();
    }
}

void CueListView::keyPressEvent(QKeyEvent *event)
{
    // Only the keys that move through the list change the cue; any other
    // key is left to the window (Space, Esc and T are the transport's).
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        break;
    default:
        // An ignored key event goes on to the parent widget; a handled one would end here.
        event->ignore();
        return;
    }
    // Compared with the row after the key, so that Up on the first row or End on the last one does
    // not load the same cue again.
    const int before = currentRow();
    QTableWidget::keyPressEvent(event);
    if (!selectingByCode && currentRow() != before && currentRow() >= 0)
        emit rowClicked();
}

void ClickablePicture::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // Acts like a button: dragging off the picture before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
}

// ---------------------------------------------------------------- MainWindow

MainWindow::MainWindow(const ShowParts &showParts, QWidget *parent) : QMainWindow(parent), parts(showParts)
{
    // Started first, so that the times written by logTiming() include the building of the window.
    startedClock.start();
    setObjectName(QStringLiteral("mainWindow"));
    setWindowIcon(QIcon(QStringLiteral(":/images/tarnwick.png")));
    createControls();
    createMenus();
    createTimers();
    createNoticeStrip();
    // Needs the Options menu, the Check Show item and the client area, so it follows
    // createControls() and createMenus().
    createOutputMenu();
    connectEngine();
    connectDocument();
    // The designed place and size; the settings file may move it.
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    move(252, 110);
    // Watches the whole application, because a key goes to whichever control has the focus.
    // Installed once the controls exist, as a resize of the client area makes the filter call
    // layOutControls().
    qApp->installEventFilter(this);
    Guard([this] { startUp(); });
}

MainWindow::~MainWindow()
{
    // qApp is null when the application object is already gone. Otherwise the filter is taken off
    // first, so that no event reaches a window that is being torn down.
    if (qApp)
        qApp->removeEventFilter(this);
}

void MainWindow::createControls()
{
    clientArea = new QWidget(this);
    clientArea->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(clientArea);
    clientArea->resize(ClientWidth, ClientHeight);
    auto place = [](QWidget *w, int x, int y, int width, int height) { w->setGeometry(x, y, width, height); };
    auto bold = [](QWidget *w, int px) {
        QFont f = w->font();
        f.setPixelSize(px);
        f.setBold(true);
        w->setFont(f);
    };

    topBevel = new QFrame(clientArea);
    topBevel->setFrameShape(QFrame::HLine);
    topBevel->setFrameShadow(QFrame::Sunken);
    topBevel->setObjectName(QStringLiteral("topBevel"));
    place(topBevel, 0, 0, ClientWidth, 4);

    // The three columns are the cue number, the prompt and the picture; fillCueList() and the
    // progress delegate count on this order.
    cueList = new CueListView(0, 3, clientArea);
    cueList->setObjectName(QStringLiteral("cueList"));
    place(cueList, 0, 0, 495, 492);
    cueList->horizontalHeader()->hide();
    cueList->verticalHeader()->hide();
    cueList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    cueList->verticalHeader()->setDefaultSectionSize(32);
    cueList->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    cueList->setSelectionBehavior(QAbstractItemView::SelectRows);
    cueList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are not edited in place. Changes go through the cue editor and the document, and the
    // table is filled again from there.
    cueList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cueList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cueList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cueList->setIconSize(QSize(30, 30));
    cueList->setCursor(Qt::PointingHandCursor);
    cueList->viewport()->setCursor(Qt::PointingHandCursor);
    cueList->setWordWrap(false);
    bold(cueList, 16);
    connect(cueList, &CueListView::rowClicked, this, [this] { Guard([this] { cueListClicked(); }); });
    connect(cueList, &CueListView::rowDoubleClicked, this, [this] { Guard([this] { cueListDoubleClicked(); }); });

    clock = new ClockWidget(clientArea);
    clock->setObjectName(QStringLiteral("clock"));
    place(clock, 528, 8, 73, 73);
    bold(clock, 19);

    clockColorCombo = new ColorComboBox(clientArea);
    clockColorCombo->setObjectName(QStringLiteral("clockColorCombo"));
    place(clockColorCombo, 504, 8, 89, 20);
    // Stays hidden until Change Clock Color puts it where the clock is.
    clockColorCombo->hide();
    connect(clockColorCombo, &ColorComboBox::ColorClicked, this, [this](const QColor &c) { Guard([&] { clockColorChosen(c); }); });

    cueListGroup = new QGroupBox(QStringLiteral("Cue List"), clientArea);
    cueListGroup->setObjectName(QStringLiteral("cueListGroup"));
    place(cueListGroup, 530, 86, 137, 113);
    addButton = new ColorButton(QStringLiteral("Add"), QColor(255, 255, 0), cueListGroup);
    insertButton = new ColorButton(QStringLiteral("Insert"), QColor(0, 128, 0), cueListGroup);
    editButton = new ColorButton(QStringLiteral("Edit"), QColor(0, 255, 255), cueListGroup);
    deleteButton = new ColorButton(QStringLiteral("Delete"), QColor(255, 0, 0), cueListGroup);
    addButton->setObjectName(QStringLiteral("addButton"));
    insertButton->setObjectName(QStringLiteral("insertButton"));
    editButton->setObjectName(QStringLiteral("editButton"));
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    place(addButton, 8, 24, 57, 33);
    place(insertButton, 72, 24, 57, 33);
    place(editButton, 8, 64, 57, 33);
    place(deleteButton, 72, 64, 57, 33);
    for (ColorButton *b : {addButton, insertButton, editButton, deleteButton})
        FitButtonCaption(b);
    connect(addButton, &QPushButton::clicked, this, [this] { Guard([this] { addClicked(); }); });
    connect(insertButton, &QPushButton::clicked, this, [this] { Guard([this] { insertClicked(); }); });
    connect(editButton, &QPushButton::clicked, this, [this] { Guard([this] { editClicked(); }); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { Guard([this] { deleteClicked(); }); });
    // Without an open cue file there is nothing to edit. showCueFileOpen() enables the group and
    // takes this tooltip away.
    cueListGroup->setEnabled(false);
    cueListGroup->setToolTip(QStringLiteral("Please Open a Cue file."));

    transportPanel = new QFrame(clientArea);
    transportPanel->setObjectName(QStringLiteral("transportPanel"));
    transportPanel->setFrameShape(QFrame::StyledPanel);
    transportPanel->setFrameShadow(QFrame::Raised);
    place(transportPanel, 522, 208, 145, 158);
    playButton = new ColorButton(QStringLiteral("&Play"), QColor(0, 255, 0), transportPanel, Qt::white, 18);
    pauseButton = new ColorButton(QStringLiteral("P&ause"), PauseBlue, transportPanel);
    rewindButton = new ColorButton(QStringLiteral("&Rewind"), QColor(255, 0, 255), transportPanel);
    resumeButton = new ColorButton(QStringLiteral("R&esume"), QColor(0, 128, 0), transportPanel);
    stopButton = new ColorButton(QStringLiteral("&Stop"), QColor(255, 0, 0), transportPanel);
    playButton->setObjectName(QStringLiteral("playButton"));
    pauseButton->setObjectName(QStringLiteral("pauseButton"));
    rewindButton->setObjectName(QStringLiteral("rewindButton"));
    resumeButton->setObjectName(QStringLiteral("resumeButton"));
    stopButton->setObjectName(QStringLiteral("stopButton"));
    place(playButton, 17, 6, 112, 75);
    place(pauseButton, 10, 94, 52, 25);
    place(rewindButton, 86, 94, 52, 25);
    place(resumeButton, 10, 126, 52, 25);
    place(stopButton, 86, 126, 52, 25);
    pauseButton->SetLatching(true);
    pauseButton->SetAllowAllUp(true);
    for (ColorButton *b : {playButton, pauseButton, rewindButton, resumeButton, stopButton}) {
        // A click on a transport button must not take the focus, so that the arrow keys stay with
        // the cue list during a show.
        b->setFocusPolicy(Qt::NoFocus);
        FitButtonCaption(b);
    }
    connect(playButton, &QPushButton::clicked, this, [this] { Guard([this] { playClicked(); }); });
    connect(pauseButton, &QPushButton::clicked, this, [this] { Guard([this] { pauseClicked(); }); });
    connect(rewindButton, &QPushButton::clicked, this, [this] { Guard([this] { rewindClicked(); }); });
    connect(resumeButton, &QPushButton::clicked, this, [this] { Guard([this] { resumeClicked(); }); });
    connect(stopButton, &QPushButton::clicked, this, [this] { Guard([this] { stopClicked(); }); });
    // Lies over the play button inside the same panel. showLoadedCue() shows one of the two,
    // depending on whether the loaded cue has a picture.
    picturePanel = new QFrame(transportPanel);
    picturePanel->setObjectName(QStringLiteral("picturePanel"));
    place(picturePanel, 32, 5, 82, 82);
    pictureView = new ClickablePicture(picturePanel);
    pictureView->setObjectName(QStringLiteral("pictureView"));
    // The label stretches the picture to fill its 82 x 82 pixels, whatever the picture's own size
    // or shape.
    pictureView->setScaledContents(true);
    pictureView->setCursor(Qt::PointingHandCursor);
    place(pictureView, 0, 0, 82, 82);
    picturePanel->hide();
    connect(pictureView, &ClickablePicture::Clicked, this, [this] { Guard([this] { pictureClicked(); }); });

    fadePanel = new QFrame(clientArea);
    fadePanel->setObjectName(QStringLiteral("fadePanel"));
    fadePanel->setFrameShape(QFrame::StyledPanel);
    fadePanel->setFrameShadow(QFrame::Raised);
    place(fadePanel, 522, 368, 67, 49);
    // Alt+F is the File menu's, as on every desktop: the quick fade takes Alt+D.
    fadeButton = new ColorButton(QStringLiteral("Fa&de"), QColor(128, 0, 0), fadePanel);
    fadeButton->setObjectName(QStringLiteral("fadeButton"));
    fadeButton->setFocusPolicy(Qt::NoFocus);
    place(fadeButton, 10, 8, 52, 30);
    FitButtonCaption(fadeButton);
    connect(fadeButton, &QPushButton::clicked, this, [this] { Guard([this] { fadeClicked(); }); });

    timeGroup = new QGroupBox(QStringLiteral("Time"), clientArea);
    timeGroup->setObjectName(QStringLiteral("timeGroup"));
    // Below the Fade panel rather than across its lower edge.
    place(timeGroup, 528, 420, 57, 64);
    cueLengthLabel = new QLabel(timeGroup);
    runningTimeLabel = new QLabel(timeGroup);
    cueLengthLabel->setObjectName(QStringLiteral("cueLengthLabel"));
    runningTimeLabel->setObjectName(QStringLiteral("runningTimeLabel"));
    for (QLabel *l : {cueLengthLabel, runningTimeLabel}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        bold(l, 15);
    }
    place(cueLengthLabel, 4, 20, 48, 16);
    place(runningTimeLabel, 4, 42, 48, 16);
    // Room for the longest time shown below an hour, in the locale's digits.
    for (QLabel *l : {cueLengthLabel, runningTimeLabel})
        FitCaption(l, DispTime(59 * 60000 + 59900), l->contentsRect().width());

    leftLevelLabel = new QLabel(clientArea);
    rightLevelLabel = new QLabel(clientArea);
    leftLevelLabel->setObjectName(QStringLiteral("leftLevelLabel"));
    rightLevelLabel->setObjectName(QStringLiteral("rightLevelLabel"));
    // The values stand between the transport panel and the sliders, not
    // across the panel's border.
    place(leftLevelLabel, 596, 368, 33, 14);
    place(rightLevelLabel, 638, 368, 33, 14);
    for (QLabel *l : {leftLevelLabel, rightLevelLabel})
        l->setAlignment(Qt::AlignCenter);
    leftLevelSlider = new QSlider(Qt::Vertical, clientArea);
    rightLevelSlider = new QSlider(Qt::Vertical, clientArea);
    leftLevelSlider->setObjectName(QStringLiteral("leftLevelSlider"));
    rightLevelSlider->setObjectName(QStringLiteral("rightLevelSlider"));
    for (QSlider *s : {leftLevelSlider, rightLevelSlider}) {
        s->setRange(0, 100);
        s->setSingleStep(1);
        s->setPageStep(10);
        // Set before valueChanged is connected below, so building the window does not send a level
        // to the engine.
        s->setValue(50);
        s->setFocusPolicy(Qt::NoFocus);
    }
    place(leftLevelSlider, 595, 382, 27, 102);
    place(rightLevelSlider, 637, 382, 27, 102);
    // Each channel's peak meter stands right of its slider.
    leftMeter = new LevelMeter(clientArea);
    rightMeter = new LevelMeter(clientArea);
    leftMeter->setObjectName(QStringLiteral("leftMeter"));
    rightMeter->setObjectName(QStringLiteral("rightMeter"));
    place(leftMeter, 623, 382, 8, 102);
    place(rightMeter, 665, 382, 8, 102);
    connect(leftLevelSlider, &QSlider::valueChanged, this, [this] { Guard([this] { leftLevelMoved(); }); });
    connect(rightLevelSlider, &QSlider::valueChanged, this, [this] { Guard([this] { rightLevelMoved(); }); });
    linkedCheck = new QCheckBox(QStringLiteral("Linked"), clientArea);
    linkedCheck->setObjectName(QStringLiteral("linkedCheck"));
    linkedCheck->setChecked(true);
    linkedCheck->setFocusPolicy(Qt::NoFocus);
    place(linkedCheck, 603, 494, 54, 18);
    // Wide enough for its box and caption in the desktop's font.
    linkedCheck->resize(std::max(linkedCheck->width(), linkedCheck->sizeHint().width()), linkedCheck->height());

    // Comes after the controls have their designed places, since resizing starts from those. The
    // clock, the colour box and the Linked box are left out: layOutControls() places them by hand
    // beside controls that are anchored.
    anchors = std::make_unique<AnchorLayout>(QSize(ClientWidth, ClientHeight));
    anchors->Add(topBevel, AnchorLayout::Left | AnchorLayout::Top | AnchorLayout::Right);
    anchors->Add(cueList, AnchorLayout::All);
    anchors->Add(cueListGroup, AnchorLayout::Top | AnchorLayout::Right);
    anchors->Add(transportPanel, AnchorLayout::Top | AnchorLayout::Right);
    anchors->Add(fadePanel, AnchorLayout::Top | AnchorLayout::Right);
    anchors->Add(timeGroup, AnchorLayout::Right);
    anchors->Add(leftLevelLabel, AnchorLayout::Right);
    anchors->Add(rightLevelLabel, AnchorLayout::Right);
    anchors->Add(leftLevelSlider, AnchorLayout::Right);
    anchors->Add(rightLevelSlider, AnchorLayout::Right);
    anchors->Add(leftMeter, AnchorLayout::Right);
    anchors->Add(rightMeter, AnchorLayout::Right);
}

void MainWindow::createMenus()
{
    auto action = [this](QMenu *menu, const QString &name, const QString &caption, bool checkable, auto handler) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(name);
        a->setCheckable(checkable);
        // Connected to triggered, which comes from the operator's click and not from setChecked().
        // startUp() can therefore restore the ticks without running the handlers, and has to pass
        // the values on itself.
        connect(a, &QAction::triggered, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
        return a;
    };
    fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    newCueFileAction = action(fileMenu, QStringLiteral("menNewCue"), QStringLiteral("&New Cue File"), false, &MainWindow::newCueFileClicked);
    openCueFileAction = action(fileMenu, QStringLiteral("menOpenCue"), QStringLiteral("&Open Cue File"), false, &MainWindow::openCueFileClicked);
    fileMenu->addSeparator();
    exitAction = action(fileMenu, QStringLiteral("menExit"), QStringLiteral("&Exit"), false, &MainWindow::exitClicked);

    optionsMenu = menuBar()->addMenu(QStringLiteral("&Options"));
    optionsMenu->setObjectName(QStringLiteral("optionsMenu"));
    clockStyleMenu = optionsMenu->addMenu(QStringLiteral("Clock Style"));
    clockStyleMenu->setObjectName(QStringLiteral("clockStyleMenu"));
    analogClockAction = action(clockStyleMenu, QStringLiteral("Analog1"), QStringLiteral("Analog"), true, &MainWindow::analogClockClicked);
    digitalClockAction = action(clockStyleMenu, QStringLiteral("Digital1"), QStringLiteral("Digital"), true, &MainWindow::digitalClockClicked);
    auto *group = new QActionGroup(this);
    // This policy lets a click untick the ticked style. The click still triggers the item's
    // handler, which ticks it again, so one style stays chosen.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    group->addAction(analogClockAction);
    group->addAction(digitalClockAction);
    clockColorAction = action(optionsMenu, QStringLiteral("menClock"), QStringLiteral("Change Clock Color"), false, &MainWindow::clockColorClicked);
    autoOpenAction = action(optionsMenu, QStringLiteral("menFile"), QStringLiteral("Auto Open Cue File"), true, &MainWindow::autoOpenClicked);
    autoAdvanceAction = action(optionsMenu, QStringLiteral("menAutoAdv"), QStringLiteral("Auto Advance Cues"), true, &MainWindow::autoAdvanceClicked);
    countDownAction = action(optionsMenu, QStringLiteral("menTimerDir"), QStringLiteral("Timer Counts Down"), true, &MainWindow::countDownClicked);
    keepAliveAction = action(optionsMenu, QStringLiteral("menKeepAlive"), QStringLiteral("Enable Keep Alive"), true, &MainWindow::keepAliveClicked);
    darkBackgroundAction = action(optionsMenu, QStringLiteral("DarkColor"), QStringLiteral("Dark Background"), true, &MainWindow::darkBackgroundClicked);
    optionsMenu->addSeparator();
    checkShowAction = action(optionsMenu, QStringLiteral("menCheckShow"), QStringLiteral("Check Show"), false, &MainWindow::checkShowClicked);
    lockShowAction = action(optionsMenu, QStringLiteral("menLockShow"), QStringLiteral("Lock Show"), true, &MainWindow::lockShowClicked);
    showChecker = new ShowChecker(this);
    // Has to exist before the first setCaption(), which asks it whether the show is locked.
    showLock = new ShowLock(lockShowAction, this, parts.gate);
    autoOpenAction->setChecked(true);
    keepAliveAction->setChecked(true);

    helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    helpTopicsAction = action(helpMenu, QStringLiteral("HelpTopics1"), QStringLiteral("Help Topics"), false, &MainWindow::helpTopicsClicked);
    aboutAction = action(helpMenu, QStringLiteral("menAbout"), QStringLiteral("&About"), false, &MainWindow::aboutClicked);
    premiumAction = action(helpMenu, QStringLiteral("menPremium"), QStringLiteral("Tarnwick Premium"), false, &MainWindow::premiumClicked);

    // The outer size may not go below 624 x 586; a window frame here is the
    // window manager's, so the limit is taken less a classic frame (8 pixels
    // each side) and title bar (22 pixels).
    setMinimumSize(MinOuterWidth - 16, MinOuterHeight - 38);
}

// Options > Output Device and Channels, and the strip that says when the
// show's output is lost.
void MainWindow::createOutputMenu()
{
    // After the display options, before Check Show.
    const QList<QAction *> options = optionsMenu->actions();
    const qsizetype checkShow = options.indexOf(checkShowAction);
    // The item one place ahead of Check Show is the separator added in createMenus(). The test for
    // more than 0 covers both -1, when Check Show is not found, and a first place with nothing
    // ahead of it.
    QAction *before = checkShow > 0 ? options[checkShow - 1] : nullptr;
    // The callback lets the output menu have the title built again, because setCaption() reads the
    // prefix for a lost output from it.
    outputMenu = new OutputMenu(optionsMenu, before, clientArea, parts.runtime, [this] { setCaption(captionText); });
}

void MainWindow::createTimers()
{
    timers = new TimerList(this);
    timers->Add(QStringLiteral("KeepTimer"), 60000, true, Guarded([this] { keepAliveTick(); }));
    // Created switched off. startUp() arms it after opening the last show, and loadFirstCue()
    // switches it off again, so it fires once per start.
    timers->Add(QStringLiteral("Timer2"), 500, false, Guarded([this] { loadFirstCue(); }));
}

void MainWindow::logTiming(const char *what) const
{
    // The environment is looked at on the first call and the answer kept; setting the variable
    // later in the run changes nothing.
    static const bool wanted = qEnvironmentVariableIsSet("TARNWICK_TIMINGS");
    if (wanted)
        std::fprintf(stderr, "tarnwick-timing %s %lld\n", what, static_cast<long long>(startedClock.elapsed()));
}

// ---------------------------------------------------------------- start-up and shut-down

bool MainWindow::desktopFontTooLarge()
{
    // The window's own texts are sized in pixels; the desktop's font sets
    // the captions of the group boxes, the check box and the menus, which
    // have one line of about 18 pixels each in the designed layout.
    return QFontMetrics(QApplication::font()).height() > 18;
}

void MainWindow::keepOnScreen()
{
    // Bounds saved on another monitor or a larger screen: the window comes
    // onto the screen it overlaps most (the primary one when none), at its
    // saved size where that fits.
    const QRect bounds = geometry();
    QScreen *best = nullptr;
    // Starting at 0 means a screen has to overlap the window by at least one pixel to be chosen. A
    // window wholly off the desktop leaves best null and gets the primary screen.
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(bounds);
        // Widened before the multiplication, so the product is computed in 64 bits.
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen();
    if (!best)
        return;
    const QRect room = best->availableGeometry();
    // A window that lies completely on the screen is not touched, so a saved place is kept to the
    // pixel.
    if (room.contains(bounds))
        return;
    // The minimum size is applied last and wins: on a screen smaller than that the window sticks
    // out instead of going below its smallest layout.
    const QSize size = bounds.size().boundedTo(room.size()).expandedTo(minimumSize());
    // right() is the last column inside, hence the + 1. On a screen from 0 to 1919, a window 700
    // wide saved at 1800 goes to 1920 - 700 = 1220. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow, when the window is wider than
    // the screen.
    const int left = std::clamp(bounds.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width()));
    const int top = std::clamp(bounds.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height()));
    setGeometry(left, top, size.width(), size.height());
}

void MainWindow::startUp()
{
    // Only a warning: start-up goes on once it has been answered.
    if (desktopFontTooLarge())
        Dialogs::Current().Message(this,
                                   QStringLiteral("The desktop's font is larger than this window was laid out for, so some "
                                                  "captions may be cut off. A font of 10 points at 96 dots per inch shows "
                                                  "the whole window."),
                                   QStringLiteral("Please Adjust the Font Size"), MsgButtons::Ok, MsgIcon::Error);

    helpFile = QCoreApplication::applicationDirPath() + QStringLiteral("/tarnwick.html");

    // Beside the executable when a portable copy is there, else the user's
    // configuration folder.
    settingsFile = SettingsReadPath();
    {
        TIniFile ini(settingsFile);
        const QString S_ = QStringLiteral("Settings");
        // The present place and size are the defaults for the four keys, so a missing one keeps
        // the value designed in the constructor. One coordinate is changed at a time and the other
        // is passed through.
        move(x(), ini.ReadInteger(S_, QStringLiteral("Top"), y()));
        move(ini.ReadInteger(S_, QStringLiteral("Left"), x()), y());
        resize(ini.ReadInteger(S_, QStringLiteral("Width"), width()), height());
        resize(width(), ini.ReadInteger(S_, QStringLiteral("Height"), height()));
        // Runs after all four values are in, as it judges the complete rectangle.
        keepOnScreen();
        clock->SetTextColor(FromWinColor(ini.ReadInteger(S_, QStringLiteral("ClkColor"), 255)));
        linkedCheck->setChecked(ini.ReadBool(S_, QStringLiteral("Linked"), true));
        digitalClockAction->setChecked(ini.ReadBool(S_, QStringLiteral("ClkStyle"), true));
        autoOpenAction->setChecked(ini.ReadBool(S_, QStringLiteral("AutoOpen"), false));
        autoAdvanceAction->setChecked(ini.ReadBool(S_, QStringLiteral("AutoAdv"), false));
        countDownAction->setChecked(ini.ReadBool(S_, QStringLiteral("TimerDir"), false));
        darkBackgroundAction->setChecked(ini.ReadBool(S_, QStringLiteral("DarkColor"), false));
        cueFileName = ini.ReadFileName(QStringLiteral("CueFile"), QStringLiteral("Last"), QString());
        keepAliveAction->setChecked(ini.ReadBool(S_, QStringLiteral("KeepAlive"), true));
        // saveSettings() does not write this key itself, so a length set by hand in the file is
        // not replaced by the program.
        engine()->setQuickFadeTicks(ini.ReadInteger(S_, QStringLiteral("FadeDur"), 10));
        // Read at start and never written: which CD device (or disc image) plays .cda cues.
        parts.runtime->setCdDevice(ini.ReadFileName(S_, QStringLiteral("CdDevice"), QString()));
        // The remote control, the backup link and MIDI were started with the
        // program; the window adds their lines to the Options menu.
        new RemoteControl(this, parts.remoteServer, parts.remoteCommands, parts.remoteSettingsError);
        // Belongs to the window as its child. Its constructor connects to the cue list, the
        // buttons and the sliders and reads the window's title, so the controls have to exist
        // before it is made.
        new FollowMain(this, parts.follower, parts.follow);
        AddMidiInputMenu(this, parts.midi);
        // Restored before the setCaption() further down, which adds "(locked)" to the title.
        showLock->setLocked(ini.ReadBool(S_, QStringLiteral("LockShow"), false));
        outputMenu->readSettings(ini);
    }
    // Told outright: setChecked() emits nothing when the value stays the same, and the menu items
    // do not run their handlers for it. The engine could otherwise keep settings that differ from
    // the ticks.
    engine()->setLinked(linkedCheck->isChecked());
    engine()->setAutoAdvance(autoAdvanceAction->isChecked());
    engine()->setCountDown(countDownAction->isChecked());
    // For the same reason the timer is set here from the tick and not left to keepAliveClicked().
    timers->SetEnabled(QStringLiteral("KeepTimer"), keepAliveAction->isChecked());
    layOutControls();
    cueList->setColumnWidth(0, 40);
    // The prompt gets what the other two columns leave: a list 495 wide gives 418.
    // layOutControls() repeats this sum when the window changes size.
    cueList->setColumnWidth(1, cueList->width() - 77);
    cueList->setColumnWidth(2, 32);
    cueFileLoaded = false;
    setCaption(QStringLiteral("Tarnwick - Please Open your Cue file"));
    // The handlers are called directly, since restoring the tick changed neither the clock's style
    // nor its place. With the Digital tick off, the analog branch also ticks Analog.
    if (digitalClockAction->isChecked())
        digitalClockClicked();
    else
        analogClockClicked();

    // If the last show cannot be read, cueFileLoaded stays false, and the caption goes on asking
    // for a cue file.
    if (autoOpenAction->isChecked() && !cueFileName.isEmpty()) {
        readCues(cueFileName);
        if (cueFileLoaded) {
            showCueFileOpen();
            // Highlights the first cue without loading it. Timer2 loads it half a second later
            // through loadFirstCue(), so that this function can finish first.
            cueList->selectRowQuietly(0);
            timers->SetEnabled(QStringLiteral("Timer2"), true);
        }
    }
    applyBackground();
    logTiming("created");
}

void MainWindow::loadFirstCue()
{
    // Switched off before anything else, so a cue that takes longer than 500 ms to load does not
    // bring a second call.
    timers->SetEnabled(QStringLiteral("Timer2"), false);
    // A show without cues is valid and leaves nothing selected.
    if (document()->count() >= 1) {
        cueList->setFocus();
        // Selected again, because the selection may have moved in the half second since start-up.
        cueList->selectRowQuietly(0);
        cueListClicked();
        logTiming("first-cue-loaded");
    }
}

void MainWindow::stopForClose()
{
    engine()->shutDown();
}

void MainWindow::saveSettings()
{
    // Written where it was read, or to the configuration folder when that
    // place cannot be written (an installed program's folder).
    // Every key of the file read goes along, the ones only ever edited by
    // hand too, so the next start reads them from wherever this is written.
    TIniFile ini(settingsFile, SettingsWritePath(settingsFile));
    // The values are gathered from here to Commit(). A new key belongs between the two, and
    // startUp() has to read it under the same section and name.
    ini.BeginBatch();
    const QString S_ = QStringLiteral("Settings");
    // The bounds of a maximized, minimized or full-screen window are not the ones to come back to,
    // so the place and size saved before stay in the file.
    if (!isMaximized() && !isMinimized() && !isFullScreen()) {
        ini.WriteInteger(S_, QStringLiteral("Top"), y());
        ini.WriteInteger(S_, QStringLiteral("Left"), x());
        ini.WriteInteger(S_, QStringLiteral("Width"), width());
        ini.WriteInteger(S_, QStringLiteral("Height"), height());
    }
    ini.WriteInteger(S_, QStringLiteral("Clkcolor"), ToWinColor(clock->TextColor()));
    ini.WriteBool(S_, QStringLiteral("ClkStyle"), digitalClockAction->isChecked());
    ini.WriteBool(S_, QStringLiteral("AutoOpen"), autoOpenAction->isChecked());
    ini.WriteBool(S_, QStringLiteral("AutoAdv"), autoAdvanceAction->isChecked());
    ini.WriteBool(S_, QStringLiteral("TimerDir"), countDownAction->isChecked());
    ini.WriteBool(S_, QStringLiteral("Linked"), linkedCheck->isChecked());
    ini.WriteBool(S_, QStringLiteral("DarkColor"), darkBackgroundAction->isChecked());
    ini.WriteString(QStringLiteral("CueFile"), QStringLiteral("Last"), cueFileName);
    ini.WriteBool(S_, QStringLiteral("KeepAlive"), keepAliveAction->isChecked());
    ini.WriteBool(S_, QStringLiteral("LockShow"), showLock->isLocked());
    SaveMidiSettings(parts.midi, ini);
    outputMenu->writeSettings(ini);
    ini.Commit();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Set by File > Exit or by an earlier close that went through: the question has been answered
    // and nothing is to be saved again.
    if (exiting) {
        event->accept();
        return;
    }
    // Asked before anything is stopped, so a No leaves the show running as it was.
    if (!confirmCloseOfLockedShow()) {
        event->ignore();
        return;
    }
    // Becomes true as the last step inside Guard(). An exception in the steps before it skips that
    // line and leaves the value false.
    bool closed = false;
    logTiming("close-requested");
    Guard([&] {
        stopForClose();
        logTiming("close-stopped");
        saveSettings();
        logTiming("close-settings-written");
        closed = true;
    });
    if (!closed) {
        // The settings could not be written: the window stays open, and
        // File > Exit still ends the program.
        event->ignore();
        return;
    }
    event->accept();
    // Set before closing() goes out, so that eventFilter() already lets keys pass without acting
    // on them while the receivers do their work.
    exiting = true;
    emit closing();
    QCoreApplication::exit(0);
}

void MainWindow::openCueFileFromCommandLine(const QString &fileName)
{
    // A file named on the command line replaces the show opened at start. Without this the waiting
    // Timer2 would go back to the first cue half a second later.
    timers->SetEnabled(QStringLiteral("Timer2"), false);
    // Made absolute now, while the working folder is still the one the name was typed in. The name
    // is also saved as the last show for the next start.
    openCueFile(QFileInfo(fileName).absoluteFilePath());
}

void MainWindow::openCueFile(const QString &fileName)
{
    cueFileName = fileName;
    // Cleared first, because readCues() sets it on success and does not touch it on failure. A
    // file that cannot be opened thus leaves the edit buttons off.
    cueFileLoaded = false;
    cueListGroup->setEnabled(false);
    readCues(cueFileName);
    if (!cueFileLoaded)
        return;
    showCueFileOpen();
    if (document()->count() >= 1) {
        // selectRowQuietly() only highlights the row; cueListClicked() then makes the engine load
        // the cue.
        cueList->selectRowQuietly(0);
        cueListClicked();
    }
}

void MainWindow::showCueFileOpen()
{
    cueListGroup->setToolTip(QString());
    // The counterpart of the disabling in createControls() and openCueFile(); callers come here
    // after checking cueFileLoaded.
    cueListGroup->setEnabled(true);
    setCaption(QStringLiteral("Tarnwick - using ") + QFileInfo(cueFileName).fileName()
               + (document()->isReadOnly() ? QStringLiteral(" (read-only)") : QString()));
}

// ---------------------------------------------------------------- the cue file

void MainWindow::readCues(const QString &cueFile)
{
    // The callers learn the result from cueFileLoaded, since nothing is returned. It has to be
    // false before the call for that to work.
    const QFileInfo info(cueFile);
    // A FIFO or a device is no cue file, also behind a link: it is missing
    // as a cue file is.
    if (!info.isFile()) {
        Dialogs::Current().Message(this,
                                   QStringLiteral("Could not find previous Cue file. Please use the menu option to locate your file."),
                                   QStringLiteral("Loading Cue File"), MsgButtons::Ok, MsgIcon::None);
        return;
    }
    // Placed after the message above, so the flag is not held while that waits for an answer. From
    // here it covers the wait, the opening and the filling of the list.
    const ReloadScope reloadScope(parts.gate);
    // The media device gets ready during the wait below.
    parts.runtime->prepareForShow();
    Delay(0, 250);
    // Opened, the document hands the new list to the engine.
    if (!document()->open(cueFile))
        return;
    // Reached after a successful open(), so a true value means that the document holds this file's
    // cues.
    cueFileLoaded = true;
    // Names in the show resolve against its folder explicitly; the process's
    // working folder stays as it was. The file dialogs start where the last
    // show with cues lies.
    if (document()->count() > 0)
        parts.gate->setDialogFolder(QFileInfo(cueFile).absolutePath());
    fillCueList();
}

QString MainWindow::fileDialogFolder() const { return parts.gate->fileDialogFolder(); }

bool MainWindow::isReloading() const { return parts.gate->isReloading(); }

void MainWindow::fillCueList()
{
    const CueTable &cueTable = cues();
    const int n = cueTable.RowCount();
    // Painting is held back until the last row is in, so a long show does not redraw the table for
    // each cell.
    cueList->setUpdatesEnabled(false);
    cueList->clearContents();
    cueList->setRowCount(n);
    const QBrush headerBrush = palette().brush(QPalette::Button);
    // Many cues of a show share a picture: each file is read once per fill.
    std::unordered_map<QString, QIcon> thumbnails;
    const QString folder = QFileInfo(cueFileName).absolutePath();
    for (int r = 0; r < n; ++r) {
        auto *number = new QTableWidgetItem(cueTable.Cell(CueTable::Number, r));
        number->setTextAlignment(Qt::AlignCenter);
        number->setBackground(headerBrush);
        // Without the selectable flag the number cell keeps its header look when the row is
        // selected. The table owns the items once setItem() has taken them.
        number->setFlags(Qt::ItemIsEnabled);
        cueList->setItem(r, 0, number);
        cueList->setItem(r, 1, new QTableWidgetItem(cueTable.Cell(CueTable::Prompt, r)));
        auto *picture = new QTableWidgetItem;
        // Keyed by the stored name: a name is resolved (which looks at the
        // file system) once per fill, however many cues share it.
        const QString stored = cueTable.Cell(CueTable::Picture, r);
        if (!stored.isEmpty()) {
            auto it = thumbnails.find(stored);
            // A picture that is missing or cannot be read goes into the map too, with an empty
            // icon, so a bad name shared by many cues is tried once per fill.
            if (it == thumbnails.end()) {
                const QString pictureName = ResolveCueFileName(stored, folder);
                QIcon icon;
                if (QFileInfo(pictureName).isFile()) {
                    QImageReader reader(pictureName);
                    reader.setAutoTransform(true);
                    // The size comes from the file's header, and the picture is then scaled while
                    // it is read: 3000 x 2000 becomes 30 x 20 without keeping the large image. A
                    // format that cannot tell its size is read in full, and the icon scales it.
                    const QSize full = reader.size();
                    if (full.isValid())
                        reader.setScaledSize(full.scaled(30, 30, Qt::KeepAspectRatio));
                    const QImage image = reader.read();
                    if (!image.isNull())
                        icon = QIcon(QPixmap::fromImage(image));
                }
                it = thumbnails.emplace(stored, icon).first;
            }
            picture->setIcon(it->second);
        }
        cueList->setItem(r, 2, picture);
    }
    cueList->setUpdatesEnabled(true);
    // Told after the new items are in place, because the items of the earlier fill are gone with
    // whatever was set on them.
    showChecker->cueListFilled();
}

void MainWindow::showEditedCues()
{
    // Read before the fill, which can shorten the table and move its current row.
    const int selected = cueList->currentRow();
    fillCueList();
    // The list shows the engine's cue again (the engine followed the change
    // first), else the row it had.
    const int shown = engine()->currentRow() >= 0 ? engine()->currentRow() : selected;
    // Held to the last row: if the fifth of five cues has gone, row 4 becomes row 3. An empty list
    // selects nothing.
    if (shown >= 0 && cueList->rowCount() > 0)
        cueList->selectRowQuietly(std::min(shown, cueList->rowCount() - 1));
}

void MainWindow::newCueFileClicked()
{
    // The reload test comes first, so a command given during loading is dropped without a notice.
    if (isReloading() || refuseWhileShowLocked())
        return;
    FileDialogRequest request;
    request.Title = QStringLiteral("Select Directory and Enter File name");
    request.Filter = CueListFileFilter();
    request.DefaultExt = QStringLiteral("cue");
    request.InitialDir = fileDialogFolder();
    request.Save = true;
    QString chosen = Dialogs::Current().ChooseFile(this, request);
    if (chosen.isEmpty())
        return;
    // A bare name such as act1 becomes act1.cue; a name that already has an ending keeps it,
    // whatever it is.
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".cue");
    // The file has to be on disk before readCues(), which turns away a name that is not a file.
    CueStore::Create(chosen);
    QCoreApplication::processEvents();
    // The old show's rows go at once, so they are not seen under the new file's name while it is
    // read.
    cueList->setRowCount(0);
    Delay(0, 20);
    cueFileName = QFileInfo(chosen).absoluteFilePath();
    setCaption(QStringLiteral("Tarnwick - using ") + QFileInfo(cueFileName).fileName());
    readCues(cueFileName);
    if (cueFileLoaded)
        showCueFileOpen();
    // A new file has no cues yet, so the editor is asked for straight away to add the first one.
    addClicked();
}

void MainWindow::openCueFileClicked()
{
    if (isReloading() || refuseWhileShowLocked())
        return;
    FileDialogRequest request;
    request.Title = QStringLiteral("Select Cue file");
    request.Filter = CueListFileFilter();
    request.DefaultExt = QStringLiteral("cue");
    request.InitialDir = fileDialogFolder();
    const QString chosen = Dialogs::Current().ChooseFile(this, request);
    // An empty name means the dialog was cancelled, and the open show stays untouched.
    if (chosen.isEmpty())
        return;
    openCueFile(chosen);
}

void MainWindow::deleteClicked()
{
    if (isReloading() || refuseChangeToShow())
        return;
    // The cue asked about is the one selected now: while the question waits,
    // auto-advance, the remote or the backup may select another.
    const int r = cueList->currentRow();
    // Kept to recognise the cue after the question. With no valid row it stays empty, and the
    // range check below then ends the deletion.
    const QString prompt = r >= 0 && r < cues().RowCount() ? cues().Cell(CueTable::Prompt, r) : QString();
    // Puts the question near the window's upper left corner, 80 pixels in from the frame both
    // ways.
    const QPoint corner = frameGeometry().topLeft() + QPoint(80, 80);
    if (Dialogs::Current().Message(this, QStringLiteral("Delete this Cue?"), QStringLiteral("Confirm"), MsgButtons::YesNo,
                                   MsgIcon::Question, corner)
        != MsgResult::Yes)
        return;
    // An empty file, or nothing selected: there is no cue to delete. Nor when
    // the list itself changed under the question (another file opened).
    if (r < 0 || r >= cues().RowCount() || cues().Cell(CueTable::Prompt, r) != prompt)
        return;
    document()->remove(r);
    if (document()->count() >= 1) {
        // The cue above the deleted one is selected: deleting row 4 selects row 3, and deleting
        // row 0 selects the new row 0. cueListClicked() then loads it, so the engine does not stay
        // on the cue that went.
        cueList->selectRowQuietly(r == 0 ? 0 : r - 1);
        cueListClicked();
    }
}

// ---------------------------------------------------------------- the show engine

ShowEngine *MainWindow::engine() const { return parts.runtime->engine(); }

void MainWindow::connectEngine()
{
    ShowEngine *e = engine();
    // Guarded because showLoadedCue() reads the cue's picture, and ReadPicture() throws on a bad
    // one.
    connect(e, &ShowEngine::loadedCueChanged, this, [this](int row) { Guard([this, row] { showLoadedCue(row); }); });
    connect(e, &ShowEngine::stateChanged, this, [this] { showTransportState(); });
    connect(e, &ShowEngine::levelsChanged, this, [this](int l, int r) { showLevels(l, r); });
    connect(e, &ShowEngine::linkedChanged, this, [this](bool on) {
        // Blocks toggled while the box follows the engine; the connection below would otherwise
        // send the same value straight back.
        const QSignalBlocker blocker(linkedCheck);
        linkedCheck->setChecked(on);
    });
    connect(linkedCheck, &QCheckBox::toggled, this, [this](bool on) { engine()->setLinked(on); });
    connect(e, &ShowEngine::cueLengthTextChanged, cueLengthLabel, &QLabel::setText);
    connect(e, &ShowEngine::runningTimeTextChanged, runningTimeLabel, &QLabel::setText);
    connect(e, &ShowEngine::pauseColorChanged, this, [this](const QColor &c) {
        pauseButton->SetFaceColor(c);
        // The progress band blinks with the Pause button.
        cueList->setProgressTint(engine()->state() == ShowState::Paused ? c : QColor());
    });
    connect(e, &ShowEngine::progressChanged, this, [this](qint64 elapsedMs, qint64 lengthMs) {
        // While a cue is being tested the sound is not the loaded row's, so row -1 is passed and
        // the list shows no band.
        cueList->showProgress(engine()->isTesting() ? -1 : engine()->loadedRow(), elapsedMs, lengthMs);
    });
    connectLevelMeters();
    connect(e, &ShowEngine::soundMissing, this, [this] {
        // Shown in the strip and not in a dialog, so a missing sound does not hold up the operator
        // with a question in the middle of a show.
        showNotice(QStringLiteral("Missing Sound File"), QStringLiteral("Could not find the associated sound file. Please edit the Cue."));
    });
    connect(e, &ShowEngine::errorOccurred, this, [](const QString &text) { ShowErrorReport(text); });
}

void MainWindow::createNoticeStrip()
{
    noticeStrip = new NoticeStrip(cueList);
    // The gate gets this function so that its notices appear in the same strip as the window's
    // own.
    parts.gate->setNoticeWindow(this, [this](const QString &caption, const QString &text) { showNotice(caption, text); });
}

void MainWindow::showNotice(const QString &caption, const QString &text) { noticeStrip->showNotice(caption, text); }

// A locked show is running: closing would stop it, so the operator is asked.
bool MainWindow::confirmCloseOfLockedShow()
{
    if (!showLock->isLocked())
        return true;
    return Dialogs::Current().Message(this, QStringLiteral("The show is locked. Close Tarnwick anyway? A playing cue stops."),
                                      QStringLiteral("Close Locked Show"), MsgButtons::YesNo, MsgIcon::Question)
        == MsgResult::Yes;
}

// TARNWICK_NO_METER turns the level meters off, to measure what they cost;
// everything else the engine reports still reaches the window.
void MainWindow::connectLevelMeters()
{
    if (qEnvironmentVariableIsSet("TARNWICK_NO_METER")) {
        engine()->setMeterEnabled(false);
        leftMeter->hide();
        rightMeter->hide();
        return;
    }
    // Readings can come often at little cost: setLevel() asks for a repaint only when the bar, the
    // held peak or the clip mark would look different.
    connect(engine(), &ShowEngine::meterChanged, this, [this](double leftDb, double rightDb) {
        leftMeter->setLevel(leftDb);
        rightMeter->setLevel(rightDb);
    });
}

CueDocument *MainWindow::document() const { return parts.runtime->document(); }

const CueTable &MainWindow::cues() const { return document()->cues(); }

void MainWindow::connectDocument()
{
    CueDocument *d = document();
    // An edit reaches the list through this signal, so the code that changes the document does not
    // have to refresh the table itself.
    connect(d, &CueDocument::edited, this, [this](CueListChange) { Guard([this] { showEditedCues(); }); });
}

// This and the two functions below pass the gate the window its notice belongs to: the one given,
// such as a dialog on top, or else this window.
bool MainWindow::refuseChangeToReadOnlyShow(QWidget *over) { return parts.gate->refuseReadOnly(over ? over : this); }

bool MainWindow::refuseWhileShowLocked(QWidget *over) { return parts.gate->refuseWhileLocked(over ? over : this); }

bool MainWindow::refuseChangeToShow(QWidget *over) { return parts.gate->refuseChange(over ? over : this); }

void MainWindow::setCaption(const QString &text)
{
    // Kept without the output prefix and the lock suffix, so that a change of either can rebuild
    // the title from it. A locked show reads, for example, "Tarnwick - using act1.cue (locked)".
    captionText = text;
    setWindowTitle((outputMenu ? outputMenu->captionPrefix() : QString()) + text + (showLock->isLocked() ? QStringLiteral(" (locked)") : QString()));
}

void MainWindow::showLoadedCue(int row)
{
    // The engine may have moved to another cue by itself, so the list follows it. The quiet
    // selection keeps this from loading the cue a second time.
    if (engine()->currentRow() >= 0)
        cueList->selectRowQuietly(engine()->currentRow());
    // A negative row means that no cue is loaded: the play button loses its number, and the
    // picture makes way for it.
    if (row < 0) {
        playButton->setText(QStringLiteral("&Play"));
        playButton->show();
        picturePanel->hide();
        showTransportState();
        return;
    }
    showTransportState();
    const QString picture = engine()->pictureFile();
    if (!picture.isEmpty() && QFileInfo(picture).isFile()) {
        // Read before the button is hidden. If this throws, the button and the picture panel stay
        // as they were.
        pictureView->setPixmap(ReadPicture(picture));
        playButton->hide();
        picturePanel->show();
    } else {
        // Rows count from 0 and cues from 1, so row 4 gives "Play #5". This is also the way out
        // for a cue whose picture file is missing.
        playButton->setText(QStringLiteral("&Play #") + QString::number(row + 1));
        playButton->show();
        picturePanel->hide();
    }
}

void MainWindow::showTransportState()
{
    const ShowEngine *e = engine();
    playButton->setEnabled(e->playEnabled());
    // The picture stands in for the play button, so it follows the same rule; a disabled widget
    // gets no mouse clicks.
    pictureView->setEnabled(e->playEnabled());
    fadeButton->setEnabled(e->fadeEnabled());
    // Set from the engine's state, which overrides the latching the button does by itself on a
    // click.
    pauseButton->SetDown(e->state() == ShowState::Paused);
}

void MainWindow::showLevels(int left, int right)
{
    // The engine has already sent these levels; the sliders only show them.
    showingEngineLevels = true;
    leftLevelSlider->setValue(left);
    rightLevelSlider->setValue(right);
    showingEngineLevels = false;
}

// ---------------------------------------------------------------- cue selection and transport

void MainWindow::cueListClicked()
{
    if (cueList->rowCount() == 0)
        return;
    // With rows in the list but no current one, currentRow() is -1 and the first cue is taken.
    engine()->selectCue(cueList->currentRow() < 0 ? 0 : cueList->currentRow());
    logTiming("cue-loaded");
}

void MainWindow::playClicked()
{
    // The common way to start a cue: the button, the double click, the picture and Space all end
    // here.
    engine()->play();
    logTiming("play");
}

void MainWindow::pauseClicked()
{
    engine()->pause();
    // The button shows whether the cue is paused, not where it was clicked.
    showTransportState();
}

void MainWindow::resumeClicked() { engine()->resume(); }

void MainWindow::rewindClicked() { engine()->rewind(); }

void MainWindow::stopClicked() { engine()->stop(); }

void MainWindow::fadeClicked() { engine()->quickFade(); }

void MainWindow::cueListDoubleClicked() { playClicked(); }

void MainWindow::pictureClicked() { playClicked(); }

bool MainWindow::keyPressed(int key, Qt::KeyboardModifiers)
{
    // The result tells eventFilter() whether to swallow the key. Stop returns false, so the
    // focused control still gets Esc or T afterwards.
    if (key == Qt::Key_Escape || key == Qt::Key_T) {
        // Sent before the command runs, so that FollowMain has let go of the main machine when the
        // engine gets the operator's own order.
        emit transportKeyPressed();
        Guard([this] { stopClicked(); });
        return false;
    }
    if (key == Qt::Key_Space) {
        // A held key repeats its press. Without this flag, holding Space would start the cue again
        // and again.
        if (!spaceHeld) {
            spaceHeld = true;
            emit transportKeyPressed();
            Guard([this] { playClicked(); });
        }
        // Swallowed for repeats too, so that a control with the focus does not also react to
        // Space.
        return true;
    }
    return false;
}

bool MainWindow::keyReleased(int, bool autoRepeat)
{
    // X11's key repeat sends a release before every repeated press; only the
    // real release ends the held Space.
    if (!autoRepeat)
        spaceHeld = false;
    return true;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The anchors follow the client area and not the window, whose size includes the menu bar.
    // False lets the area handle the event as well.
    if (watched == clientArea && event->type() == QEvent::Resize) {
        Guard([this] { layOutControls(); });
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QMainWindow::eventFilter(watched, event);
    auto *w = qobject_cast<QWidget *>(watched);
    // Dialogs have a window of their own, so typing in the cue editor or a file dialog does not
    // work the transport.
    if (!w || w->window() != this || exiting)
        return false;
    // Each key is seen once, as it reaches the control that has the focus.
    QWidget *target = QApplication::focusWidget();
    // With no focus in this window the window itself counts as the target, so the transport keys
    // still work after a click on an empty place.
    if (!target || target->window() != this)
        target = this;
    if (w != target)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyPress) {
        // The operator's next key ends a notice before it does its work, so
        // a notice that key brings is not taken away by it.
        noticeStrip->clearNotice();
        return keyPressed(key->key(), key->modifiers());
    }
    return keyReleased(key->key(), key->isAutoRepeat());
}

// ---------------------------------------------------------------- levels

void MainWindow::leftLevelMoved()
{
    leftLevelLabel->setText(QString::number(leftLevelSlider->value()));
    // A level that came from the engine only changes the number. The other slider is not moved
    // here even when Linked is on: it follows when the engine reports its level through
    // showLevels().
    if (!showingEngineLevels)
        engine()->setLeftLevel(leftLevelSlider->value());
}

void MainWindow::rightLevelMoved()
{
    rightLevelLabel->setText(QString::number(rightLevelSlider->value()));
    if (!showingEngineLevels)
        engine()->setRightLevel(rightLevelSlider->value());
}


// ---------------------------------------------------------------- the cue editor's ways in

void MainWindow::addClicked()
{
    if (refuseChangeToShow())
        return;
    // The row count is the place after the last cue: with 5 cues the new one is to be row 5.
    emit editorRequested(EditorMode::Add, cues().RowCount());
}

void MainWindow::insertClicked()
{
    if (refuseChangeToShow())
        return;
    // With no current row the list gives -1, which becomes 0, so the new cue goes to the top.
    emit editorRequested(EditorMode::Insert, std::max(0, cueList->currentRow()));
}

// The row sent along is a fixed 0 and not the selected row, so a receiver cannot take the cue to
// edit from it.
void MainWindow::editClicked() { emit editorRequested(EditorMode::Edit, 0); }

// ---------------------------------------------------------------- window and menus

void MainWindow::exitClicked()
{
    // Ends at once: neither the close query nor the close handler runs, so
    // the settings are not written. A locked show is asked about first.
    if (!confirmCloseOfLockedShow())
        return;
    // Makes closeEvent() accept at once if the window is closed on the way out, without a second
    // question.
    exiting = true;
    QCoreApplication::exit(0);
}

void MainWindow::analogClockClicked()
{
    // Needed although the click toggles the item itself: clicking the style already in use unticks
    // it, and startUp() calls this without a click.
    analogClockAction->setChecked(true);
    digitalClockAction->setChecked(false);
    clock->SetClockStyle(ClockWidget::Style::Analog);
    // Near the middle of the Cue List group: 33 pixels in, for a face 74 wide in a group of 137.
    clock->setGeometry(cueListGroup->x() + 33, 8, 74, 74);
}

void MainWindow::digitalClockClicked()
{
    digitalClockAction->setChecked(true);
    analogClockAction->setChecked(false);
    clock->SetClockStyle(ClockWidget::Style::Text);
    // The text clock is as wide as the group below it, where the analog face is a square.
    clock->setGeometry(cueListGroup->x(), 8, cueListGroup->width(), 30);
}

void MainWindow::clockColorClicked()
{
    // The colour box takes the clock's place until a colour is chosen; clockColorChosen() then
    // swaps them back.
    clockColorCombo->move(clock->pos());
    clock->hide();
    clockColorCombo->show();
    clockColorCombo->raise();
}

void MainWindow::clockColorChosen(const QColor &color)
{
    clock->SetChosenColor(color);
    clockColorCombo->hide();
    clock->show();
}

// Nothing to do at the click: the tick itself is the setting. saveSettings() writes it, and
// startUp() reads it at the next start.
void MainWindow::autoOpenClicked() {}

void MainWindow::autoAdvanceClicked() { engine()->setAutoAdvance(autoAdvanceAction->isChecked()); }

void MainWindow::countDownClicked() { engine()->setCountDown(countDownAction->isChecked()); }

void MainWindow::keepAliveClicked()
{
    // The tick and the timer are kept in step here after a click; startUp() does the same after
    // reading the settings.
    timers->SetEnabled(QStringLiteral("KeepTimer"), keepAliveAction->isChecked());
}

void MainWindow::keepAliveTick()
{
    // Touching the file system now and then keeps an idle machine's disks
    // and power saving from getting in the way of the next cue.
    ++keepAliveQueries;
    (void)QFileInfo(QDir(fileDialogFolder()).filePath(QStringLiteral("tarnwick.ini"))).lastModified();
    QCoreApplication::processEvents();
}

void MainWindow::darkBackgroundClicked() { applyBackground(); }

void MainWindow::applyBackground()
{
    // Taken from the application and not from this window, whose own palette is changed below.
    // Switching the dark background off therefore finds the original colour again.
    const QPalette base = QApplication::palette();
    const QColor color = darkBackgroundAction->isChecked() ? base.color(QPalette::Dark) : base.color(QPalette::Button);
    auto paint = [&](QWidget *w, QPalette::ColorRole role) {
        QPalette p = w->palette();
        p.setColor(role, color);
        w->setPalette(p);
        // A child widget normally lets its parent show through; with this it paints the colour set
        // here.
        w->setAutoFillBackground(true);
    };
    paint(this, QPalette::Window);
    paint(fadePanel, QPalette::Window);
    paint(transportPanel, QPalette::Window);
    // The table draws its cells on the Base colour and not on Window, so it needs the other role.
    paint(cueList, QPalette::Base);
    clock->SetBackgroundColor(color);
}

void MainWindow::helpTopicsClicked()
{
    // Does nothing when the help file is not beside the program.
    if (QFileInfo(helpFile).isFile())
        OpenLocalFile(helpFile);
}

void MainWindow::aboutClicked()
{
    auto box = std::make_unique<AboutBox>(this);
    box->exec();
}

void MainWindow::premiumClicked() { OpenWebPage(QStringLiteral("premium.htm")); }

void MainWindow::checkShowClicked() { showChecker->checkShow(); }

void MainWindow::lockShowClicked()
{
    // Goes first, because setCaption() asks the lock for its new state to add or drop "(locked)".
    showLock->lockClicked();
    setCaption(captionText);
}

void MainWindow::layOutControls()
{
    // The anchored controls move first, as the lines below read their new places.
    if (anchors)
        anchors->Apply(clientArea->size());
    // The number and picture columns keep their widths, so a wider window gives its extra room to
    // the prompts.
    cueList->setColumnWidth(1, cueList->width() - 77);
    // Follows the group sideways and keeps its height, with the same 33 pixels as in
    // analogClockClicked(); the two have to stay equal.
    if (clock->ClockStyle() == ClockWidget::Style::Analog)
        clock->move(cueListGroup->x() + 33, clock->y());
    else
        clock->move(cueListGroup->x(), clock->y());
    // Moved even while hidden, so that an open colour box stays on the clock's place when the
    // window is resized.
    clockColorCombo->move(clock->pos());
    // Gives the designed place at the designed size: 595 + 8 = 603 across and 382 + 102 + 10 = 494
    // down.
    linkedCheck->move(leftLevelSlider->x() + 8, leftLevelSlider->y() + leftLevelSlider->height() + 10);
}
