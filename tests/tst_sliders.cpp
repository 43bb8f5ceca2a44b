/*
 * Moves the main window's level sliders, directly, by loading a cue or by a quick fade, and
 * compares the left/right pairs that reach a recording mixer with the expected list. Each test row
 * gets a new fixture whose sliders stand at 50/50, and the expected values count on that start.
 * Both the number of sends and their order matter, since whole lists are compared.
 */
#include "audio.h"
#include "levels.h"
#include "mediaplayer.h"
#include "showengine.h"
#include "showruntime.h"
#include "mediadevice.h"
#include "showfixture.h"
#include "testenv.h"
#include "threadtimer.h"
#include "mainwindow.h"
#include "windowcontrols.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QtTest>

namespace {
using Sends = QList<QPair<int, int>>;

// Expected pairs are written as slider positions and converted here to the mixer's scale, the form
// in which sends are recorded.
QPair<int, int> Levels(int l, int r) { return {LevelToMixer(l), LevelToMixer(r)}; }
} // namespace

class TestSliders : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    // Owns the window; F and Ui refer into it and are stale once cleanup resets it, until init
    // fills them again.
    std::unique_ptr<ShowFixture> Fx;
    MainWindow *F = nullptr;
    MainWindowControls Ui;
    RecordingMixer *Mixer = nullptr;

private slots:
    void init()
    {
        Fx = std::make_unique<ShowFixture>();
        F = Fx->Form();
        Ui = MainWindowControls(F);
        // Installed after the window is built, so Sent holds only what the test itself causes.
        Mixer = RecordingMixer::Install(F->runtime()->audio());
    }
    void cleanup() { Fx.reset(); }

    void sliderMoves_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("left");
        QTest::addColumn<int>("value");
        QTest::addColumn<Sends>("sent");
        QTest::addColumn<QString>("labels");
        // Linked sliders give one send with both sides already moved, not 40/50 followed by 40/40.
        QTest::newRow("linked left to 40") << true << true << 40 << Sends{Levels(40, 40)} << "40/40";
        QTest::newRow("linked right to 70") << true << false << 70 << Sends{Levels(70, 70)} << "70/70";
        // Only the moved side's label gets a text; the other is still empty, hence "40/".
        QTest::newRow("apart left to 40") << false << true << 40 << Sends{Levels(40, 50)} << "40/";
        QTest::newRow("apart right to 0") << false << false << 0 << Sends{Levels(50, 0)} << "/0";
        // Setting a QSlider to the value it already has emits no change, so nothing is sent and
        // both labels stay empty.
        QTest::newRow("same value sends nothing") << true << true << 50 << Sends{} << "/";
    }
    void sliderMoves()
    {
        QFETCH(bool, linked);
        QFETCH(bool, left);
        QFETCH(int, value);
        QFETCH(Sends, sent);
        QFETCH(QString, labels);
        // Set before the move, because it decides whether the other slider follows.
        Ui.linkedCheck->setChecked(linked);
        (left ? Ui.leftLevelSlider : Ui.rightLevelSlider)->setValue(value);
        QCOMPARE(Mixer->Sent, sent);
        QCOMPARE(Ui.leftLevelLabel->text() + QLatin1Char('/') + Ui.rightLevelLabel->text(), labels);
    }

    void cueLoadingSendsSliderBySlider_data()
    {
        QTest::addColumn<int>("startLeft");
        QTest::addColumn<int>("startRight");
        QTest::addColumn<Sends>("sent");
        QTest::addColumn<bool>("linked");
        // The left slider is set first and sends with the right still at 50; the right then sends
        // the final pair. A side that already has its level adds no send, as in the 50/70 row. The
        // linked box ends up checked only where the two levels are equal.
        QTest::newRow("60/60 over 50/50") << 60 << 60 << Sends{Levels(60, 50), Levels(60, 60)} << true;
        QTest::newRow("60/40 over 50/50") << 60 << 40 << Sends{Levels(60, 50), Levels(60, 40)} << false;
        QTest::newRow("50/70: left already there") << 50 << 70 << Sends{Levels(50, 70)} << false;
        // -5 is held to 0 and 250 to 100, so the sends are 0/50 and then 0/100.
        QTest::newRow("levels beyond the scale") << -5 << 250 << Sends{Levels(0, 50), Levels(0, 100)} << false;
    }
    void cueLoadingSendsSliderBySlider()
    {
        QFETCH(int, startLeft);
        QFETCH(int, startRight);
        QFETCH(Sends, sent);
        QFETCH(bool, linked);
        const QString show = FDir.filePath(QStringLiteral("levels.cue"));
        WriteCueFile(show, {MakeCue(QStringLiteral("cue"), TestData(QStringLiteral("tone1s.wav")), startLeft, startRight)});
        F->openCueFileFromCommandLine(show);
        QCOMPARE(Mixer->Sent, sent);
        QCOMPARE(Ui.linkedCheck->isChecked(), linked);
    }

    void quickFadeFromSilenceStopsAtOnce()
    {
        const QString show = FDir.filePath(QStringLiteral("silent.cue"));
        WriteCueFile(show, {MakeCue(QStringLiteral("cue"), TestData(QStringLiteral("long60s.wav")), 0, 0)});
        F->openCueFileFromCommandLine(show);
        Ui.playButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(F->runtime()->device()->mode(), DeviceMode::Playing, 5000);
        // Loading the cue moved the sliders from 50 to 0 and recorded sends; dropping them leaves
        // only what the fade does.
        Mixer->Sent.clear();
        Ui.fadeButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!F->engine()->quickFadeRunning(), 5000);
        // With both levels at 0 there is nothing to step down: one send of silence, in mixer
        // values, and the device is stopped.
        QCOMPARE(Mixer->Sent, (Sends{{0, 0}}));
        QCOMPARE(F->runtime()->device()->mode(), DeviceMode::Stopped);
    }

    void quickFadeWithNothingPlayingDoesNothing()
    {
        // A level above 0 leaves room to fade, so a fade started by mistake would show as a send
        // or a moved slider. The send from this move itself is cleared next.
        Ui.leftLevelSlider->setValue(20);
        Mixer->Sent.clear();
        Ui.fadeButton->click();
        QVERIFY(!F->engine()->quickFadeRunning());
        QVERIFY(Mixer->Sent.isEmpty());
        QCOMPARE(Ui.leftLevelSlider->value(), 20);
        QVERIFY(Fx->Dialogs->Messages.isEmpty());
    }
};

QTEST_MAIN(TestSliders)
#include "tst_sliders.moc"
