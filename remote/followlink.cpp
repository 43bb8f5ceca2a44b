/*
 * Carries the follower's datagrams to and from the main machine over one non-blocking UDP socket.
 * parseTarget gives the address, open() connects the socket to it, and subscribe() and
 * unsubscribe() send small OSC messages through send(). receive() drains what has arrived and
 * sorts it into states, a refusal and a count of ignored packets. While the socket is closed,
 * sending does nothing and receive() returns an empty result.
 */
#include "followlink.h"

#include <lo/lo_lowlevel.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Builds one OSC packet, with the token as its only argument when there is one. Any failure gives
// an empty vector, which send() skips.
std::vector<uint8_t> Command(const char *address, const std::string &token = {})
{
    std::vector<uint8_t> bytes;
    lo_message m = lo_message_new();
    if (!m)
        return bytes;
    if (!token.empty())
        lo_message_add_string(m, token.c_str());
    bytes.resize(lo_message_length(m, address));
    size_t size = bytes.size();
    if (!lo_message_serialise(m, address, bytes.data(), &size))
        bytes.clear();
    else
        bytes.resize(size);
    lo_message_free(m);
    return bytes;
}

} // namespace

NetAddress FollowLink::parseTarget(const std::string &text)
{
    std::string host, port;
    if (!text.empty() && text.front() == '[') {
        // For "[::1]:9000" the bracket closes at 4, so the host is "::1" and the port starts at 6.
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return {};
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.find(':');
        // A second colon means an IPv6 host without brackets, where host and port cannot be told
        // apart.
        if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
            return {};
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Five digits at most keep std::stoi within int; the range check then turns down values such
    // as 0 or 70000.
    if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return {};
    const int number = std::stoi(port);
    if (number < 1 || number > 65535)
        return {};
    return NetAddress::fromText(host, static_cast<uint16_t>(number));
}

FollowLink::~FollowLink() { close(); }

bool FollowLink::open(const NetAddress &main)
{
    close();
    lastError.clear();
    if (!main.valid()) {
        lastError = "no main machine to follow";
        return false;
    }
    socketFd = ::socket(main.raw()->sa_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Connected, the socket takes datagrams from the main alone; the system
    // picks its own port and address on the way there.
    if (socketFd < 0 || ::connect(socketFd, main.raw(), main.rawLength()) != 0) {
        // Read before close(), whose own system call may change errno.
        lastError = std::strerror(errno);
        close();
        return false;
    }
    target = main;
    return true;
}

void FollowLink::close()
{
    if (socketFd >= 0)
        ::close(socketFd);
    // Marks the link closed, so that a second close(), as from open() or the destructor, does not
    // close a descriptor number since reused elsewhere. No unsubscribe is sent here: the caller
    // does that first.
    socketFd = -1;
}

void FollowLink::subscribe(const std::string &token) { send(Command("/tarnwick/subscribe", token)); }

void FollowLink::unsubscribe() { send(Command("/tarnwick/unsubscribe")); }

void FollowLink::send(const std::vector<uint8_t> &bytes)
{
    // A main that is not there refuses with an error that the next read
    // clears; nothing waits here.
    if (socketFd >= 0 && !bytes.empty())
        ::send(socketFd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

FollowLink::Received FollowLink::receive()
{
    Received got;
    if (socketFd < 0)
        return got;
    // One byte more than a packet may have, so that a bigger one shows.
    uint8_t buffer[osc::MaxPacketBytes + 4];
    for (int i = 0; i < MaxBatch; ++i) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC makes n the datagram's real length even when it exceeds the buffer, so the
        // size check below must come before decoding.
        const ssize_t n = ::recvfrom(socketFd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0) {
            // The main's port refused an earlier datagram: reported once, then read on.
            if (errno == ECONNREFUSED)
                continue;
            // An empty queue ends the batch here, as does any other error.
            break;
        }
        const NetAddress sender(reinterpret_cast<const sockaddr *>(&from), fromLength);
        if (!(sender == target) || static_cast<size_t>(n) > osc::MaxPacketBytes) {
            ++got.ignored;
            continue;
        }
        osc::StateSnapshot state;
        bool followerFields = false;
        std::string command, outcome;
        if (osc::DecodeState(buffer, static_cast<size_t>(n), state, followerFields)) {
            got.states.push_back(std::move(state));
            // Pushed together with the state, since Follower::readMain reads both vectors with one
            // index.
            got.followerFields.push_back(followerFields);
        } else if (osc::DecodeReply(buffer, static_cast<size_t>(n), command, outcome)) {
            // An "ok", or a reply to another command, is dropped without counting as ignored; of
            // several refusals the last one stays.
            if (command == "/tarnwick/subscribe" && outcome != "ok")
                got.refusal = outcome;
        } else {
            ++got.ignored;
        }
    }
    return got;
}
