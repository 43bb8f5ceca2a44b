#pragma once

#include "follower.h"

#include <QObject>
#include <QString>

class MainWindow;
class QAction;
class QLabel;
class TIniFile;

// How this machine follows a main one (section [Remote] of the settings).
struct FollowSettings {
    QString target;                 // Follow: host:port of the main's remote control; empty: not following
    int timeoutMs = DefaultTimeoutMs; // FollowTimeout: the main's silence that counts as lost
    static constexpr int DefaultTimeoutMs = 2000;
    static constexpr int MinTimeoutMs = 200;
    static constexpr int MaxTimeoutMs = 60000;
};

// The backup machine's place in the window: the Options menu's item, the
// banner below the cue list and the caption, for the program's window-free
// Follower that drives the show engine (started with the program). The operator's own hand on this machine (a key, a
// transport button, a click on a cue or a level slider moved by hand) ends
// following. A lost main shows in red and in the caption as MAIN LOST until
// following starts again.
class FollowMain : public QObject {
    Q_OBJECT
public:
    static FollowSettings readSettings(const TIniFile &ini);

    FollowMain(MainWindow *window, Follower *follower, const FollowSettings &settings);
    ~FollowMain() override;

    bool isFollowing() const { return follower->isFollowing(); }
    bool isMainLost() const { return mainLost; }
    // Options > Follow Main Machine: ticked while following.
    QAction *menuAction() const { return action; }
    // The line below the cue list: empty when it is hidden.
    QString bannerText() const;
    // States of the main carried out so far (tests and benchmarks wait on it).
    quint64 statesTaken() const { return follower->statesTaken(); }
    Follower &mainFollower() { return *follower; }

    void setFollowing(bool on);

private:
    enum class Look { Hidden, Waiting, Following, Lost, Refused, TakenOver };

    void start();
    void followerStatus(Follower::Status status, const QString &text);
    void localCommand();
    void show(Look look, const QString &text);
    void placeBanner();
    void decorateCaption();
    bool eventFilter(QObject *watched, QEvent *event) override;

    MainWindow *window;
    // Kept apart from the window: events still come while the window is
    // being destroyed, when its members are gone.
    QWidget *cueListWidget = nullptr;
    FollowSettings settings;
    NetAddress mainAddress;
    QString mainText; // as the operator wrote it
    Follower *follower;
    QAction *action = nullptr;
    QLabel *banner = nullptr;
    Look look = Look::Hidden;
    QString bannerPlain;
    bool mainLost = false;
    QString captionBase;
    bool decorating = false;
};
