#pragma once

#include "followlink.h"
#include "followplan.h"

#include <QObject>
#include <QString>

class MainWindow;
class QAction;
class QLabel;
class QSocketNotifier;
class QTimer;
class TIniFile;

// How this machine follows a main one (section [Remote] of the settings).
struct FollowSettings {
    QString target;                 // Follow: host:port of the main's remote control; empty: not following
    int timeoutMs = DefaultTimeoutMs; // FollowTimeout: the main's silence that counts as lost
    static constexpr int DefaultTimeoutMs = 2000;
    static constexpr int MinTimeoutMs = 200;
    static constexpr int MaxTimeoutMs = 60000;
};

// A backup machine playing the main machine's show in step. It subscribes
// to the main's state over OSC and brings its own show where the main's
// stands, step by step through the show engine, as the operator's keys
// would. It follows only the same show (checked on every state), and only
// while nothing is done here: a key, a transport button, a click on a cue or
// a level slider moved by hand ends following, and so does a main that has
// been silent for FollowTimeout, which the window then shows in red and in
// its caption as MAIN LOST, while whatever plays here plays on. Until the
// main has answered once there is nothing to lose: it waits for it.
class FollowMain : public QObject {
    Q_OBJECT
public:
    static FollowSettings readSettings(const TIniFile &ini);

    FollowMain(MainWindow *window, const FollowSettings &settings);
    ~FollowMain() override;

    bool isFollowing() const { return following; }
    bool isMainLost() const { return mainLost; }
    // Options > Follow Main Machine: ticked while following.
    QAction *menuAction() const { return action; }
    // The line below the cue list: empty when it is hidden.
    QString bannerText() const;
    // States of the main carried out so far (tests and benchmarks wait on it).
    quint64 statesTaken() const { return taken; }

    void setFollowing(bool on);

private:
    enum class Look { Hidden, Waiting, Following, Lost, Refused, TakenOver };

    void start();
    void end(Look look, const QString &text);
    void closeLink();
    void readMain();
    void mainSilent();
    void take(const osc::StateSnapshot &state, bool followerFields);
    QString showDifference(const osc::StateSnapshot &state);
    void carryOut(const follow::Step &step);
    follow::Local localView() const;
    void localCommand();
    void show(Look look, const QString &text);
    void placeBanner();
    void decorateCaption();
    bool eventFilter(QObject *watched, QEvent *event) override;

    MainWindow *window;
    // Kept apart from the window: events still come while the window is
    // being destroyed, when its members are gone.
    QWidget *cueListWidget = nullptr;
    qint64 progressElapsed = 0;
    qint64 progressLength = 0;
    FollowSettings settings;
    NetAddress mainAddress;
    QString mainText; // as the operator wrote it
    FollowLink link;
    follow::Planner planner;
    QSocketNotifier *notifier = nullptr;
    QTimer *renewTimer = nullptr;
    QTimer *silenceTimer = nullptr;
    QAction *action = nullptr;
    QLabel *banner = nullptr;
    Look look = Look::Hidden;
    QString bannerPlain;
    bool following = false;
    bool mainLost = false;
    bool heardFromMain = false;
    std::string refusal;
    QString ownChecksum; // of this machine's show; empty when not yet worked out
    QString captionBase;
    bool decorating = false;
    quint64 taken = 0;
};

// Reads [Remote] Follow and FollowTimeout and gives the window its line in
// the Options menu; following starts once the window's show is open.
FollowMain *StartFollowMain(MainWindow *window, const TIniFile &ini);
