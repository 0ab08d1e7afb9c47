// The sample game's monsters as a player sees them, in a window under a virtual display: a
// small room of the test's own with a brute and a caster before the player start, run on the
// game's built pack. Each monster is drawn in its own skin (the brute's from the picture its
// model names, the caster's from the palette skin of its file), and they move: two screenshots
// apart differ where the monsters are and nowhere else. Skipped when no display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "kit/kit.h"
#include "mapc/mapc.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace {

using namespace sample_window;
constexpr int kW = 320, kH = 240;
using Shot = ShotOf<kW, kH>;

// A lit room; the player at the west end facing east, a brute ahead and a caster ahead on the
// left, both facing the player.
const char* kRoom = R"(
{
"classname" "worldspawn"
box -512 -512 -16 512 512 0 floor
box -512 -512 256 512 512 272 ceil
box -528 -512 0 -512 512 256 wall
box 512 -512 0 528 512 256 wall
box -512 -528 0 512 -512 256 wall
box -512 512 0 512 528 256 wall
}
{
"classname" "info_player_start"
"origin" "-200 0 24"
}
{
"classname" "light"
"origin" "-60 0 180"
"light" "600"
}
{
"classname" "monster_brute"
"origin" "60 -20 24"
"angle" "180"
}
{
"classname" "monster_caster"
"origin" "60 110 24"
"angle" "180"
}
)";

struct Hue {
    int count = 0;      // pixels of that hue
    int changed = 0;    // pixels that differ between the two shots
};

// Over a box: pixels whose colour `is` accepts in `a`, and pixels that differ from `a` to `b`.
template <typename Is>
Hue Look(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1, Is is) {
    Hue h;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            auto c = a.At(x, y), d = b.At(x, y);
            h.count += is(c);
            h.changed += std::abs(c[0] - d[0]) + std::abs(c[1] - d[1]) + std::abs(c[2] - d[2]) > 30;
        }
    return h;
}

TEST(SampleGameMonsters, DrawnInTheirSkinsAndAnimated) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_monsters_window");
    mapc::Result room = mapc::compile(kRoom, mapc::Options{});
    ASSERT_TRUE(room.ok) << room.error;
    kit::write_file(base + "/zu1/maps/arena.bsp", room.bsp);
    if (!room.lit.empty()) kit::write_file(base + "/zu1/maps/arena.lit", room.lit);
    // Monsters are left out of deathmatch, so the game runs as a single player's.
    const std::string script = "host_framerate 0.02\ncon_notifytime 0\ncrosshair 0\ndeathmatch 0\nmap arena\n" +
                               Waits(12) + "screenshot\n" + Waits(15) + "screenshot\ntoggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "monsters_test.cfg", script));
    auto run = RunWindowed(xvfb, WindowArgs(kW, kH, base, "monsters_test.cfg"), base,
                           static_cast<int>(getpid() * 13 + 5), {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    EXPECT_EQ(run->log.find("external texture not found"), std::string::npos) << run->log;
    Shot first = Shot::Read(base, 0), later = Shot::Read(base, 1);
    ASSERT_TRUE(first.ok() && later.ok()) << run->log;

    // The brute, right of the centre: grey-green hide.
    auto green = [](const std::array<int, 3>& c) { return c[1] > c[0] + 12 && c[1] > c[2] + 12; };
    Hue brute = Look(first, later, 150, 70, 230, 180, green);
    EXPECT_GT(brute.count, 150) << "the brute's hide";
    // The caster, left of the centre: a purple robe.
    auto purple = [](const std::array<int, 3>& c) { return c[0] > c[1] + 25 && c[2] > c[1] + 25; };
    Hue caster = Look(first, later, 40, 70, 140, 180, purple);
    EXPECT_GT(caster.count, 80) << "the caster's robe";
    // Both move between the shots; the room around them stays as it was.
    EXPECT_GT(brute.changed, 40);
    EXPECT_GT(caster.changed, 20);
    EXPECT_EQ(Look(first, later, 0, 0, kW, 40, green).changed, 0) << "the ceiling is still";
}

}  // namespace
