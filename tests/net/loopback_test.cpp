// The network core and the loopback driver: local pairs, record order and
// sizes, long messages in both directions, full queues, the socket limit and
// the core's commands.
#include "net_env.h"

#include "net/net_loop.h"

namespace {

using namespace net_test;

// Each test boots its own engine without LAN drivers. Most then open a local pair: the client end
// from NET_OpenConnection, the server end from NET_AcceptNewConnection, in that order.
// NET_GetMessage returns 1 for a reliable message, 2 for a datagram, 0 for an empty queue and -1
// for a closed socket.
class Loopback : public NetTest {
protected:
    // No map is loaded here: the server is marked as running by hand, and "start" is the map name
    // the slist test looks for.
    void SetUp() override {
        Boot({"-nolan"});
        sv.active = 1;
        snprintf(sv.name, sizeof sv.name, "start");
    }
    // The sizebuf points into the vector's own memory, so the vector must outlive it and must not
    // be resized. cursize is set by hand because SZ_Init gives an empty buffer, and an empty one
    // would send nothing of the bytes.
    static sizebuf Buffer(std::vector<uint8_t>& bytes) {
        sizebuf b;
        SZ_Init(&b, bytes.data(), (int)bytes.size());
        b.cursize = (int)bytes.size();
        return b;
    }
};

TEST_F(Loopback, ConnectLocalMakesOnePairAcceptedOnce) {
    ysocket* client = NET_OpenConnection("local");
    ASSERT_NE(client, nullptr);
    EXPECT_STREQ(client->addressText, "localhost");
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_NE(server, nullptr);
    EXPECT_STREQ(server->addressText, "LOCAL");
    EXPECT_EQ(client->peer, server);
    EXPECT_EQ(server->peer, client);
    EXPECT_EQ(NET_AcceptNewConnection(), nullptr);
}

// The name "local" is matched by case, so "LOCAL" is looked up like a remote host and the failed
// lookup prints the server list.
TEST_F(Loopback, UpperCaseLocalFailsAndPrintsTheList) {
    int m = Mark();
    EXPECT_EQ(NET_OpenConnection("LOCAL"), nullptr);
    std::string out = Since(m);
    EXPECT_NE(out.find("Server          Map             Users"), std::string::npos) << out;
    EXPECT_NE(out.find("No Yarvo servers found."), std::string::npos) << out;
}

TEST_F(Loopback, ReliableThenUnreliableArriveInOrderAndBlockTheSender) {
    ysocket* client = NET_OpenConnection("local");
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_TRUE(client && server);
    std::vector<uint8_t> a{1, 2, 3}, b{9};
    sizebuf ra = Buffer(a), rb = Buffer(b);
    EXPECT_EQ(NET_SendMessage(server, &ra), 1);
    EXPECT_EQ(NET_ReadyToSend(server), 0);
    EXPECT_EQ(NET_SendDatagram(server, &rb), 1);
    // A datagram queued behind the reliable message does not unblock the sender; only reading the
    // reliable one does.
    EXPECT_EQ(NET_ReadyToSend(server), 0);
    ASSERT_EQ(NET_GetMessage(client), 1);
    EXPECT_EQ(NetMessage.cursize, 3);
    EXPECT_EQ(memcmp(NetMessage.data, a.data(), 3), 0);
    // Checked between the two reads: the sender is free again although the datagram is still
    // queued.
    EXPECT_EQ(NET_ReadyToSend(server), 1);
    ASSERT_EQ(NET_GetMessage(client), 2);
    EXPECT_EQ(NetMessage.cursize, 1);
    EXPECT_EQ(NetMessage.data[0], 9);
    EXPECT_EQ(NET_GetMessage(client), 0);
    // Loopback traffic is not counted.
    EXPECT_EQ(net_messagesSent + net_unreliableSent + net_messagesReceived + net_unreliableReceived, 0);
}

// Two hundred digits could pass for the start of a numeric address, so the length has to be
// checked first. No search may be left running after the refusal.
TEST_F(Loopback, OverlongAddressesAreRefusedBeforeParsing) {
    std::string name(200, '1');
    int m = Mark();
    EXPECT_EQ(NET_OpenConnection(name.c_str()), nullptr);
    EXPECT_NE(Since(m).find("host name too long"), std::string::npos);
    EXPECT_FALSE(net_searchRunning);
}

// Nothing is read between sends, so recvLength keeps growing and only the difference counts. Four
// data bytes need no padding yet take 8, so a record carries 4 bytes of its own; one data byte is
// padded to four and also takes 8.
TEST_F(Loopback, RecordsArePaddedToFourBytes) {
    ysocket* client = NET_OpenConnection("local");
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_TRUE(client && server);
    for (int n = 1; n <= 4; n++) {
        std::vector<uint8_t> d((size_t)n, 7);
        sizebuf b = Buffer(d);
        int before = client->recvLength;
        ASSERT_EQ(NET_SendDatagram(server, &b), 1);
        EXPECT_EQ(client->recvLength - before, 8) << n;
    }
}

TEST_F(Loopback, LongMessagesTravelWholeBothWays) {
    ysocket* client = NET_OpenConnection("local");
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_TRUE(client && server);
    for (ysocket* from : {server, client}) {
        ysocket* to = from == server ? client : server;
        // Four bytes below NET_MAXMESSAGE leaves room for the record's own 4 bytes.
        std::vector<uint8_t> big(NET_MAXMESSAGE - 4);
        // The values run 3, 10, 17 and so on, and repeat only after 256 bytes, so lost or shifted
        // bytes show in the comparison.
        for (size_t i = 0; i < big.size(); i++) big[i] = (uint8_t)(i * 7 + 3);
        sizebuf b = Buffer(big);
        ASSERT_EQ(NET_SendMessage(from, &b), 1);
        ASSERT_EQ(NET_GetMessage(to), 1);
        ASSERT_EQ(NetMessage.cursize, (int)big.size());
        EXPECT_EQ(memcmp(NetMessage.data, big.data(), big.size()), 0);
    }
}

// A full queue drops unreliable records, never a reliable one: the queued
// datagram gives way to a reliable message, a second reliable message waits for
// the first to be read, and only a message that can never fit is refused.
TEST_F(Loopback, FullQueueDropsUnreliableAndMakesRoomForReliable) {
    ysocket* client = NET_OpenConnection("local");
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_TRUE(client && server);
    // With 4 bytes of overhead each record takes 5004, and two of them, 10008, do not fit
    // together. The fill values 1 and 3 tell later which record arrived.
    std::vector<uint8_t> half(5000, 1), other(5000, 3);
    sizebuf b = Buffer(half), o = Buffer(other);
    ASSERT_EQ(NET_SendDatagram(server, &b), 1);
    EXPECT_EQ(NET_SendDatagram(server, &b), 0);  // dropped
    int m = Mark();
    EXPECT_EQ(NET_SendMessage(server, &o), 1);  // the datagram made room
    // This must come before the oversized send below, which prints an overflow after the same
    // mark.
    EXPECT_EQ(Since(m).find("overflow"), std::string::npos);
    EXPECT_EQ(NET_ReadyToSend(server), 0);
    EXPECT_EQ(NET_SendMessage(server, &b), 0);  // not yet: the first one is unread
    // A message that can never fit is refused without ending anything.
    std::vector<uint8_t> huge(NET_MAXMESSAGE + 100, 2);
    sizebuf h = Buffer(huge);
    // Sent the other way, where the queue is empty, so the size alone causes the refusal. -1 is a
    // failure, while the 0 above only means try again later.
    EXPECT_EQ(NET_SendMessage(client, &h), -1);
    EXPECT_NE(Since(m).find("Loop_SendMessage: overflow"), std::string::npos);
    EXPECT_EQ(NET_SendDatagram(client, &h), 0);
    // The reliable record is whole; the datagram is gone.
    ASSERT_EQ(NET_GetMessage(client), 1);
    ASSERT_EQ(NetMessage.cursize, 5000);
    EXPECT_EQ(NetMessage.data[0], 3);
    EXPECT_EQ(NET_GetMessage(client), 0);
    EXPECT_EQ(NET_ReadyToSend(server), 1);
    EXPECT_EQ(NET_SendMessage(server, &b), 1);
    ASSERT_EQ(NET_GetMessage(client), 1);
    EXPECT_EQ(NetMessage.data[0], 1);
}

// Only as many of the oldest datagrams go as the reliable message needs, and
// the rest keep their order behind the records already queued.
TEST_F(Loopback, ReliableMessageDropsOnlyTheOldestDatagramsItNeeds) {
    ysocket* client = NET_OpenConnection("local");
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_TRUE(client && server);
    // Three records of 2004 bytes take 6012. Adding the reliable 5004 gives 11016, without the
    // oldest 9012, and without the two oldest 7008, which fits. Tag 3 therefore survives and is
    // read before the reliable message.
    for (uint8_t tag = 1; tag <= 3; tag++) {
        std::vector<uint8_t> d(2000, tag);
        sizebuf b = Buffer(d);
        ASSERT_EQ(NET_SendDatagram(server, &b), 1);
    }
    std::vector<uint8_t> r(5000, 9);  // fits once two of the three datagrams are gone
    sizebuf rb = Buffer(r);
    ASSERT_EQ(NET_SendMessage(server, &rb), 1);
    ASSERT_EQ(NET_GetMessage(client), 2);
    EXPECT_EQ(NetMessage.data[0], 3);
    ASSERT_EQ(NET_GetMessage(client), 1);
    EXPECT_EQ(NetMessage.cursize, (int)r.size());
    EXPECT_EQ(NET_GetMessage(client), 0);
}

// The slot is filled by hand because NET_SendToAll goes by the active clients. Its result counts
// the clients it could not reach, so 0 means success.
TEST_F(Loopback, CloseUnlinksThePeerAndSendToAllFinishesAtOnce) {
    ysocket* client = NET_OpenConnection("local");
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_TRUE(client && server);
    svs.clients[0].active = 1;
    svs.clients[0].socket = server;
    std::vector<uint8_t> d{2};
    sizebuf b = Buffer(d);
    EXPECT_EQ(NET_SendToAll(&b, 5), 0);
    EXPECT_EQ(NET_GetMessage(client), 1);
    NET_CloseSocket(client);
    EXPECT_EQ(server->peer, nullptr);
    EXPECT_EQ(NET_SendMessage(server, &b), -1);
    int m = Mark();
    // The client pointer is still used after the close, so a closed socket's record must stay
    // readable and be marked as disconnected.
    EXPECT_EQ(NET_GetMessage(client), -1);
    EXPECT_NE(Since(m).find("NET_GetMessage: disconnected socket"), std::string::npos);
    // The slot was filled by hand and is emptied the same way, so that it does not keep pointing
    // at the socket.
    svs.clients[0].active = 0;
    svs.clients[0].socket = nullptr;
}

TEST_F(Loopback, NoSocketBeyondTheClientLimit) {
    svs.maxclients = 1;
    net_activeconnections = 1;  // the one slot is taken
    int m = Mark();
    EXPECT_EQ(NET_OpenConnection("local"), nullptr);
    EXPECT_NE(Since(m).find("Loop_Connect: no ysocket available"), std::string::npos);
    // Taking a socket directly fails too, so the limit lies in the shared allocation and not in
    // the loopback driver.
    EXPECT_EQ(NET_TakeYSocket(), nullptr);
    net_activeconnections = 0;
}

TEST_F(Loopback, SearchListsTheLocalServer) {
    // With this host name the server is listed as "local", as the row expected below shows.
    Cvar_Set("hostname", "UNNAMED");
    int m = Mark();
    Cbuf_AddText("slist\n");
    Cbuf_RunLines();
    // The command only starts the search; the list is complete once the search has been run to its
    // end.
    FinishSearch();
    std::string out = Since(m);
    EXPECT_NE(out.find("Looking for Yarvo servers..."), std::string::npos) << out;
    EXPECT_NE(out.find("local           start            0/ 1"), std::string::npos) << out;
    EXPECT_NE(out.find("== end list =="), std::string::npos) << out;
}

// The first poll adds the local server behind the remote entry already there. The two later polls
// must neither overwrite that entry nor add the local server again, so the count stays at 2.
TEST_F(Loopback, LaterPollsKeepServersFoundBefore) {
    hostcache_count = 1;
    snprintf(hostcache[0].name, sizeof hostcache[0].name, "remote");
    hostcache[0].driver = NET_DATAGRAM;
    for (int poll = 0; poll < 3; poll++) {
        // Loop_FindHosts is called directly here, so the test has to select the driver itself.
        net_driverlevel = NET_LOOPBACK;
        Loop_FindHosts(poll == 0);
    }
    ASSERT_EQ(hostcache_count, 2);
    EXPECT_STREQ(hostcache[0].name, "remote");
    EXPECT_EQ(hostcache[1].driver, NET_LOOPBACK);
    EXPECT_STREQ(hostcache[1].addressText, "local");
}

TEST_F(Loopback, CommandsCheckTheirValues) {
    svs.maxclientslimit = 16;
    // maxplayers is refused while a server runs, and SetUp marked one as running.
    sv.active = 0;
    // The lines run in order and build on each other: 0 is raised to 1, 99 is cut to the limit of
    // 16, and the bare command then reports that 16. Refused ports leave 26000 in place until
    // 65534, the highest allowed value, is taken.
    struct Case {
        const char* line;
        const char* printed;  // null: nothing expected
        int maxclients;       // -1: unchanged
        int port;
    } cases[] = {
        {"maxplayers 0\n", nullptr, 1, -1},
        {"maxplayers 99\n", "\"maxplayers\" set to \"16\"", 16, -1},
        {"maxplayers\n", "\"maxplayers\" is \"16\"", 16, -1},
        {"port 0\n", "Bad value, must be between 1 and 65534", -1, 26000},
        {"port 65535\n", "Bad value, must be between 1 and 65534", -1, 26000},
        {"port 65534\n", nullptr, -1, 65534},
        {"port\n", "\"port\" is \"65534\"", -1, 65534},
    };
    for (const Case& c : cases) {
        std::string out = RunText(c.line);
        if (c.printed) {
            EXPECT_NE(out.find(c.printed), std::string::npos) << c.line << out;
        }
        // A -1 in the table skips the check; it does not compare with the earlier value.
        if (c.maxclients >= 0) {
            EXPECT_EQ(svs.maxclients, c.maxclients) << c.line;
        }
        if (c.port >= 0) {
            EXPECT_EQ(net_hostport, c.port) << c.line;
            EXPECT_EQ(net_defaultport, c.port) << c.line;  // the LAN menu's default follows "port"
        }
    }
    // maxplayers was last set to 16, and deathmatch is on as a result.
    EXPECT_EQ(Cvar_ValueOf("deathmatch"), 1.0f);
    sv.active = 1;
    EXPECT_NE(RunText("maxplayers 4\n").find("maxplayers can not be changed while a server is running."),
              std::string::npos);
}

}  // namespace
