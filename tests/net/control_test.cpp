// The control protocol on 127.0.0.1: a listening server in this process
// answers a raw UDP socket (server, player and rule info; connect, repeated
// connect, wrong version, full server; malformed packets), a search fills the
// host cache with unique names, and the "test" and "test2" queries print.
#include "net_env.h"

#include <atomic>
#include <thread>

#include "client/keys.h"
#include "client/menu.h"
#include "net/net_wins.h"

namespace {

using namespace net_test;

class Control : public NetTest {
protected:
    void SetUp() override {
        port_ = FreePort();
        ASSERT_GT(port_, 0);
        port_text_ = std::to_string(port_);
        Boot({"-listen", "4", "-port", port_text_.c_str()});
        ASSERT_TRUE(net_drivers[NET_DATAGRAM].initialised);
        sv.active = 1;
        snprintf(sv.name, sizeof sv.name, "e1m1");
        Cvar_Set("hostname", "testhost");
    }
    void TearDown() override {
        for (int i = 0; i < svs.maxclientslimit; i++) {
            svs.clients[i].active = 0;
            svs.clients[i].socket = nullptr;
        }
        NetTest::TearDown();
    }
    // Sends a request and returns the server's reply (empty when it sends none within the time).
    // The server runs only inside the wait, so a reply can only answer this request once what
    // was queued before is drained.
    std::vector<uint8_t> Ask(RawSocket& raw, const std::vector<uint8_t>& request, double seconds = 0.3) {
        raw.Drain();
        raw.Send(request, port_);
        return raw.ReceiveWhile([&] { accepted_.push_back(NET_AcceptNewConnection()); }, seconds);
    }
    int Accepted() const {
        int n = 0;
        for (ysocket* s : accepted_) n += s != nullptr;
        return n;
    }
    int port_ = 0;
    std::string port_text_;
    std::vector<ysocket*> accepted_;
};

TEST_F(Control, ServerInfoReplyCarriesNameMapAndCounts) {
    RawSocket raw;
    ASSERT_TRUE(raw.ok());
    net_activeconnections = 2;
    ControlReader r(Ask(raw, ::net_test::Control(CCREQ_SERVER_INFO).Str("YARVO").Byte(3).Done()));
    ASSERT_TRUE(r.valid());
    ASSERT_EQ(r.command(), CCREP_SERVER_INFO);
    EXPECT_EQ(r.Str(), "127.0.0.1:" + port_text_);
    EXPECT_EQ(r.Str(), "testhost");
    EXPECT_EQ(r.Str(), "e1m1");
    EXPECT_EQ(r.Byte(), 2);
    EXPECT_EQ(r.Byte(), 4);
    EXPECT_EQ(r.Byte(), 3);
    EXPECT_TRUE(r.AtEnd());
    // Another game's request gets no answer.
    EXPECT_TRUE(Ask(raw, ::net_test::Control(CCREQ_SERVER_INFO).Str("OTHER").Byte(3).Done()).empty());
    net_activeconnections = 0;
}

TEST_F(Control, ConnectIsAcceptedOnceAndRepeatedRequestsGetTheSamePort) {
    RawSocket raw;
    std::vector<uint8_t> request = ::net_test::Control(CCREQ_CONNECT).Str("YARVO").Byte(3).Done();
    ControlReader first(Ask(raw, request));
    ASSERT_EQ(first.command(), CCREP_ACCEPT);
    int data_port = first.Long();
    EXPECT_NE(data_port, port_);
    EXPECT_EQ(Accepted(), 1);
    ControlReader again(Ask(raw, request));
    ASSERT_EQ(again.command(), CCREP_ACCEPT);
    EXPECT_EQ(again.Long(), data_port);
    EXPECT_EQ(Accepted(), 1);

    // The new connection speaks the message layer on its own port.
    ysocket* s = nullptr;
    for (ysocket* a : accepted_)
        if (a) s = a;
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> chunk(8 + 3);
    Dgram_PutBig32(chunk.data(), NETFLAG_DATA | NETFLAG_EOM | 11u);
    Dgram_PutBig32(chunk.data() + 4, 0);
    chunk[8] = 'a', chunk[9] = 'b', chunk[10] = 'c';
    raw.Send(chunk, data_port);
    int r = 0;
    double end = Sys_Time() + 1.0;
    while (r == 0 && Sys_Time() < end) r = NET_GetMessage(s);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(std::string((char*)NetMessage.data, 3), "abc");
    std::vector<uint8_t> ack = raw.Receive(1.0);
    ASSERT_EQ(ack.size(), 8u);
    EXPECT_EQ(Dgram_GetBig32(ack.data()), NETFLAG_ACK | 8u);
    NET_CloseSocket(s);
}

TEST_F(Control, WrongVersionAndFullServerAreRejected) {
    RawSocket raw;
    ControlReader r(Ask(raw, ::net_test::Control(CCREQ_CONNECT).Str("YARVO").Byte(2).Done()));
    ASSERT_EQ(r.command(), CCREP_REJECT);
    EXPECT_EQ(r.Str(), "Incompatible version.\n");

    net_activeconnections = svs.maxclients;
    RawSocket other;
    ControlReader full(Ask(other, ::net_test::Control(CCREQ_CONNECT).Str("YARVO").Byte(3).Done()));
    ASSERT_EQ(full.command(), CCREP_REJECT);
    EXPECT_EQ(full.Str(), "Server is full.\n");
    EXPECT_EQ(Accepted(), 0);
    net_activeconnections = 0;
}

// One packet on the connection's own port, read by the server: what a real client's first
// acknowledgement does.
void FollowUp(RawSocket& raw, int data_port, ysocket* s) {
    std::vector<uint8_t> chunk(8 + 1);
    Dgram_PutBig32(chunk.data(), NETFLAG_UNRELIABLE | 9u);
    Dgram_PutBig32(chunk.data() + 4, 0);
    raw.Send(chunk, data_port);
    double end = Sys_Time() + 10.0;
    for (int i = 0; i < 1000000 && s->halfOpen && Sys_Time() < end; i++) NET_GetMessage(s);
}

TEST_F(Control, ServerNeverHandsOutMoreConnectionsThanSlots) {
    std::vector<std::unique_ptr<RawSocket>> clients;
    int accepted = 0, rejected = 0;
    for (int i = 0; i < svs.maxclients + 3; i++) {
        clients.push_back(std::make_unique<RawSocket>());
        ControlReader r(Ask(*clients.back(), ::net_test::Control(CCREQ_CONNECT).Str("YARVO").Byte(3).Done()));
        if (r.command() == CCREP_ACCEPT) accepted++;
        if (r.command() == CCREP_REJECT) rejected++;
        // The server takes each accepted connection into a slot, as its frame does, and the
        // client answers on it.
        if (!accepted_.empty() && accepted_.back()) {
            net_activeconnections++;
            FollowUp(*clients.back(), r.Long(), accepted_.back());
        }
        accepted_.clear();
    }
    EXPECT_EQ(accepted, svs.maxclients);
    EXPECT_EQ(rejected, 3);
    net_activeconnections = 0;
}

// Connect requests that are never followed up hold a few slots per address and only for a few
// seconds: a connection whose client answered stays, and the address may connect again.
TEST_F(Control, SilentConnectionsGiveTheirSlotsBack) {
    std::vector<uint8_t> request = ::net_test::Control(CCREQ_CONNECT).Str("YARVO").Byte(3).Done();
    RawSocket real;
    ControlReader first(Ask(real, request));
    ASSERT_EQ(first.command(), CCREP_ACCEPT);
    ASSERT_EQ(Accepted(), 1);
    ysocket* kept = accepted_.back();
    FollowUp(real, first.Long(), kept);
    ASSERT_FALSE(kept->halfOpen);
    accepted_.clear();

    std::vector<std::unique_ptr<RawSocket>> silent;
    std::vector<ysocket*> held;
    int refused = 0;
    for (int i = 0; i < kHalfOpenPerAddress + 2; i++) {
        silent.push_back(std::make_unique<RawSocket>());
        ControlReader r(Ask(*silent.back(), request));
        if (r.command() == CCREP_REJECT) refused++;
        for (ysocket* a : accepted_)
            if (a) held.push_back(a);
        accepted_.clear();
    }
    EXPECT_EQ(held.size(), size_t(kHalfOpenPerAddress));
    EXPECT_EQ(refused, 2);

    // Each silent connection ends on its own; the server reads them as its frames do.
    double end = Sys_Time() + 60.0;
    std::vector<bool> ended(held.size(), false);
    size_t left = held.size();
    for (int i = 0; i < 10000000 && left && Sys_Time() < end; i++) {
        for (size_t k = 0; k < held.size(); k++)
            if (!ended[k] && NET_GetMessage(held[k]) == -1) ended[k] = true, left--;
        EXPECT_GE(NET_GetMessage(kept), 0);
        if (left) std::this_thread::yield();
    }
    EXPECT_EQ(left, 0u);
    EXPECT_FALSE(kept->disconnected);

    RawSocket again;
    EXPECT_EQ(ControlReader(Ask(again, request)).command(), CCREP_ACCEPT);
    NET_CloseSocket(kept);
}

// Once the engine runs, a "port" command that names a busy port is refused with a print; only
// the start-up stops on it.
TEST_F(Control, ABusyPortPrintsInsteadOfEnding) {
    RawSocket holder;
    ASSERT_TRUE(holder.ok());
    host_initialized = 1;
    int m = Mark();
    Cbuf_AddText(("port " + std::to_string(holder.port()) + "\n").c_str());
    Cbuf_RunLines();
    Cbuf_RunLines();  // the queued "listen 0" and "listen 1"
    host_initialized = 0;
    std::string out = Since(m);
    EXPECT_NE(out.find("Unable to bind to 127.0.0.1:" + std::to_string(holder.port())), std::string::npos) << out;
    EXPECT_NE(out.find("WINS_Listen: Unable to open accept socket"), std::string::npos) << out;
    EXPECT_EQ(NET_AcceptNewConnection(), nullptr);
}

TEST_F(Control, PlayerInfoCountsOnlyActiveSlots) {
    svs.clients[0].active = 1;
    snprintf(svs.clients[0].name, sizeof svs.clients[0].name, "first");
    svs.clients[3].active = 1;
    snprintf(svs.clients[3].name, sizeof svs.clients[3].name, "fourth");
    svs.clients[3].colors = 4 * 16 + 13;
    RawSocket raw;
    ControlReader r(Ask(raw, ::net_test::Control(CCREQ_PLAYER_INFO).Byte(1).Done()));
    ASSERT_EQ(r.command(), CCREP_PLAYER_INFO);
    EXPECT_EQ(r.Byte(), 1);
    EXPECT_EQ(r.Str(), "fourth");
    EXPECT_EQ(r.Long(), 4 * 16 + 13);
    EXPECT_TRUE(Ask(raw, ::net_test::Control(CCREQ_PLAYER_INFO).Byte(2).Done()).empty());
}

TEST_F(Control, RuleInfoWalksTheServerVariables) {
    RawSocket raw;
    std::vector<std::string> expected;
    for (cvar* v = cvar_vars; v; v = v->next)
        if (v->server) expected.push_back(v->name);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> got;
    std::string previous;
    for (int i = 0; i < 100; i++) {
        ControlReader r(Ask(raw, ::net_test::Control(CCREQ_RULE_INFO).Str(previous).Done()));
        ASSERT_EQ(r.command(), CCREP_RULE_INFO);
        if (r.AtEnd()) break;  // only the command byte: no further variable
        previous = r.Str();
        got.push_back(previous);
        EXPECT_EQ(r.Str(), Cvar_StringOf(previous.c_str()));
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(Ask(raw, ::net_test::Control(CCREQ_RULE_INFO).Str("no_such_variable").Done()).empty());
}

TEST_F(Control, MalformedPacketsGetNoReplyAndDoNotBlockTheQueue) {
    RawSocket raw;
    std::vector<uint8_t> good = ::net_test::Control(CCREQ_SERVER_INFO).Str("YARVO").Byte(3).Done();
    std::vector<uint8_t> wrong_length = good;
    wrong_length[3] ^= 1;
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {0x80},
        {0xff, 0xff, 0xff, 0xff, 2},
        wrong_length,
        {0x80, 0x00, 0x00, 0x05, CCREQ_SERVER_INFO},             // no game name
        {0x80, 0x00, 0x00, 0x06, CCREQ_PLAYER_INFO, 0},          // wrong length field
        {0x80, 0x00, 0x00, 0x05, CCREQ_CONNECT},                 // fields missing
        ::net_test::Control(0x7f).Str("YARVO").Done(),           // unknown command
    };
    for (const auto& b : bad) EXPECT_TRUE(Ask(raw, b, 0.1).empty()) << b.size();
    ControlReader r(Ask(raw, good));
    EXPECT_EQ(r.command(), CCREP_SERVER_INFO);
    EXPECT_EQ(Accepted(), 0);
}

// Junk queued ahead of a request is read away in the same frame: the request is answered
// within a few frames, not one frame per junk packet. The junk stays within what the socket
// buffer holds so that the request itself is not dropped.
TEST_F(Control, JunkFloodDoesNotDelayAServerInfoRequestByAFramePerPacket) {
    RawSocket junk, raw;
    ASSERT_TRUE(junk.ok() && raw.ok());
    constexpr int kJunk = 150;
    for (int i = 0; i < kJunk; i++) junk.Send({(uint8_t)i}, port_);
    raw.Send(::net_test::Control(CCREQ_SERVER_INFO).Str("YARVO").Byte(3).Done(), port_);
    std::vector<uint8_t> reply;
    for (int frame = 0; frame < 5 && reply.empty(); frame++) {
        accepted_.push_back(NET_AcceptNewConnection());
        reply = raw.Receive(0.2);
    }
    ControlReader r(reply);
    ASSERT_TRUE(r.valid());
    EXPECT_EQ(r.command(), CCREP_SERVER_INFO);
    EXPECT_EQ(Accepted(), 0);
}

TEST_F(Control, SearchMakesNamesUniqueAndMarksOtherVersions) {
    NetAddr control;
    WINS_LocalAddr(net_landrivers[0].controlSocket, &control);
    int control_port = WINS_GetAddrPort(&control);
    std::vector<std::unique_ptr<RawSocket>> servers;
    auto reply = [&](const std::string& name, int version) {
        servers.push_back(std::make_unique<RawSocket>());
        std::string address = "127.0.0.1:" + std::to_string(servers.back()->port());
        servers.back()->Send(::net_test::Control(CCREP_SERVER_INFO)
                                 .Str(address).Str(name).Str("e1m1").Byte(1).Byte(8).Byte(version).Done(),
                             control_port);
    };
    reply("srv", 3);
    reply("srv", 3);
    reply("srv", 3);
    reply("a9", 3);
    reply("a9", 3);
    reply("fifteen_letters", 2);
    hostcache_count = 0;
    net_driverlevel = NET_DATAGRAM;
    double end = Sys_Time() + 1.0;
    while (hostcache_count < 6 && Sys_Time() < end) Dgram_FindHosts(0);
    ASSERT_EQ(hostcache_count, 6);
    std::vector<std::string> names;
    for (int i = 0; i < hostcache_count; i++) names.push_back(hostcache[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"srv", "srv0", "srv1", "a9", "a90", "*fifteen_letter"}));
    EXPECT_EQ(hostcache[0].users, 1);
    EXPECT_EQ(hostcache[0].maxUsers, 8);
}

TEST_F(Control, PlayerAndRuleQueriesPrint) {
    svs.clients[0].active = 1;
    snprintf(svs.clients[0].name, sizeof svs.clients[0].name, "alice");
    svs.clients[0].colors = 3 * 16 + 5;
    std::string target = "127.0.0.1:" + port_text_;
    int m = Mark();
    Cbuf_AddText(("test " + target + "\ntest2 " + target + "\n").c_str());
    Cbuf_RunLines();
    // Until both answers are printed (a busy machine may take a while), within a bound.
    double end = Sys_Time() + 20.0;
    for (long i = 0; i < 100000000 && Sys_Time() < end; i++) {
        NET_AcceptNewConnection();
        NET_RunPollProcedures();
        std::string so_far = Since(m);
        if (so_far.find("time:0") != std::string::npos && so_far.find("fraglimit") != std::string::npos) break;
    }
    std::string out = Since(m);
    EXPECT_NE(out.find("alice\n  frags:  0  colors:3 5  time:0"), std::string::npos) << out;
    EXPECT_NE(out.find("fraglimit"), std::string::npos) << out;
}

TEST_F(Control, UnexpectedQueryRepliesPrintInsteadOfEnding) {
    RawSocket fake;
    std::string target = "127.0.0.1:" + std::to_string(fake.port());
    int m = Mark();
    RunText(("test \"" + target + "\"\n").c_str());  // quoted: the colon would split the word
    uint16_t from = 0;
    ASSERT_FALSE(fake.Receive(1.0, &from).empty());
    fake.Send(::net_test::Control(CCREP_RULE_INFO).Str("x").Str("y").Done(), from);
    double end = Sys_Time() + 10.0;
    for (long i = 0; i < 100000000 && Sys_Time() < end; i++) {
        NET_RunPollProcedures();
        if (Since(m).find("Unexpected repsonse to Player Info request") != std::string::npos) break;
    }
    EXPECT_NE(Since(m).find("Unexpected repsonse to Player Info request"), std::string::npos);
}

// A client connect against a scripted server running in a thread of this test.
TEST_F(Control, ClientConnectTakesTheAcceptedPortOrKeepsTheRejectReason) {
    for (bool accept : {false, true}) {
        RawSocket server;
        RawSocket data;
        ASSERT_TRUE(server.ok() && data.ok());
        std::atomic<bool> answered{false};
        std::thread t([&] {
            uint16_t from = 0;
            std::vector<uint8_t> req = server.Receive(3.0, &from);
            ControlReader r(req);
            if (r.command() != CCREQ_CONNECT) return;
            if (accept) server.Send(::net_test::Control(CCREP_ACCEPT).Long(data.port()).Done(), from);
            else server.Send(::net_test::Control(CCREP_REJECT).Str("Incompatible version.\n").Done(), from);
            answered = true;
        });
        m_connect_return.reason[0] = 0;
        // The server list started this connect: a refusal brings it back with the reason.
        m_connect_return.return_on_error = 1;
        m_connect_return.return_state = m_slist;
        MenuState = m_none;
        key_dest = key_game;
        int m = Mark();
        net_driverlevel = NET_DATAGRAM;
        ysocket* s = Dgram_Connect(("127.0.0.1:" + std::to_string(server.port())).c_str());
        t.join();
        EXPECT_TRUE(answered);
        std::string out = Since(m);
        if (!accept) {
            EXPECT_EQ(s, nullptr);
            EXPECT_STREQ(m_connect_return.reason, "Incompatible version.\n");
            EXPECT_EQ(MenuState, m_slist);
            EXPECT_EQ(key_dest, key_menu);
            EXPECT_EQ(m_connect_return.return_on_error, 0);
            MenuState = m_none;
            key_dest = key_game;
            EXPECT_NE(out.find("Incompatible version."), std::string::npos) << out;
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(m_connect_return.return_on_error, 0);
        EXPECT_EQ(MenuState, m_none);
        EXPECT_NE(out.find("Connection accepted"), std::string::npos) << out;
        EXPECT_EQ(WINS_GetAddrPort(&s->address), data.port());
        std::vector<uint8_t> hello{'h', 'i'};
        sizebuf b;
        SZ_Init(&b, hello.data(), 2);
        b.cursize = 2;
        EXPECT_EQ(NET_SendMessage(s, &b), 1);
        std::vector<uint8_t> p = data.Receive(1.0);
        ASSERT_EQ(p.size(), 10u);
        EXPECT_EQ(Dgram_GetBig32(p.data()), NETFLAG_DATA | NETFLAG_EOM | 10u);
        NET_CloseSocket(s);
    }
}

// A connect that the LAN menu started to an address where nothing answers: after its three
// tries the menu comes back with "No Response". The silent peer is a bound socket of this
// test, so no port-unreachable error cuts the tries short.
TEST_F(Control, ClientConnectThatNobodyAnswersBringsTheMenuBack) {
    RawSocket silent;
    ASSERT_TRUE(silent.ok());
    m_connect_return.reason[0] = 0;
    m_connect_return.return_on_error = 1;
    m_connect_return.return_state = m_lanconfig;
    MenuState = m_none;
    key_dest = key_game;
    int m = Mark();
    net_driverlevel = NET_DATAGRAM;
    ysocket* s = Dgram_Connect(("127.0.0.1:" + std::to_string(silent.port())).c_str());
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(silent.Receive(1.0).empty());  // the tries did go out
    EXPECT_STREQ(m_connect_return.reason, "No Response");
    EXPECT_EQ(MenuState, m_lanconfig);
    EXPECT_EQ(key_dest, key_menu);
    EXPECT_EQ(m_connect_return.return_on_error, 0);
    EXPECT_NE(Since(m).find("No Response"), std::string::npos) << Since(m);
    MenuState = m_none;
    key_dest = key_game;
}

// "slist" of an engine that does not listen: its search goes only to its
// own address 127.0.0.1, where a server of this machine bound to any
// address hears it and answers.
TEST(Search, SlistOnLoopbackListsAServerOfThisMachine) {
    struct Searcher : NetTest {
        void TestBody() override {}
    } engine;
    int port = FreePort();
    std::string port_text = std::to_string(port);
    engine.Boot({"-port", port_text.c_str()});
    ASSERT_FALSE(net_listening);
    RawSocket server(port, true);
    ASSERT_TRUE(server.ok());
    int m = Mark();
    RunText("slist\n");
    double end = Sys_Time() + 4.0;
    int answered = 0;
    while (net_searchRunning && Sys_Time() < end) {
        NET_RunPollProcedures();
        uint16_t from = 0;
        std::vector<uint8_t> req = server.Receive(0.0, &from);
        if (req.empty()) continue;
        ControlReader r(req);
        if (r.command() != CCREQ_SERVER_INFO || r.Str() != "YARVO") continue;
        answered++;
        server.Send(::net_test::Control(CCREP_SERVER_INFO)
                        .Str("127.0.0.1:" + port_text).Str("dedicated").Str("e2m3").Byte(1).Byte(8).Byte(3).Done(),
                    from);
    }
    std::string out = Since(m);
    // The query goes out at the start and once more when the first send ran within half a second
    // of the start, which a busy machine need not manage: one or two, never more.
    EXPECT_GE(answered, 1);
    EXPECT_LE(answered, 2);
    EXPECT_NE(out.find("Looking for Yarvo servers..."), std::string::npos) << out;
    EXPECT_NE(out.find("dedicated       e2m3             1/ 8"), std::string::npos) << out;
    EXPECT_NE(out.find("== end list =="), std::string::npos) << out;
    EXPECT_EQ(hostcache_count, 1);
    engine.TearDown();
}

}  // namespace
