// The datagram message layer over an in-memory LAN driver that drops,
// duplicates and reorders packets: chunking, acknowledgements, resends,
// unreliable sequencing, and hostile packets that must be refused.
#include "net_env.h"

#include <deque>
#include <functional>
#include <map>
#include <random>

namespace {

using namespace net_test;

// One packet in flight. The handle it came from is kept because the reader must learn the sender's
// address, while the destination is only the key of the queue it lies in.
struct FakePacket {
    std::vector<uint8_t> bytes;
    int from;
};

// Queues are keyed by the receiving socket's handle. A test can let the layer send into them or
// push a forged packet straight in, which then does not show up in sent.
struct FakeLan {
    std::map<int, std::deque<FakePacket>> queues;
    std::function<bool(const std::vector<uint8_t>&)> drop_if;  // true: the packet is lost
    bool duplicate = false;
    std::mt19937* shuffle = nullptr;  // set: packets land at a random place in the queue
    std::vector<std::vector<uint8_t>> sent;
};
// The driver table holds plain function pointers with no context argument, so the fake functions
// reach the fixture's LAN through this pointer. It is dereferenced unchecked and must be set
// before packets are sent or read.
FakeLan* g_lan;

// The handle is stored in a single byte, so handles must stay within 0 to 255 to remain distinct.
NetAddr FakeAddr(int handle) {
    NetAddr a{};
    a.bytes[0] = 99;
    a.bytes[2] = (uint8_t)handle;
    return a;
}

int Fake_Start() { return 0; }
void Fake_Stop() {}
void Fake_Listen(int) {}
// Opening a port and polling for a connection both fail, so no handshake takes place here; the
// fixture builds its connected sockets by hand.
int Fake_OpenPort(int) { return -1; }
int Fake_ClosePort(int) { return 0; }
int Fake_BindPeer(int, NetAddr*) { return 0; }
int Fake_PollAccept() { return -1; }
// Returns 0 when nothing waits. A packet longer than the caller's buffer is cut to fit and the
// rest is lost, since the whole packet has already left the queue.
int Fake_ReadFrom(int sock, uint8_t* buf, int len, NetAddr* addr) {
    auto& q = g_lan->queues[sock];
    if (q.empty()) return 0;
    FakePacket p = q.front();
    q.pop_front();
    int n = std::min(len, (int)p.bytes.size());
    memcpy(buf, p.bytes.data(), (size_t)n);
    *addr = FakeAddr(p.from);
    return n;
}
void Fake_Queue(int to, FakePacket p) {
    auto& q = g_lan->queues[to];
    if (g_lan->shuffle && !q.empty()) {
        // The modulus is size + 1 so that the end is a possible place too: with two packets
        // waiting, the new one lands at index 0, 1 or 2.
        size_t at = (*g_lan->shuffle)() % (q.size() + 1);
        q.insert(q.begin() + (long)at, p);
    } else {
        q.push_back(p);
    }
}
// Each call is recorded once, before loss or duplication is decided, so sent shows what the layer
// emitted and not what arrived. A lost packet still returns len, leaving the sender only a missing
// ack to notice it by.
int Fake_SendTo(int sock, const uint8_t* buf, int len, NetAddr* addr) {
    std::vector<uint8_t> bytes(buf, buf + len);
    g_lan->sent.push_back(bytes);
    if (g_lan->drop_if && g_lan->drop_if(bytes)) return len;
    Fake_Queue(addr->bytes[2], {bytes, sock});
    // The copy is queued separately, so with shuffling on the two can land apart with other
    // packets between them.
    if (g_lan->duplicate) Fake_Queue(addr->bytes[2], {bytes, sock});
    return len;
}
int Fake_SendBroadcast(int, const uint8_t*, int len) { return len; }
const char* Fake_AddrToText(NetAddr* a) {
    // The text lives in one shared buffer and lasts only until the next call.
    static char t[16];
    snprintf(t, sizeof t, "fake:%d", a->bytes[2]);
    return t;
}
int Fake_TextToAddr(const char*, NetAddr*) { return -1; }
int Fake_LocalAddr(int sock, NetAddr* a) {
    *a = FakeAddr(sock);
    return 0;
}
int Fake_NameOfAddr(NetAddr* a, char* name) {
    snprintf(name, NET_NAMELEN, "%s", Fake_AddrToText(a));
    return 0;
}
int Fake_ResolveName(const char*, NetAddr*) { return -1; }
int Fake_SameAddr(NetAddr* a, NetAddr* b) { return a->bytes[2] == b->bytes[2] ? 0 : -1; }
int Fake_GetAddrPort(NetAddr* a) { return a->bytes[2]; }
int Fake_SetAddrPort(NetAddr* a, int port) {
    a->bytes[2] = (uint8_t)port;
    return 0;
}

const LanDriver kFake = {"Fake", 0, 0, Fake_Start, Fake_Stop, Fake_Listen, Fake_OpenPort, Fake_ClosePort,
                         Fake_BindPeer, Fake_PollAccept, Fake_ReadFrom, Fake_SendTo, Fake_SendBroadcast,
                         Fake_AddrToText, Fake_TextToAddr, Fake_LocalAddr, Fake_NameOfAddr, Fake_ResolveName,
                         Fake_SameAddr, Fake_GetAddrPort, Fake_SetAddrPort};

// Builds a raw packet: a big-endian word of flags and length, a big-endian sequence number, then
// the data. The length counts the 8 header bytes, so 20 data bytes give 28. A length of 0 or more
// replaces the true one, to forge a header that lies.
std::vector<uint8_t> Packet(uint32_t flags, uint32_t sequence, const std::vector<uint8_t>& data, int length = -1) {
    std::vector<uint8_t> p(8 + data.size());
    Dgram_PutBig32(p.data(), flags | (uint32_t)(length >= 0 ? length : (int)p.size()));
    Dgram_PutBig32(p.data() + 4, sequence);
    std::copy(data.begin(), data.end(), p.begin() + 8);
    return p;
}

class Datagram : public NetTest {
protected:
    // The fake drivers and g_lan are in place before Boot, so network start-up already runs on
    // them. The second driver reports failure from Start; both test sockets use driver 0.
    void SetUp() override {
        saved_ = net_landrivers[0];
        saved_ipx_ = net_landrivers[1];
        net_landrivers[0] = kFake;
        net_landrivers[1] = kFake;
        net_landrivers[1].Start = []() { return -1; };
        g_lan = &lan_;
        Boot({});
        net_driverlevel = NET_DATAGRAM;
        a_ = Pair(1, 2);
        b_ = Pair(2, 1);
    }
    void TearDown() override {
        // Shutdown comes first, while the fake drivers and the LAN are still there to serve it;
        // only then do the real drivers return.
        NetTest::TearDown();
        net_landrivers[0] = saved_;
        net_landrivers[1] = saved_ipx_;
        g_lan = nullptr;
    }
    // Makes one end of a connection without a handshake. The two calls in SetUp cross the handles,
    // so what a_ sends lands in the queue b_ reads, and the reverse.
    static ysocket* Pair(int mine, int theirs) {
        ysocket* s = NET_TakeYSocket();
        s->lanDriver = 0;
        s->lanSocket = mine;
        s->address = FakeAddr(theirs);
        return s;
    }
    static int Send(ysocket* s, const std::vector<uint8_t>& bytes, bool reliable = true) {
        std::vector<uint8_t> copy = bytes;
        sizebuf b;
        SZ_Init(&b, copy.data(), (int)copy.size());
        // The buffer already holds the message, so its fill level is set by hand instead of
        // writing the bytes in.
        b.cursize = (int)copy.size();
        return reliable ? NET_SendMessage(s, &b) : NET_SendDatagram(s, &b);
    }
    // Copies the message out, because NetMessage is shared by both sockets and a later receive may
    // overwrite it.
    static std::vector<uint8_t> Received() { return std::vector<uint8_t>(NetMessage.data, NetMessage.data + NetMessage.cursize); }
    static std::vector<uint8_t> Pattern(size_t n, int seed) {
        std::vector<uint8_t> v(n);
        // Seed 1 gives 1, 32, 63 and so on, wrapping at 256. The run repeats every 256 bytes and
        // 8000 is no multiple of that, so a second chunk starts differently from the first and a
        // swapped chunk would show.
        for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(i * 31 + (size_t)seed);
        return v;
    }
    LanDriver saved_, saved_ipx_;
    FakeLan lan_;
    ysocket* a_ = nullptr;
    ysocket* b_ = nullptr;
};

TEST_F(Datagram, FullSizeMessageTravelsInTwoChunks) {
    std::vector<uint8_t> msg = Pattern(NET_MAXMESSAGE, 1);
    ASSERT_EQ(Send(a_, msg), 1);
    ASSERT_EQ(lan_.sent.size(), 1u);
    // 8008 is 8000 data bytes plus the 8-byte header. The end-of-message flag is absent because
    // more follows.
    EXPECT_EQ(Dgram_GetBig32(lan_.sent[0].data()), NETFLAG_DATA | 8008u);
    EXPECT_EQ(NET_GetMessage(b_), 0);  // first chunk only
    EXPECT_EQ(NET_GetMessage(a_), 0);  // its ack; the second chunk goes out
    // The three packets are the first chunk, its ack from b_, and the second chunk. The last
    // carries the remaining 192 bytes plus 8 of header, hence the 200 below.
    ASSERT_EQ(lan_.sent.size(), 3u);
    EXPECT_EQ(Dgram_GetBig32(lan_.sent[2].data()), NETFLAG_DATA | NETFLAG_EOM | 200u);
    EXPECT_EQ(Dgram_GetBig32(lan_.sent[2].data() + 4), 1u);
    EXPECT_EQ(NET_ReadyToSend(a_), 0);
    ASSERT_EQ(NET_GetMessage(b_), 1);
    EXPECT_EQ(Received(), msg);
    EXPECT_EQ(NET_GetMessage(a_), 0);
    EXPECT_EQ(NET_ReadyToSend(a_), 1);
}

// A message of exactly 8000 bytes must not be followed by an empty closing chunk, and an empty one
// must still send a bare 8-byte header, or the receiver would never see it.
TEST_F(Datagram, ExactChunkAndEmptyMessagesGoInOnePacket) {
    for (size_t size : {size_t(8000), size_t(0)}) {
        lan_.sent.clear();
        std::vector<uint8_t> msg = Pattern(size, 2);
        ASSERT_EQ(Send(a_, msg), 1);
        ASSERT_EQ(lan_.sent.size(), 1u);
        EXPECT_EQ(Dgram_GetBig32(lan_.sent[0].data()), NETFLAG_DATA | NETFLAG_EOM | (uint32_t)(size + 8));
        ASSERT_EQ(NET_GetMessage(b_), 1) << size;
        EXPECT_EQ(Received(), msg);
        // Reads the ack; without it a_ would still be waiting when the next size is sent.
        NET_GetMessage(a_);
        EXPECT_EQ(NET_ReadyToSend(a_), 1);
    }
}

TEST_F(Datagram, LostAckMeansOneResendAndOneDelivery) {
    int drops = 1;
    lan_.drop_if = [&](const std::vector<uint8_t>& p) {
        // The flag is tested first, so only acks use up the count: the first ack is lost and later
        // ones pass.
        return (Dgram_GetBig32(p.data()) & NETFLAG_ACK) && drops-- > 0;
    };
    std::vector<uint8_t> msg = Pattern(300, 3);
    ASSERT_EQ(Send(a_, msg), 1);
    ASSERT_EQ(NET_GetMessage(b_), 1);
    EXPECT_EQ(NET_GetMessage(a_), 0);
    EXPECT_EQ(NET_ReadyToSend(a_), 0);
    int resent = packetsReSent, dups = receivedDuplicateCount;
    // Moving the send time back replaces a real wait; the resend itself happens inside the next
    // NET_GetMessage on a_.
    a_->sentAt -= 2.0;  // a second has passed
    EXPECT_EQ(NET_GetMessage(a_), 0);
    EXPECT_EQ(packetsReSent, resent + 1);
    EXPECT_EQ(Dgram_GetBig32(lan_.sent.back().data() + 4), 0u);  // the same sequence number
    EXPECT_EQ(NET_GetMessage(b_), 0);                              // not delivered twice
    // The duplicate is counted and acknowledged again though not delivered. That second ack is
    // what finally frees a_ to send.
    EXPECT_EQ(receivedDuplicateCount, dups + 1);
    EXPECT_EQ(NET_GetMessage(a_), 0);
    EXPECT_EQ(NET_ReadyToSend(a_), 1);
}

TEST_F(Datagram, LateAckIsTakenOnceAndTheSecondIgnored) {
    Cvar_Set("developer", "1");
    ASSERT_EQ(Send(a_, Pattern(10, 4)), 1);
    ASSERT_EQ(NET_GetMessage(b_), 1);  // the ack waits, unread
    a_->sentAt -= 2.0;
    EXPECT_EQ(NET_GetMessage(a_), 0);  // resends, then reads the late ack
    EXPECT_EQ(NET_ReadyToSend(a_), 1);
    EXPECT_EQ(NET_GetMessage(b_), 0);  // duplicate, acknowledged again
    int m = Mark();
    EXPECT_EQ(NET_GetMessage(a_), 0);
    EXPECT_NE(Since(m).find("Duplicate ACK received"), std::string::npos);
    // Two acks arrived for one packet, yet the count moved by one only.
    EXPECT_EQ(a_->ackSeq, 1u);
    EXPECT_EQ(NET_ReadyToSend(a_), 1);
    Cvar_Set("developer", "0");
}

// The peer chooses its sequence numbers: two jumps that together pass 2^31 are counted, not
// overflowed.
TEST_F(Datagram, HugeSequenceJumpsAreCountedWithoutOverflow) {
    // The counter is compared with its earlier value in 64 bits. Starting from 0, the first packet
    // skips 0x7fffffff numbers and makes 0x80000000 the next expected; the second skips two more,
    // for 2147483649 in total.
    const uint64_t dropped = droppedDatagrams;
    for (uint32_t seq : {0x7fffffffu, 0x80000002u})
        lan_.queues[2].push_back({Packet(NETFLAG_UNRELIABLE, seq, {(uint8_t)seq}), 1});
    ASSERT_EQ(NET_GetMessage(b_), 2);
    ASSERT_EQ(NET_GetMessage(b_), 2);
    EXPECT_EQ(Received(), std::vector<uint8_t>{2});
    EXPECT_EQ(droppedDatagrams, dropped + 0x7fffffffu + 2u);
    EXPECT_EQ(b_->datagramRecvSeq, 0x80000003u);
    std::string stats = RunText("net_stats\n");
    EXPECT_NE(stats.find("droppedDatagrams           = " + std::to_string(dropped + 0x7fffffffu + 2u)),
              std::string::npos)
        << stats;
}

TEST_F(Datagram, UnreliableOutOfOrderIsDroppedAndCounted) {
    Cvar_Set("developer", "1");
    // With 5 expected, 5 is delivered, 7 is delivered and counts the missing 6 as dropped, and the
    // late 6 is then stale because 8 is expected. The stale one does not add to the messages
    // received.
    b_->datagramRecvSeq = 5;
    for (uint32_t seq : {5u, 7u, 6u}) lan_.queues[2].push_back({Packet(NETFLAG_UNRELIABLE, seq, {(uint8_t)seq}), 1});
    uint64_t dropped = droppedDatagrams;
    ASSERT_EQ(NET_GetMessage(b_), 2);
    EXPECT_EQ(Received(), std::vector<uint8_t>{5});
    int m = Mark();
    ASSERT_EQ(NET_GetMessage(b_), 2);
    EXPECT_EQ(Received(), std::vector<uint8_t>{7});
    EXPECT_NE(Since(m).find("Dropped 1 datagram(s)"), std::string::npos);
    EXPECT_EQ(droppedDatagrams, dropped + 1);
    m = Mark();
    EXPECT_EQ(NET_GetMessage(b_), 0);
    EXPECT_NE(Since(m).find("Got a stale datagram"), std::string::npos);
    std::string stats = RunText("net_stats\n");
    EXPECT_NE(stats.find("droppedDatagrams           = 1"), std::string::npos) << stats;
    EXPECT_NE(stats.find("unreliable messages recv   = 2"), std::string::npos) << stats;
    Cvar_Set("developer", "0");
}

// Each forged packet must yield 0, meaning no message, and not -1, which would end the connection.
// The packet from handle 7 is well formed, so only its address can get it refused.
TEST_F(Datagram, HostilePacketsAreRefusedWithoutHarm) {
    const std::vector<uint8_t> data(20, 0xab);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int from;
    } cases[] = {
        {"length beyond the bytes", Packet(NETFLAG_UNRELIABLE, 0, data, 2000), 1},
        {"length below the header", Packet(NETFLAG_DATA | NETFLAG_EOM, 0, data, 4), 1},
        {"three bytes", {0x00, 0x01, 0x00}, 1},
        {"no flags", Packet(0, 0, data), 1},
        {"control packet", Packet(NETFLAG_CTL, 0, data), 1},
        {"another sender", Packet(NETFLAG_UNRELIABLE, 0, data), 7},
        {"maximum length field", Packet(NETFLAG_DATA | NETFLAG_EOM, 0, data, 0xffff), 1},
    };
    for (const Case& c : cases) {
        lan_.queues[2].push_back({c.bytes, c.from});
        EXPECT_EQ(NET_GetMessage(b_), 0) << c.what;
    }
    // Some forged data packets carried sequence 0, the number b_ expects. Had one been accepted,
    // the genuine first message from a_, also numbered 0, would be taken for a duplicate.
    EXPECT_EQ(b_->recvSeq, 0u);
    // The connection still works afterwards.
    ASSERT_EQ(Send(a_, Pattern(5, 9)), 1);
    EXPECT_EQ(NET_GetMessage(b_), 1);
}

// Neither chunk is marked as the last, so a single receive call goes on to the second, and 16000
// bytes exceed what one message may hold.
TEST_F(Datagram, ReassemblyPastTheBufferEndsTheConnectionNotTheBuffer) {
    lan_.queues[2].push_back({Packet(NETFLAG_DATA, 0, Pattern(8000, 1)), 1});
    lan_.queues[2].push_back({Packet(NETFLAG_DATA, 1, Pattern(8000, 2)), 1});
    EXPECT_EQ(NET_GetMessage(b_), -1);
    EXPECT_EQ(b_->recvLength, 0);
}

TEST_F(Datagram, OversizedOutgoingMessagesAreRefused) {
    EXPECT_EQ(Send(a_, Pattern(NET_MAXMESSAGE + 1, 0)), -1);
    // The unreliable limit is one packet's 8000 data bytes, as datagrams are not split. Refusal
    // returns 0 here but -1 for a reliable message.
    EXPECT_EQ(Send(a_, Pattern(8001, 0), false), 0);
    EXPECT_TRUE(lan_.sent.empty());
}

TEST_F(Datagram, EveryMessageArrivesOnceInOrderThroughLossDuplicationAndReordering) {
    // The fixed seed makes the run repeatable. Loss and shuffling draw from the same generator, so
    // changing the order of sends changes the whole run.
    std::mt19937 rng(12345);
    lan_.shuffle = &rng;
    lan_.duplicate = true;
    lan_.drop_if = [&](const std::vector<uint8_t>&) { return rng() % 4 == 0; };
    std::vector<std::vector<uint8_t>> messages;
    // Sizes vary but never pass the limit: with a maximum of 8192, message 0 has 7000 bytes,
    // message 1 has 977, and message 3 wraps from 9931 to 1738.
    for (int i = 0; i < 12; i++) messages.push_back(Pattern((size_t)((i * 977) % NET_MAXMESSAGE + (i % 3 ? 0 : 7000)) % (NET_MAXMESSAGE + 1), i));
    size_t next_send = 0;
    std::vector<std::vector<uint8_t>> got;
    std::vector<std::vector<uint8_t>> unreliable_got;
    uint32_t last_unreliable = 0;
    bool order_ok = true;
    // The step limit turns a stalled connection into a failed count below instead of an endless
    // loop.
    for (int step = 0; step < 5000 && got.size() < messages.size(); step++) {
        // Only one reliable message may be outstanding, so the next waits until the previous one
        // is fully acknowledged.
        if (next_send < messages.size() && NET_ReadyToSend(a_)) {
            ASSERT_EQ(Send(a_, messages[next_send++]), 1);
        }
        std::vector<uint8_t> u{(uint8_t)step, (uint8_t)(step >> 8)};
        Send(a_, u, false);
        int r = NET_GetMessage(b_);
        if (r == 1) got.push_back(Received());
        if (r == 2) {
            uint32_t v = (uint32_t)NetMessage.data[0] | ((uint32_t)NetMessage.data[1] << 8);
            // Gaps are allowed, since datagrams may be lost, but an equal or smaller step number
            // means a repeat or a step backwards.
            if (!unreliable_got.empty() && v <= last_unreliable) order_ok = false;
            last_unreliable = v;
            unreliable_got.push_back(Received());
        }
        NET_GetMessage(a_);
        a_->sentAt -= 1.5;  // every pass counts as a second later: lost chunks are resent
    }
    ASSERT_EQ(got.size(), messages.size());
    for (size_t i = 0; i < messages.size(); i++) EXPECT_EQ(got[i], messages[i]) << i;
    EXPECT_TRUE(order_ok);
    // These two guard the test itself: without duplicates and resends the run would have proved
    // nothing about them.
    EXPECT_GT(receivedDuplicateCount, 0);
    EXPECT_GT(packetsReSent, 0);
}

TEST_F(Datagram, WithoutLanTheDriverStaysOffButStatisticsRemain) {
    NET_Terminate();
    // SetUp has already booted the network, so it is shut down and the flag cleared by hand before
    // booting again with other arguments.
    booted_ = false;
    Boot({"-nolan"});
    EXPECT_FALSE(net_drivers[NET_DATAGRAM].initialised);
    EXPECT_TRUE(Cmd_IsCommand("net_stats"));
    EXPECT_FALSE(Cmd_IsCommand("test"));
    EXPECT_FALSE(Cmd_IsCommand("test2"));
}

}  // namespace
