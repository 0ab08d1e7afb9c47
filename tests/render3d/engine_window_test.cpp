// The whole engine in a window under a virtual display: "map" on a small lit room signs on,
// the screen frame draws the room from the player's eye, and the engine's own screenshot holds
// the lit red wall ahead, and holds the frame the window shows even when a change made after it
// would draw a different one. Skipped when no display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_room.h"
#include "kit/kit.h"
#include "mapc/mapc.h"
#include "support/subprocess.h"
#include "yc/yc.h"

namespace fs = std::filesystem;

namespace {

// The east wall (ahead of the player, who faces +x) is near the light; its texture is one
// palette colour so the shot can be checked against it.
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
"classname" "light"
"origin" "200 0 128"
"light" "300"
}
{
"classname" "info_player_start"
"origin" "0 0 100"
}
)";

TEST(EngineWindow, MapShowsTheLitRoomFromThePlayersEye) {
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string script = "map room\n";
    for (int i = 0; i < 40; i++) script += "wait\n";
    // Quitting from the game asks first; from the console it does not.
    script += "screenshot\ntoggleconsole\nquit\n";
    std::string base = MakeBaseDir("render3d_engine_window", script);
    mapc::Options o;
    o.textures = {engine_room::Flat("walle", 79)};  // a strong red of the kit palette
    mapc::Result map = mapc::compile(kRoom, o);
    ASSERT_TRUE(map.ok) << map.error;
    yc::CompileResult prog = yc::compile_with_defs(engine_room::kPlayerProgram);
    ASSERT_TRUE(prog.ok) << prog.errors;
    engine_room::Install(base, map, prog, kit::y1_model(kit::y1_triangle_model()));

    auto run = engine_room::RunWindowed(xvfb, base, static_cast<int>(getpid() * 11));
    if (!run) GTEST_SKIP() << "no display";
    const std::string& log = run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << log;
    kit::Bytes tga = kit::read_file(fs::path(base) / "dravenho" / "shots" / "dravenho_000.tga");
    ASSERT_EQ(tga.size(), 18u + 320u * 240u * 3u) << log;
    // The centre of the view, bottom-up BGR rows.
    auto at = [&](int x, int y) {
        size_t i = 18 + (static_cast<size_t>(239 - y) * 320 + x) * 3;
        return std::array<int, 3>{tga[i + 2], tga[i + 1], tga[i]};
    };
    const kit::Palette& pal = kit::default_palette();
    std::array<int, 3> c = at(160, 100);
    EXPECT_GT(c[0], 40) << log;
    EXPECT_GT(c[0], c[1] + 20) << "palette 79 = " << int(pal[79 * 3]) << "," << int(pal[79 * 3 + 1]) << "," << int(pal[79 * 3 + 2]);
    EXPECT_GT(c[0], c[2] + 20);
}

// A shot holds the frame the window shows. A change made after that frame (the smaller view of
// "viewsize 30") is in no shot taken before the next frame is drawn, and is in the shot after.
TEST(EngineWindow, ScreenshotHoldsTheFrameTheWindowShows) {
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string script = "map room\n";
    for (int i = 0; i < 40; i++) script += "wait\n";
    script += "screenshot\nviewsize 30\nscreenshot\n";
    for (int i = 0; i < 5; i++) script += "wait\n";
    script += "screenshot\ntoggleconsole\nquit\n";
    std::string base = MakeBaseDir("render3d_engine_window_shot", script);
    mapc::Options o;
    o.textures = {engine_room::Flat("walle", 79)};
    mapc::Result map = mapc::compile(kRoom, o);
    ASSERT_TRUE(map.ok) << map.error;
    yc::CompileResult prog = yc::compile_with_defs(engine_room::kPlayerProgram);
    ASSERT_TRUE(prog.ok) << prog.errors;
    engine_room::Install(base, map, prog, kit::y1_model(kit::y1_triangle_model()));

    auto run = engine_room::RunWindowed(xvfb, base, static_cast<int>(getpid() * 13));
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    kit::Bytes shots[3];
    for (int i = 0; i < 3; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "dravenho_%03d.tga", i);
        shots[i] = kit::read_file(fs::path(base) / "dravenho" / "shots" / name);
        ASSERT_EQ(shots[i].size(), 18u + 320u * 240u * 3u) << name << run->log;
    }
    EXPECT_TRUE(shots[0] == shots[1]) << "the second shot drew a frame of its own";
    EXPECT_FALSE(shots[1] == shots[2]) << "the smaller view never reached the window";
}

}  // namespace
