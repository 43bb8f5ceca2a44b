#include "showengine.h"

#include "apputils.h"
#include "cuenames.h"
#include "levels.h"
#include "timeformat.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>

namespace {

constexpr int FadeTickMs = 100;
constexpr int AdvanceDelayMs = 50;
constexpr int BlinkTickMs = 100;
// 20 readings a second: enough for a meter to move smoothly, and each costs
// a little processor time while the cue plays.
constexpr int MeterTickMs = 50;
const QColor PauseBlue(0, 0, 255);
// One blink cycle: blue to pale blue and back over 15 ticks.
const char *const BlinkPattern = "012345677654321";

QColor BlinkColor(int digit)
{
    const int v = digit * 32;
    return QColor(v, v, 255);
}

// A cue file may hold any number; the output never sees one outside 0..100.
int ClampLevel(int level) { return std::clamp(level, 0, 100); }

} // namespace

ShowEngine::ShowEngine(MediaDevice *device_, OutputLevel *output_, EngineClock *clock, QObject *parent)
    : QObject(parent), device(device_), output(output_), fade(std::make_unique<FadeState>())
{
    // Errors inside a tick are dropped there: a tick has nobody to tell, and
    // the next tick comes all the same.
    auto quiet = [](auto f) {
        return [f] {
            try {
                f();
            } catch (...) {
            }
        };
    };
    runTimer = clock->createTimer(EngineClock::Kind::Precise, 100, false, quiet([this] { runTick(); }));
    quickFadeTimer = clock->createTimer(EngineClock::Kind::Precise, FadeTickMs, false, quiet([this] { quickFadeTick(); }));
    programmedFadeTimer =
        clock->createTimer(EngineClock::Kind::Window, FadeTickMs, false, quiet([this] { programmedFadeTick(); }));
    blinkTimer = clock->createTimer(EngineClock::Kind::Window, BlinkTickMs, false, quiet([this] { blinkTick(); }));
    meterTimer = clock->createTimer(EngineClock::Kind::Window, MeterTickMs, false, quiet([this] { meterTick(); }));
    advanceTimer = clock->createTimer(EngineClock::Kind::Window, AdvanceDelayMs, true, [this] {
        try {
            advanceTick();
        } catch (const std::exception &e) {
            emit errorOccurred(QString::fromStdString(e.what()));
        }
    });
    device->onReport = [this](DeviceReport report) {
        try {
            deviceReported(report);
        } catch (...) {
        }
    };
}

ShowEngine::~ShowEngine()
{
    device->onReport = nullptr;
    for (auto *t : {runTimer.get(), quickFadeTimer.get(), programmedFadeTimer.get(), blinkTimer.get(), advanceTimer.get(),
                    meterTimer.get()})
        t->setEnabled(false);
}

void ShowEngine::setQuickFadeTicks(int ticks) { fade->QuickFadeTicks = ticks; }
int ShowEngine::quickFadeTicks() const { return fade->QuickFadeTicks; }
bool ShowEngine::fadeArmed() const { return fade->FadeArmed; }

// ---------------------------------------------------------------- the cue list

const CueTable &ShowEngine::cues() const
{
    static const CueTable none;
    return document ? document->cues() : none;
}

void ShowEngine::adoptNewShow()
{
    testing = false;
    loop = false;
    activeFade = ActiveFade::None;
    closeDevice();
    loadedCueRow = -1;
    setState(ShowState::Empty);
    setLengthText(QString());
    setTimeText(QString());
    emit loadedCueChanged(-1);
    emit cuesChanged();
}

void ShowEngine::followDocument(const CueDocument *followed)
{
    if (document)
        disconnect(document, nullptr, this, nullptr);
    document = followed;
    // A failure here is reported, not thrown through the document's
    // announcement into whoever changed the file.
    const auto reported = [this](auto &&follow) {
        try {
            follow();
        } catch (const std::exception &e) {
            emit errorOccurred(QString::fromStdString(e.what()));
        }
    };
    connect(document, &CueDocument::opened, this, [this, reported] { reported([this] { adoptNewShow(); }); });
    connect(document, &CueDocument::edited, this,
            [this, reported](CueListChange change) { reported([this, change] { followChange(change); }); });
}

void ShowEngine::followChange(CueListChange change)
{
    emit cuesChanged();
    int row = loadedCueRow;
    bool gone = false;
    switch (change.kind) {
    case CueListChange::Kind::Rewritten:
    case CueListChange::Kind::Appended:
    case CueListChange::Kind::ReadAgain:
        break;
    case CueListChange::Kind::Inserted:
        if (row >= change.row)
            ++row;
        break;
    case CueListChange::Kind::Removed:
        if (row == change.row)
            gone = true;
        else if (row > change.row)
            --row;
        break;
    case CueListChange::Kind::Swapped:
        if (row == change.row)
            row = change.row + 1;
        else if (row == change.row + 1)
            row = change.row;
        break;
    }
    if (row >= cues().RowCount())
        gone = true;
    if (gone) {
        // The loaded cue's record is no more: its sound must not play on
        // under another cue's number.
        loadedCueRow = -1;
        rowBeforeTest = testing ? -1 : rowBeforeTest;
        if (!testing) {
            loop = false;
            activeFade = ActiveFade::None;
            closeDevice();
            setState(ShowState::Empty);
            setLengthText(QString());
            setTimeText(QString());
        }
        emit loadedCueChanged(-1);
        return;
    }
    const bool inPlace = change.kind == CueListChange::Kind::Rewritten || change.kind == CueListChange::Kind::ReadAgain;
    if (testing && rowBeforeTest >= 0 && !inPlace) {
        // While a test sounds the cue to come back to follows its record too.
        int back = rowBeforeTest;
        if (change.kind == CueListChange::Kind::Inserted && back >= change.row)
            ++back;
        else if (change.kind == CueListChange::Kind::Removed)
            back = back == change.row ? -1 : (back > change.row ? back - 1 : back);
        else if (change.kind == CueListChange::Kind::Swapped)
            back = back == change.row ? back + 1 : (back == change.row + 1 ? change.row : back);
        rowBeforeTest = back;
    }
    if (row != loadedCueRow) {
        loadedCueRow = row;
        emit loadedCueChanged(loadedRow());
    }
    const bool loadedCueRewritten = (change.kind == CueListChange::Kind::Rewritten && change.row == row)
                                    || change.kind == CueListChange::Kind::ReadAgain;
    if (loadedCueRewritten && !testing
        && (currentState == ShowState::Loaded || currentState == ShowState::Ended)) {
        // The loaded cue was changed while it waited: it is loaded afresh, so
        // that what plays next is what the cue now says. A cue that sounds
        // goes on as it was; Stop and Rewind take up the changes.
        selectCue(row);
    }
}

ShowEngine::CueValues ShowEngine::valuesOf(int row) const
{
    // Taken before anything changes: a later step may change the list.
    const CueRecord &c = cueAt(row);
    CueValues v;
    v.startLeft = c.StartLeft;
    v.startRight = c.StartRight;
    v.fadeTenths = c.FadeTenths;
    if (v.fadeTenths > 0) {
        v.endLeft = c.EndLeft;
        v.endRight = c.EndRight;
    }
    v.loop = c.Loops();
    return v;
}

QString ShowEngine::resolvedName(const QString &stored) const
{
    const QString folder = document ? document->folder() : QString();
    if (folder.isEmpty() || stored.isEmpty())
        return stored;
    return ResolveCueFileName(stored, folder);
}

bool ShowEngine::isCdTrackName(const QString &soundFile)
{
    // The extension with its dot, compared case-sensitively.
    const QString file = QFileInfo(soundFile).fileName();
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && file.mid(dot) == QLatin1String(".cda");
}

bool ShowEngine::soundPresent(const QString &soundFile) const
{
    if (isCdTrackName(soundFile)) {
        // A CD track has no file of its own here: it is there when the CD device is.
        const QString drive = device->cdDrive();
        return QFileInfo(soundFile).isFile() || (!drive.isEmpty() && QFileInfo::exists(drive));
    }
    const QFileInfo info(soundFile);
    return !soundFile.isEmpty() && info.exists() && !info.isDir();
}

QString ShowEngine::pictureFile() const
{
    if (currentState == ShowState::Empty || testing || loadedCueRow < 0)
        return QString();
    return resolvedName(cueAt(loadedCueRow).PictureFile);
}

// ---------------------------------------------------------------- loading

void ShowEngine::selectCue(int row)
{
    if (row < 0 || row >= cues().RowCount())
        return;
    // A row whose numbers do not convert fails here, before anything changes.
    (void)valuesOf(row);
    if (!soundPresent(resolvedName(cueAt(row).SoundFile))) {
        if (currentState == ShowState::Playing || currentState == ShowState::Paused) {
            // A sound that is heard stays fully alive: nothing of the broken
            // cue is applied, and the list goes back to the loaded cue.
            emit loadedCueChanged(loadedRow());
            emit soundMissing(row);
            return;
        }
        // Nothing is heard: the broken cue's levels and values are shown, as
        // they would be for a good one, but nothing is loaded, so no key can
        // start the sound that was there before.
        testing = false;
        activeFade = ActiveFade::None;
        closeDevice();
        loadedCueRow = row;
        applyCue(row, true);
        loop = false;
        fade->FadeArmed = false;
        setState(ShowState::Empty);
        setTimeText(QString());
        emit loadedCueChanged(-1);
        emit soundMissing(row);
        return;
    }
    testing = false;
    activeFade = ActiveFade::None;
    awaitingLoop = false;
    stopDevice();
    closeDevice();
    loadedCueRow = row;
    setState(ShowState::Empty);
    applyCue(row, true);
    setTimeText(QString());
    try {
        openCue(row);
    } catch (...) {
        loadedCueRow = row;
        setState(ShowState::Empty);
        emit loadedCueChanged(-1);
        throw;
    }
    setState(ShowState::Loaded);
    emit loadedCueChanged(row);
}

void ShowEngine::openCue(int row)
{
    loadedSound = cueAt(row).SoundFile;
    loadedPicture = cueAt(row).PictureFile;
    openSound(resolvedName(loadedSound));
}

void ShowEngine::openSound(const QString &sound)
{
    loadedPath = sound;
    try {
        if (isCdTrackName(sound)) {
            const QString base = QFileInfo(sound).fileName();
            cdTrack = static_cast<uint8_t>(StrToInt(base.mid(5, 2)));
            runTimer->setInterval(1000);
            device->open(sound, true);
            device->startAtTrack(cdTrack);
            cueLengthMs = device->trackLength(cdTrack);
            setLengthText(MinutesSecondsText(cueLengthMs));
        } else {
            runTimer->setInterval(100);
            device->open(sound, false);
            cueLengthMs = device->length();
            setLengthText(DispTime(cueLengthMs));
        }
    } catch (...) {
        // A disc without the cue's track opens fine and fails after: the
        // device must not stay open with nothing of the cue in it.
        closeDevice();
        throw;
    }
    showProgress(0);
}

void ShowEngine::applyCue(int row, bool showInEditor)
{
    const CueValues v = valuesOf(row);
    const int newLeft = ClampLevel(v.startLeft);
    const int newRight = ClampLevel(v.startRight);
    // Unlinked while the start levels go out, so one does not drag the other.
    setLinked(false);
    const bool moved = newLeft != left || newRight != right;
    applyLevels(newLeft, right);
    applyLevels(left, newRight);
    // Sent even when the sliders already stand there: the output may not
    // (another program moved it).
    if (!moved)
        sendLevels();
    setLinked(left == right);
    loop = v.loop;
    fade->FadeTenths = v.fadeTenths;
    fadeEndLeft = v.endLeft;
    fadeEndRight = v.endRight;
    ArmProgrammedFade(*fade, left, right, v.endLeft, v.endRight, v.fadeTenths);
    activeFade = fade->FadeArmed ? ActiveFade::Programmed : ActiveFade::None;
    if (showInEditor)
        emit cueApplied(row);
}

void ShowEngine::closeDevice()
{
    try {
        device->close();
    } catch (...) {
    }
}

void ShowEngine::stopDevice()
{
    const DeviceMode mode = device->mode();
    if (mode == DeviceMode::Playing || mode == DeviceMode::Paused)
        device->stop();
}

// ---------------------------------------------------------------- levels

void ShowEngine::sendLevels()
{
    if (output)
        output->set(left, right);
}

void ShowEngine::applyLevels(int newLeft, int newRight)
{
    if (newLeft == left && newRight == right)
        return;
    left = newLeft;
    right = newRight;
    sendLevels();
    emit levelsChanged(left, right);
}

void ShowEngine::selectNext()
{
    const int row = currentRow();
    selectCue(row < 0 ? 0 : row + 1);
}

void ShowEngine::selectPrevious()
{
    const int row = currentRow();
    selectCue(row < 0 ? 0 : row - 1);
}

void ShowEngine::setLevels(int newLeft, int newRight)
{
    applyLevels(ClampLevel(newLeft), ClampLevel(newRight));
}

void ShowEngine::setLeftLevel(int level)
{
    level = ClampLevel(level);
    if (level == left && (!linked || level == right))
        return;
    applyLevels(level, linked ? level : right);
}

void ShowEngine::setRightLevel(int level)
{
    level = ClampLevel(level);
    if (level == right && (!linked || level == left))
        return;
    applyLevels(linked ? level : left, level);
}

void ShowEngine::setLinked(bool on)
{
    if (linked == on)
        return;
    linked = on;
    emit linkedChanged(linked);
}

void ShowEngine::setLevelsFromFade(const FadeTickResult &r)
{
    // The output gets the levels the sliders show, not the fade's fractions:
    // what the operator sees is what the audience hears.
    const bool moved = r.SliderLeft != left || r.SliderRight != right;
    left = r.SliderLeft;
    right = r.SliderRight;
    sendLevels();
    if (moved)
        emit levelsChanged(left, right);
}

// ---------------------------------------------------------------- transport

void ShowEngine::play()
{
    switch (currentState) {
    case ShowState::Paused:
        // Play on a paused cue carries on where it stopped, as Resume does.
        resume();
        return;
    case ShowState::Loaded:
        break;
    case ShowState::Empty:
    case ShowState::Playing:
    case ShowState::Ended:
        // An ended cue waits for Rewind, Stop or the next cue: a stray key
        // does not start it again.
        return;
    }
    if (activeFade == ActiveFade::Programmed)
        RearmFromLevels(*fade, left, right, fadeEndLeft, fadeEndRight, FadeTickMs);
    device->play();
    awaitingLoop = false;
    setState(ShowState::Playing);
}

void ShowEngine::pause()
{
    if (currentState != ShowState::Playing || device->mode() != DeviceMode::Playing)
        return;
    device->pause();
    blinkStep = 0;
    setState(ShowState::Paused);
}

void ShowEngine::resume()
{
    if (currentState != ShowState::Paused)
        return;
    if (activeFade == ActiveFade::Programmed)
        RearmFromLevels(*fade, left, right, fadeEndLeft, fadeEndRight, FadeTickMs);
    device->resume();
    setState(ShowState::Playing);
}

void ShowEngine::rewind()
{
    if (testing || (currentState != ShowState::Paused && currentState != ShowState::Ended
                    && currentState != ShowState::Loaded))
        return;
    activeFade = ActiveFade::None;
    awaitingLoop = false;
    backToStart();
}

void ShowEngine::backToStart()
{
    if (soundChanged()) {
        reloadEditedCue();
        return;
    }
    device->rewind();
    if (device->isCdAudio())
        device->startAtTrack(cdTrack);
    applyCue(loadedCueRow, true);
    setTimeText(QString());
    setState(ShowState::Loaded);
    // The picture may have been changed while the cue sounded: the windows
    // show the cue afresh as it now is (only then, since a picture that
    // cannot be read is reported each time it is shown).
    const QString picture = cueAt(loadedCueRow).PictureFile;
    if (picture != loadedPicture) {
        loadedPicture = picture;
        emit loadedCueChanged(loadedCueRow);
    }
}

void ShowEngine::stop()
{
    if (currentState == ShowState::Empty)
        return;
    if (testing) {
        endTest();
        return;
    }
    loop = false;
    activeFade = ActiveFade::None;
    awaitingLoop = false;
    advanceTimer->setEnabled(false);
    // The run timer stops before the device does: a tick in between would
    // take the stopped sound for its end and advance past it.
    runTimer->setEnabled(false);
    stopDevice();
    backToStart();
}

void ShowEngine::reloadEditedCue()
{
    // The cue was edited while it sounded: it is loaded as it now is, with
    // everything that goes with a fresh selection (a missing sound included).
    activeFade = ActiveFade::None;
    loop = false;
    closeDevice();
    setState(ShowState::Empty);
    selectCue(loadedCueRow);
}

bool ShowEngine::soundChanged() const
{
    return loadedCueRow >= 0 && loadedCueRow < cues().RowCount()
        && cueAt(loadedCueRow).SoundFile != loadedSound;
}

void ShowEngine::quickFade()
{
    if (currentState != ShowState::Playing)
        return;
    ArmQuickFade(*fade, left, right);
    activeFade = ActiveFade::Quick;
    syncTimers();
    emit quickFadeStarted();
}

void ShowEngine::testSound(const TestSound &test)
{
    if (!testing)
        rowBeforeTest = currentState == ShowState::Empty ? -1 : loadedCueRow;
    activeFade = ActiveFade::None;
    awaitingLoop = false;
    advanceTimer->setEnabled(false);
    stopDevice();
    closeDevice();
    testing = true;
    loop = false;
    setState(ShowState::Empty);
    fade->FadeArmed = false;
    if (test.fadeTenths > 0) {
        ArmTestFade(*fade, test.startLeft, test.startRight, test.endLeft, test.endRight, test.fadeTenths);
        activeFade = ActiveFade::Test;
    }
    if (rowBeforeTest >= 0)
        emit loadedCueChanged(-1);
    try {
        openSound(resolvedName(test.soundFile));
        setTimeText(QString());
        device->play();
    } catch (...) {
        activeFade = ActiveFade::None;
        endTest();
        throw;
    }
    setState(ShowState::Playing);
}

void ShowEngine::endTest()
{
    testing = false;
    activeFade = ActiveFade::None;
    awaitingLoop = false;
    runTimer->setEnabled(false);
    stopDevice();
    closeDevice();
    setState(ShowState::Empty);
    setTimeText(QString());
    const int back = rowBeforeTest;
    rowBeforeTest = -1;
    if (back < 0 || back >= cues().RowCount() || !soundPresent(resolvedName(cueAt(back).SoundFile))) {
        loadedCueRow = -1;
        setLengthText(QString());
        emit loadedCueChanged(-1);
        return;
    }
    // The cue that was loaded before the test is loaded again, at its start
    // levels; the editor keeps what the operator is testing.
    loadedCueRow = back;
    applyCue(back, false);
    try {
        openCue(back);
    } catch (...) {
        emit loadedCueChanged(-1);
        throw;
    }
    setState(ShowState::Loaded);
    emit loadedCueChanged(back);
}

void ShowEngine::shutDown()
{
    loop = false;
    activeFade = ActiveFade::None;
    awaitingLoop = false;
    for (auto *t : {runTimer.get(), quickFadeTimer.get(), programmedFadeTimer.get(), blinkTimer.get(), advanceTimer.get(),
                    meterTimer.get()})
        t->setEnabled(false);
    try {
        stopDevice();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- state and timers

void ShowEngine::setState(ShowState state)
{
    const bool changed = state != currentState;
    const bool wasPaused = currentState == ShowState::Paused;
    currentState = state;
    if (state != ShowState::Playing && state != ShowState::Paused)
        awaitingLoop = false;
    if (state == ShowState::Empty)
        cueLengthMs = 0;
    if (changed && (state == ShowState::Empty || state == ShowState::Loaded))
        showProgress(0);
    syncTimers();
    if (wasPaused && state != ShowState::Paused)
        emit pauseColorChanged(PauseBlue);
    if (changed)
        emit stateChanged(state);
}

void ShowEngine::syncTimers()
{
    const bool playing = currentState == ShowState::Playing;
    if (activeFade == ActiveFade::Quick && fade->FadeStepLeft < 0)
        activeFade = ActiveFade::None;
    runTimer->setEnabled(playing && !awaitingLoop);
    programmedFadeTimer->setEnabled(playing
                                    && (activeFade == ActiveFade::Programmed || activeFade == ActiveFade::Test));
    quickFadeTimer->setEnabled(playing && activeFade == ActiveFade::Quick);
    blinkTimer->setEnabled(currentState == ShowState::Paused);
    meterTimer->setEnabled(playing && meterWanted);
    if (!playing && !meterAtRest) {
        meterAtRest = true;
        emit meterChanged(-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity());
    }
    if (currentState == ShowState::Empty || currentState == ShowState::Loaded)
        advanceTimer->setEnabled(false);
}

void ShowEngine::setTimeText(const QString &text)
{
    if (text == timeText)
        return;
    timeText = text;
    emit runningTimeTextChanged(text);
}

void ShowEngine::setLengthText(const QString &text)
{
    if (text == lengthText)
        return;
    lengthText = text;
    emit cueLengthTextChanged(text);
}

bool ShowEngine::quickFadeRunning() const { return quickFadeTimer->isEnabled(); }
bool ShowEngine::programmedFadeRunning() const { return programmedFadeTimer->isEnabled(); }
bool ShowEngine::runTimerRunning() const { return runTimer->isEnabled(); }
bool ShowEngine::blinking() const { return blinkTimer->isEnabled(); }
bool ShowEngine::advancePending() const { return advanceTimer->isEnabled(); }

// ---------------------------------------------------------------- ticks

void ShowEngine::runTick()
{
    if (currentState != ShowState::Playing)
        return;
    const DeviceMode mode = device->mode();
    const bool cd = device->isCdAudio();
    qint64 elapsedMs = 0;
    int track = 0;
    if (cd) {
        const CdPosition at = device->cdPosition();
        track = at.track;
        elapsedMs = at.ms;
        setTimeText(MinutesSecondsText(elapsedMs));
    } else {
        elapsedMs = device->position();
        setTimeText(DispTime(countDown ? device->length() - elapsedMs : elapsedMs));
    }
    emit positionUpdated(elapsedMs, cueLengthMs);
    showProgress(elapsedMs);
    // A CD plays on into the next track: the track number tells its end.
    const bool running = mode == DeviceMode::Playing && (cd ? track == cdTrack : elapsedMs < device->length());
    if (!running)
        cueEnded();
}

void ShowEngine::cueEnded()
{
    runTimer->setEnabled(false);
    if (testing) {
        endTest();
        return;
    }
    if (device->isCdAudio()) {
        // A track that ends inside the disc brings no completion report: a
        // looping track starts again here, any other one stops, since the
        // next track of the disc is not this cue's sound.
        if (loop) {
            restartLoop();
            return;
        }
        try {
            stopDevice();
        } catch (...) {
        }
    }
    if (loop) {
        // The device's completion report restarts a looping cue; until it
        // comes the cue still counts as playing, its fade included.
        awaitingLoop = true;
        syncTimers();
    } else {
        activeFade = ActiveFade::None;
        setState(ShowState::Ended);
    }
    advanceTimer->setEnabled(true);
}

void ShowEngine::advanceTick()
{
    advanceTimer->setEnabled(false);
    if (awaitingLoop && currentState == ShowState::Playing) {
        // The completion report is late (it can come a fifth of a second
        // after the end): a looping cue never ends by itself, so it starts
        // again now. A report already on its way belongs to the pass that
        // ended and must not start the new one again.
        restartLoop();
        return;
    }
    if (!autoAdvance || editorOpen || testing || currentState != ShowState::Ended)
        return;
    if (loadedCueRow + 1 < cues().RowCount())
        selectCue(loadedCueRow + 1);
}

void ShowEngine::deviceReported(DeviceReport report)
{
    if (report != DeviceReport::Finished || currentState != ShowState::Playing)
        return;
    if (testing) {
        cueEnded();
        return;
    }
    // A device that is playing has started again since that pass ended:
    // the report is for a pass already restarted.
    if (loop && device->mode() != DeviceMode::Playing)
        restartLoop();
}

void ShowEngine::restartLoop()
{
    advanceTimer->setEnabled(false);
    awaitingLoop = false;
    device->rewind();
    // A CD track loops at its own start, not at the start of the disc.
    if (device->isCdAudio())
        device->startAtTrack(cdTrack);
    device->play();
    syncTimers();
    showProgress(0);
    emit loopRestarted();
}

void ShowEngine::programmedFadeTick()
{
    if (currentState != ShowState::Playing
        || (activeFade != ActiveFade::Programmed && activeFade != ActiveFade::Test)) {
        syncTimers();
        return;
    }
    const FadeTickResult r = ProgrammedFadeTick(*fade, FadeTickMs);
    if (r.Finished)
        activeFade = ActiveFade::None;
    setLevelsFromFade(r);
    syncTimers();
}

void ShowEngine::quickFadeTick()
{
    if (currentState != ShowState::Playing || activeFade != ActiveFade::Quick) {
        syncTimers();
        return;
    }
    const FadeTickResult r = QuickFadeTick(*fade);
    setLevelsFromFade(r);
    // Silence on the sliders is silence at the output: the fade is done.
    if (!r.Finished && (r.SliderLeft != 0 || r.SliderRight != 0))
        return;
    activeFade = ActiveFade::None;
    loop = false;
    if (testing) {
        endTest();
        return;
    }
    try {
        stopDevice();
    } catch (...) {
    }
    cueEnded();
}

void ShowEngine::meterTick()
{
    const auto [leftDb, rightDb] = device->peakLevels();
    meterAtRest = false;
    emit meterChanged(leftDb, rightDb);
}

void ShowEngine::showProgress(qint64 elapsedMs)
{
    emit progressChanged(std::clamp<qint64>(elapsedMs, 0, std::max<qint64>(cueLengthMs, 0)), cueLengthMs);
}

void ShowEngine::blinkTick()
{
    if (currentState != ShowState::Paused)
        return;
    blinkStep += 1;
    if (blinkStep >= 16)
        blinkStep = 1;
    emit pauseColorChanged(BlinkColor(BlinkPattern[blinkStep - 1] - '0'));
}

// ---------------------------------------------------------------- rules

QString ShowEngine::checkRules() const
{
    const DeviceMode mode = device->mode();
    const bool anyFade = programmedFadeTimer->isEnabled() || quickFadeTimer->isEnabled();
    if (anyFade && currentState != ShowState::Playing)
        return QStringLiteral("a fade runs while the cue is not playing");
    if (quickFadeTimer->isEnabled() && (fade->FadeStepLeft < 0 || fade->FadeStepRight < 0))
        return QStringLiteral("the quick fade goes up");
    if (blinkTimer->isEnabled() != (currentState == ShowState::Paused))
        return QStringLiteral("the pause blink does not follow the paused state");
    if (runTimer->isEnabled() && currentState != ShowState::Playing)
        return QStringLiteral("the running time runs while the cue is not playing");
    switch (currentState) {
    case ShowState::Empty:
        if (mode != DeviceMode::Closed)
            return QStringLiteral("nothing is loaded but the device holds a sound");
        if (advanceTimer->isEnabled())
            return QStringLiteral("an advance is pending with nothing loaded");
        break;
    case ShowState::Loaded:
        if (mode != DeviceMode::Stopped)
            return QStringLiteral("a loaded cue is not waiting at its start");
        if (device->position() != 0 && !device->isCdAudio())
            return QStringLiteral("a loaded cue is not at its start");
        break;
    case ShowState::Paused:
        if (mode != DeviceMode::Paused)
            return QStringLiteral("the cue is paused but the device is not");
        break;
    case ShowState::Playing:
        if (mode != DeviceMode::Playing && mode != DeviceMode::Stopped)
            return QStringLiteral("the cue plays but the device is neither playing nor at its end");
        break;
    case ShowState::Ended:
        if (mode == DeviceMode::Closed || mode == DeviceMode::Playing || mode == DeviceMode::Paused)
            return QStringLiteral("the cue has ended but the device does not say so");
        break;
    }
    if (currentState != ShowState::Empty && !testing) {
        if (loadedCueRow < 0 || loadedCueRow >= cues().RowCount())
            return QStringLiteral("the loaded cue is not in the list");
        if (device->fileName() != loadedPath)
            return QStringLiteral("the device holds another sound than the loaded cue's");
        // A cue edited while it sounded keeps its sound until Stop or Rewind;
        // a cue waiting at its start has what its record names.
        if (loadedSound != cueAt(loadedCueRow).SoundFile && currentState == ShowState::Loaded)
            return QStringLiteral("the loaded cue waits with a sound its record no longer names");
    }
    return QString();
}
