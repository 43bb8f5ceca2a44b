#include "colorbutton.h"
#include "cuedocument.h"
#include "mainwindow.h"
#include "oscpeer.h"
#include "remotecontrol.h"
#include "remotedispatcher.h"
#include "showengine.h"
#include "showfixture.h"
#include "showprogram.h"
#include "testenv.h"
#include "weightedpick.h"

#include <QImage>
#include <QLabel>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QtTest>

using oscpeer::Message;

namespace {
constexpr int WaitMs = 5000;

// What the operator does at the window: clicks on the list and the
// buttons, Delete with its question (something may happen while it is
// open), a desk on the remote control, the editor saving a cue with
// another picture, time passing.
struct WindowStep {
    enum Kind { Click, Play, Stop, Pause, Resume, Rewind, Fade, Wait, DeskSelect, DeskGo, DeskStop, DeskNext,
                DeskPrevious, EditPicture, Delete, KindCount };
    Kind kind;
    int a = 0;
    int b = 0;
    QString describe() const
    {
        static const char *const names[] = {"click",   "play",        "stop",       "pause",     "resume",
                                            "rewind",  "fade",        "wait",       "desk-select", "desk-go",
                                            "desk-stop", "desk-next", "desk-previous", "edit-picture", "delete"};
        return QStringLiteral("%1 %2/%3").arg(QLatin1String(names[kind])).arg(a).arg(b);
    }
};

QString Describe(const QList<WindowStep> &steps)
{
    QStringList parts;
    for (const WindowStep &s : steps)
        parts << s.describe();
    return parts.join(QStringLiteral(", "));
}

QList<WindowStep> RandomWindowSequence(QRandomGenerator &rng, int length)
{
    static const std::pair<WindowStep::Kind, int> weights[] = {
        {WindowStep::Click, 8}, {WindowStep::Play, 8},        {WindowStep::Stop, 5},         {WindowStep::Pause, 3},
        {WindowStep::Resume, 2}, {WindowStep::Rewind, 2},     {WindowStep::Fade, 2},         {WindowStep::Wait, 3},
        {WindowStep::DeskSelect, 3}, {WindowStep::DeskGo, 2}, {WindowStep::DeskStop, 2},     {WindowStep::DeskNext, 2},
        {WindowStep::DeskPrevious, 1}, {WindowStep::EditPicture, 4}, {WindowStep::Delete, 3},
    };
    QList<WindowStep> steps;
    for (int i = 0; i < length; ++i) {
        const WindowStep::Kind kind = PickWeighted(rng, weights);
        WindowStep s{kind};
        switch (kind) {
        case WindowStep::Wait: s.a = 10 + int(rng.bounded(150)); break;
        // Delete: a = 0 nothing, 1 a desk selects cue b, 2 time passes
        // while the question is open.
        case WindowStep::Delete: s.a = int(rng.bounded(3)); s.b = 1 + int(rng.bounded(6)); break;
        // A row of the list, or (6 and up) the row that is on.
        case WindowStep::EditPicture: s.a = int(rng.bounded(10)); s.b = int(rng.bounded(5)); break;
        default: s.a = int(rng.bounded(6)); s.b = int(rng.bounded(5)); break;
        }
        steps << s;
    }
    return steps;
}

// Pictures of one colour each, so that the one shown can be told.
const QColor PictureColours[] = {Qt::red, Qt::blue, Qt::green, Qt::yellow};
} // namespace

Q_DECLARE_METATYPE(WindowStep)

// Generated operator sequences on the real main window (offscreen, the real
// media device on mpv's null output, the remote control on loopback),
// checking after every step that the window shows the loaded cue as loaded:
// the highlighted row, the Play button's caption, the picture.
class TestWindowModel : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::unique_ptr<ShowFixture> fx;
    MainWindow *window = nullptr;
    RemoteDispatcher *dispatcher = nullptr;
    uint16_t port = 0;
    oscpeer::Peer desk;
    QString showFile;
    QList<CueRecord> cues; // the show as the model has it
    QString expectedPicture; // of the loaded cue, as it was loaded
    QString deskTrouble;

    QString picture(int index) const
    {
        return index < 0 ? QString() : dir.filePath(QStringLiteral("picture%1.png").arg(index));
    }
    int colourOf(const QString &file) const
    {
        for (int i = 0; i < 4; ++i)
            if (file == picture(i))
                return i;
        return -1;
    }
    template <typename T> T *control(const char *name) const
    {
        T *c = window->findChild<T *>(QLatin1String(name));
        if (!c)
            qFatal("the main window has no %s", name);
        return c;
    }

    void openShow()
    {
        cues = {
            MakeCue(QStringLiteral("Door"), TestData(QStringLiteral("tone1s.wav")), 80, 60, 0, 0, 0, false, picture(0)),
            MakeCue(QStringLiteral("Rain"), TestData(QStringLiteral("tone2s.wav")), 50, 50, 50, 50, 0, true),
            MakeCue(QStringLiteral("Gone"), dir.filePath(QStringLiteral("missing.wav")), 70, 70, 0, 0, 0, false,
                    picture(1)),
            MakeCue(QStringLiteral("Bell"), TestData(QStringLiteral("tone1s.wav")), 30, 30, 90, 90, 5),
            MakeCue(QStringLiteral("Wind"), TestData(QStringLiteral("tone2s.wav")), 60, 40, 10, 90, 8, false,
                    picture(2)),
            MakeCue(QStringLiteral("Last"), TestData(QStringLiteral("tone1s.wav")), 20, 20),
        };
        WriteCueFile(showFile, cues);
        fx->Dialogs->FileAnswers = {showFile};
        control<QAction>("menOpenCue")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(window->engine()->cues().RowCount(), int(cues.size()), WaitMs);
        expectedPicture.clear();
    }

    // A desk's datagram, carried out by the window's remote control. A
    // select of a cue the show does not have is refused on arrival: nothing
    // is run then.
    void fromDesk(const Message &m, bool refused = false)
    {
        // Between two actions the program's event loop runs.
        QCoreApplication::processEvents();
        const quint64 before = dispatcher->commandsRun();
        desk.send(port, m.bytes());
        if (refused)
            QTest::qWait(5);
        else if (!QTest::qWaitFor([&] { return dispatcher->commandsRun() > before; }, WaitMs))
            deskTrouble = QStringLiteral("the remote control did not carry out the desk's command");
    }
    void selectFromDesk(int cue) { fromDesk(std::move(Message("/tarnwick/select").i(cue)), cue < 1 || cue > cues.size()); }

    void apply(const WindowStep &s)
    {
        auto *list = control<QTableWidget>("cueList");
        switch (s.kind) {
        case WindowStep::Click: {
            if (s.a >= list->rowCount())
                break;
            const QRect cell = list->visualRect(list->model()->index(s.a, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
            break;
        }
        case WindowStep::Play: control<ColorButton>("playButton")->click(); break;
        case WindowStep::Stop: control<ColorButton>("stopButton")->click(); break;
        case WindowStep::Pause: control<ColorButton>("pauseButton")->click(); break;
        case WindowStep::Resume: control<ColorButton>("resumeButton")->click(); break;
        case WindowStep::Rewind: control<ColorButton>("rewindButton")->click(); break;
        case WindowStep::Fade: control<ColorButton>("fadeButton")->click(); break;
        case WindowStep::Wait: QTest::qWait(s.a); break;
        case WindowStep::DeskSelect: selectFromDesk(s.a + 1); break;
        case WindowStep::DeskGo: fromDesk(Message("/tarnwick/go")); break;
        case WindowStep::DeskStop: fromDesk(Message("/tarnwick/stop")); break;
        case WindowStep::DeskNext: fromDesk(Message("/tarnwick/next")); break;
        case WindowStep::DeskPrevious: fromDesk(Message("/tarnwick/previous")); break;
        case WindowStep::EditPicture: {
            // Often the cue that is on: the one whose change shows.
            const int row = s.a >= 6 ? list->currentRow() : s.a;
            if (row >= 0 && row < cues.size()) {
                // As the editor saves a cue: the record written to the file.
                cues[row].PictureFile = picture(s.b - 1);
                window->document()->write(row, cues[row]);
            }
            break;
        }
        case WindowStep::Delete: {
            const int row = list->currentRow();
            fx->Dialogs->MessageAnswers = {MsgResult::Yes};
            if (s.a == 1)
                fx->Dialogs->WhileAsking = [this, s] { selectFromDesk(s.b); };
            else if (s.a == 2)
                fx->Dialogs->WhileAsking = [s] { QTest::qWait(10 * s.b); };
            control<ColorButton>("deleteButton")->click();
            fx->Dialogs->WhileAsking = nullptr;
            fx->Dialogs->MessageAnswers.clear();
            // The row asked about is the one deleted.
            if (row >= 0 && row < cues.size())
                cues.removeAt(row);
            break;
        }
        case WindowStep::KindCount: break;
        }
        QCoreApplication::processEvents();
    }

    // The window shows the loaded cue as loaded; empty when it does.
    QString check()
    {
        if (!deskTrouble.isEmpty())
            return std::exchange(deskTrouble, QString());
        ShowEngine *e = window->engine();
        auto *list = control<QTableWidget>("cueList");
        auto *play = control<ColorButton>("playButton");
        auto *panel = control<QWidget>("picturePanel");
        auto *view = control<QLabel>("pictureView");

        if (window->cues().RowCount() != cues.size())
            return QStringLiteral("the show has %1 cues, not %2").arg(window->cues().RowCount()).arg(cues.size());
        for (int i = 0; i < cues.size(); ++i)
            if (window->cues().Cell(CueTable::Prompt, i) != cues[i].Prompt)
                return QStringLiteral("row %1 is %2, not %3")
                    .arg(i)
                    .arg(window->cues().Cell(CueTable::Prompt, i), cues[i].Prompt);

        const ShowState state = e->state();
        const int row = e->loadedRow();
        if (state == ShowState::Empty) {
            expectedPicture.clear();
            if (!panel->isHidden())
                return QStringLiteral("nothing is loaded but a picture is shown");
            if (play->isHidden() || play->text() != QStringLiteral("&Play"))
                return QStringLiteral("nothing is loaded but the Play button says %1").arg(play->text());
            return QString();
        }
        if (row < 0 || row >= cues.size())
            return QStringLiteral("the loaded row %1 is not in the list").arg(row);
        // A cue waiting at its start is the cue as the show now has it; one
        // that sounds is the one that was loaded.
        if (state == ShowState::Loaded)
            expectedPicture = cues[row].PictureFile;
        if (list->currentRow() != row)
            return QStringLiteral("row %1 is highlighted but row %2 is loaded").arg(list->currentRow()).arg(row);
        if (play->isEnabled() != e->playEnabled())
            return QStringLiteral("the Play button is %1").arg(play->isEnabled() ? "enabled" : "disabled");
        // While it sounds, the window may already show an edited picture
        // (shown afresh for another reason); once the cue is back at its
        // start, only the record as it now is.
        const QString text = play->text();
        const QImage shown = panel->isHidden() ? QImage() : view->pixmap().toImage();
        const auto showing = [&](const QString &file) {
            const int colour = colourOf(file);
            if (colour < 0)
                return panel->isHidden() && !play->isHidden() && text == QStringLiteral("&Play #%1").arg(row + 1);
            return !panel->isHidden() && play->isHidden() && !shown.isNull()
                && shown.pixelColor(shown.width() / 2, shown.height() / 2) == PictureColours[colour];
        };
        if (showing(expectedPicture) || (state != ShowState::Loaded && showing(cues[row].PictureFile)))
            return QString();
        return QStringLiteral("cue %1 is loaded but the window shows %2")
            .arg(row + 1)
            .arg(panel->isHidden() ? QStringLiteral("the Play button saying ") + text
                                   : QStringLiteral("another picture than its own"));
    }

private slots:
    void initTestCase()
    {
        for (int i = 0; i < 4; ++i) {
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(PictureColours[i]);
            QVERIFY(image.save(picture(i)));
        }
        showFile = dir.filePath(QStringLiteral("show.cue"));
        port = oscpeer::FreePort();
        fx = std::make_unique<ShowFixture>(
            QStringLiteral("[Remote]\nOscPort=%1\nOscAllow=127.0.0.1\n").arg(port).toUtf8());
        window = fx->Form();
        window->show();
        dispatcher = fx->Program().remoteCommands();
        QVERIFY(dispatcher);
        auto *remote = window->findChild<RemoteControl *>();
        QVERIFY2(remote && remote->isOn(), remote ? qPrintable(remote->statusText()) : "no remote control");
    }
    void cleanupTestCase()
    {
        window->engine()->stop();
        fx.reset();
    }

    // Sequences that once went wrong.
    void regressions_data()
    {
        using K = WindowStep;
        QTest::addColumn<QList<WindowStep>>("steps");
        QTest::newRow("the playing cue's picture edited, then Stop")
            << QList<WindowStep>{{K::Click, 1}, {K::Play}, {K::EditPicture, 6, 3}, {K::Stop}, {K::Play},
                                 {K::EditPicture, 6, 0}, {K::Rewind}};
        QTest::newRow("Delete while the desk selects another cue")
            << QList<WindowStep>{{K::Click, 3}, {K::Delete, 1, 6}, {K::Click, 0}, {K::Play}, {K::Delete, 1, 2}};
    }
    void regressions()
    {
        QFETCH(QList<WindowStep>, steps);
        openShow();
        QCOMPARE(check(), QString());
        for (int i = 0; i < steps.size(); ++i) {
            apply(steps[i]);
            const QString broken = check();
            if (!broken.isEmpty())
                QFAIL(qPrintable(QStringLiteral("step %1 (%2): %3").arg(i).arg(steps[i].describe(), broken)));
        }
    }

    // TARNWICK_WINDOW_MODEL_SEQUENCES runs more.
    void randomSequencesShowTheLoadedCue()
    {
#if defined(TARNWICK_SANITIZED)
        // Several times slower under the sanitizers: fewer, within the test's time.
        constexpr int usual = 40;
#else
        constexpr int usual = 300;
#endif
        const int sequences = qEnvironmentVariableIntValue("TARNWICK_WINDOW_MODEL_SEQUENCES") > 0
                                  ? qEnvironmentVariableIntValue("TARNWICK_WINDOW_MODEL_SEQUENCES")
                                  : usual;
        for (int n = 0; n < sequences; ++n) {
            const quint32 seed = 5000 + quint32(n);
            QRandomGenerator rng(seed);
            const QList<WindowStep> steps = RandomWindowSequence(rng, 10);
            openShow();
            const QString opened = check();
            if (!opened.isEmpty())
                QFAIL(qPrintable(QStringLiteral("seed %1, the show just opened: %2").arg(seed).arg(opened)));
            for (int i = 0; i < steps.size(); ++i) {
                apply(steps[i]);
                const QString broken = check();
                if (!broken.isEmpty())
                    QFAIL(qPrintable(QStringLiteral("seed %1, step %2 (%3): %4\n  sequence: %5")
                                         .arg(seed)
                                         .arg(i)
                                         .arg(steps[i].describe(), broken, Describe(steps))));
            }
        }
    }
};

QTEST_MAIN(TestWindowModel)
#include "tst_windowmodel.moc"
