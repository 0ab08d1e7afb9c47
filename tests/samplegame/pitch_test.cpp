// The view's pitch in the sample game, in a window under a virtual display: looking down with
// "+lookdown" holds the view there (the automatic centring must not pull it back to level), and
// "centerview" brings it back, which needs the on-ground flag the server sent. Both in a
// single-player game and in a two-player game over the loopback connection; the server's
// "edict 1" shows the view angles the client's moves carried. Skipped when no virtual display
// can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

const std::string kGameDir = std::string(TEST_BUILD_DIR) + "/../game";

std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "wait\n";
    return s;
}

// The pitch of every "view_angles" line of the "edict 1" prints, in order.
std::vector<float> Pitches(const std::string& log) {
    std::vector<float> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        float v[3];
        if (std::sscanf(line.c_str(), "view_angles '%f %f %f'", &v[0], &v[1], &v[2]) == 3) out.push_back(v[0]);
    }
    return out;
}

struct Game {
    const char* name;
    std::vector<std::string> args;
};

class SampleGamePitch : public ::testing::TestWithParam<Game> {};

TEST_P(SampleGamePitch, LookingDownHoldsAndCenterviewLevels) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";

    std::string base = FreshDir(std::string("samplegame_pitch_") + GetParam().name);
    fs::create_directories(base + "/zu1");
    fs::copy_file(kGameDir + "/zu1/pak0.pak", base + "/zu1/pak0.pak");
    // A fixed frame time makes a "wait" one fiftieth of a second of game time; the player lands
    // on the floor first, then looks down for a fifth of a second.
    std::string script = "host_framerate 0.02\nmap start\n" + Waits(50) + "+lookdown\n" + Waits(10) +
                         "-lookdown\n" + Waits(150) + "edict 1\ncenterview\n" + Waits(150) +
                         "edict 1\ntoggleconsole\nwait\nquit\n";
    {
        std::FILE* f = std::fopen((base + "/zu1/pitch.cfg").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }

    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);  // the display libraries keep a few blocks
    int first = 100 + static_cast<int>((getpid() * 17) % 800);
    std::vector<std::string> args = {"-a", "-n", std::to_string(first), "-s", "-screen 0 640x480x24", DRAVENHO_EXE,
                                     "-window", "-width", "320", "-height", "240", "-nosound", "-nomouse",
                                     "-basedir", base, "-condebug"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    args.insert(args.end(), {"+exec", "pitch.cfg"});
    ChildResult r = RunChild(xvfb, args, base, "", 120.0);
    std::string log;
    for (const char* dir : {"/", "/dravenho/"})
        for (const char* name : {"dravenho_client.log", "dravenho_server.log"}) log += ReadTextFile(base + dir + name);
    if (r.all().find("xvfb-run: error") != std::string::npos ||
        (r.all() + log).find("Could not initialize GL") != std::string::npos)
        GTEST_SKIP() << "no display";
    ASSERT_FALSE(r.timed_out) << log;
    ASSERT_EQ(r.exit_code, 0) << r.all() << log;

    std::vector<float> pitch = Pitches(log);
    ASSERT_EQ(pitch.size(), 2u) << log;
    EXPECT_GT(pitch[0], 20.0f) << "three seconds after looking down the view still looks down\n" << log;
    EXPECT_NEAR(pitch[1], 0.0f, 1.0f) << "centerview levels the view of a player on the ground\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Games, SampleGamePitch,
                         ::testing::Values(Game{"single", {}}, Game{"loopback_two", {"-listen", "2"}}),
                         [](const ::testing::TestParamInfo<Game>& info) { return std::string(info.param.name); });

}  // namespace
