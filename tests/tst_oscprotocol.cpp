/*
 * Builds OSC datagrams, has them judged, and compares the commands, refusals and replies that come
 * back. Packets written with the oscpeer helpers go through Judge, which describes a show of three
 * cues and calls osc::HandlePacket; the same helpers decode what osc::EncodeReply and
 * osc::EncodeState write, so the two sides check each other. Judging only reports commands: the
 * Subscriptions are handed over as const, and a test that wants them changed carries out the
 * subscribe itself. The expiry test passes its own times in and has no need to wait.
 */
#include "commandqueue.h"
#include "oscpeer.h"
#include "oscprotocol.h"
#include "subscriptions.h"

#include <QtTest>

using oscpeer::Bundle;
using oscpeer::Message;
using osc::CommandKind;

// addColumn and QFETCH carry only types that Qt's meta type system knows. Packets are std::string
// because they hold zero bytes and are data, not text.
Q_DECLARE_METATYPE(std::string)

namespace {
constexpr int Cues = 3;
// The default sender. It is on the local allow-list, and its port is where an answer goes when the
// message names no other.
const NetAddress Desk = NetAddress::fromText("127.0.0.1", 40000);

// Wraps the packet in one bundle after another, so the first wrapping ends up innermost. A depth
// of 0 gives the packet back unchanged.
std::string Nested(int depth, const std::string &inner)
{
    std::string packet = inner;
    for (int i = 0; i < depth; ++i)
        packet = Bundle({packet});
    return packet;
}

osc::PacketResult Judge(const std::string &packet, const NetAddress &sender = Desk, bool locked = false,
                        const Subscriptions *subs = nullptr, bool fromPeer = false)
{
    // Stands in when the caller gives no subscriptions, so the pointer in the facts is not null by
    // default. Being static it outlives the call, and being const it carries nothing from one test
    // to the next.
    static const Subscriptions none;
    osc::ShowFacts facts;
    facts.cueCount = Cues;
    facts.locked = locked;
    facts.subscriptions = subs ? subs : &none;
    facts.senderIsPeer = fromPeer;
    return osc::HandlePacket(reinterpret_cast<const uint8_t *>(packet.data()), packet.size(), sender,
                             AllowList::parse(AllowList::LocalOnly), facts);
}
} // namespace

// The protocol on its own: allow-list, packet judgement, subscriptions and the
// coalescing queue, with no socket and no window.
class TestOscProtocol : public QObject {
    Q_OBJECT

private slots:
    void allowList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("allowed");
        const QString local = QString::fromLatin1(AllowList::LocalOnly);
        QTest::newRow("local: 127.0.0.1") << local << "127.0.0.1" << true;
        QTest::newRow("local: all of 127/8") << local << "127.200.1.2" << true;
        QTest::newRow("local: ::1") << local << "::1" << true;
        // A dual-stack socket reports an IPv4 sender in this mapped form, which has to match the
        // IPv4 entries of the list.
        QTest::newRow("local: IPv4 through a dual-stack socket") << local << "::ffff:127.0.0.1" << true;
        QTest::newRow("local: a LAN desk") << local << "192.168.1.20" << false;
        QTest::newRow("local: another IPv6 host") << local << "::2" << false;
        QTest::newRow("network: inside") << "127.0.0.1, 192.168.1.0/24" << "192.168.1.255" << true;
        QTest::newRow("network: next network") << "127.0.0.1, 192.168.1.0/24" << "192.168.2.0" << false;
        // A prefix of 25 cuts the last byte: its top bit is compared and the other seven are free.
        // So 128 to 255 are inside, and 127 is out by one.
        QTest::newRow("odd prefix: inside") << "10.1.2.128/25" << "10.1.2.200" << true;
        QTest::newRow("odd prefix: outside") << "10.1.2.128/25" << "10.1.2.127" << false;
        QTest::newRow("IPv6 network") << "fe80::/10" << "fe80::1234" << true;
        // The address families are kept apart: even the entry that covers all of IPv4 lets no IPv6
        // sender in.
        QTest::newRow("IPv4 entry never matches IPv6") << "0.0.0.0/0" << "::1" << false;
        QTest::newRow("host names are not looked up") << "localhost.localdomain" << "127.0.0.1" << false;
        // A prefix out of range or left empty voids its entry. Read as 0, the empty one would open
        // the list to every IPv4 address.
        QTest::newRow("a broken prefix allows nothing") << "127.0.0.1/33" << "127.0.0.1" << false;
        QTest::newRow("an empty prefix allows nothing") << "127.0.0.0/" << "127.0.0.1" << false;
        QTest::newRow("blanks and commas") << " ,, 127.0.0.1 ,\t::1 " << "::1" << true;
    }
    void allowList()
    {
        QFETCH(QString, list);
        QFETCH(QString, sender);
        QFETCH(bool, allowed);
        const NetAddress address = NetAddress::fromText(sender.toStdString(), 1234);
        // Checked first, because an address that did not parse could be turned away for that
        // alone, and a row expecting false would pass for the wrong reason.
        QVERIFY(address.valid());
        QCOMPARE(AllowList::parse(list.toStdString()).allows(address), allowed);
    }

    // Rejected entries are listed as written and in their order, and the good entry beside them
    // still counts. A host name is one, and so is a prefix of 40, since an IPv4 address has 32
    // bits.
    void brokenEntriesAreNamed()
    {
        const AllowList list = AllowList::parse("127.0.0.1, desk.local, 10.0.0.0/40");
        QCOMPARE(list.rejected(), (std::vector<std::string>{"desk.local", "10.0.0.0/40"}));
        QVERIFY(list.allows(NetAddress::fromText("127.0.0.1", 1)));
    }

    // Accepted commands: what they carry and where the answer goes.
    void acceptedCommands_data()
    {
        QTest::addColumn<std::string>("packet");
        // Kinds travel through the table as int, a column type Qt knows already.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("cue");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("replyPort");
        const int from = Desk.port();
        QTest::newRow("go") << Message("/tarnwick/go").bytes() << int(CommandKind::Go) << 0 << 0 << 0 << from;
        QTest::newRow("go, reply port") << Message("/tarnwick/go").i(9001).bytes() << int(CommandKind::Go) << 0 << 0 << 0 << 9001;
        QTest::newRow("select int32") << Message("/tarnwick/select").i(2).bytes() << int(CommandKind::Select) << 2 << 0 << 0 << from;
        // A cue number may come as int32, float32, int64 or double, as these rows show. What
        // matters is that its value is whole and in range.
        QTest::newRow("select float32") << Message("/tarnwick/select").f(3).bytes() << int(CommandKind::Select) << 3 << 0 << 0 << from;
        QTest::newRow("select int64") << Message("/tarnwick/select").h(1).bytes() << int(CommandKind::Select) << 1 << 0 << 0 << from;
        // The reply port follows the command's own arguments: here 2 is the cue and 7000 the port.
        // For go, which has no arguments of its own, the first number is already the port.
        QTest::newRow("select double, reply port") << Message("/tarnwick/select").d(2).i(7000).bytes()
                                                   << int(CommandKind::Select) << 2 << 0 << 0 << 7000;
        // Levels may have a fraction and are rounded, not cut off: 99.6 becomes 100.
        QTest::newRow("levels mixed") << Message("/tarnwick/levels").i(0).f(99.6f).bytes() << int(CommandKind::Levels) << 0 << 0 << 100 << from;
        QTest::newRow("levels at the ends") << Message("/tarnwick/levels").f(100).i(0).i(1).bytes()
                                            << int(CommandKind::Levels) << 0 << 100 << 0 << 1;
        QTest::newRow("in a bundle") << Bundle({Message("/tarnwick/next")}) << int(CommandKind::Next) << 0 << 0 << 0 << from;
        // The deepest nesting still accepted. The refused rows go one level further.
        QTest::newRow("nested within the limit") << Nested(osc::MaxBundleDepth, Message("/tarnwick/fade"))
                                                 << int(CommandKind::Fade) << 0 << 0 << 0 << from;
    }
    void acceptedCommands()
    {
        QFETCH(std::string, packet);
        QFETCH(int, kind);
        QFETCH(int, cue);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, replyPort);
        const osc::PacketResult r = Judge(packet);
        QCOMPARE(r.refused, 0);
        QCOMPARE(r.commands.size(), size_t(1));
        const osc::Command &c = r.commands.front();
        QCOMPARE(int(c.kind), kind);
        QCOMPARE(c.cue, cue);
        QCOMPARE(c.left, left);
        QCOMPARE(c.right, right);
        // The command carries the reply address as well, and it must name the same port as the
        // answer checked below.
        QCOMPARE(int(c.replyTo.port()), replyPort);
        // The answer goes back to the sender's own host, never elsewhere.
        QCOMPARE(r.replies.size(), size_t(1));
        QCOMPARE(r.replies.front().outcome, std::string("ok"));
        QCOMPARE(r.replies.front().to.hostBytes(), Desk.hostBytes());
        QCOMPARE(int(r.replies.front().to.port()), replyPort);
    }

    // Refused packets: no command, counted once, and the reason said where
    // there is a command to answer.
    void refusedPackets_data()
    {
        QTest::addColumn<std::string>("packet");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("reason"); // empty: no answer at all
        const QString desk = QStringLiteral("127.0.0.1");
        QTest::newRow("sender not allowed") << Message("/tarnwick/go").bytes() << "192.168.1.9" << false << "";
        // Twelve bytes, so the size is a multiple of four and the content has to give it away: it
        // begins with neither the slash of a message nor the # of a bundle.
        QTest::newRow("garbage bytes") << std::string("\x01\x02\x03\x04garbage!", 12) << desk << false << "";
        QTest::newRow("empty datagram") << std::string() << desk << false << "";
        QTest::newRow("size not a multiple of 4") << Message("/tarnwick/go").bytes() + "x" << desk << false << "";
        QTest::newRow("bigger than a packet may be") << Message("/tarnwick/go").s(std::string(osc::MaxPacketBytes, 'x')).bytes()
                                                     << desk << false << "";
        // Fourteen characters and two more make sixteen bytes with no zero among them. The size is
        // right but the address has no end, so the search for one must stop at the end of the
        // packet.
        QTest::newRow("address without its end") << std::string("/tarnwick/gogo") + std::string("oo", 2) << desk << false << "";
        QTest::newRow("unknown address") << Message("/tarnwick/explode").bytes() << desk << false << "unknown address";
        // The address comes to 510 bytes. It earns an answer, but the answer may not repeat it
        // whole: the test holds the command in a reply to MaxAddressBytes.
        QTest::newRow("address too long") << Message("/tarnwick/" + std::string(500, 'a')).bytes() << desk << false
                                          << "address too long";
        QTest::newRow("string where a number goes") << Message("/tarnwick/select").s("2").bytes() << desk << false
                                                    << "argument 1 must be a number";
        QTest::newRow("huge string where a number goes") << Message("/tarnwick/select").s(std::string(3000, 'z')).bytes()
                                                         << desk << false << "argument 1 must be a number";
        QTest::newRow("missing argument") << Message("/tarnwick/select").bytes() << desk << false << "needs 1 number";
        QTest::newRow("one level of two") << Message("/tarnwick/levels").i(50).bytes() << desk << false << "needs 2 numbers";
        // The first number is taken for the reply port, so the second is the one too many.
        QTest::newRow("too many arguments") << Message("/tarnwick/go").i(1).i(2).bytes() << desk << false << "too many arguments";
        // Ports end at 65535. In the next row 9000 is refused because it is a float: unlike a cue,
        // a port must come as an integer.
        QTest::newRow("reply port out of range") << Message("/tarnwick/go").i(70000).bytes() << desk << false << "reply port";
        QTest::newRow("reply port as a float") << Message("/tarnwick/go").f(9000).bytes() << desk << false << "reply port";
        // Cues run from 1 to the count of three, so 0 and 4 are the nearest numbers on either side
        // that must fail.
        QTest::newRow("cue 0") << Message("/tarnwick/select").i(0).bytes() << desk << false << "cues 1 to 3";
        QTest::newRow("cue past the end") << Message("/tarnwick/select").i(4).bytes() << desk << false << "cues 1 to 3";
        QTest::newRow("cue number not whole") << Message("/tarnwick/select").f(1.5f).bytes() << desk << false << "whole";
        // NaN makes every ordered comparison false, so a check for "below 1 or above 3" alone
        // would let it through.
        QTest::newRow("NaN") << Message("/tarnwick/select").f(std::numeric_limits<float>::quiet_NaN()).bytes() << desk
                             << false << "finite";
        QTest::newRow("level above 100") << Message("/tarnwick/levels").i(101).i(5).bytes() << desk << false << "0 to 100";
        QTest::newRow("negative level") << Message("/tarnwick/levels").i(5).f(-0.5f).bytes() << desk << false << "0 to 100";
        // In this row and those below it the tags promise an argument whose bytes are absent or
        // too few, such as a double with 4 of its 8 bytes. Reading on would run past the end of
        // the packet.
        QTest::newRow("type tags lie") << Message("/tarnwick/select").types(",i").bytes() << desk << false << "malformed";
        QTest::newRow("unknown type tag") << Message("/tarnwick/select").types(",Q").bytes() << desk << false << "malformed";
        QTest::newRow("blob tag without its bytes") << Message("/tarnwick/select").types(",b").bytes() << desk << false
                                                    << "malformed";
        QTest::newRow("double tag, 4 bytes left") << Message("/tarnwick/select").types(",d").i(1).bytes() << desk << false
                                                  << "malformed";
        QTest::newRow("no type tags") << oscpeer::Padded("/tarnwick/go") << desk << false << "malformed";
        QTest::newRow("bundle nested too deep") << Nested(osc::MaxBundleDepth + 1, Message("/tarnwick/go")) << desk
                                                << false << "";
        // The cut leaves 8 bytes of "#bundle", 8 of time tag, 4 of element size and 4 of the
        // element itself, while the size still announces the whole message.
        QTest::newRow("bundle element size lies") << Bundle({Message("/tarnwick/go")}).substr(0, 24) << desk << false << "";
        QTest::newRow("bundle without a timetag") << oscpeer::Padded("#bundle") << desk << false << "";
        QTest::newRow("subscribers full") << Message("/tarnwick/subscribe").bytes() << desk << false << "too many subscribers";
    }
    void refusedPackets()
    {
        QFETCH(std::string, packet);
        QFETCH(QString, sender);
        QFETCH(bool, locked);
        QFETCH(QString, reason);
        // Room for no one, so a subscribe meets a full list. The other rows do not depend on it.
        Subscriptions full(std::chrono::seconds(60), 0);
        const osc::PacketResult r = Judge(packet, NetAddress::fromText(sender.toStdString(), 40000), locked, &full);
        QVERIFY(r.commands.empty());
        QCOMPARE(r.refused, 1);
        if (reason.isEmpty()) {
            QVERIFY(r.replies.empty());
        } else {
            QCOMPARE(r.replies.size(), size_t(1));
            const QString said = QString::fromStdString(r.replies.front().outcome);
            // Only part of the sentence is compared, so the words around the reason may change
            // without touching the table.
            QVERIFY2(said.contains(reason), qPrintable(said));
            QVERIFY(r.replies.front().command.size() <= osc::MaxAddressBytes);
        }
    }

    // One bad message in a bundle does not stop the good ones; a bad bundle
    // stops all of it.
    void bundlesAreJudgedMessageByMessage()
    {
        // Cue 9 does not exist in a show of three, so the select fails, and the Go after it still
        // comes through.
        const osc::PacketResult r = Judge(Bundle({Message("/tarnwick/select").i(9), Message("/tarnwick/go")}));
        QCOMPARE(r.refused, 1);
        QCOMPARE(r.commands.size(), size_t(1));
        QCOMPARE(r.commands.front().kind, CommandKind::Go);
        // One datagram, one answer: its first refusal.
        QCOMPARE(r.replies.size(), size_t(1));
        QCOMPARE(r.replies.front().command, std::string("/tarnwick/select"));

        // The outer bundle adds one level to MaxBundleDepth, which is one too many. The Go before
        // it reads well and must still not run, so no command may be given out until the whole
        // bundle has been found sound.
        const std::string broken = Bundle({Message("/tarnwick/go"), Nested(osc::MaxBundleDepth, Message("/tarnwick/stop"))});
        const osc::PacketResult whole = Judge(broken);
        QVERIFY(whole.commands.empty());
        QCOMPARE(whole.refused, 1);
    }

    void encodedAnswersDecode()
    {
        // The address in the reply only says where to send it. The packet holds the other two, the
        // command and the outcome.
        const std::vector<uint8_t> reply = osc::EncodeReply({Desk, "/tarnwick/go", "ok"});
        const auto r = oscpeer::Decode(reply.data(), reply.size());
        QVERIFY(r);
        QCOMPARE(r->path, std::string("/tarnwick/reply"));
        QCOMPARE(r->text, (std::vector<std::string>{"/tarnwick/go", "ok"}));

        osc::StateSnapshot s;
        s.cue = 2;
        // With the two bytes of é the prompt is one byte over MaxPromptBytes. A cut at the limit
        // would leave the C3 without its A9, so the encoder has to drop the whole character and
        // end one byte short.
        s.prompt.assign(osc::MaxPromptBytes - 1, 'a');
        s.prompt.append("\xc3\xa9"); // é across the limit
        s.state = "playing";
        s.elapsedSeconds = 1.5;
        s.remainingSeconds = 3.5;
        s.left = 80;
        s.right = 60;
        s.cueCount = 3;
        s.showChecksum = std::string(osc::ChecksumDigits, 'c');
        s.quickFade = true;
        s.take = 7;
        // Too large for the signed int32 that OSC has, so it travels as the same bits, which read
        // as -2, and must come back as the unsigned number.
        s.sequence = 0xfffffffeu;
        s.token = "f00d";
        s.mainIdentity = "0123456789abcdef";
        const std::vector<uint8_t> state = osc::EncodeState(s);
        const auto d = oscpeer::Decode(state.data(), state.size());
        QVERIFY(d);
        QCOMPARE(d->path, std::string("/tarnwick/state"));
        // The seven arguments every subscriber reads come first, as before.
        QCOMPARE(d->types, std::string("issffiiisiiiss"));
        QCOMPARE(d->text[1], std::string(osc::MaxPromptBytes - 1, 'a')); // never half a character
        QCOMPARE(d->text[2], std::string("playing"));
        // Both text and number are indexed by the argument's place in the message: 3 is the
        // elapsed time and 6 the right level.
        QCOMPARE(d->number[3], 1.5);
        QCOMPARE(d->number[6], 60.0);

        // The follower reads back what was sent, its own fields included.
        osc::StateSnapshot back;
        bool followerFields = false;
        QVERIFY(osc::DecodeState(state.data(), state.size(), back, followerFields));
        QVERIFY(followerFields);
        // The prompt was shortened on the way out, so the expected snapshot takes over the cut
        // text before the two are compared.
        osc::StateSnapshot sent = s;
        sent.prompt = d->text[1];
        QVERIFY(back == sent);
        // Compared one by one as well, so the test does not rest on whether == covers these three.
        QCOMPARE(back.sequence, s.sequence);
        QCOMPARE(back.token, s.token);
        QCOMPARE(back.mainIdentity, s.mainIdentity);
    }

    void followerReadsOnlyWellFormedStates_data()
    {
        QTest::addColumn<std::string>("packet");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("followerFields");
        const std::string sum(osc::ChecksumDigits, '0');
        // The seven arguments of the short form: cue, prompt, state, elapsed, remaining, left and
        // right.
        auto state = [&](const char *name = "playing", int left = 50, int cue = 2) {
            return Message("/tarnwick/state").i(cue).s("Rain").s(name).f(1).f(2).i(left).i(50);
        };
        // Appends the five that a follower needs besides, beginning with the cue count of 3, the
        // checksum and the quick fade. The message is taken by value, so the caller's stays as it
        // was.
        auto full = [&](Message m, const std::string &checksum, int fade = 0) { return m.i(3).s(checksum).i(fade).i(1).i(2); };
        QTest::newRow("complete") << full(state(), sum).bytes() << true << true;
        QTest::newRow("with token and identity") << full(state(), sum).s("t0k").s("id").bytes() << true << true;
        // Token and identity come as a pair: both or neither, as the two rows above show.
        QTest::newRow("token without identity") << full(state(), sum).s("t0k").bytes() << false << false;
        QTest::newRow("token over its bound") << full(state(), sum).s(std::string(osc::MaxTokenBytes + 1, 't')).s("id").bytes()
                                              << false << false;
        // Only the tags change: the last number is now announced as a blob.
        QTest::newRow("blob among the arguments") << full(state(), sum).types(",issffiiisiiib").bytes() << false << false;
        // The short form is a valid state. The flag tells the caller that the follower's part was
        // not in it, so those fields must not be read as sent.
        QTest::newRow("an older main's seven arguments") << state().bytes() << true << false;
        QTest::newRow("another address") << Message("/tarnwick/go").bytes() << false << false;
        // Here the state has to be the datagram itself, whereas HandlePacket does open bundles.
        QTest::newRow("inside a bundle") << Bundle({full(state(), sum)}) << false << false;
        QTest::newRow("unknown state") << full(state("exploded"), sum).bytes() << false << false;
        QTest::newRow("level over 100") << full(state("playing", 101), sum).bytes() << false << false;
        // Cue 4 of 3: each number would pass alone, so the fields have to be checked against each
        // other.
        QTest::newRow("cue beyond the count") << full(state("playing", 50, 4), sum).bytes() << false << false;
        QTest::newRow("checksum not hex") << full(state(), std::string(osc::ChecksumDigits, 'g')).bytes() << false << false;
        QTest::newRow("checksum cut short") << full(state(), sum.substr(1)).bytes() << false << false;
        QTest::newRow("quick fade neither 0 nor 1") << full(state(), sum, 2).bytes() << false << false;
        // Four of the follower's five arguments are neither the short form nor the full one.
        // Nothing is taken, not even the seven good ones in front.
        QTest::newRow("one trailing argument missing")
            << Message("/tarnwick/state").i(2).s("Rain").s("playing").f(1).f(2).i(5).i(5).i(3).s(sum).i(0).i(1).bytes()
            << false << false;
        // A prompt one byte over is refused and not shortened. EncodeState cuts its own prompts,
        // so it does not send one this long.
        QTest::newRow("prompt over its bound")
            << full(Message("/tarnwick/state").i(2).s(std::string(osc::MaxPromptBytes + 1, 'p')).s("playing").f(1).f(2).i(5).i(5), sum)
                   .bytes()
            << false << false;
        QTest::newRow("elapsed not finite")
            << full(Message("/tarnwick/state").i(2).s("Rain").s("playing").f(NAN).f(2).i(5).i(5), sum).bytes() << false << false;
    }
    void followerReadsOnlyWellFormedStates()
    {
        QFETCH(std::string, packet);
        QFETCH(bool, taken);
        QFETCH(bool, followerFields);
        osc::StateSnapshot state;
        // Starts as the opposite of what is expected, so a decoder that leaves the flag untouched
        // fails the row. After a refusal its value is not looked at.
        bool fields = !followerFields;
        QCOMPARE(osc::DecodeState(reinterpret_cast<const uint8_t *>(packet.data()), packet.size(), state, fields), taken);
        if (taken)
            QCOMPARE(fields, followerFields);
    }

    void subscriptionsExpireUnlessRenewed()
    {
        using namespace std::chrono_literals;
        // A made-up start time; the test moves on by adding seconds to it.
        const auto t0 = Subscriptions::Clock::time_point{} + 1h;
        const NetAddress a = NetAddress::fromText("127.0.0.1", 9001), b = NetAddress::fromText("::1", 9002);
        // Each subscription lasts 60 seconds, and there is room for two, so the third address
        // below is turned away.
        Subscriptions subs(60s, 2);
        QVERIFY(subs.subscribe(a, t0));
        QVERIFY(subs.subscribe(b, t0 + 10s));
        QVERIFY(!subs.subscribe(NetAddress::fromText("127.0.0.2", 9003), t0));
        QVERIFY(subs.subscribe(a, t0 + 50s)); // renewal fits when full
        // expire drops what is due and returns the next deadline. Renewed at 50 s, a lasts until
        // 110 s, and b, from 10 s, until 70 s. At 60 s both remain and 70 s is next; at 70 s b is
        // dropped, as the deadline itself counts as expired, and 110 s is next.
        QCOMPARE(subs.expire(t0 + 60s), t0 + 70s);
        QCOMPARE(subs.size(), size_t(2));
        QCOMPARE(subs.expire(t0 + 70s), t0 + 110s);
        QCOMPARE(subs.addresses(), std::vector<NetAddress>{a});
        subs.unsubscribe(a);
        // With no subscriber left there is no next deadline, which max() stands for.
        QCOMPARE(subs.expire(t0 + 71s), Subscriptions::Clock::time_point::max());
    }

    void queueRunsInArrivalOrderMergingOnlyLevelMoves()
    {
        CommandQueue queue;
        auto cmd = [](CommandKind kind, int cue = 0, int level = 0) {
            osc::Command c;
            c.kind = kind;
            c.cue = cue;
            c.left = c.right = level;
            return c;
        };
        QCOMPARE(queue.push(cmd(CommandKind::Select, 2)), CommandQueue::Pushed::Added);
        queue.push(cmd(CommandKind::Go));
        // These 101 moves come one after another, so each replaces the one waiting and a single
        // Levels of 100 is left. The later move to 7 has a Select and a Go before it and stays a
        // separate entry: merged into the first, it would take effect ahead of them.
        for (int i = 0; i <= 100; ++i)
            queue.push(cmd(CommandKind::Levels, 0, i));
        queue.push(cmd(CommandKind::Select, 3));
        queue.push(cmd(CommandKind::Go));
        queue.push(cmd(CommandKind::Levels, 0, 7));
        const auto taken = queue.take();
        std::vector<CommandKind> kinds;
        for (const osc::Command &c : taken)
            kinds.push_back(c.kind);
        QCOMPARE(kinds, (std::vector<CommandKind>{CommandKind::Select, CommandKind::Go, CommandKind::Levels,
                                                  CommandKind::Select, CommandKind::Go, CommandKind::Levels}));
        QCOMPARE(taken[2].left, 100);
        QCOMPARE(taken[3].cue, 3);
        QVERIFY(queue.empty());
        // Go commands are not merged, so Capacity of them leave no room for the Stop.
        for (size_t i = 0; i < CommandQueue::Capacity; ++i)
            queue.push(cmd(CommandKind::Go));
        QCOMPARE(queue.push(cmd(CommandKind::Stop)), CommandQueue::Pushed::Full);
    }

    // What each packet may cause to be said back: at most one reply per
    // datagram, never bigger than it, none to what a program of this kind
    // sends, and none to a peer's unknown or malformed messages.
    void repliesAreBoundedPerDatagram_data()
    {
        QTest::addColumn<std::string>("packet");
        QTest::addColumn<bool>("fromPeer");
        QTest::addColumn<int>("replies");
        const std::string sum(osc::ChecksumDigits, '0');
        const std::string state =
            Message("/tarnwick/state").i(1).s("Door").s("playing").f(0).f(1).i(50).i(50).i(3).s(sum).i(0).i(1).i(2).bytes();
        // Each of these forty would earn an answer if it came alone. In one datagram they share a
        // single one.
        std::vector<std::string> many;
        for (int i = 0; i < 40; ++i)
            many.push_back(Message("/tarnwick/explode").i(i).bytes());
        QTest::newRow("a command") << Message("/tarnwick/go").bytes() << false << 1;
        QTest::newRow("a reply") << Message("/tarnwick/reply").s("/tarnwick/go").s("ok").bytes() << false << 0;
        // The number at the end would be a reply port in a command. It must not draw an answer to
        // a reply, or two programs could go on answering each other.
        QTest::newRow("a reply with a reply port") << Message("/tarnwick/reply").s("x").s("y").i(9000).bytes() << false << 0;
        QTest::newRow("a state") << state << false << 0;
        QTest::newRow("replies in a bundle") << Bundle({Message("/tarnwick/reply").s("a").s("b"), state}) << false << 0;
        QTest::newRow("unknown, from a desk") << Message("/tarnwick/explode").bytes() << false << 1;
        QTest::newRow("unknown, from a peer") << Message("/tarnwick/explode").bytes() << true << 0;
        QTest::newRow("malformed, from a peer") << Message("/tarnwick/select").types(",b").bytes() << true << 0;
        QTest::newRow("a peer's command is answered") << Message("/tarnwick/go").bytes() << true << 1;
        QTest::newRow("a bundle of 40 unknowns") << Bundle(many) << false << 1;
        // A slash and its padding, with the length given because the zeros would end the literal.
        // It is still answered, and the size check below then leaves that answer four bytes at
        // most.
        QTest::newRow("a 4-byte message") << std::string("/\0\0\0", 4) << false << 1;
        // Accepted commands share one answer as well, not only refused ones.
        QTest::newRow("select, GO, select") << Bundle({Message("/tarnwick/select").i(1), Message("/tarnwick/go"),
                                                       Message("/tarnwick/select").i(2)})
                                            << false << 1;
    }
    void repliesAreBoundedPerDatagram()
    {
        QFETCH(std::string, packet);
        QFETCH(bool, fromPeer);
        QFETCH(int, replies);
        const osc::PacketResult r = Judge(packet, Desk, false, nullptr, fromPeer);
        QCOMPARE(int(r.replies.size()), replies);
        // The packet's size is passed on as the limit, so EncodeReply has to fit the answer into
        // it.
        for (const osc::Reply &reply : r.replies)
            QVERIFY(osc::EncodeReply(reply, packet.size()).size() <= packet.size());
    }

    // A locked show still takes the desk's transport: the lock is about
    // changing the show, as with the keys.
    void lockedShowTakesTransport()
    {
        // Select and levels are among the commands a lock lets through, not only go and stop.
        for (const std::string &packet : {Message("/tarnwick/go").bytes(), Message("/tarnwick/stop").bytes(),
                                          Message("/tarnwick/select").i(2).bytes(), Message("/tarnwick/levels").i(1).i(2).bytes()}) {
            const osc::PacketResult r = Judge(packet, Desk, true);
            QCOMPARE(r.commands.size(), size_t(1));
        }
    }

    // Subscribes are counted within the datagram that brings them, and per host.
    void subscribesInOneBundleAreCounted()
    {
        using namespace std::chrono_literals;
        // Room for sixteen, so it is the limit per host that is met first and not the size of the
        // list.
        Subscriptions subs(60s, 16);
        std::vector<std::string> twenty;
        for (int i = 0; i < 20; ++i)
            twenty.push_back(Message("/tarnwick/subscribe").i(9000 + i).bytes());
        // The list is still empty and Judge cannot change it, so the refusals must come from
        // counting the subscribes already accepted in this same bundle.
        const osc::PacketResult r = Judge(Bundle(twenty), Desk, false, &subs);
        QCOMPARE(r.commands.size(), osc::MaxSubscriptionsPerHost);
        QCOMPARE(r.refused, 20 - int(osc::MaxSubscriptionsPerHost));
        QCOMPARE(r.replies.size(), size_t(1));
        QVERIFY(QString::fromStdString(r.replies.front().outcome).contains(QLatin1String("too many subscribers")));
        // What was accepted fits when carried out.
        for (const osc::Command &c : r.commands)
            QVERIFY(subs.subscribe(c.replyTo, Subscriptions::Clock::now(), c.token));
        // The same port again renews; a fifth new one from the host is refused.
        QCOMPARE(Judge(twenty[0], Desk, false, &subs).commands.size(), size_t(1));
        // Entry 10 asks for port 9010, which is not yet subscribed, whereas entry 0 asked for
        // 9000, which is.
        QVERIFY(Judge(twenty[10], Desk, false, &subs).commands.empty());
        // A token rides along.
        const osc::PacketResult t = Judge(Message("/tarnwick/subscribe").s("abc").i(9100).bytes(), NetAddress::fromText("::1", 1));
        // The token is a string placed before the reply port. The subscribes above have none, so
        // it may be left out.
        QCOMPARE(t.commands.size(), size_t(1));
        QCOMPARE(t.commands.front().token, std::string("abc"));
        QCOMPARE(int(t.commands.front().replyTo.port()), 9100);
    }
};

// No application object is created, so the tests here must manage without an event loop.
QTEST_APPLESS_MAIN(TestOscProtocol)
#include "tst_oscprotocol.moc"
