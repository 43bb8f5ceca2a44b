#pragma once

#include "followlink.h"
#include "followplan.h"

#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QTimer;
class ShowEngine;

// A backup machine playing the main machine's show in step, with no window:
// it subscribes to the main's state over OSC (with a token of its own that
// the main echoes) and brings the engine where the main stands, step by step
// through the engine's own commands. It takes only states with its token,
// of the same show; only those count as the main's sign of life. A main
// silent for the timeout, or one whose states cannot be taken that long, is
// lost: following ends and whatever plays here plays on. Until the main has
// answered once there is nothing to lose: it waits for it.
class Follower : public QObject {
    Q_OBJECT
public:
    enum class Status { Off, Waiting, Following, Lost, Refused };

    explicit Follower(ShowEngine *engine, QObject *parent = nullptr);
    ~Follower() override;

    // While busy() says so (a cue file is being read) states are skipped.
    void setBusyCheck(std::function<bool()> busy) { isBusy = std::move(busy); }
    // mainText: the main as the operator wrote it, for the texts.
    void start(const NetAddress &main, const QString &mainText, int timeoutMs);
    // Following ends quietly (the operator's own hand, or the menu).
    void stop();

    bool isFollowing() const { return following; }
    bool isMainLost() const { return status == Status::Lost; }
    Status currentStatus() const { return status; }
    QString statusText() const { return text; }
    // States of the main carried out so far (tests and benchmarks wait on it).
    quint64 statesTaken() const { return taken; }
    const std::string &token() const { return subscriberToken; }

signals:
    void statusChanged(Follower::Status status, const QString &text);

private:
    void end(Status status, const QString &text);
    void closeLink();
    void readMain();
    void take(const osc::StateSnapshot &state, bool followerFields);
    QString showDifference(const osc::StateSnapshot &state);
    void carryOut(const follow::Step &step);
    follow::Local localView() const;
    void mainSilent();
    void notTaken(const QString &why);
    void setStatus(Status status, const QString &text);
    bool soundMissingHere(int cue) const;

    ShowEngine *engine;
    std::function<bool()> isBusy;
    qint64 progressElapsed = 0;
    qint64 progressLength = 0;
    NetAddress mainAddress;
    QString mainText;
    int timeoutMs = 2000;
    FollowLink link;
    follow::Planner planner;
    std::string subscriberToken;
    QSocketNotifier *notifier = nullptr;
    QTimer *renewTimer = nullptr;
    QTimer *silenceTimer = nullptr;
    Status status = Status::Off;
    QString text;
    bool following = false;
    bool heardFromMain = false;
    std::string refusal;
    QString lastNotTaken;  // why the last states could not be taken
    int missingCue = 0;    // the main's cue whose sound this machine lacks
    QString ownChecksum;   // of this machine's show; empty when not yet worked out
    quint64 taken = 0;
};
