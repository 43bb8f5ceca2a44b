#include "commandqueue.h"
#include "followplan.h"
#include "oscprotocol.h"
#include "subscriptions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <lo/lo_lowlevel.h>
#include <string>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

const AllowList Allowed = AllowList::parse("127.0.0.0/8, ::1, 192.168.1.0/24");

// The sender and the show's facts come from the first two bytes, so the
// fuzzer reaches refused senders, locks and full subscriptions too.
NetAddress SenderFor(uint8_t choice)
{
    switch (choice % 5) {
    case 0: return NetAddress::fromText("127.0.0.1", 40000);
    case 1: return NetAddress::fromText("::1", 40001);
    case 2: return NetAddress::fromText("::ffff:192.168.1.7", 40002);
    case 3: return NetAddress::fromText("192.168.2.7", 40003); // not allowed
    default: return NetAddress::fromText("10.0.0.1", 40004);    // not allowed
    }
}

// The same bytes as a follower reads them from its main: a state is taken
// only within its bounds, reads back as it was, and leads to no step the
// main did not take.
void CheckAsFollower(uint8_t choice, const uint8_t *data, size_t size)
{
    osc::StateSnapshot state;
    bool followerFields = false;
    if (!osc::DecodeState(data, size, state, followerFields)) {
        std::string command, outcome;
        if (osc::DecodeReply(data, size, command, outcome))
            Check(command.size() <= osc::MaxAddressBytes && outcome.size() <= osc::MaxPromptBytes);
        return;
    }
    Check(state.left >= 0 && state.left <= 100 && state.right >= 0 && state.right <= 100);
    Check(state.prompt.size() <= osc::MaxPromptBytes && follow::TransportNamed(state.state).has_value());
    if (followerFields) {
        Check(state.showChecksum.size() == osc::ChecksumDigits && state.cue <= state.cueCount);
        const std::vector<uint8_t> again = osc::EncodeState(state);
        osc::StateSnapshot back;
        bool fieldsBack = false;
        Check(osc::DecodeState(again.data(), again.size(), back, fieldsBack) && fieldsBack && back == state
              && back.sequence == state.sequence);
    }
    follow::Local here;
    here.cue = choice % 4;
    here.state = static_cast<follow::Transport>((choice >> 2) % 5);
    here.fading = choice & 0x40;
    auto checkSteps = [&](const std::vector<follow::Step> &steps) {
        for (const follow::Step &step : steps) {
            Check(step.kind != follow::StepKind::Select || step.cue == state.cue);
            Check(step.kind != follow::StepKind::Play || state.state == "playing");
            Check(step.kind != follow::StepKind::Levels || (step.left == state.left && step.right == state.right));
        }
    };
    // Read as it came, without a token expected and by a follower that
    // expects one: a state without that token never leads to a step.
    const std::string expected = "fuzz-token";
    for (const std::string &token : {std::string(), expected}) {
        follow::Planner planner;
        planner.reset(token);
        const std::vector<follow::Step> steps = planner.stepsFor(state, here);
        if (!token.empty() && state.token != token)
            Check(steps.empty() && planner.verdict() != follow::Verdict::Taken);
        checkSteps(steps);
    }
    // The same state once more as the main sends it to that follower (its
    // token echoed, the main's identity with it) and once with no token: the
    // first is taken and survives the wire, the second changes nothing.
    osc::StateSnapshot withToken = state;
    withToken.token = expected;
    withToken.mainIdentity = "fuzz-main";
    osc::StateSnapshot withoutToken = state;
    withoutToken.token.clear();
    follow::Planner planner;
    planner.reset(expected);
    checkSteps(planner.stepsFor(withToken, here));
    Check(planner.verdict() == follow::Verdict::Taken);
    Check(planner.stepsFor(withoutToken, here).empty() && planner.verdict() == follow::Verdict::NoToken);
    if (followerFields) {
        const std::vector<uint8_t> bytes = osc::EncodeState(withToken);
        osc::StateSnapshot back;
        bool fieldsBack = false;
        Check(osc::DecodeState(bytes.data(), bytes.size(), back, fieldsBack) && fieldsBack
              && back.token == expected && back.mainIdentity == withToken.mainIdentity);
    }
}

// The input's bytes as the text of replies, gathered in one bundle: what a
// program of this kind sends is never answered.
void CheckRepliesBundle(const uint8_t *data, size_t size, const NetAddress &sender, const osc::ShowFacts &facts)
{
    std::vector<uint8_t> bundle = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), std::min<size_t>(size, 200)));
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> reply = osc::EncodeReply({sender, text, text});
        if (reply.empty() || bundle.size() + 4 + reply.size() > osc::MaxPacketBytes)
            break;
        const uint32_t n = static_cast<uint32_t>(reply.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            bundle.push_back(static_cast<uint8_t>(n >> shift));
        bundle.insert(bundle.end(), reply.begin(), reply.end());
    }
    const osc::PacketResult r = osc::HandlePacket(bundle.data(), bundle.size(), sender, Allowed, facts);
    Check(r.replies.empty() && r.commands.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const NetAddress sender = SenderFor(data[0]);
    static Subscriptions room, full(std::chrono::seconds(60), 0);
    osc::ShowFacts facts;
    facts.cueCount = data[1] & 0x0f;
    facts.locked = data[1] & 0x10;
    facts.subscriptions = (data[1] & 0x20) ? &full : &room;
    facts.senderIsPeer = data[1] & 0x40;

    const osc::PacketResult r = osc::HandlePacket(data + 2, size - 2, sender, Allowed, facts);
    CheckAsFollower(data[1], data + 2, size - 2);
    CheckRepliesBundle(data + 2, size - 2, sender, facts);

    // A stranger gets nothing: no command, no answer, one refusal.
    if (!Allowed.allows(sender)) {
        Check(!r.senderAllowed && r.commands.empty() && r.replies.empty() && r.refused == 1);
        return 0;
    }
    // One answer at most for the whole datagram, never bigger than it.
    Check(r.replies.size() <= 1);
    CommandQueue queue;
    for (const osc::Command &c : r.commands) {
        Check(!facts.locked || !osc::ChangesShow(c.kind));
        if (c.kind == osc::CommandKind::Select)
            Check(c.cue >= 1 && c.cue <= facts.cueCount);
        if (c.kind == osc::CommandKind::Levels)
            Check(c.left >= 0 && c.left <= 100 && c.right >= 0 && c.right <= 100);
        if (c.kind == osc::CommandKind::Subscribe)
            Check(facts.subscriptions == &room);
        // Answers only ever go back to the sender's own host.
        Check(c.replyTo.hostBytes() == sender.hostBytes() && c.replyTo.port() != 0);
        queue.push(c);
    }
    Check(queue.size() <= r.commands.size() && queue.size() <= CommandQueue::Capacity);
    for (const osc::Reply &reply : r.replies) {
        Check(reply.to.hostBytes() == sender.hostBytes());
        Check(reply.command.size() <= osc::MaxAddressBytes);
        // Every answer is a message liblo reads back.
        std::vector<uint8_t> bytes = osc::EncodeReply(reply, size - 2);
        Check(bytes.size() <= size - 2);
        if (bytes.empty())
            continue;
        int code = 0;
        lo_message m = lo_message_deserialise(bytes.data(), bytes.size(), &code);
        Check(m != nullptr);
        lo_message_free(m);
    }
    return 0;
}
