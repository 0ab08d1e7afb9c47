// The sample game on a dedicated server, run as a user would: the first level
// spawns from the built pack, "changelevel" goes on to the second level and
// back, every brush entity of both levels spawns through the game program,
// and nothing reports an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sample_window.h"
#include "support/subprocess.h"

namespace {

// The build puts the game beside the tests' build directory.
using sample_window::kGameDir;

// Each run has a base directory of its own holding a copy of the built pack, so the
// settings the engine saves on "quit" never land in the build's game.
using sample_window::FreshGameBase;

TEST(SampleGame, BuiltIntoAPack) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
}

TEST(SampleGame, DedicatedServerSpawnsBothLevels) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak"));
    // "wait" lets server frames (physics and the game's frame function) run
    // on each level before the next command.
    std::string base = FreshGameBase("samplegame_run");
    ChildResult r = RunDravenho({"-dedicated", "-basedir", base, "+developer", "1", "+map", "start"}, base,
                                "wait\nwait\nchangelevel hall\nwait\nwait\nchangelevel start\nwait\nquit\n", 60.0);
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 0) << r.all();
    const std::string out = r.all();

    EXPECT_EQ(sample_window::Occurrences(out, "Server spawned."), 3) << out;
    size_t start = out.find("SpawnServer: start");
    size_t hall = out.find("SpawnServer: hall");
    ASSERT_NE(start, std::string::npos) << out;
    ASSERT_NE(hall, std::string::npos) << out;
    EXPECT_LT(start, hall);

    // Every entity has a spawn function and every precache is there.
    const std::vector<std::string> faults = {
        "Host_Error", "Program error", "SERVER ERROR", "No spawn function", "No classname",
        "not precached", "no precache", "is not a field", "Couldn't", "not found", "mismatch",
        "NaN", "stuck",
    };
    // Both levels use the lava, slime and secret textures, one embedded in its map and one from
    // its wad: the second load under the same name is another texture, which the texture cache
    // notes in developer mode. That note is no fault.
    std::string checked;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("GL_LoadTexture: cache mismatch") == std::string::npos) checked += line + "\n";
    for (const std::string& f : faults) EXPECT_EQ(checked.find(f), std::string::npos) << f << " in:\n" << out;
}

// The engine's own listing shows what the game spawned on the first level:
// the brush entities as pushers and triggers, the items, the switchable light.
TEST(SampleGame, FirstLevelHoldsTheGameEntities) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak"));
    std::string base = FreshGameBase("samplegame_edicts");
    ChildResult r = RunDravenho({"-dedicated", "-basedir", base, "+map", "start"}, base, "wait\nedicts\nquit\n", 60.0);
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 0) << r.all();
    const std::string out = r.all();
    for (const char* cls : {"func_door", "func_button", "func_lift", "trigger_teleport", "trigger_changelevel",
                            "item_gem", "item_medkit", "info_player_start", "info_teleport_destination"})
        EXPECT_NE(out.find(cls), std::string::npos) << cls << " missing in:\n" << out;
    // The spawn functions wired each one up.
    for (const char* fn : {"door_touch()", "door_go_up()", "button_touch()", "lift_touch()", "light_use()",
                           "trigger_teleport_touch()", "trigger_changelevel_touch()", "gem_touch()"})
        EXPECT_NE(out.find(fn), std::string::npos) << fn << " missing in:\n" << out;
    EXPECT_EQ(sample_window::Occurrences(out, "func_door"), 3) << out;   // the two doors and the secret one
    EXPECT_EQ(sample_window::Occurrences(out, "item_gem"), 2) << out;
}

}  // namespace
