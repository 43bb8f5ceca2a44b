/*
 * Turns socket addresses into one comparable form and decides which senders an allow-list admits.
 * An address enters through the sockaddr constructor, directly or by way of fromText, and stays
 * invalid with length 0 unless it is IPv4 or IPv6. family() and hostBytes() then give the judged
 * form, in which an IPv4-mapped IPv6 address counts as plain IPv4. AllowList::parse stores its
 * entries in that same form, and allows() compares a sender with them by family and leading bits.
 */
#include "allowlist.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

bool IsMappedV4(const in6_addr &a)
{
    static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.s6_addr, prefix, sizeof prefix) == 0;
}

bool PrefixMatches(const std::array<uint8_t, 16> &a, const std::array<uint8_t, 16> &b, int bits)
{
    const int whole = bits / 8;
    if (std::memcmp(a.data(), b.data(), static_cast<size_t>(whole)) != 0)
        return false;
    const int rest = bits % 8;
    // This return also keeps a /128 from reading index 16, one past the end of the array.
    if (rest == 0)
        return true;
    const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
    return (a[static_cast<size_t>(whole)] & mask) == (b[static_cast<size_t>(whole)] & mask);
}

std::string Trimmed(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

} // namespace

NetAddress::NetAddress(const sockaddr *address, socklen_t addressLength)
{
    // The length is checked against the storage before anything is read through the pointer; on
    // return the address keeps its zeroed storage and length 0, which is what valid() tests.
    if (!address || addressLength <= 0 || addressLength > static_cast<socklen_t>(sizeof storage))
        return;
    if (address->sa_family == AF_INET && addressLength >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        std::memcpy(&storage, address, sizeof(sockaddr_in));
        length = sizeof(sockaddr_in);
    } else if (address->sa_family == AF_INET6 && addressLength >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        std::memcpy(&storage, address, sizeof(sockaddr_in6));
        length = sizeof(sockaddr_in6);
    }
}

NetAddress NetAddress::fromText(const std::string &host, uint16_t port)
{
    // The one name accepted, and it stands for the IPv4 loopback only; any other text must be
    // numeric or both inet_pton calls turn it down.
    const std::string h = host == "localhost" ? std::string("127.0.0.1") : host;
    sockaddr_in v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        return NetAddress(reinterpret_cast<const sockaddr *>(&v4), sizeof v4);
    }
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        return NetAddress(reinterpret_cast<const sockaddr *>(&v6), sizeof v6);
    }
    return {};
}

uint16_t NetAddress::port() const
{
    if (storage.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&storage)->sin_port);
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_port);
    return 0;
}

// Works on a copy, so the original keeps its port; an invalid address comes back unchanged.
NetAddress NetAddress::withPort(uint16_t newPort) const
{
    NetAddress copy = *this;
    if (storage.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in *>(&copy.storage)->sin_port = htons(newPort);
    else if (storage.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(&copy.storage)->sin6_port = htons(newPort);
    return copy;
}

int NetAddress::family() const
{
    if (!valid())
        return 0;
    if (storage.ss_family == AF_INET)
        return 4;
    // valid() has left only the two families the constructor stores, so what is not AF_INET here
    // is AF_INET6.
    return IsMappedV4(reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_addr) ? 4 : 6;
}

std::array<uint8_t, 16> NetAddress::hostBytes() const
{
    std::array<uint8_t, 16> bytes{};
    if (storage.ss_family == AF_INET) {
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in *>(&storage)->sin_addr, 4);
    } else if (storage.ss_family == AF_INET6) {
        const in6_addr &a = reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_addr;
        if (IsMappedV4(a))
            std::memcpy(bytes.data(), a.s6_addr + 12, 4);
        else
            std::memcpy(bytes.data(), a.s6_addr, 16);
    }
    return bytes;
}

std::string NetAddress::text() const
{
    char buffer[INET6_ADDRSTRLEN] = {};
    const auto bytes = hostBytes();
    if (family() == 4)
        inet_ntop(AF_INET, bytes.data(), buffer, sizeof buffer);
    else if (family() == 6)
        inet_ntop(AF_INET6, bytes.data(), buffer, sizeof buffer);
    else
        return "?";
    // Brackets keep the port apart from the colons of an IPv6 host, as in [::1]:9000; a mapped
    // address prints in dotted form without them.
    const std::string host = family() == 6 ? "[" + std::string(buffer) + "]" : std::string(buffer);
    return host + ":" + std::to_string(port());
}

bool NetAddress::operator==(const NetAddress &other) const
{
    return family() == other.family() && hostBytes() == other.hostBytes() && port() == other.port();
}

AllowList AllowList::parse(const std::string &text)
{
    AllowList list;
    std::string normalised = text;
    std::replace(normalised.begin(), normalised.end(), ',', ' ');
    size_t at = 0;
    while (at < normalised.size()) {
        const size_t start = normalised.find_first_not_of(" \t\r\n", at);
        if (start == std::string::npos)
            break;
        size_t end = normalised.find_first_of(" \t\r\n", start);
        if (end == std::string::npos)
            end = normalised.size();
        const std::string item = Trimmed(normalised.substr(start, end - start));
        at = end;

        std::string host = item;
        // Stays -1 when there is no slash, which later becomes the full length: 32 for IPv4, 128
        // for IPv6.
        int bits = -1;
        const auto slash = item.find('/');
        if (slash != std::string::npos) {
            host = item.substr(0, slash);
            const std::string digits = item.substr(slash + 1);
            if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) {
                list.rejectedEntries.push_back(item);
                continue;
            }
            bits = std::stoi(digits);
        }
        const NetAddress address = NetAddress::fromText(host, 0);
        const int family = address.family();
        // The limit follows the judged family, so a mapped IPv6 entry may have at most 32 bits.
        const int maxBits = family == 4 ? 32 : 128;
        if (family == 0 || bits > maxBits) {
            list.rejectedEntries.push_back(item);
            continue;
        }
        list.entries.push_back({family, address.hostBytes(), bits < 0 ? maxBits : bits});
    }
    return list;
}

bool AllowList::allows(const NetAddress &sender) const
{
    const int family = sender.family();
    if (family == 0)
        return false;
    const auto bytes = sender.hostBytes();
    // An empty list admits nobody, because any_of over no entries is false.
    return std::any_of(entries.begin(), entries.end(), [&](const Entry &e) {
        return e.family == family && PrefixMatches(e.bytes, bytes, e.prefixBits);
    });
}
