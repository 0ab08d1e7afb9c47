// Two engines on 127.0.0.1 (over UDP, and over IPX through its emulation) with
// the built sample game: a dedicated server process and a windowed client
// process (under a virtual X display) that connects with "connect
// 127.0.0.1:N", reaches the end of the signon, walks forward, sees its own
// entity move, disconnects, connects again and is then told by the server's
// "quit" that the server went away. Every wait is bounded; both process
// groups are killed at the end. Skipped when no display can be had.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net_env.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

double Clock() { return net_test::Now(); }

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// The server and the client: a child in a process group of its own (so a wrapper's children
// die with it), standard input on a pipe, standard output and error collected together.
class Child : public RunningChild {
public:
    bool Start(const std::vector<std::string>& argv, const std::string& workdir) {
        // The display libraries keep a few allocations until exit.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        return RunningChild::Start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), workdir);
    }
};

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The y coordinates of the lines "name: frame  (x, y, z)" the client's "entities" printed for a model.
std::vector<double> EntityYs(const std::string& log, const std::string& model) {
    std::vector<double> xs;
    for (size_t at = log.find(model + ":"); at != std::string::npos; at = log.find(model + ":", at + 1)) {
        size_t comma = log.find(',', at);
        if (comma == std::string::npos) break;
        xs.push_back(std::atof(log.c_str() + comma + 1));
    }
    return xs;
}

// The y coordinates of every "origin" field the server's "edict 1" printed.
std::vector<double> OriginYs(const std::string& out) {
    std::vector<double> xs;
    for (size_t at = out.find("\norigin"); at != std::string::npos; at = out.find("\norigin", at + 1)) {
        size_t quote = out.find('\'', at);
        if (quote == std::string::npos) break;
        char* end = nullptr;
        std::strtod(out.c_str() + quote + 1, &end);
        xs.push_back(std::strtod(end, nullptr));
    }
    return xs;
}


std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "wait\n";
    return s;
}

// The two carriers: plain UDP, and IPX through its emulation with UDP off (so
// an IPX address is never handed to the name resolver).
struct Carrier {
    const char* name;
    bool ipx;
};

class TwoProcesses : public ::testing::TestWithParam<Carrier> {};

TEST_P(TwoProcesses, ClientJoinsPlaysAndLeavesADedicatedServer) {
    const bool ipx = GetParam().ipx;
    std::string xvfb = FindOnPath("xvfb-run");
    bool have_display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    if (xvfb.empty() && !have_display) GTEST_SKIP() << "no display";

    // The built sample game (its first level starts the player at y -160
    // facing +y), copied so that nothing the engines write lands in the build.
    const std::string game = std::string(TEST_BUILD_DIR) + "/../game/zu1/pak0.pak";
    ASSERT_TRUE(FileExists(game)) << "build the sample_game target first";
    std::string base = FreshDir(std::string("net_two_process_") + GetParam().name);
    fs::create_directories(base + "/zu1");
    fs::copy_file(game, base + "/zu1/pak0.pak");

    fs::create_directories(fs::path(base) / "srv");
    fs::create_directories(fs::path(base) / "cli");

    Child server;
    auto wait_server = [&](const std::string& what, int count, double seconds) {
        double end = Clock() + seconds;
        for (int i = 0; i < 10000 && Clock() < end; i++) {
            if (Count(server.Output(), what) >= count) return true;
            if (!server.Running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Count(server.Output(), what) >= count;
    };
    // A port free a moment ago may be taken by another test before the server binds it: the
    // server then stops at start-up naming the port, and another one is tried.
    int port = 0;
    std::string address;
    std::vector<std::string> carrier;
    for (int attempt = 0; attempt < 5; attempt++) {
        port = net_test::FreePort();
        ASSERT_NE(port, 0);
        address = "127.0.0.1:" + std::to_string(port);
        carrier = {"-ip", "127.0.0.1"};
        if (ipx) {
            // IPX socket s travels on UDP port s ^ 0x4000: pick s whose carrier port is free.
            port ^= 0x4000;
            char text[64];
            snprintf(text, sizeof text, "00000000:00007f000001:%d", port);
            address = text;
            carrier = {"-ip", "127.0.0.1", "-ipx", "-noudp"};
        }
        std::vector<std::string> server_argv = {DRAVENHO_EXE, "-dedicated", "4", "-port", std::to_string(port)};
        server_argv.insert(server_argv.end(), carrier.begin(), carrier.end());
        for (const char* w : {"-basedir", base.c_str(), "+map", "start"}) server_argv.push_back(w);
        ASSERT_TRUE(server.Start(server_argv, base + "/srv"));
        if (wait_server("Initialized=", 1, 30.0)) break;
        ASSERT_TRUE(server.Output().find("Unable to bind") != std::string::npos ||
                    server.Output().find("bind failed") != std::string::npos)
            << server.Output();
    }
    ASSERT_GE(Count(server.Output(), "Initialized="), 1) << server.Output();

    // The client's script: the server's signon text runs "OnConnect"; the
    // first session walks forward along +y and lists its entities before and
    // after, then disconnects and connects again.
    // Its frames are paced at 72 a second: the waits below then last at least as long as the
    // network needs on a quiet machine, and longer, never shorter, on a busy one.
    WriteText(fs::path(base) / "zu1" / "e2e.cfg",
              "max_fps 72\nalias OnConnect \"exec e2e_play.cfg\"\nconnect " + address + "\n");
    WriteText(fs::path(base) / "zu1" / "e2e_play.cfg",
              // OnConnect comes with the server information, before the signon ends: give the
              // first entity updates time to arrive before listing them.
              Waits(120) + "echo E2E_SPAWNED\nentities\n+forward\n" + Waits(150) + "-forward\n" + Waits(10) +
                  "entities\necho E2E_MOVED\n" + Waits(30) + "alias OnConnect \"echo E2E_SECOND\"\ndisconnect\n" +
                  Waits(20) + "connect " + address + "\n");

    std::vector<std::string> client_argv;
    if (!xvfb.empty()) {
        int first = 100 + static_cast<int>((getpid() * 13) % 800);
        client_argv = {xvfb, "-a", "-n", std::to_string(first), "-s", "-screen 0 640x480x24"};
    }
    for (const char* w : {DRAVENHO_EXE, "-window", "-width", "320", "-height", "240", "-basedir", base.c_str()})
        client_argv.push_back(w);
    client_argv.insert(client_argv.end(), carrier.begin(), carrier.end());
    for (const char* w : {"-condebug", "+developer", "1", "+exec", "e2e.cfg"}) client_argv.push_back(w);
    Child client;
    ASSERT_TRUE(client.Start(client_argv, base + "/cli"));
    std::string log_path = base + "/dravenho/dravenho_client.log";
    auto wait_client = [&](const std::string& what, double seconds) {
        double end = Clock() + seconds;
        for (int i = 0; i < 10000 && Clock() < end; i++) {
            if (ReadTextFile(log_path).find(what) != std::string::npos) return true;
            if (!client.Running()) break;
            client.Output();
            // The server is asked where the player stands all along.
            if (Count(server.Output(), "entered the game") == 1) server.Send("edict 1\n");
            server.Output();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return ReadTextFile(log_path).find(what) != std::string::npos;
    };

    bool spawned = wait_client("E2E_SPAWNED", 60.0);
    std::string log = ReadTextFile(log_path);
    if (!spawned) {
        for (const char* m : {"Couldn't create DIB window", "Could not initialize GL"})
            if (log.find(m) != std::string::npos) GTEST_SKIP() << "no display: " << log;
        if (log.empty() && (client.Output().find("xvfb-run: error") != std::string::npos ||
                            client.Output().find("Xvfb failed") != std::string::npos))
            GTEST_SKIP() << "no display: " << client.Output();
    }
    ASSERT_TRUE(spawned) << "client log:\n" << log << "\nclient:\n" << client.Output() << "\nserver:\n"
                         << server.Output();
    ASSERT_TRUE(wait_client("E2E_MOVED", 60.0)) << ReadTextFile(log_path);
    // Both ends run on the carrier under test only.
    const char* driver = ipx ? "Winsock IPX Initialized" : "Winsock TCP/IP Initialized";
    const char* other = ipx ? "Winsock TCP/IP Initialized" : "Winsock IPX Initialized";
    EXPECT_NE(server.Output().find(driver), std::string::npos) << server.Output();
    EXPECT_EQ(server.Output().find(other), std::string::npos) << server.Output();
    EXPECT_NE(ReadTextFile(log_path).find(driver), std::string::npos);
    EXPECT_EQ(ReadTextFile(log_path).find(other), std::string::npos);
    // The player was seen moving on the server (moves went up) ...
    ASSERT_TRUE(wait_server("Client player removed", 1, 30.0)) << server.Output();
    std::vector<double> server_y = OriginYs(server.Output());
    ASSERT_FALSE(server_y.empty()) << server.Output();
    EXPECT_NEAR(server_y.front(), -160.0, 1.0);
    double farthest = -1000;
    for (double y : server_y) farthest = std::max(farthest, y);
    // How far depends on the client's frame rate; any real walk goes well past 20 units.
    EXPECT_GT(farthest, -140.0) << server.Output();
    // ... and the client saw its own entity move (entity updates came down).
    log = ReadTextFile(log_path);
    std::vector<double> client_y = EntityYs(log, "progs/player.mdl");
    ASSERT_EQ(client_y.size(), 2u) << log;
    EXPECT_NEAR(client_y[0], -160.0, 1.0);
    // The client listed its entities while the player still slid a little.
    EXPECT_GT(client_y[1], -140.0) << log;
    EXPECT_NEAR(client_y[1], farthest, 40.0) << log;
    EXPECT_EQ(log.find("Host_Error"), std::string::npos) << log;

    // The disconnect freed the slot and left the server running; the client joins again.
    EXPECT_TRUE(server.Running());
    ASSERT_TRUE(wait_client("E2E_SECOND", 60.0)) << ReadTextFile(log_path) << "\nserver:\n" << server.Output();
    ASSERT_TRUE(wait_server("Upgrade command", 2, 10.0)) << server.Output();

    // The server's "quit" ends the second connection: the server exits cleanly
    // and the client is told the server went away (a developer print, hence
    // "+developer 1") and keeps running.
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(15.0), 0) << server.Output();
    EXPECT_EQ(Count(server.Output(), "Client player removed"), 2) << server.Output();
    EXPECT_TRUE(wait_client("Server disconnected", 20.0)) << ReadTextFile(log_path) << "\nserver:\n" << server.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(client.Running()) << client.Output();
    client.Stop(fs::canonical(DRAVENHO_EXE).string());
    server.Kill();
}

INSTANTIATE_TEST_SUITE_P(Carriers, TwoProcesses, ::testing::Values(Carrier{"udp", false}, Carrier{"ipx", true}),
                         [](const ::testing::TestParamInfo<Carrier>& info) { return std::string(info.param.name); });

}  // namespace
