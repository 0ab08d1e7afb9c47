// The whole engine in a window under a virtual display, in a small lit room: a player seen
// from the chase camera wears his two colours (the top and bottom colour rows of his skin
// translated), and the built-in crosshair is a plus sign over the level, not a square.
// Skipped when no display can be had.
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

// Grey walls everywhere; the east wall ahead of the player is red.
const char* const kRoom = R"(
{
"classname" "worldspawn"
box -272 -272 -16  272 272 0    grey1
box -272 -272 256  272 272 272  grey1
box -272 -272 0   -256 272 256  grey1
box  256 -272 0    272 272 256  walle
box -256 -272 0    256 -256 256 grey1
box -256  256 0    256 272 256  grey1
}
{
"classname" "light"
"origin" "-60 0 160"
"light" "300"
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

// A standing square 64 units wide and high, facing the camera behind the player: the upper
// half of its skin is the last index of the top colour rows (31), the lower half the first of
// the bottom colour rows (96).
kit::Bytes PlayerModel() {
    kit::Y1Model y1;
    y1.scale = {1, 0.5f, 0.5f};
    y1.origin = {0, -32, -24};
    y1.radius = 64;
    y1.skinwidth = y1.skinheight = 8;
    kit::Y1Skin skin;
    std::vector<uint8_t> px(64, 31);
    for (int i = 32; i < 64; i++) px[i] = 96;
    px[0] = 50;  // the loader floods the background from the first texel
    skin.images.push_back({8, 8, px});
    y1.skins.push_back(skin);
    y1.texcoords = {{0, 0, 7}, {0, 7, 7}, {0, 7, 0}, {0, 0, 0}};
    y1.triangles = {{1, {0, 1, 2}}, {1, {0, 2, 3}}};
    kit::Y1Frame f;
    f.poses.push_back({"base", {{0, 0, 0, 1}, {0, 128, 0, 1}, {0, 128, 128, 1}, {0, 0, 128, 1}}});
    y1.frames.push_back(f);
    return kit::y1_model(y1);
}

struct Shot {
    int width = 0, height = 0;
    kit::Bytes data;
    std::array<int, 3> At(int x, int y) const {
        size_t i = 18 + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
        return {data[i + 2], data[i + 1], data[i]};
    }
};

Shot ReadShot(const fs::path& p) {
    Shot s;
    s.data = kit::read_file(p);
    if (s.data.size() < 18) return s;
    s.width = s.data[12] | s.data[13] << 8;
    s.height = s.data[14] | s.data[15] << 8;
    if (s.data.size() < 18u + static_cast<size_t>(s.width) * s.height * 3) s.width = s.height = 0;
    return s;
}

// Runs the room with this console script; false (test skipped) when no display can be had.
bool RunRoom(const std::string& name, const std::string& script, std::string* base_out, std::string* log_out) {
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) return false;
    std::string base = MakeBaseDir(name, script);
    mapc::Options o;
    o.textures = {engine_room::Flat("walle", 79), engine_room::Flat("grey1", 6)};
    mapc::Result map = mapc::compile(kRoom, o);
    EXPECT_TRUE(map.ok) << map.error;
    yc::CompileResult prog = yc::compile_with_defs(engine_room::kPlayerProgram);
    EXPECT_TRUE(prog.ok) << prog.errors;
    engine_room::Install(base, map, prog, PlayerModel());

    auto run = engine_room::RunWindowed(xvfb, base, static_cast<int>(getpid() * 13 + name.size() * 37));
    if (!run) return false;
    std::string log = run->log;
    EXPECT_EQ(run->child.exit_code, 0) << run->child.all() << log;
    *base_out = base;
    *log_out = log;
    return true;
}

std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "wait\n";
    return s;
}

TEST(GamePixels, ChasedPlayerWearsHisTwoColours) {
    // Top colour 3 (the green rows), bottom colour 13 (the blue rows, run backwards).
    std::string script = "map room\n" + Waits(30) + "color 3 13\nchase_active 1\n" + Waits(30) +
                         "screenshot\ntoggleconsole\nquit\n";
    std::string base, log;
    if (!RunRoom("render3d_player_colours", script, &base, &log)) GTEST_SKIP() << "no display";
    Shot shot = ReadShot(fs::path(base) / "dravenho" / "shots" / "dravenho_000.tga");
    ASSERT_EQ(shot.width, 320) << log;
    ASSERT_EQ(shot.height, 240);
    // Untranslated the skin is brown above and yellow below; untextured it is white or grey.
    int green = 0, blue = 0;
    long green_y = 0, blue_y = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            auto c = shot.At(x, y);
            if (c[1] > c[0] + 30 && c[1] > c[2] + 30) green++, green_y += y;
            if (c[2] > c[0] + 30 && c[2] > c[1] + 30) blue++, blue_y += y;
        }
    EXPECT_GT(green, 200) << log;
    EXPECT_GT(blue, 200) << log;
    if (green > 0 && blue > 0) {
        EXPECT_LT(green_y / green, blue_y / blue);  // the top colour is above
    }
}

TEST(GamePixels, CrosshairIsAPlusSignOverTheLevel) {
    std::string script = "map room\n" + Waits(30) + "crosshair 1\n" + Waits(10) + "screenshot\ntoggleconsole\nquit\n";
    std::string base, log;
    if (!RunRoom("render3d_crosshair_level", script, &base, &log)) GTEST_SKIP() << "no display";
    Shot shot = ReadShot(fs::path(base) / "dravenho" / "shots" / "dravenho_000.tga");
    ASSERT_EQ(shot.width, 320) << log;
    // The 32 x 32 picture covers (144..175, 104..135); its bars are columns 159, 160 and rows
    // 119, 120, drawn white at alpha 214 over the red wall.
    auto wall = shot.At(140, 120);  // just left of the picture
    EXPECT_GT(wall[0], wall[1] + 20) << "the red wall behind: " << wall[0] << "," << wall[1] << "," << wall[2];
    for (auto [x, y] : {std::pair{160, 120}, {159, 116}, {155, 119}, {164, 120}}) {
        auto c = shot.At(x, y);
        EXPECT_GT(c[1], 180) << x << "," << y;
        EXPECT_GT(c[2], 180) << x << "," << y;
    }
    // Inside the picture but off the bars the wall shows through unchanged.
    for (auto [x, y] : {std::pair{146, 106}, {173, 133}, {150, 110}, {168, 128}}) {
        auto c = shot.At(x, y);
        EXPECT_NEAR(c[0], wall[0], 12) << x << "," << y;
        EXPECT_NEAR(c[1], wall[1], 12) << x << "," << y;
        EXPECT_NEAR(c[2], wall[2], 12) << x << "," << y;
    }
}

}  // namespace
