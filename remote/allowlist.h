#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A sender's or a peer's UDP address as the socket gives it. IPv4 senders
// reaching a dual-stack IPv6 socket arrive as ::ffff:a.b.c.d; they are judged
// as the IPv4 address they are.
class NetAddress {
public:
    NetAddress() = default;
    NetAddress(const sockaddr *address, socklen_t length);
    // A numeric IPv4 or IPv6 address and a port; invalid when the text is not one.
    static NetAddress fromText(const std::string &host, uint16_t port);

    bool valid() const { return length > 0; }
    const sockaddr *raw() const { return reinterpret_cast<const sockaddr *>(&storage); }
    socklen_t rawLength() const { return length; }
    uint16_t port() const;
    NetAddress withPort(uint16_t port) const;
    // 4 for IPv4 (mapped ones included), 6 for IPv6, 0 when invalid.
    int family() const;
    // The address bytes (4 or 16) as they are judged.
    std::array<uint8_t, 16> hostBytes() const;
    std::string text() const;
    bool operator==(const NetAddress &other) const;

private:
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// The senders allowed to drive the show: single addresses and networks in
// CIDR form, IPv4 or IPv6, separated by commas or blanks. Host names are not
// looked up: an allow-list must not depend on a name server.
class AllowList {
public:
    // The local machine: 127.0.0.0/8 and ::1.
    static constexpr const char *LocalOnly = "127.0.0.0/8, ::1";

    // Entries that cannot be read are left out and named in rejected().
    static AllowList parse(const std::string &text);
    bool allows(const NetAddress &sender) const;
    bool empty() const { return entries.empty(); }
    const std::vector<std::string> &rejected() const { return rejectedEntries; }

private:
    struct Entry {
        int family; // 4 or 6
        std::array<uint8_t, 16> bytes;
        int prefixBits;
    };
    std::vector<Entry> entries;
    std::vector<std::string> rejectedEntries;
};
