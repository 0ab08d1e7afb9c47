// A dedicated server in its own process, on 127.0.0.1 with "-port N", answers
// the control protocol once a level runs: a server info request gets the
// level's name, a version-2 connect gets "Incompatible version.", and a
// client of the test process connects to the port the accept reply names.
// A server whose port is taken stops at start-up and names the port.
#include "net_env.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "kit/kit.h"
#include "mapc/mapc.h"
#include "support/subprocess.h"
#include "yc/yc.h"

namespace {

using namespace net_test;

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

const char* kGame = R"(
string precache_model(string s) = #20;
void worldspawn() { precache_model("progs/player.mdl"); }
void info_player_start() {}
void light() {}
void func_door() {}
void entry_frame_start() {}
void entry_player_pre() {}
void entry_player_post() {}
void entry_client_kill() {}
void entry_client_connect() {}
void entry_client_spawn() {}
void entry_client_disconnect() {}
void entry_new_parms() {}
void entry_change_parms() {}
)";

TEST(DedicatedServer, AnswersControlRequestsOnItsPort) {
    std::string base = MakeBaseDir("net_dedicated");
    yc::CompileResult game = yc::compile_with_defs(kGame);
    ASSERT_TRUE(game.ok) << game.errors;
    WriteFile(std::filesystem::path(base) / "zu1" / "progs.dat", game.bytes);
    mapc::Result room = mapc::compile(mapc::box_room_description());
    ASSERT_TRUE(room.ok) << room.error;
    WriteFile(std::filesystem::path(base) / "zu1" / "maps" / "netroom.bsp", room.bsp);
    WriteFile(std::filesystem::path(base) / "zu1" / "progs" / "player.mdl", kit::y1_model(kit::y1_triangle_model()));

    // A fresh socket layer in this process for the raw socket's clock.
    struct Env : NetTest {
        void TestBody() override {}
    } env;
    env.Boot({});

    // A port free a moment ago may be taken by another test before the server binds it: the
    // server then stops at start-up, and another port is tried.
    int port = 0;
    std::string port_text;
    RunningChild child;
    for (int attempt = 0; attempt < 5; attempt++) {
        port = FreePort();
        port_text = std::to_string(port);
        ASSERT_TRUE(StartDravenho(child, {"-dedicated", "4", "-port", port_text, "-ip", "127.0.0.1"}, base));
        if (child.WaitFor("Initialized=", 60.0)) break;
        ASSERT_NE(child.Output().find("Unable to bind"), std::string::npos) << child.Output();
    }
    // The name comes first: the server answers as soon as the level runs.
    child.Send("hostname netserver\nmap netroom\n");

    // Each reply is matched to its request by its command: a server-info request sent again
    // while the first was on its way is answered twice, and the second answer must not be
    // taken for the answer to the connect request.
    RawSocket raw;
    std::vector<uint8_t> info =
        raw.Request(::net_test::Control(CCREQ_SERVER_INFO).Str("YARVO").Byte(3).Done(), port, CCREP_SERVER_INFO, 30.0);
    std::vector<uint8_t> reject;
    if (!info.empty())
        reject = raw.Request(::net_test::Control(CCREQ_CONNECT).Str("YARVO").Byte(2).Done(), port, CCREP_REJECT, 10.0,
                             1.0, 10);
    // A client of this process connects; its socket talks to the port the accept named.
    ysocket* client = nullptr;
    int accepted_port = 0;
    if (!info.empty()) {
        net_driverlevel = NET_DATAGRAM;
        client = Dgram_Connect(("127.0.0.1:" + port_text).c_str());
        if (client) accepted_port = net_landrivers[0].GetAddrPort(&client->address);
        NET_CloseSocket(client);
    }
    child.Send("quit\n");
    child.Wait(10.0);
    env.TearDown();

    ASSERT_FALSE(info.empty()) << child.Output();
    ControlReader r(info);
    ASSERT_EQ(r.command(), CCREP_SERVER_INFO);
    EXPECT_EQ(r.Str(), "127.0.0.1:" + port_text);
    EXPECT_EQ(r.Str(), "netserver");
    EXPECT_EQ(r.Str(), "netroom");
    EXPECT_EQ(r.Byte(), 0);
    EXPECT_EQ(r.Byte(), 4);
    ControlReader j(reject);
    ASSERT_EQ(j.command(), CCREP_REJECT) << child.Output();
    EXPECT_EQ(j.Str(), "Incompatible version.\n");
    EXPECT_NE(client, nullptr) << child.Output();
    EXPECT_NE(accepted_port, 0);
    EXPECT_NE(accepted_port, port);
}

// A server that cannot bind its port at start-up stops with the port's number instead of
// running on unreachable; over UDP, and over IPX, whose socket travels on UDP port n ^ 0x4000.
TEST(DedicatedServer, BusyPortStopsTheStartNamingThePort) {
    struct Env : NetTest {
        void TestBody() override {}
    } env;
    env.Boot({"-nolan"});
    RawSocket holder;
    ASSERT_TRUE(holder.ok());
    const int busy = holder.port();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string ipx_port = std::to_string(busy ^ 0x4000);
    const Case cases[] = {
        {{"-dedicated", "-ip", "127.0.0.1", "-port", std::to_string(busy)},
         "Unable to bind to 127.0.0.1:" + std::to_string(busy)},
        {{"-dedicated", "-ip", "127.0.0.1", "-ipx", "-noudp", "-port", ipx_port},
         "Winsock IPX bind failed on port " + ipx_port},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string base = MakeBaseDir("net_busy_port_" + std::to_string(n++));
        ChildResult r = RunDravenho(c.args, base, "quit\n", 60.0);
        ASSERT_FALSE(r.timed_out) << r.all();
        EXPECT_EQ(r.exit_code, 1) << c.message << "\n" << r.all();
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.all();
        EXPECT_EQ(r.out.find("Initialized="), std::string::npos) << r.all();
    }
    env.TearDown();
}

}  // namespace
