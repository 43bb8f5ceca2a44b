#include "follower.h"

#include "errorreport.h"
#include "showfingerprint.h"
#include "showengine.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <random>

namespace {
// A subscription lasts a minute; it is renewed four times within the
// silence that counts as lost, so that each renewal's answer is also the
// main's sign of life when nothing else changes there.
constexpr int RenewalsPerTimeout = 4;
constexpr int MinRenewalMs = 50;
constexpr int MaxRenewalMs = 15000;

follow::Transport TransportOf(ShowState state)
{
    switch (state) {
    case ShowState::Empty: return follow::Transport::Empty;
    case ShowState::Loaded: return follow::Transport::Loaded;
    case ShowState::Playing: return follow::Transport::Playing;
    case ShowState::Paused: return follow::Transport::Paused;
    case ShowState::Ended: return follow::Transport::Ended;
    }
    return follow::Transport::Empty;
}

std::string NewToken()
{
    std::random_device random;
    char text[25];
    std::snprintf(text, sizeof text, "%08x%08x%08x", random(), random(), random());
    return text;
}
} // namespace

Follower::Follower(ShowEngine *showEngine, QObject *parent) : QObject(parent), engine(showEngine)
{
    setObjectName(QStringLiteral("Follower"));
    connect(engine, &ShowEngine::progressChanged, this, [this](qint64 elapsedMs, qint64 lengthMs) {
        progressElapsed = elapsedMs;
        progressLength = lengthMs;
    });
    connect(engine, &ShowEngine::cuesChanged, this, [this] {
        ownChecksum.clear();
        missingCue = 0;
    });
    // The engine may go first when the program closes down.
    connect(engine, &QObject::destroyed, this, [this] {
        closeLink();
        engine = nullptr;
    });
    renewTimer = new QTimer(this);
    connect(renewTimer, &QTimer::timeout, this, [this] { link.subscribe(subscriberToken); });
    silenceTimer = new QTimer(this);
    silenceTimer->setSingleShot(true);
    connect(silenceTimer, &QTimer::timeout, this, &Follower::mainSilent);
}

Follower::~Follower() { closeLink(); }

void Follower::start(const NetAddress &main, const QString &label, int timeout)
{
    if (!engine)
        return;
    closeLink();
    mainAddress = main;
    mainText = label;
    timeoutMs = timeout;
    if (!link.open(mainAddress)) {
        end(Status::Refused, QStringLiteral("Cannot follow %1: %2.").arg(mainText, QString::fromStdString(link.error())));
        return;
    }
    notifier = new QSocketNotifier(link.descriptor(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &Follower::readMain);
    // A token of this run of following: states for an earlier one, another
    // follower or a forger are told apart from those meant for it.
    subscriberToken = NewToken();
    planner.reset(subscriberToken);
    following = true;
    heardFromMain = false;
    refusal.clear();
    lastNotTaken.clear();
    missingCue = 0;
    link.subscribe(subscriberToken);
    renewTimer->setInterval(std::clamp(timeoutMs / RenewalsPerTimeout, MinRenewalMs, MaxRenewalMs));
    renewTimer->start();
    silenceTimer->setInterval(timeoutMs);
    silenceTimer->start();
    setStatus(Status::Waiting, QStringLiteral("Waiting for the main machine %1").arg(mainText));
}

void Follower::stop()
{
    if (following)
        end(Status::Off, QString());
}

// The main is told this machine no longer follows, and its packets are no
// longer read.
void Follower::closeLink()
{
    if (following)
        link.unsubscribe();
    following = false;
    delete notifier;
    notifier = nullptr;
    link.close();
}

void Follower::end(Status newStatus, const QString &newText)
{
    closeLink();
    renewTimer->stop();
    silenceTimer->stop();
    setStatus(newStatus, newText);
}

void Follower::setStatus(Status newStatus, const QString &newText)
{
    if (status == newStatus && text == newText)
        return;
    status = newStatus;
    text = newText;
    emit statusChanged(status, text);
}

void Follower::readMain()
{
    const FollowLink::Received got = link.receive();
    if (!got.refusal.empty())
        refusal = got.refusal;
    for (size_t i = 0; i < got.states.size() && following; ++i)
        take(got.states[i], got.followerFields[i]);
}

void Follower::notTaken(const QString &why)
{
    // Never a reason to stop following on its own: a forger could end it.
    // The silence timer runs on, and states that keep coming untaken end in
    // the same alarm as silence.
    lastNotTaken = why;
    if (!heardFromMain)
        setStatus(Status::Waiting, QStringLiteral("Waiting for the main machine %1: %2").arg(mainText, why));
}

void Follower::take(const osc::StateSnapshot &state, bool followerFields)
{
    // A cue file being read is half there: the next state is judged instead.
    if (!engine || (isBusy && isBusy()))
        return;
    if (!followerFields) {
        notTaken(QStringLiteral("it does not say which show it plays (an older Tarnwick?)"));
        return;
    }
    const QString difference = showDifference(state);
    if (!difference.isEmpty()) {
        notTaken(difference);
        return;
    }
    const follow::Local here = localView();
    follow::Planner trial = planner;
    std::vector<follow::Step> steps = trial.stepsFor(state, here);
    switch (trial.verdict()) {
    case follow::Verdict::Taken: break;
    case follow::Verdict::Old: return; // overtaken by a later one: nothing to say
    case follow::Verdict::NoToken:
        notTaken(QStringLiteral("its states carry no token (an older Tarnwick?)"));
        return;
    case follow::Verdict::WrongToken:
        notTaken(QStringLiteral("a state not meant for this machine came from its address"));
        return;
    case follow::Verdict::Unreadable:
        notTaken(QStringLiteral("a state that cannot be read came from its address"));
        return;
    }
    planner = trial;
    heardFromMain = true;
    lastNotTaken.clear();
    silenceTimer->start();

    QString note;
    if (state.cue > 0 && soundMissingHere(state.cue)) {
        // The main's cue cannot sound here: what played stops, once, and
        // the banner says so once; the next cue the main takes is followed.
        if (missingCue != state.cue) {
            missingCue = state.cue;
            if (engine->state() == ShowState::Playing || engine->state() == ShowState::Paused)
                Guard([&] { engine->stop(); });
        }
        steps.clear();
    } else {
        missingCue = 0;
    }
    if (missingCue > 0)
        note = QStringLiteral(" - cue %1's sound is missing on this machine: it does not play here").arg(missingCue);
    setStatus(Status::Following, QStringLiteral("Following the main machine %1%2").arg(mainText, note));
    for (const follow::Step &step : steps)
        Guard([&] { carryOut(step); });
    ++taken;
}

bool Follower::soundMissingHere(int cue) const
{
    const CueTable &cues = engine->cues();
    const int row = cue - 1;
    if (row < 0 || row >= cues.RowCount())
        return false;
    return !engine->soundPresent(engine->resolvedName(cues.Cell(CueTable::Sound, row)));
}

QString Follower::showDifference(const osc::StateSnapshot &state)
{
    const CueTable &cues = engine->cues();
    if (ownChecksum.isEmpty())
        ownChecksum = ShowFingerprint(cues);
    const int mine = cues.RowCount();
    if (state.cueCount != mine)
        return QStringLiteral("it plays another show (%1 cues) than this one (%2 cues)").arg(state.cueCount).arg(mine);
    if (QString::fromStdString(state.showChecksum) != ownChecksum)
        return QStringLiteral("it plays another show than this one (%1 cues each, but other prompts or sound names)")
            .arg(mine);
    return QString();
}

follow::Local Follower::localView() const
{
    follow::Local l;
    l.cue = engine->currentRow() + 1;
    l.state = TransportOf(engine->state());
    l.quickFade = engine->quickFadeRunning();
    l.fading = l.quickFade || engine->programmedFadeRunning();
    l.left = engine->leftLevel();
    l.right = engine->rightLevel();
    if (engine->state() == ShowState::Playing)
        l.remainingSeconds = double(std::max<qint64>(0, progressLength - progressElapsed)) / 1000.0;
    return l;
}

void Follower::carryOut(const follow::Step &step)
{
    switch (step.kind) {
    case follow::StepKind::Select: engine->selectCue(step.cue - 1); break;
    // Both levels as the main has them, whatever Linked says here, in one
    // write to the output.
    case follow::StepKind::Levels: engine->setLevels(step.left, step.right); break;
    case follow::StepKind::Stop: engine->stop(); break;
    case follow::StepKind::Play: engine->play(); break;
    case follow::StepKind::Pause: engine->pause(); break;
    case follow::StepKind::Resume: engine->resume(); break;
    case follow::StepKind::QuickFade: engine->quickFade(); break;
    }
}

void Follower::mainSilent()
{
    if (!following)
        return;
    if (!heardFromMain) {
        // Nothing followed yet, so nothing lost: it keeps asking.
        if (!lastNotTaken.isEmpty())
            setStatus(Status::Waiting, QStringLiteral("Waiting for the main machine %1: %2").arg(mainText, lastNotTaken));
        else
            setStatus(Status::Waiting,
                      refusal.empty() ? QStringLiteral("Waiting for the main machine %1: no answer yet (is this "
                                                       "machine in its OscAllow?)")
                                            .arg(mainText)
                                      : QStringLiteral("Waiting for the main machine %1, which refuses: %2")
                                            .arg(mainText, QString::fromStdString(refusal)));
        return;
    }
    const QString seconds = QString::number(timeoutMs / 1000.0, 'f', 1);
    end(Status::Lost, lastNotTaken.isEmpty()
                          ? QStringLiteral("MAIN LOST: no word from %1 for %2 s; this machine plays on alone.").arg(mainText, seconds)
                          : QStringLiteral("MAIN LOST: nothing from %1 could be taken for %2 s (%3); this machine plays on "
                                           "alone.")
                                .arg(mainText, seconds, lastNotTaken));
}
