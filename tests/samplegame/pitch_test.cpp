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

#include "sample_window.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

using namespace sample_window;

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

    std::string base = FreshGameBase(std::string("samplegame_pitch_") + GetParam().name);
    // A fixed frame time makes a "wait" one fiftieth of a second of game time; the player lands
    // on the floor first, then looks down for a fifth of a second.
    std::string script = "host_framerate 0.02\nmap start\n" + Waits(50) + "+lookdown\n" + Waits(10) +
                         "-lookdown\n" + Waits(150) + "edict 1\ncenterview\n" + Waits(150) +
                         "edict 1\ntoggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "pitch.cfg", script));

    std::vector<std::string> args = {"-window", "-width", "320", "-height", "240", "-nosound", "-nomouse",
                                     "-basedir", base, "-condebug"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    args.insert(args.end(), {"+exec", "pitch.cfg"});
    auto run = RunWindowed(xvfb, args, base, static_cast<int>(getpid() * 17), {"/", "/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    const ChildResult& r = run->child;
    const std::string& log = run->log;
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
