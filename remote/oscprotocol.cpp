/*
 * Turns raw OSC datagrams into checked commands with at most one reply, and writes and reads the
 * reply and state messages that programs of this kind exchange. An incoming packet passes the
 * allow list, then a check of its whole structure, and only then is it walked message by message
 * by a Judge, which gathers commands and refusals in one PacketResult. The walk does no bounds
 * checks of its own on bundles, so the structure check has to come first. Both directions of
 * reading run TypeTagsFit on the raw bytes before liblo parses anything. Encoding builds a liblo
 * message and hands it to Serialise, which also frees it.
 */
#include "oscprotocol.h"

#include <lo/lo_errors.h>
#include <lo/lo_lowlevel.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace osc {

namespace {

// One row per command: its address, how many numbers it needs (a reply port or token is not
// counted) and whether a show lock refuses it.
struct CommandSpec {
    const char *address;
    CommandKind kind;
    int numbers;
    bool changesShow;
};

// Rows stand in the order of CommandKind, because AddressOf and ChangesShow index the table by the
// enum's value. A new command needs its row at the same position and CommandKindCount raised.
constexpr CommandSpec Specs[CommandKindCount] = {
    {"/tarnwick/go", CommandKind::Go, 0, false},
    {"/tarnwick/stop", CommandKind::Stop, 0, false},
    {"/tarnwick/pause", CommandKind::Pause, 0, false},
    {"/tarnwick/resume", CommandKind::Resume, 0, false},
    {"/tarnwick/rewind", CommandKind::Rewind, 0, false},
    {"/tarnwick/fade", CommandKind::Fade, 0, false},
    {"/tarnwick/select", CommandKind::Select, 1, false},
    {"/tarnwick/next", CommandKind::Next, 0, false},
    {"/tarnwick/previous", CommandKind::Previous, 0, false},
    {"/tarnwick/levels", CommandKind::Levels, 2, false},
    {"/tarnwick/subscribe", CommandKind::Subscribe, 0, false},
    {"/tarnwick/unsubscribe", CommandKind::Unsubscribe, 0, false},
};

const CommandSpec *SpecFor(const std::string &address)
{
    for (const CommandSpec &spec : Specs)
        if (address == spec.address)
            return &spec;
    return nullptr;
}

// Puts the number together byte by byte, so neither the host's byte order nor the pointer's
// alignment matters: 00 00 00 10 gives 16. The caller makes sure that four bytes are there.
uint32_t BigEndian32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The eighth byte compared is the terminating zero of "#bundle", so a longer word with the same
// start does not match.
bool IsBundle(const uint8_t *p, size_t n) { return n >= 8 && std::memcmp(p, "#bundle", 8) == 0; }

// The whole packet's structure, before any of it is acted on: a packet with
// a broken or too deeply nested bundle is refused as a whole, so that no part
// of it runs.
const char *StructureError(const uint8_t *p, size_t n, int depth)
{
    // Anything that is not a bundle only has to start like an address here; its arguments are
    // checked later, message by message.
    if (!IsBundle(p, n))
        return n > 0 && p[0] == '/' ? nullptr : "not an OSC message or bundle";
    // The outermost bundle has depth 0, so with a limit of 4 the depths 0 to 3 pass and a fifth
    // level is refused. This also bounds the recursion here and in Judge::element.
    if (depth >= MaxBundleDepth)
        return "bundle nested too deep";
    if (n < 16)
        return "bundle without a timetag";
    // Elements start after the 8-byte name and the 8-byte timetag. A bundle of exactly 16 bytes
    // has no elements and passes.
    size_t at = 16;
    while (at < n) {
        if (n - at < 4)
            return "bundle element cut short";
        const uint32_t length = BigEndian32(p + at);
        at += 4;
        // Compared with the bytes left rather than added to the position, so a huge length cannot
        // overflow. In a 36-byte bundle the first size is read at 16; a length of 16 equals the 36
        // - 20 bytes left and fits, 20 would not.
        if (length == 0 || length % 4 != 0 || length > n - at)
            return "bundle element size does not fit";
        if (const char *error = StructureError(p + at, length, depth + 1))
            return error;
        at += length;
    }
    return nullptr;
}

const char *DeserialiseError(int code)
{
    switch (code) {
    case LO_ENOTYPE: return "malformed message: no type tags";
    case LO_EBADTYPE:
    case LO_EINVALIDTYPE: return "malformed message: unknown argument type";
    case LO_ESIZE: return "malformed message: arguments do not fit the packet";
    case LO_EPAD: return "malformed message: bad padding";
    case LO_EINVALIDPATH: return "malformed message: bad address";
    case LO_EINVALIDARG: return "malformed message: bad argument";
    default: return "malformed message";
    }
}

bool IsNumberType(char type) { return type == LO_INT32 || type == LO_FLOAT || type == LO_INT64 || type == LO_DOUBLE; }

// liblo's arguments sit at 4-byte steps in its buffer: an 8-byte one is read
// byte-wise, never through the union.
template <typename T> T ArgAs(const lo_arg *arg)
{
    // The copy takes sizeof(T) bytes, so T must match the argument's type tag; a wider T would
    // read into the next argument or past the end.
    T value;
    std::memcpy(&value, arg, sizeof value);
    return value;
}

// The last case reads a double without asking, so callers check IsNumberType first or the bytes
// are misread. An int64 beyond 2^53 may be rounded, which does not matter for the small ranges
// accepted later.
double NumberOf(char type, const lo_arg *arg)
{
    switch (type) {
    case LO_INT32: return ArgAs<int32_t>(arg);
    case LO_FLOAT: return ArgAs<float>(arg);
    case LO_INT64: return static_cast<double>(ArgAs<int64_t>(arg));
    default: return ArgAs<double>(arg);
    }
}

// Lets a unique_ptr own a liblo message, so that each early return in the checks frees it.
struct MessageFree {
    void operator()(lo_message m) const { lo_message_free(m); }
};

// Judges the messages of one datagram and remembers across them the first refusal, the first "ok"
// and the new subscribers. Use one Judge per datagram: call element on the whole packet, then
// settleReply once.
class Judge {
public:
    Judge(const NetAddress &sender, const ShowFacts &facts, PacketResult &result)
        : sender(sender), facts(facts), result(result)
    {
    }

    // The one reply the datagram earns: its first refusal, else its "ok".
    void settleReply(bool bundle)
    {
        // Neither is set when the packet was an empty bundle, held only replies or states, or came
        // from a port of 0 with no other port named; then nothing is sent.
        if (!firstRefusal.to.valid() && !okReply.to.valid())
            return;
        if (firstRefusal.to.valid()) {
            result.replies.push_back(firstRefusal);
            return;
        }
        if (bundle)
            okReply.command = "#bundle";
        result.replies.push_back(okReply);
    }

    // Visits nested bundles depth first, so commands come out in the order they were sent. It
    // trusts the element sizes as they stand, which holds only after StructureError has passed the
    // same bytes.
    void element(const uint8_t *p, size_t n)
    {
        if (!IsBundle(p, n)) {
            message(p, n);
            return;
        }
        size_t at = 16;
        while (at < n) {
            const uint32_t length = BigEndian32(p + at);
            element(p + at + 4, length);
            at += 4 + length;
        }
    }

private:
    void refuse(const std::string &command, const NetAddress &to, const std::string &reason)
    {
        // Counted even when no reply can be sent; only the first refusal with a usable port is
        // kept for the answer.
        ++result.refused;
        if (to.port() != 0 && !firstRefusal.to.valid())
            firstRefusal = {to, command, reason};
    }
    // Something that is not a command of ours: a peer is not answered.
    void refuseForeign(const std::string &command, const NetAddress &to, const std::string &reason)
    {
        if (facts.senderIsPeer)
            ++result.refused;
        else
            refuse(command, to, reason);
    }

    void message(const uint8_t *p, size_t n)
    {
        const void *end = std::memchr(p, 0, n);
        if (!end) {
            // Not even its address can be read: there is nothing to answer.
            ++result.refused;
            return;
        }
        // The address is cut before it is copied, so that an overlong one can still be named in
        // the refusal.
        const size_t addressLength = static_cast<size_t>(static_cast<const uint8_t *>(end) - p);
        std::string address(reinterpret_cast<const char *>(p), std::min(addressLength, MaxAddressBytes));
        // Tested ahead of the other checks that can refuse, since those may answer, and answering
        // an answer could go back and forth without end.
        if (IsReplyOrState(p, n)) {
            // Another program's answer: never answered back.
            ++result.refused;
            result.fromPeer = true;
            return;
        }
        if (addressLength > MaxAddressBytes) {
            refuseForeign(address, sender, "address too long");
            return;
        }
        // Every command's arguments are numbers (and a subscriber's token):
        // any other type is refused before liblo reads it.
        if (!TypeTagsFit(p, n, "ifhds")) {
            refuseForeign(address, sender, "malformed message: unknown argument type or arguments do not fit");
            return;
        }
        // liblo reads the message in place; the packet itself stays untouched.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[n]);
        // m is declared after the copy and so is destroyed before it.
        std::memcpy(copy.get(), p, n);
        int code = 0;
        const std::unique_ptr<std::remove_pointer_t<lo_message>, MessageFree> m(
            lo_message_deserialise(copy.get(), n, &code));
        if (!m) {
            refuseForeign(address, sender, DeserialiseError(code));
            return;
        }
        // These three move on together when a token is taken off the front, so that the code below
        // sees only numbers and a port. For ",si" with "abc" and 9000, argc goes from 2 to 1 and
        // 9000 becomes types[0].
        int argc = lo_message_get_argc(m.get());
        const char *types = lo_message_get_types(m.get());
        lo_arg **argv = lo_message_get_argv(m.get());
        const CommandSpec *spec = SpecFor(address);
        if (!spec) {
            refuseForeign(address, sender, "unknown address");
            return;
        }
        // A subscriber's token comes first; the numbers and reply port after it.
        std::string token;
        if (spec->kind == CommandKind::Subscribe && argc > 0 && types[0] == LO_STRING) {
            const char *text = reinterpret_cast<const char *>(argv[0]);
            // Looking one byte past the limit tells a token of exactly 32 bytes, which is
            // accepted, from a longer one, which gives 33 here and is refused.
            token.assign(text, strnlen(text, MaxTokenBytes + 1));
            if (token.size() > MaxTokenBytes) {
                refuse(address, sender, "the token is longer than " + std::to_string(MaxTokenBytes) + " bytes");
                return;
            }
            ++types;
            ++argv;
            --argc;
        }

        // Where the answer goes: the sender's own host, at the port it names
        // as its last argument or else the one it sent from.
        NetAddress replyTo = sender;
        const int numbers = spec ? spec->numbers : 0;
        bool portGiven = false;
        // One argument more than the command needs can only be the reply port. Levels with 80, 70
        // and 9001 has argc 3 against 2 numbers, so 9001 is the port; with 80 and 70 alone the
        // answer goes to the sending port.
        if (spec && argc == numbers + 1) {
            const char last = types[argc - 1];
            const int32_t port = last == LO_INT32 ? ArgAs<int32_t>(argv[argc - 1]) : 0;
            if (port >= 1 && port <= 65535) {
                replyTo = sender.withPort(static_cast<uint16_t>(port));
                portGiven = true;
            }
        }
        if (argc < numbers) {
            refuse(address, replyTo, numbers == 1 ? "needs 1 number" : "needs " + std::to_string(numbers) + " numbers");
            return;
        }
        if (argc > numbers + 1) {
            refuse(address, replyTo, "too many arguments");
            return;
        }
        // A bad port is refused rather than ignored. As replyTo was not changed, the refusal goes
        // to the port the message came from.
        if (argc == numbers + 1 && !portGiven) {
            refuse(address, replyTo, "the last argument, a reply port, must be an int32 from 1 to 65535");
            return;
        }
        double values[2] = {0, 0};
        for (int i = 0; i < numbers; ++i) {
            // A string passes the earlier tag check, because "s" is allowed there for the token,
            // so it has to be caught here wherever a number belongs.
            if (!IsNumberType(types[i])) {
                refuse(address, replyTo,
                       "argument " + std::to_string(i + 1) + " must be a number (int32, float32, int64 or double), not '"
                           + std::string(1, types[i]) + "'");
                return;
            }
            values[i] = NumberOf(types[i], argv[i]);
            // A NaN would pass the levels check below, since both of its comparisons are false for
            // NaN, and then reach lround.
            if (!std::isfinite(values[i])) {
                refuse(address, replyTo, "argument " + std::to_string(i + 1) + " is not a finite number");
                return;
            }
        }

        Command command;
        command.kind = spec->kind;
        command.replyTo = replyTo;
        command.token = token;
        switch (spec->kind) {
        case CommandKind::Select:
            // 3.0 is taken as cue 3, 2.5 is refused rather than rounded to a cue nobody asked for.
            if (values[0] != std::floor(values[0])) {
                refuse(address, replyTo, "the cue number must be whole");
                return;
            }
            // Compared as a double before the cast, so a number too big for an int never reaches
            // it. With an empty list no number passes.
            if (values[0] < 1 || values[0] > facts.cueCount) {
                refuse(address, replyTo,
                       facts.cueCount == 0 ? std::string("no cue to select: the list is empty")
                                           : "no such cue: the list numbers cues 1 to " + std::to_string(facts.cueCount));
                return;
            }
            command.cue = static_cast<int>(values[0]);
            break;
        case CommandKind::Levels:
            // The range applies before rounding: 100.2 and -0.4 are refused, though they would
            // round to 100 and 0. Within it halves round up, so 79.5 becomes 80.
            for (double v : values)
                if (v < 0 || v > 100) {
                    refuse(address, replyTo, "levels run from 0 to 100");
                    return;
                }
            command.left = static_cast<int>(std::lround(values[0]));
            command.right = static_cast<int>(std::lround(values[1]));
            break;
        case CommandKind::Subscribe:
            // Counted with those earlier in the same datagram.
            if (!facts.subscriptions || !facts.subscriptions->accepts(replyTo, newSubscribers)) {
                refuse(address, replyTo, "too many subscribers");
                return;
            }
            // Kept once per address, so a bundle that subscribes the same address twice does not
            // count it as two new subscribers.
            if (std::find(newSubscribers.begin(), newSubscribers.end(), replyTo) == newSubscribers.end())
                newSubscribers.push_back(replyTo);
            break;
        default:
            break;
        }
        // The show lock's place: a locked show refuses every change, alike
        // from the keyboard and from the network.
        if (facts.locked && spec->changesShow) {
            refuse(address, replyTo, "the show is locked");
            return;
        }
        // Messages are judged one by one: in a bundle of three whose second is refused, the first
        // and third still run, and the one reply names the refusal.
        result.commands.push_back(command);
        if (replyTo.port() != 0 && !okReply.to.valid())
            okReply = {replyTo, address, "ok"};
    }

    // References to HandlePacket's arguments and result, so a Judge must not outlive that call.
    const NetAddress &sender;
    const ShowFacts &facts;
    PacketResult &result;
    Reply firstRefusal, okReply;
    std::vector<NetAddress> newSubscribers;
};

// Takes over the message and frees it, so callers must not use it afterwards. A null message or a
// failed serialisation gives an empty vector.
std::vector<uint8_t> Serialise(lo_message m, const char *path)
{
    std::vector<uint8_t> bytes;
    if (!m)
        return bytes;
    bytes.resize(lo_message_length(m, path));
    size_t size = bytes.size();
    if (!lo_message_serialise(m, path, bytes.data(), &size))
        bytes.clear();
    else
        bytes.resize(size);
    lo_message_free(m);
    return bytes;
}

std::string Cut(const std::string &text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    // Never half a UTF-8 character.
    size_t end = bytes;
    // Steps back while the first byte to be dropped continues a character. Cutting the two bytes
    // c3 a9 to 1 finds a9 there, steps back to 0 and drops the character whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

const char *AddressOf(CommandKind kind) { return Specs[static_cast<int>(kind)].address; }

bool ChangesShow(CommandKind kind) { return Specs[static_cast<int>(kind)].changesShow; }

PacketResult HandlePacket(const uint8_t *data, size_t size, const NetAddress &sender, const AllowList &allow,
                          const ShowFacts &facts)
{
    PacketResult result;
    // A sender that is not allowed gets no reply; the packet just counts as one refusal.
    result.senderAllowed = allow.allows(sender);
    if (!result.senderAllowed) {
        result.refused = 1;
        return result;
    }
    // Packets that fail here are not answered either: the text from StructureError serves only as
    // a yes or no. The size must be a multiple of 4, which the padding arithmetic further down
    // relies on.
    if (!data || size == 0 || size > MaxPacketBytes || size % 4 != 0 || StructureError(data, size, 0)) {
        result.refused = 1;
        return result;
    }
    Judge judge(sender, facts, result);
    judge.element(data, size);
    judge.settleReply(IsBundle(data, size));
    return result;
}

std::vector<uint8_t> EncodeReply(const Reply &reply, size_t limit)
{
    // Bytes an OSC string takes with its terminating zero and padding to 4: 0 gives 4, 3 gives 4,
    // and 4 gives 8.
    auto padded = [](size_t textBytes) { return (textBytes + 4) & ~size_t(3); };
    // "/tarnwick/reply" and ",ss", each with its padding.
    constexpr size_t Head = 16 + 4;
    std::string command = Cut(reply.command, MaxAddressBytes);
    std::string outcome = Cut(reply.outcome, MaxPromptBytes);
    // Too big for the datagram it answers: the address it repeats goes
    // first, then the outcome is cut.
    if (Head + padded(command.size()) + padded(outcome.size()) > limit)
        command.clear();
    // The cleared command still takes 4 bytes and the outcome at least 4 more, so a limit below 28
    // cannot hold a reply.
    if (Head + padded(0) + padded(outcome.size()) > limit) {
        if (limit < Head + 8)
            return {};
        // Takes off the head, the empty command and the outcome's terminating zero. A limit of 28
        // leaves 28 - 20 - 4 - 1 = 3 bytes of text, which with the zero fill the last 4.
        outcome = Cut(outcome, limit - Head - 4 - 1);
    }
    lo_message m = lo_message_new();
    lo_message_add_string(m, command.c_str());
    lo_message_add_string(m, outcome.c_str());
    return Serialise(m, "/tarnwick/reply");
}

// The order of the add calls is the wire format: it must match StateTypes letter for letter and
// the argument indices in DecodeState. New fields go at the end, since older readers rely on the
// positions.
std::vector<uint8_t> EncodeState(const StateSnapshot &state)
{
    lo_message m = lo_message_new();
    lo_message_add_int32(m, state.cue);
    lo_message_add_string(m, Cut(state.prompt, MaxPromptBytes).c_str());
    lo_message_add_string(m, state.state.c_str());
    lo_message_add_float(m, static_cast<float>(state.elapsedSeconds));
    lo_message_add_float(m, static_cast<float>(state.remainingSeconds));
    lo_message_add_int32(m, state.left);
    lo_message_add_int32(m, state.right);
    lo_message_add_int32(m, state.cueCount);
    lo_message_add_string(m, Cut(state.showChecksum, ChecksumDigits).c_str());
    lo_message_add_int32(m, state.quickFade ? 1 : 0);
    // OSC's int32 is signed; the cast keeps the bits, so 4294967295 travels as -1 and
    // DecodeState's cast back restores it.
    lo_message_add_int32(m, static_cast<int32_t>(state.take));
    lo_message_add_int32(m, static_cast<int32_t>(state.sequence));
    lo_message_add_string(m, Cut(state.token, MaxTokenBytes).c_str());
    lo_message_add_string(m, Cut(state.mainIdentity, MaxIdentityBytes).c_str());
    return Serialise(m, "/tarnwick/state");
}

namespace {

// One plain message whose address is `path`, deserialised; null otherwise.
std::unique_ptr<std::remove_pointer_t<lo_message>, MessageFree> ReadMessage(const uint8_t *data, size_t size,
                                                                           const char *path,
                                                                           std::vector<uint8_t> &copy)
{
    if (!data || size == 0 || size > MaxPacketBytes || size % 4 != 0 || IsBundle(data, size))
        return nullptr;
    // The terminating zero is compared too, so a longer address that merely starts with path is
    // not taken.
    const size_t pathBytes = std::strlen(path) + 1;
    if (size < pathBytes || std::memcmp(data, path, pathBytes) != 0 || !TypeTagsFit(data, size, "ifs"))
        return nullptr;
    // liblo reads the message in place; what was received stays untouched.
    copy.assign(data, data + size);
    int code = 0;
    // The bytes live in the caller's vector, which is declared before the message and so outlives
    // it.
    return std::unique_ptr<std::remove_pointer_t<lo_message>, MessageFree>(
        lo_message_deserialise(copy.data(), copy.size(), &code));
}

// Refuses a text over the limit instead of cutting it, and leaves out as it was then. Reading
// stops one byte past the limit, which is enough to tell.
bool TextWithin(const lo_arg *arg, size_t bytes, std::string &out)
{
    const char *text = reinterpret_cast<const char *>(arg);
    const size_t length = strnlen(text, bytes + 1);
    if (length > bytes)
        return false;
    out.assign(text, length);
    return true;
}

bool IsStateName(const std::string &name)
{
    for (const char *known : {"empty", "loaded", "playing", "paused", "ended"})
        if (name == known)
            return true;
    return false;
}

bool IsChecksum(const std::string &text)
{
    // Upper-case digits are refused, so one checksum has only one spelling and can be compared as
    // plain text.
    return text.size() == ChecksumDigits
        && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

bool DecodeState(const uint8_t *data, size_t size, StateSnapshot &state, bool &followerFields)
{
    std::vector<uint8_t> copy;
    const auto m = ReadMessage(data, size, "/tarnwick/state", copy);
    if (!m)
        return false;
    const std::string types = lo_message_get_types(m.get());
    const std::string all(StateTypes);
    // The three accepted forms are prefixes of StateTypes: 7 tags "issffii", 12 tags
    // "issffiiisiii", or all 14. Any other length or type is refused, which makes the fixed
    // indices into argv below valid.
    const std::string base = all.substr(0, 7), withoutTokens = all.substr(0, 12);
    const bool tokens = types == all;
    followerFields = tokens || types == withoutTokens;
    if (types != base && !followerFields)
        return false;
    lo_arg **argv = lo_message_get_argv(m.get());
    // Filled on the side and moved out only at the end, so a refused datagram leaves the caller's
    // state unchanged. followerFields may have been set by then and counts only when true is
    // returned.
    StateSnapshot s;
    s.cue = ArgAs<int32_t>(argv[0]);
    if (!TextWithin(argv[1], MaxPromptBytes, s.prompt) || !TextWithin(argv[2], 16, s.state) || !IsStateName(s.state))
        return false;
    s.elapsedSeconds = ArgAs<float>(argv[3]);
    s.remainingSeconds = ArgAs<float>(argv[4]);
    s.left = ArgAs<int32_t>(argv[5]);
    s.right = ArgAs<int32_t>(argv[6]);
    if (s.cue < 0 || !std::isfinite(s.elapsedSeconds) || !std::isfinite(s.remainingSeconds) || s.left < 0
        || s.left > 100 || s.right < 0 || s.right > 100)
        return false;
    if (followerFields) {
        s.cueCount = ArgAs<int32_t>(argv[7]);
        const int32_t quickFade = ArgAs<int32_t>(argv[9]);
        // The cue is checked against the count only here, because the seven-argument form does not
        // carry one. A cue of 0, none loaded, passes even with an empty list.
        if (s.cueCount < 0 || s.cue > s.cueCount || !TextWithin(argv[8], ChecksumDigits, s.showChecksum)
            || !IsChecksum(s.showChecksum) || (quickFade != 0 && quickFade != 1))
            return false;
        s.quickFade = quickFade == 1;
        s.take = static_cast<uint32_t>(ArgAs<int32_t>(argv[10]));
        s.sequence = static_cast<uint32_t>(ArgAs<int32_t>(argv[11]));
        if (tokens
            && (!TextWithin(argv[12], MaxTokenBytes, s.token) || !TextWithin(argv[13], MaxIdentityBytes, s.mainIdentity)))
            return false;
    }
    state = std::move(s);
    return true;
}

bool DecodeReply(const uint8_t *data, size_t size, std::string &command, std::string &outcome)
{
    std::vector<uint8_t> copy;
    const auto m = ReadMessage(data, size, "/tarnwick/reply", copy);
    if (!m || std::string(lo_message_get_types(m.get())) != "ss")
        return false;
    lo_arg **argv = lo_message_get_argv(m.get());
    // The command may already be written when the outcome proves too long, so both texts count
    // only when true is returned.
    return TextWithin(argv[0], MaxAddressBytes, command) && TextWithin(argv[1], MaxPromptBytes, outcome);
}

bool TypeTagsFit(const uint8_t *data, size_t size, const char *acceptedTypes)
{
    if (!data || size % 4 != 0)
        return false;
    // The address, with its padding.
    const void *addressEnd = std::memchr(data, 0, size);
    if (!addressEnd)
        return false;
    // Rounds up past the terminating zero to the next multiple of 4. "/tarnwick/go" has its zero
    // at 12, so the tags start at (12 + 4) & ~3 = 16; a zero at 15 also gives 16.
    size_t at = ((static_cast<const uint8_t *>(addressEnd) - data) + 4) & ~size_t(3);
    if (at >= size || data[at] != ',')
        return false;
    const void *tagsEnd = std::memchr(data + at, 0, size - at);
    if (!tagsEnd)
        return false;
    const size_t tagsStart = at + 1;
    const size_t tagsLength = static_cast<size_t>(static_cast<const uint8_t *>(tagsEnd) - data) - tagsStart;
    // May equal size, for a message without arguments. From here on the position never passes
    // size, so the subtractions size - at below cannot wrap.
    at = (tagsStart + tagsLength + 4) & ~size_t(3);
    if (at > size)
        return false;
    for (size_t i = 0; i < tagsLength; ++i) {
        const char type = static_cast<char>(data[tagsStart + i]);
        // strchr also finds the terminating zero of acceptedTypes, hence the separate test for a
        // zero type.
        if (!std::strchr(acceptedTypes, type) || type == 0)
            return false;
        switch (type) {
        case LO_INT32:
        case LO_FLOAT:
            if (size - at < 4)
                return false;
            at += 4;
            break;
        case LO_INT64:
        case LO_DOUBLE:
            if (size - at < 8)
                return false;
            at += 8;
            break;
        case LO_STRING: {
            if (at >= size)
                return false;
            // A string's length is known only from its zero, which must lie within the packet;
            // liblo and strnlen can then read it without leaving the buffer.
            const void *textEnd = std::memchr(data + at, 0, size - at);
            if (!textEnd)
                return false;
            at = ((static_cast<const uint8_t *>(textEnd) - data) + 4) & ~size_t(3);
            if (at > size)
                return false;
            break;
        }
        // A type that the caller accepts but that has no size rule above is refused, so a new
        // letter in acceptedTypes needs its own case here.
        default:
            return false;
        }
    }
    return true;
}

bool IsReplyOrState(const uint8_t *data, size_t size)
{
    for (const char *path : {"/tarnwick/reply", "/tarnwick/state"}) {
        // With its zero each address is 16 bytes, so only the exact address matches. The arguments
        // are not looked at: a malformed reply still counts as one and is not answered.
        const size_t bytes = std::strlen(path) + 1;
        if (size >= bytes && std::memcmp(data, path, bytes) == 0)
            return true;
    }
    return false;
}

} // namespace osc
