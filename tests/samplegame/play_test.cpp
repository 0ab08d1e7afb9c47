// The sample game played in a window under a virtual display, as a user would: the first
// level comes up, a script holds the commands the default bindings give the movement keys
// ("+forward" for one second of game time, then "+jump"), and the engine's own "edict 1" and
// screenshots show that the player walked and jumped, that the view moved up to the door, that
// the door and the medkit are drawn in their colours, and that nothing reported an error.
// Skipped when no virtual display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

using namespace sample_window;
constexpr int kW = 320, kH = 240;


using Shot = ShotOf<kW, kH>;

// The door's brown planks against the red brick of the walls: much more green in the wood.
bool DoorWood(const std::array<int, 3>& c) { return c[0] > 60 && c[1] * 10 > c[0] * 6 && c[0] * 2 > 3 * c[2]; }

TEST(SampleGamePlay, WalksJumpsAndSeesTheDoorAndTheMedkit) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";

    std::string base = FreshGameBase("samplegame_play");
    // A fixed frame time makes a "wait" one fiftieth of a second of game time, so the walk
    // does not depend on how fast the virtual display draws.
    // The medkit spins and bobs; without the bob it rests on the floor where the check looks.
    std::string script = "host_framerate 0.02\nr_bobbing 0\nmap start\n" + Waits(50) +
                         "bindlist\nedict 1\nscreenshot\n"
                         "+forward\n" + Waits(50) + "-forward\n"
                         "+jump\n" + Waits(6) + "edict 1\n-jump\n" + Waits(60) +
                         "edict 1\nscreenshot\n"
                         // Quitting from the game asks first; from the console it does not.
                         "toggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "play.cfg", script));

    auto run = RunWindowed(xvfb,
                           WindowArgs(kW, kH, base, "play.cfg"),
                           base, static_cast<int>(getpid() * 13), {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    const ChildResult& r = run->child;
    const std::string& log = run->log;
    ASSERT_FALSE(r.timed_out) << log;
    ASSERT_EQ(r.exit_code, 0) << r.all() << log;

    // The movement keys are bound to the commands the script gave.
    EXPECT_NE(log.find("w \"+forward\""), std::string::npos) << log;
    EXPECT_NE(log.find("SPACE \"+jump\""), std::string::npos) << log;

    // At the start, in the air after the jump, and after landing.
    std::vector<std::array<float, 3>> at = Origins(log);
    ASSERT_EQ(at.size(), 3u) << log;
    EXPECT_NEAR(at[0][1], -160, 1) << log;
    EXPECT_GT(at[1][1] - at[0][1], 150) << "one second of walking at full speed";
    EXPECT_GT(at[1][2], at[0][2] + 10) << "the jump lifts the player";
    EXPECT_NEAR(at[2][2], at[0][2], 1) << "and the player lands again";
    EXPECT_LE(at[2][1], 240.5f) << "the shut door stops the player";

    // Nothing went wrong once the level was running.
    size_t in_game = log.find("player entered the game");
    ASSERT_NE(in_game, std::string::npos) << log;
    std::string after = log.substr(in_game);
    for (const char* bad : {"rror", "ERROR", "overflow", "Can't", "can't", "ouldn't", "not precached", "ailed"})
        EXPECT_EQ(after.find(bad), std::string::npos) << "\"" << bad << "\" in:\n" << after;

    Shot start = Shot::Read(base, 0), end = Shot::Read(base, 1);
    ASSERT_TRUE(start.ok()) << log;
    ASSERT_TRUE(end.ok()) << log;

    // From the start the door (a brush entity) stands in the far wall's middle and the medkit
    // (an alias model) lies on the floor to the left, in its cyan.
    std::array<int, 3> door = start.Mean(145, 95, 175, 125), wall = start.Mean(40, 90, 70, 120);
    EXPECT_TRUE(DoorWood(door)) << Rgb(door);
    EXPECT_FALSE(DoorWood(wall)) << Rgb(wall);
    std::array<int, 3> medkit = start.Mean(75, 137, 84, 141);
    EXPECT_GT(medkit[1], medkit[0] + 40) << Rgb(medkit);
    EXPECT_GT(medkit[2], medkit[0] + 40) << Rgb(medkit);

    // Walked up to the door, the view is a different one: the door fills it to the left.
    std::array<int, 3> near = end.Mean(40, 90, 70, 120);
    EXPECT_TRUE(DoorWood(near)) << Rgb(near);
    long changed = 0;
    for (size_t i = 18; i < start.tga.size(); i += 3) {
        int d = std::abs(start.tga[i] - end.tga[i]) + std::abs(start.tga[i + 1] - end.tga[i + 1]) +
                std::abs(start.tga[i + 2] - end.tga[i + 2]);
        if (d > 30) changed++;
    }
    EXPECT_GT(changed, kW * kH / 4) << "pixels that changed";
}

}  // namespace
