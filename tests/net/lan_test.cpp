// The UDP and IPX drivers' address handling (no traffic), and the IPX
// emulation carrying real packets on 127.0.0.1.
#include "net_env.h"

#include "net/net_wins.h"
#include "net/net_wipx.h"
#include "platform/net_ipx.h"

#include <thread>

namespace {

using namespace net_test;

class Udp : public NetTest {
protected:
    void SetUp() override { Boot({"-nolan"}); }
};

TEST_F(Udp, PartialAddressesCompleteFromTheEngineAddress) {
    uint32_t saved = wins_myAddr;
    wins_myAddr = PlatNet_MakeIp(192, 168, 1, 20);  // parsing only; nothing is sent
    struct Case {
        const char* text;
        int result;
        const char* expected;
    } cases[] = {
        {"5", 0, "192.168.1.5:26000"},
        {"1.5", 0, "192.168.1.5:26000"},
        {"10.0.0.7:27001", 0, "10.0.0.7:27001"},
        {"1234", -1, nullptr},
        {"300", -1, nullptr},
        {"1.2x", -1, nullptr},
    };
    for (const Case& c : cases) {
        NetAddr a{};
        ASSERT_EQ(WINS_ResolveName(c.text, &a), c.result) << c.text;
        if (c.expected) {
            EXPECT_STREQ(WINS_AddrToText(&a), c.expected) << c.text;
        }
    }
    NetAddr dotted{};
    ASSERT_EQ(WINS_ParsePartialAddr(".9", &dotted), 0);
    EXPECT_STREQ(WINS_AddrToText(&dotted), "192.168.1.9:26000");
    // Texts beyond the working copy are refused, never cut into another address.
    std::string longer(300, '1');
    NetAddr a{};
    EXPECT_EQ(WINS_ParsePartialAddr(longer.c_str(), &a), -1);
    EXPECT_EQ(WINS_ResolveName(longer.c_str(), &a), -1);
    wins_myAddr = saved;
}

// The dedicated server's wait between ticks: it runs out when nothing comes, ends as soon as a
// datagram waits on one of the process's sockets, and no longer watches a closed socket.
TEST(PlatformWait, EndsWhenADatagramWaits) {
    const uint32_t lo = PlatNet_MakeIp(127, 0, 0, 1);
    int listener = PlatNet_OpenUdp(), sender = PlatNet_OpenUdp();
    ASSERT_GE(listener, 0);
    ASSERT_GE(sender, 0);
    ASSERT_EQ(PlatNet_Bind(listener, lo, 0), 0);
    uint32_t ip = 0;
    uint16_t port = 0;
    ASSERT_EQ(PlatNet_SockName(listener, &ip, &port), 0);
    EXPECT_EQ(PlatNet_Wait(0.01, true), 0);
    EXPECT_EQ(PlatNet_Wait(0.0, false), 0);

    ASSERT_EQ(PlatNet_SendTo(sender, "x", 1, lo, port), 1);
    int woke = 0;
    for (int i = 0; i < 100 && woke != 1; i++) woke = PlatNet_Wait(0.1, true);  // at most 10 s
    EXPECT_EQ(woke, 1);
    EXPECT_EQ(PlatNet_Wait(0.0, false), 0);  // without watching, a waiting datagram changes nothing

    PlatNet_Close(listener);  // the datagram goes with its socket
    EXPECT_EQ(PlatNet_Wait(0.01, true), 0);
    PlatNet_Close(sender);
}

TEST_F(Udp, HostNamesAreShortenedAsShown) {
    struct Case {
        const char* machine;
        const char* shown;
    } cases[] = {
        {"gamebox.example.org", "gamebox"},
        {"averyveryverylongmachinename", "averyveryverylo"},
        {"10.1.2.3", "10.1.2.3"},
    };
    for (const Case& c : cases) {
        char out[64];
        WINS_ShortHostName(c.machine, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.machine;
    }
}

TEST_F(Udp, AddressComparisonAndTextForms) {
    NetAddr a{}, b{};
    ASSERT_EQ(WINS_TextToAddr("127.0.0.1:26000", &a), 0);
    ASSERT_EQ(WINS_TextToAddr("127.0.0.1:26001", &b), 0);
    EXPECT_EQ(WINS_SameAddr(&a, &a), 0);
    EXPECT_EQ(WINS_SameAddr(&a, &b), 1);
    ASSERT_EQ(WINS_TextToAddr("127.0.0.2:26000", &b), 0);
    EXPECT_EQ(WINS_SameAddr(&a, &b), -1);
    EXPECT_EQ(WINS_TextToAddr("127.0.0.1", &b), -1);  // the port must be there
    WINS_SetAddrPort(&a, 40000);
    EXPECT_EQ(WINS_GetAddrPort(&a), 40000);
}

class Ipx : public NetTest {
protected:
    void SetUp() override {
        port_ = FreePort();
        // The emulation's carrier port for the host port must be free too.
        for (int i = 0; i < 20 && !CarrierFree(port_); i++) port_ = FreePort();
        port_text_ = std::to_string(port_);
        Boot({"-ipx", "-noudp", "-port", port_text_.c_str()});
    }
    static bool CarrierFree(int port) {
        RawSocket probe(PlatIpx_CarrierPort((uint16_t)port));
        return probe.ok();
    }
    int port_ = 0;
    std::string port_text_;
};

TEST_F(Ipx, NamesResolveByTheirLength) {
    ASSERT_TRUE(net_landrivers[1].initialised);
    struct Case {
        std::string name;
        int result;
        std::string text;
    } cases[] = {
        {"00a0c9123456", 0, "00000000:00a0c9123456:" + port_text_},
        {"0000002a:00a0c9123456", 0, "0000002a:00a0c9123456:" + port_text_},
        {"0000002a:00a0c9123456:7", 0, "0000002a:00a0c9123456:7"},
        {"0000002a:00a0c9123456:26000", 0, "0000002a:00a0c9123456:26000"},
        {"short", -1, ""},
        {"zz00002a:00a0c9123456:7", -1, ""},
    };
    for (const Case& c : cases) {
        NetAddr a{};
        ASSERT_EQ(WIPX_ResolveName(c.name.c_str(), &a), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(WIPX_AddrToText(&a), c.text);
        }
    }
}

TEST_F(Ipx, NetworkZeroMatchesAnyNetwork) {
    NetAddr a{}, b{};
    ASSERT_EQ(WIPX_TextToAddr("00000000:00a0c9123456:5", &a), 0);
    ASSERT_EQ(WIPX_TextToAddr("0000002a:00a0c9123456:5", &b), 0);
    EXPECT_EQ(WIPX_SameAddr(&a, &b), 0);
    ASSERT_EQ(WIPX_TextToAddr("0000002a:00a0c9123456:6", &b), 0);
    EXPECT_EQ(WIPX_SameAddr(&a, &b), 1);
    ASSERT_EQ(WIPX_TextToAddr("1100002a:00a0c9123456:5", &a), 0);
    ASSERT_EQ(WIPX_TextToAddr("2200002a:00a0c9123456:5", &b), 0);
    EXPECT_EQ(WIPX_SameAddr(&a, &b), -1);
}

TEST_F(Ipx, PacketsCarryTheCounterAndShortOnesReadAsNothing) {
    ASSERT_TRUE(net_landrivers[1].initialised);
    int h1 = WIPX_OpenPort(0);
    int h2 = WIPX_OpenPort(0);
    ASSERT_GE(h1, 0);
    ASSERT_GE(h2, 0);
    NetAddr to{};
    WIPX_LocalAddr(h2, &to);
    const uint8_t hello[5] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(WIPX_SendTo(h1, hello, 5, &to), 9);
    ASSERT_EQ(WIPX_SendTo(h1, hello, 0, &to), 4);  // only the counter: reads as nothing
    uint8_t buf[64];
    NetAddr from{};
    int n = 0;
    double end = Sys_Time() + 1.0;
    while ((n = WIPX_ReadFrom(h2, buf, sizeof buf, &from)) == 0 && Sys_Time() < end) {
    }
    ASSERT_EQ(n, 5);
    EXPECT_EQ(memcmp(buf, hello, 5), 0);
    NetAddr mine{};
    WIPX_LocalAddr(h1, &mine);
    EXPECT_EQ(WIPX_SameAddr(&from, &mine), 0);
    EXPECT_EQ(WIPX_ReadFrom(h2, buf, sizeof buf, &from), 0);
    WIPX_ClosePort(h1);
    WIPX_ClosePort(h2);
}

TEST_F(Ipx, TheNineteenthHandleCannotOpen) {
    std::vector<int> open;
    for (int i = 0; i < 30; i++) {
        int h = WIPX_OpenPort(0);
        if (h < 0) break;
        open.push_back(h);
    }
    // The control handle holds one of the 18.
    EXPECT_EQ((int)open.size(), IPXSOCKETS - 1);
    for (int h : open) WIPX_ClosePort(h);
}

// A client connects over the emulation to a scripted server (a thread of this
// test) and its first reliable message reaches the port the accept named.
TEST_F(Ipx, ClientConnectsThroughTheEmulation) {
    ASSERT_TRUE(net_landrivers[1].initialised);
    int server_socket = 0, data_socket = 0;
    std::unique_ptr<RawSocket> server, data;
    for (int i = 0; i < 20 && !(server && server->ok() && data && data->ok()); i++) {
        server_socket = FreePort();
        data_socket = FreePort();
        server = std::make_unique<RawSocket>(PlatIpx_CarrierPort((uint16_t)server_socket));
        data = std::make_unique<RawSocket>(PlatIpx_CarrierPort((uint16_t)data_socket));
    }
    ASSERT_TRUE(server->ok() && data->ok());
    std::thread script([&] {
        uint16_t from = 0;
        std::vector<uint8_t> req = server->Receive(3.0, &from);
        if (req.size() < 4) return;
        ControlReader r(std::vector<uint8_t>(req.begin() + 4, req.end()));
        if (r.command() != CCREQ_CONNECT) return;
        std::vector<uint8_t> reply = ::net_test::Control(CCREP_ACCEPT).Long(data_socket).Done();
        reply.insert(reply.begin(), {0, 0, 0, 0});
        server->Send(reply, from);
    });
    net_driverlevel = NET_DATAGRAM;
    std::string name = "00000000:00007f000001:" + std::to_string(server_socket);
    ysocket* s = Dgram_Connect(name.c_str());
    script.join();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->lanDriver, 1);
    std::vector<uint8_t> hello{'h', 'i'};
    sizebuf b;
    SZ_Init(&b, hello.data(), 2);
    b.cursize = 2;
    EXPECT_EQ(NET_SendMessage(s, &b), 1);
    std::vector<uint8_t> p = data->Receive(1.0);
    ASSERT_EQ(p.size(), 14u);  // counter, header, data
    EXPECT_EQ(Dgram_GetBig32(p.data() + 4), NETFLAG_DATA | NETFLAG_EOM | 10u);
    NET_CloseSocket(s);
}

// A listening server over the emulation answers a server info request that
// arrives, with its 4-byte counter, on the carrier port of the host port.
TEST(IpxServer, AnswersServerInfoThroughTheEmulation) {
    struct Server : NetTest {
        void TestBody() override {}
    } engine;
    int port = FreePort();
    for (int i = 0; i < 20; i++) {
        RawSocket probe(PlatIpx_CarrierPort((uint16_t)port));
        if (probe.ok()) break;
        port = FreePort();
    }
    std::string port_text = std::to_string(port);
    engine.Boot({"-ipx", "-noudp", "-listen", "2", "-port", port_text.c_str()});
    ASSERT_TRUE(net_landrivers[1].initialised);
    sv.active = 1;
    snprintf(sv.name, sizeof sv.name, "ipxmap");
    RawSocket client;
    std::vector<uint8_t> request = ::net_test::Control(CCREQ_SERVER_INFO).Str("YARVO").Byte(3).Done();
    request.insert(request.begin(), {7, 0, 0, 0});  // the sender's counter
    client.Send(request, PlatIpx_CarrierPort((uint16_t)port));
    std::vector<uint8_t> reply = client.ReceiveWhile([] { NET_AcceptNewConnection(); }, 1.0);
    ASSERT_GT(reply.size(), 4u);
    EXPECT_EQ(reply[0], 0);  // the server's first packet on that handle
    ControlReader r(std::vector<uint8_t>(reply.begin() + 4, reply.end()));
    ASSERT_TRUE(r.valid());
    ASSERT_EQ(r.command(), CCREP_SERVER_INFO);
    EXPECT_EQ(r.Str(), "00000000:00007f000001:" + port_text);
    r.Str();
    EXPECT_EQ(r.Str(), "ipxmap");
    engine.TearDown();
}

}  // namespace
