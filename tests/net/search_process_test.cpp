// "slist" from this process finds a dedicated server process bound to 127.0.0.1 with "-ip", the
// way the README runs one: a search of a loopback engine must reach servers bound to its
// address, not only those bound to any address. Both engines stay on 127.0.0.1; every wait is
// bounded, and the server process is ended at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net_env.h"
#include "support/subprocess.h"

namespace {

using namespace net_test;

TEST(SearchProcess, SlistFindsAServerBoundToTheLoopbackAddress) {
    // The built sample game: a server answers searches while a level runs.
    const std::string game = std::string(TEST_BUILD_DIR) + "/../game/zu1/pak0.pak";
    ASSERT_TRUE(FileExists(game)) << "build the sample_game target first";
    std::string base = FreshDir("net_search_bound");
    std::filesystem::create_directories(base + "/zu1");
    std::filesystem::copy_file(game, base + "/zu1/pak0.pak");
    int port = FreePort();
    ASSERT_NE(port, 0);
    std::string port_text = std::to_string(port);

    RunningChild server;
    ASSERT_TRUE(server.Start(DRAVENHO_EXE,
                             {"-dedicated", "-ip", "127.0.0.1", "-port", port_text, "-basedir", base, "+hostname",
                              "boundsrv", "+map", "start"},
                             base));
    // The level starts during start-up, before this line.
    ASSERT_TRUE(server.WaitFor("Initialized=", 30.0)) << server.Output();

    struct Searcher : NetTest {
        void TestBody() override {}
    } engine;
    engine.Boot({"-port", port_text.c_str()});  // bound to 127.0.0.1 too, and not listening
    ASSERT_FALSE(net_listening);
    int m = Mark();
    RunText("slist\n");
    double end = Sys_Time() + 10.0;
    for (int i = 0; i < 10000000 && net_searchRunning && Sys_Time() < end; i++) {
        NET_RunPollProcedures();
        if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string out = Since(m);
    EXPECT_FALSE(net_searchRunning);
    ASSERT_EQ(hostcache_count, 1) << out << "\nserver:\n" << server.Output();
    EXPECT_STREQ(hostcache[0].name, "boundsrv");
    EXPECT_STREQ(hostcache[0].map, "start");
    EXPECT_STREQ(hostcache[0].addressText, ("127.0.0.1:" + port_text).c_str());
    EXPECT_NE(out.find("boundsrv"), std::string::npos) << out;
    engine.TearDown();
    // Asked to quit, then killed when it has not ended within a bounded time.
    server.Send("quit\n");
    server.Wait(10.0);
    server.Kill();
}

}  // namespace
