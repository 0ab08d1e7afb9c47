// The level "field" on a dedicated server, run as a user would: in a cooperative game every
// monster, pad, belt and the exit spawn from the built pack with their behaviour wired up, and
// nothing reports an error; in deathmatch the monsters are left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sample_window.h"
#include "support/subprocess.h"

namespace {

using sample_window::kGameDir;

TEST(SampleGameFieldServer, SpawnsMonstersAndFixturesInCoopOnly) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    struct Case {
        const char* mode;
        int brutes, casters;
    };
    for (const Case& c : {Case{"coop", 3, 2}, Case{"deathmatch", 0, 0}}) {
        SCOPED_TRACE(c.mode);
        std::string base = sample_window::FreshGameBase(std::string("samplegame_field_server_") + c.mode);
        ChildResult r = RunDravenho({"-dedicated", "-basedir", base, "+" + std::string(c.mode), "1", "+map", "field"},
                                    base, "wait\nwait\nwait\nwait\nedicts\nquit\n", 60.0);
        ASSERT_FALSE(r.timed_out) << r.all();
        EXPECT_EQ(r.exit_code, 0) << r.all();
        const std::string out = r.all();
        EXPECT_EQ(sample_window::Occurrences(out, "classname      monster_brute"), c.brutes) << out;
        EXPECT_EQ(sample_window::Occurrences(out, "classname      monster_caster"), c.casters) << out;
        // The monsters think through their frames; the fixtures run the engine's native
        // objects (the pads by the engine's own classnames, the belt through the program).
        if (c.brutes) {
            EXPECT_NE(out.find("monster_frame()"), std::string::npos) << out;
        }
        for (const char* cls : {"func_healer", "func_ammo", "func_conveyor", "trigger_changelevel"})
            EXPECT_NE(out.find(cls), std::string::npos) << cls << " missing in:\n" << out;
        EXPECT_NE(out.find("native_object()"), std::string::npos) << out;
        EXPECT_EQ(sample_window::Occurrences(out, "_SelfCall_"), 2) << out;
        for (const char* f : {"Host_Error", "Program error", "SERVER ERROR", "No spawn function", "No classname",
                              "not precached", "no precache", "finds no floor", "NULL function", "is not a field"})
            EXPECT_EQ(out.find(f), std::string::npos) << f << " in:\n" << out;
    }
}

}  // namespace
