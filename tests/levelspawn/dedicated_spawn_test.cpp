// "map" on a dedicated server, run as a user would: the level spawns from a
// kit-made map and a compiled program, a missing map leaves the server down
// and the program running, a missing "progs.dat" ends the dedicated server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/kit.h"
#include "mapc/mapc.h"
#include "support/subprocess.h"
#include "yc/yc.h"

namespace {

namespace fs = std::filesystem;

const char* const kProgram = R"(
void setmodel(entity e, string m) = #3;
string precache_model(string s) = #20;
void dprint(string s, ...) = #25;
// The map keys "model" and "message" land in these; the engine reads the system fields.
void worldspawn() { dprint("worldspawn ran\n"); precache_model("progs/player.mdl"); }
void func_door() { dprint("door ran\n"); setmodel(acting_edict, acting_edict.model); }
void entry_frame_start() { dprint("physics frame\n"); }
void entry_new_parms() {}
void entry_change_parms() {}
)";

// A base directory whose game directory holds the map (unless `map_path` is
// empty), the player model and, unless told otherwise, "progs.dat".
std::string Level(const std::string& name, const std::string& map_path, bool with_program = true) {
    std::string base = MakeBaseDir(name);
    fs::path game = fs::path(base) / "zu1";
    if (!map_path.empty()) {
        mapc::Result map = mapc::compile(mapc::box_room_description());
        EXPECT_TRUE(map.ok) << map.error;
        fs::create_directories((game / map_path).parent_path());
        kit::write_file(game / map_path, map.bsp);
    }
    if (with_program) {
        yc::CompileResult prog = yc::compile_with_defs(kProgram);
        EXPECT_TRUE(prog.ok) << prog.errors;
        kit::write_file(game / "progs.dat", prog.bytes);
    }
    fs::create_directories(game / "progs");
    kit::write_file(game / "progs/player.mdl", kit::y1_model(kit::y1_triangle_model()));
    return base;
}

int Count(const std::string& text, const std::string& what, size_t end = std::string::npos) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos && at < end; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(DedicatedLevel, MapSpawnsTheLevel) {
    std::string base = Level("lvl_spawn", "maps/test.bsp");
    ChildResult r = RunDravenho({"-dedicated", "+developer", "1", "+map", "test"}, base, "quit\n");
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 0) << r.all();
    std::string out = r.all();
    size_t spawned = out.find("Server spawned.");
    ASSERT_NE(spawned, std::string::npos) << out;
    EXPECT_LT(out.find("SpawnServer: test"), spawned);
    EXPECT_LT(out.find("worldspawn ran"), spawned);
    EXPECT_LT(out.find("door ran"), spawned);
    EXPECT_EQ(Count(out, "physics frame", spawned), 2) << out;
    // The two optional program sets are missing, which is no error.
    EXPECT_NE(out.find("clogic.dat"), std::string::npos) << out;
    EXPECT_EQ(out.find("Couldn't spawn"), std::string::npos) << out;
}

TEST(DedicatedLevel, MissingMapLeavesTheServerDown) {
    std::string base = Level("lvl_nomap", "maps/test.bsp");
    ChildResult r =
        RunDravenho({"-dedicated", "+developer", "1", "+map", "nomap"}, base, "map test\nquit\n");
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 0) << r.all();
    std::string out = r.all();
    size_t failed = out.find("Couldn't spawn server nomap.bsp");
    ASSERT_NE(failed, std::string::npos) << out;
    // The program goes on and a later "map" brings the server up.
    EXPECT_EQ(Count(out, "Server spawned."), 1) << out;
    EXPECT_GT(out.find("Server spawned."), failed);
}

TEST(DedicatedLevel, MapOnlyUnderTheFourthPath) {
    std::string base = Level("lvl_hl", "maps/hl/only.bsp");
    ChildResult r = RunDravenho({"-dedicated", "+developer", "1", "+map", "only"}, base, "quit\n");
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 0) << r.all();
    EXPECT_NE(r.all().find("Server spawned."), std::string::npos) << r.all();
}

TEST(DedicatedLevel, NamesOutsideTheGameDirectoryAreRefused) {
    std::string base = Level("lvl_escape", "maps/test.bsp");
    // A map beside the base directory that a climbing name would reach.
    ChildResult r = RunDravenho({"-dedicated", "+developer", "1", "+map", "../../lvl_spawn/zu1/maps/test"}, base, "quit\n");
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 0) << r.all();
    EXPECT_NE(r.all().find("refused file name"), std::string::npos) << r.all();
    EXPECT_NE(r.all().find("Couldn't spawn server"), std::string::npos) << r.all();
    EXPECT_EQ(r.all().find("Server spawned."), std::string::npos) << r.all();
}

// After start-up a game error ends the level only: the server prints it and goes on
// at its console, and a later command still runs.
TEST(DedicatedLevel, GameErrorEndsTheLevelAndTheServerGoesOn) {
    struct {
        const char* name;
        const char* input;
        const char* error;
    } cases[] = {
        {"lvl_err_damaged_map", "map test\nchangelevel damaged\necho alive\nquit\n", "Host_Error: "},
        {"lvl_err_program", "map test\nmap erring\necho alive\nquit\n", "NULL function at OP_CALL"},
    };
    for (const auto& c : cases) {
        std::string base = Level(c.name, "maps/test.bsp");
        fs::path game = fs::path(base) / "zu1";
        // A map cut short inside its lumps, and a map on which a spawn function runs into a
        // program error.
        std::vector<uint8_t> map = mapc::compile(mapc::box_room_description()).bsp;
        ASSERT_GT(map.size(), 200u);
        kit::write_file(game / "maps/damaged.bsp", std::vector<uint8_t>(map.begin(), map.begin() + 200));
        kit::write_file(game / "maps/erring.bsp", map);
        yc::CompileResult prog = yc::compile_with_defs(std::string(kProgram) + R"(
            void() nothing;
            void info_player_start() { if (map_basename == "erring") nothing(); }
        )");
        ASSERT_TRUE(prog.ok) << prog.errors;
        kit::write_file(game / "progs.dat", prog.bytes);
        ChildResult r = RunDravenho({"-dedicated"}, base, c.input, 60.0);
        ASSERT_FALSE(r.timed_out) << c.name << "\n" << r.all();
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.all();
        std::string out = r.all();
        size_t error = out.find(c.error);
        ASSERT_NE(error, std::string::npos) << c.name << "\n" << out;
        EXPECT_NE(out.find("alive", error), std::string::npos) << c.name << "\n" << out;
    }
}

TEST(DedicatedLevel, MissingGameProgramEndsTheDedicatedServer) {
    std::string base = Level("lvl_noprogs", "maps/test.bsp", false);
    ChildResult r = RunDravenho({"-dedicated", "+map", "test"}, base, "quit\n");
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 1) << r.all();
    EXPECT_NE(r.all().find("couldn't load progs.dat"), std::string::npos) << r.all();
}

}  // namespace
