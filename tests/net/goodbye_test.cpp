// Dropping a client whose reliable message is longer than one piece: over the
// datagram layer every piece and the disconnect arrive in order, each after the
// one before was acknowledged; over the loopback the local client gets what one
// piece holds and the server goes on. The datagram peer is an in-memory LAN
// driver that acknowledges every data chunk as it is sent.
#include "net_env.h"

#include <deque>
#include <map>

#include "host/services.h"
#include "server/protocol.h"
#include "server/sv_msg.h"
#include "server/sv_send.h"

namespace {

using namespace net_test;

constexpr int kServerHandle = 1;
constexpr int kClientHandle = 2;

struct AckingPeer {
    std::deque<std::vector<uint8_t>> to_server;  // acknowledgements waiting to be read
    std::vector<uint8_t> delivered;              // the data of every chunk, in order
    int chunks = 0, messages = 0;
    bool chatty = false;  // a move (an unreliable message) comes before every acknowledgement
    bool mute = false;    // a client that no longer answers
    uint32_t move_sequence = 0;
    long reads = 0;  // how often the server looked for a packet
};
AckingPeer* g_peer;

NetAddr Addr(int handle) {
    NetAddr a{};
    a.bytes[0] = 98;
    a.bytes[2] = (uint8_t)handle;
    return a;
}

int Peer_ReadFrom(int sock, uint8_t* buf, int len, NetAddr* addr) {
    g_peer->reads++;
    if (sock != kServerHandle || g_peer->to_server.empty()) return 0;
    std::vector<uint8_t> p = g_peer->to_server.front();
    g_peer->to_server.pop_front();
    int n = std::min(len, (int)p.size());
    memcpy(buf, p.data(), (size_t)n);
    *addr = Addr(kClientHandle);
    return n;
}
int Peer_SendTo(int sock, const uint8_t* buf, int len, NetAddr* addr) {
    if (sock != kServerHandle || addr->bytes[2] != kClientHandle || len < 8) return len;
    uint32_t flags = Dgram_GetBig32(buf);
    if (!(flags & NETFLAG_DATA) || g_peer->mute) return len;
    g_peer->chunks++;
    if (flags & NETFLAG_EOM) g_peer->messages++;
    g_peer->delivered.insert(g_peer->delivered.end(), buf + 8, buf + len);
    if (g_peer->chatty) {
        std::vector<uint8_t> move(8 + 3, 0);
        Dgram_PutBig32(move.data(), NETFLAG_UNRELIABLE | 11u);
        Dgram_PutBig32(move.data() + 4, g_peer->move_sequence++);
        move[8] = 1;  // nop, nop, nop
        move[9] = 1;
        move[10] = 1;
        g_peer->to_server.push_back(move);
    }
    std::vector<uint8_t> ack(8);
    Dgram_PutBig32(ack.data(), NETFLAG_ACK | 8u);
    memcpy(ack.data() + 4, buf + 4, 4);
    g_peer->to_server.push_back(ack);
    return len;
}
int Peer_Start() { return 0; }
void Peer_Stop() {}
void Peer_Listen(int) {}
int Peer_OpenPort(int) { return -1; }
int Peer_ClosePort(int) { return 0; }
int Peer_BindPeer(int, NetAddr*) { return 0; }
int Peer_PollAccept() { return -1; }
int Peer_SendBroadcast(int, const uint8_t*, int len) { return len; }
const char* Peer_AddrToText(NetAddr*) { return "peer"; }
int Peer_TextToAddr(const char*, NetAddr*) { return -1; }
int Peer_LocalAddr(int sock, NetAddr* a) {
    *a = Addr(sock);
    return 0;
}
int Peer_NameOfAddr(NetAddr*, char* name) {
    snprintf(name, NET_NAMELEN, "peer");
    return 0;
}
int Peer_ResolveName(const char*, NetAddr*) { return -1; }
int Peer_SameAddr(NetAddr* a, NetAddr* b) { return a->bytes[2] == b->bytes[2] ? 0 : -1; }
int Peer_GetAddrPort(NetAddr* a) { return a->bytes[2]; }
int Peer_SetAddrPort(NetAddr* a, int port) {
    a->bytes[2] = (uint8_t)port;
    return 0;
}

const LanDriver kAckingPeer = {"Peer",           0,
                               0,                Peer_Start,
                               Peer_Stop,        Peer_Listen,
                               Peer_OpenPort,    Peer_ClosePort,
                               Peer_BindPeer,    Peer_PollAccept,
                               Peer_ReadFrom,    Peer_SendTo,
                               Peer_SendBroadcast, Peer_AddrToText,
                               Peer_TextToAddr,  Peer_LocalAddr,
                               Peer_NameOfAddr,  Peer_ResolveName,
                               Peer_SameAddr,    Peer_GetAddrPort,
                               Peer_SetAddrPort};

// A reliable message of many prints, more than two pieces long.
std::vector<uint8_t> FillWithPrints(sizebuf* message) {
    for (int i = 0; message->cursize <= 2 * SV_RELIABLE_PIECE + 500 && i < 1000; i++) {
        char text[96];
        snprintf(text, sizeof text, "goodbye line %03d %s\n", i, std::string(size_t(30 + i % 40), 'g').c_str());
        SVC_Print(message, text);
    }
    return std::vector<uint8_t>(message->data, message->data + message->cursize);
}

class Goodbye : public NetTest {
protected:
    void TearDown() override {
        for (int i = 0; svs.clients && i < svs.maxclientslimit; i++) {
            svs.clients[i].active = 0;
            svs.clients[i].socket = nullptr;
        }
        host_current_slot = nullptr;
        NetTest::TearDown();
        if (lan_saved_) {
            net_landrivers[0] = saved_[0];
            net_landrivers[1] = saved_[1];
        }
        g_peer = nullptr;
    }
    // `peer` in place of both LAN drivers (the second refuses to start), the engine booted on
    // the datagram layer and a socket of the first from the server to the client; null when
    // no socket could be had.
    ysocket* BootWithPeer(AckingPeer* peer) {
        saved_[0] = net_landrivers[0];
        saved_[1] = net_landrivers[1];
        lan_saved_ = true;
        net_landrivers[0] = kAckingPeer;
        net_landrivers[1] = kAckingPeer;
        net_landrivers[1].Start = []() { return -1; };
        g_peer = peer;
        Boot({});
        net_driverlevel = NET_DATAGRAM;
        ysocket* s = NET_TakeYSocket();
        if (!s) return nullptr;
        s->lanDriver = 0;
        s->lanSocket = kServerHandle;
        s->address = Addr(kClientHandle);
        return s;
    }
    // Slot 0 with the socket, active and counted.
    ClientSlot* Take(ysocket* s) {
        ClientSlot* slot = &svs.clients[0];
        slot->active = 1;
        slot->socket = s;
        snprintf(slot->name, sizeof slot->name, "leaver");
        net_activeconnections = 1;
        host_current_slot = slot;
        return slot;
    }
    LanDriver saved_[2];
    bool lan_saved_ = false;
};

TEST_F(Goodbye, LongMessageLeavesInPiecesOverTheDatagramLayer) {
    AckingPeer peer;
    ysocket* s = BootWithPeer(&peer);
    ASSERT_NE(s, nullptr);
    ClientSlot* slot = Take(s);
    std::vector<uint8_t> expected = FillWithPrints(&slot->message);
    ASSERT_GT(expected.size(), 2u * SV_RELIABLE_PIECE);
    expected.push_back(svc_disconnect);

    Host_DropClient(false);
    EXPECT_EQ(slot->active, 0);
    EXPECT_EQ(net_activeconnections, 0);
    EXPECT_EQ(peer.messages, 3);  // three pieces, each of two chunks at most
    EXPECT_GE(peer.chunks, 4);
    EXPECT_EQ(peer.delivered, expected);
}

// The disconnect broadcast to a client that no longer answers waits out its time between
// looks at the socket instead of looking as fast as it can.
TEST_F(Goodbye, BroadcastToASilentClientDoesNotSpin) {
    AckingPeer peer;
    peer.mute = true;
    ysocket* s = BootWithPeer(&peer);
    ASSERT_NE(s, nullptr);
    Take(s);
    uint8_t bytes[4];
    sizebuf buf;
    SZ_Init(&buf, bytes, sizeof bytes);
    SVC_Disconnect(&buf);
    EXPECT_EQ(NET_SendToAll(&buf, 1), 1);
    // A wait of 50 ms between looks gives about 20 in the second; looking without a pause
    // gives hundreds of thousands.
    EXPECT_LT(peer.reads, 1000);
    EXPECT_GT(peer.reads, 0);
}

// Shutting the server down with a client that no longer answers: the flush of its pending
// message and the disconnect broadcast each wait their whole time, sleeping between looks.
TEST_F(Goodbye, ShutdownWithASilentClientDoesNotSpin) {
    AckingPeer peer;
    peer.mute = true;
    ysocket* s = BootWithPeer(&peer);
    ASSERT_NE(s, nullptr);
    ClientSlot* slot = Take(s);
    FillWithPrints(&slot->message);
    sv.active = 1;
    int m = Mark();
    Host_ShutdownServer(false);
    EXPECT_FALSE(sv.active);
    EXPECT_NE(Since(m).find("NET_SendToAll failed for 1 clients"), std::string::npos) << Since(m);
    // Eight seconds of waiting at 50 ms a look give about 160; polling gives millions.
    EXPECT_LT(peer.reads, 5000);
}

// A client command that drops another client must find its own message where it left it.
TEST_F(Goodbye, TheMessageBeingParsedSurvivesTheFlush) {
    AckingPeer peer;
    peer.chatty = true;
    ysocket* s = BootWithPeer(&peer);
    ASSERT_NE(s, nullptr);
    ClientSlot* slot = Take(s);
    FillWithPrints(&slot->message);

    SZ_Reset(&NetMessage);
    const uint8_t parsing[] = {4, 'k', 'i', 'c', 'k', 0, 1};
    SZ_Append(&NetMessage, parsing, sizeof parsing);
    MSG_ReadPos = 6;
    Host_DropClient(false);
    EXPECT_EQ(slot->active, 0);
    EXPECT_EQ(peer.messages, 3);
    ASSERT_EQ(NetMessage.cursize, (int)sizeof parsing);
    EXPECT_EQ(memcmp(NetMessage.data, parsing, sizeof parsing), 0);
    EXPECT_EQ(MSG_ReadPos, 6);
}

TEST_F(Goodbye, LocalClientGetsTheFirstPieceAndTheServerGoesOn) {
    Boot({"-nolan"});
    sv.active = 1;
    ysocket* client = NET_OpenConnection("local");
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_TRUE(client && server);
    ClientSlot* slot = Take(server);
    std::vector<uint8_t> all = FillWithPrints(&slot->message);

    int m = Mark();
    Host_DropClient(false);
    EXPECT_EQ(slot->active, 0);
    EXPECT_EQ(Since(m).find("overflow"), std::string::npos) << Since(m);
    ASSERT_EQ(NET_GetMessage(client), 1);
    ASSERT_GT(NetMessage.cursize, 0);
    ASSERT_LE(NetMessage.cursize, SV_RELIABLE_PIECE);
    EXPECT_EQ(memcmp(NetMessage.data, all.data(), (size_t)NetMessage.cursize), 0);
    EXPECT_EQ(NET_GetMessage(client), 0);
    sv.active = 0;
}

// A short goodbye ends with the disconnect, in one piece, on either driver.
TEST_F(Goodbye, ShortMessageEndsWithTheDisconnect) {
    Boot({"-nolan"});
    sv.active = 1;
    ysocket* client = NET_OpenConnection("local");
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_TRUE(client && server);
    ClientSlot* slot = Take(server);
    SVC_Print(&slot->message, "Kicked by Console\n");
    Host_DropClient(false);
    ASSERT_EQ(NET_GetMessage(client), 1);
    ASSERT_GE(NetMessage.cursize, 2);
    EXPECT_EQ(NetMessage.data[0], svc_print);
    EXPECT_EQ(NetMessage.data[NetMessage.cursize - 1], svc_disconnect);
    sv.active = 0;
}

}  // namespace
