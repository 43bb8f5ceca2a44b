#pragma once

#include "allowlist.h"
#include "oscprotocol.h"

#include <cstdint>
#include <string>
#include <vector>

// The follower's side of the wire: a UDP socket of its own, aimed at the
// main machine's remote control, that subscribes to the main's state and
// reads it. Only datagrams from that one address and port are read (the
// socket is connected to it, and each sender is checked again); of those
// only /tarnwick/state and /tarnwick/reply, each within the protocol's
// bounds. It never listens for commands: the follower is a client of the
// main, and its own remote control may stay off.
class FollowLink {
public:
    // "host:port" with a numeric IPv4 or IPv6 host ("[::1]:9000") or
    // localhost; invalid otherwise. Names are not looked up.
    static NetAddress parseTarget(const std::string &text);

    FollowLink() = default;
    ~FollowLink();
    FollowLink(const FollowLink &) = delete;
    FollowLink &operator=(const FollowLink &) = delete;

    // False, with the reason in error(), when no socket can be had.
    bool open(const NetAddress &main);
    void close();
    bool isOpen() const { return socketFd >= 0; }
    int descriptor() const { return socketFd; }
    const NetAddress &mainAddress() const { return target; }
    const std::string &error() const { return lastError; }

    // Subscribing again renews the subscription, and the main answers each
    // with its state at once: the follower's sign of life from the main.
    // token: echoed by the main in every state to this follower.
    void subscribe(const std::string &token = {});
    void unsubscribe();

    struct Received {
        std::vector<osc::StateSnapshot> states; // in the order they came
        std::vector<bool> followerFields;      // per state: the trailing arguments were there
        std::string refusal;                   // the main refused the subscription: why
        int ignored = 0;                       // from elsewhere, too big, or not a state or reply
    };
    // Reads what is waiting, at most MaxBatch datagrams.
    Received receive();
    static constexpr int MaxBatch = 256;

private:
    void send(const std::vector<uint8_t> &bytes);

    NetAddress target;
    int socketFd = -1;
    std::string lastError;
};
