// The intermission screen in a window under a virtual display: a game program sends the
// intermission message a second into the level, and the engine's screenshot holds the
// "complete" and "inter" pictures and the minutes of the completed time where the screen's
// centre puts them. Skipped when no display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine_room.h"
#include "kit/kit.h"
#include "mapc/mapc.h"
#include "support/subprocess.h"
#include "yc/yc.h"

namespace fs = std::filesystem;

namespace {

const char* const kRoom = R"(
{
"classname" "worldspawn"
box -272 -272 -16  272 272 0    floor1
box -272 -272 256  272 272 272  ceil1
box -272 -272 0   -256 272 256  wallw
box  256 -272 0    272 272 256  walle
box -256 -272 0    256 -256 256 walls
box -256  256 0    256 272 256  walln
}
{
"classname" "info_player_start"
"origin" "0 0 100"
}
)";

// The player program with a frame hook that sends the intermission message once.
const char* const kProgram = R"(
void setorigin(entity e, vector o) = #2;
void setmodel(entity e, string m) = #3;
string precache_model(string s) = #20;
void putbyte(float to, float value) = #52;
float sent;
void worldspawn() { precache_model("progs/player.mdl"); }
void info_player_start() {}
void entry_frame_start() {
    if (level_time > 1) {
        if (sent == 0) { sent = 1; putbyte(2, 30); }
    }
}
void entry_player_pre() {}
void entry_player_post() {}
void entry_client_kill() {}
void entry_client_connect() {}
void entry_client_spawn() {
    setmodel(acting_edict, "progs/player.mdl");
    setorigin(acting_edict, '0 0 100');
    acting_edict.eye_offset = '0 0 22';
    acting_edict.hit_points = 100;
}
void entry_client_disconnect() {}
void entry_new_parms() {}
void entry_change_parms() {}
)";

std::array<int, 3> KitColour(int ramp, int y, int height) {
    const kit::Palette& pal = kit::default_palette();
    int index = ramp * 16 + 3 + (y * 6) / height;
    return {pal[index * 3], pal[index * 3 + 1], pal[index * 3 + 2]};
}

TEST(IntermissionWindow, CompleteInterAndTheTimeAroundTheScreensCentre) {
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string script = "host_framerate 0.02\nmap room\n";
    for (int i = 0; i < 100; i++) script += "wait\n";
    script += "screenshot\ntoggleconsole\nquit\n";
    std::string base = MakeBaseDir("render3d_intermission_window", script);
    mapc::Result map = mapc::compile(kRoom);
    ASSERT_TRUE(map.ok) << map.error;
    yc::CompileResult prog = yc::compile_with_defs(kProgram);
    ASSERT_TRUE(prog.ok) << prog.errors;
    engine_room::Install(base, map, prog, kit::y1_model(kit::y1_triangle_model()));
    kit::write_file(fs::path(base) / "zu1/gfx/complete.lmp", kit::lmp(kit::make_picture(188, 24, 12)));
    kit::write_file(fs::path(base) / "zu1/gfx/inter.lmp", kit::lmp(kit::make_picture(160, 136, 7)));

    auto run = engine_room::RunWindowed(xvfb, base, static_cast<int>(getpid() * 19));
    if (!run) GTEST_SKIP() << "no display";
    const std::string& log = run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << log;
    kit::Bytes tga = kit::read_file(fs::path(base) / "dravenho" / "shots" / "dravenho_000.tga");
    ASSERT_EQ(tga.size(), 18u + 320u * 240u * 3u) << log;
    auto at = [&](int x, int y) {
        size_t i = 18 + (static_cast<size_t>(239 - y) * 320 + x) * 3;  // bottom-up BGR rows
        return std::array<int, 3>{tga[i + 2], tga[i + 1], tga[i]};
    };
    // The screen's centre is (160, 120): "complete" at (66, 24), "inter" at (0, 56), the minutes
    // (0, three places) end at 232 on row 64.
    struct Probe {
        int x, y;
        std::array<int, 3> colour;
        const char* what;
    } probes[] = {
        {70, 28, KitColour(12, 4, 24), "complete"},
        {4, 60, KitColour(7, 4, 136), "inter"},
        {210, 66, KitColour(12, 2, 24), "the minutes' digit"},
    };
    for (const Probe& p : probes) {
        auto c = at(p.x, p.y);
        int d = std::abs(c[0] - p.colour[0]) + std::abs(c[1] - p.colour[1]) + std::abs(c[2] - p.colour[2]);
        EXPECT_LE(d, 24) << p.what << ": " << c[0] << "," << c[1] << "," << c[2] << "\n" << log;
    }
}

}  // namespace
