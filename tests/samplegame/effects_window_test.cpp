// The sample game's level "hall" in a window under a virtual display: its misc_fx entities start
// half a second into the level, then a lightning beam crosses the first room from its misc_fx to
// its marker as bolt pieces and arcs, and an explosion throws orange sparks on the right. Before
// they start neither shows. Skipped without a virtual display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace {

using namespace sample_window;
constexpr int kW = 320, kH = 240;

// Pixels of a 24-bit screenshot (bottom-up BGR rows) in rows y0..y1 from the top that pass `test`.
template <class Test>
int Count(const kit::Bytes& tga, int y0, int y1, Test test) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < kW; x++) {
            size_t i = 18 + (static_cast<size_t>(kH - 1 - y) * kW + x) * 3;
            n += test(tga[i + 2], tga[i + 1], tga[i]);
        }
    return n;
}

TEST(SampleGameHall, BeamAndExplosionOfTheEffectSources) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_hall_effects");
    // Frames of 0.02 s: the first shot shows the room before the sources' first event at 0.5 s,
    // the next three come 0.3 s after it, 0.06 s apart: the sparks fly at random, so one shot
    // may hold few of them.
    const std::string script = "host_framerate 0.02\ncon_notifytime 0\ncrosshair 0\nmap hall\n" + Waits(10) +
                               "screenshot\n" + Waits(33) + "screenshot\n" + Waits(3) + "screenshot\n" + Waits(3) +
                               "screenshot\ntoggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "hall_effects.cfg", script));
    auto run = RunWindowed(xvfb,
                           WindowArgs(kW, kH, base, "hall_effects.cfg"),
                           base, static_cast<int>(getpid() * 17 + 3), {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    EXPECT_EQ(run->log.find("Couldn't load progs/bolt"), std::string::npos) << run->log;

    kit::Bytes before = kit::read_file(base + "/dravenho/shots/dravenho_000.tga");
    kit::Bytes after = kit::read_file(base + "/dravenho/shots/dravenho_001.tga");
    ASSERT_EQ(before.size(), 18u + kW * kH * 3u) << run->log;
    ASSERT_EQ(after.size(), 18u + kW * kH * 3u) << run->log;
    // The beam runs level across the view at a third of its height, white where pieces and arcs are.
    // The first shot is of the drawn room, not of a black screen before it.
    EXPECT_GT(Count(before, 0, 200, [](int r, int g, int b) { return r + g + b > 0; }), 30000);
    auto white = [](int r, int g, int b) { return r > 220 && g > 220 && b > 220; };
    EXPECT_EQ(Count(before, 60, 120, white), 0);
    EXPECT_GT(Count(after, 60, 120, white), 150);
    // The explosion's sparks: orange, far from the floor's checker colours.
    auto orange = [](int r, int g, int b) { return r > 200 && g > 60 && g < 200 && b < 90 && r - g > 50; };
    EXPECT_EQ(Count(before, 0, 200, orange), 0);
    int most = 0;
    for (const char* name : {"dravenho_001.tga", "dravenho_002.tga", "dravenho_003.tga"}) {
        kit::Bytes shot = kit::read_file(base + "/dravenho/shots/" + name);
        ASSERT_EQ(shot.size(), 18u + kW * kH * 3u) << name << run->log;
        most = std::max(most, Count(shot, 0, 200, orange));
    }
    EXPECT_GT(most, 50);
}

// Walking straight ahead from the start opens the door, crosses the second room onto the
// teleporter pad and lands back at the destination facing the pad: its sparkle shows through
// the open door, white in the middle of the view, and is gone a second and a half later.
TEST(SampleGameHall, TeleporterSparkleShowsAndFades) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_hall_teleport");
    constexpr int kShots = 45;  // one every 0.1 s
    // A deathmatch game holds no monsters, which would stand in the way (the start is the same).
    std::string script = "host_framerate 0.02\ncon_notifytime 0\ncrosshair 0\ndeathmatch 1\nmap hall\n" + Waits(20) +
                         "+forward\n" + Waits(100);
    for (int i = 0; i < kShots; i++) script += Waits(5) + "screenshot\n";
    script += "toggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "hall_teleport.cfg", script));
    auto run = RunWindowed(xvfb,
                           WindowArgs(kW, kH, base, "hall_teleport.cfg"),
                           base, static_cast<int>(getpid() * 19 + 7), {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    auto white = [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; };
    std::vector<int> counts;
    for (int i = 0; i < kShots; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "/dravenho/shots/dravenho_%03d.tga", i);
        kit::Bytes shot = kit::read_file(base + name);
        ASSERT_EQ(shot.size(), 18u + kW * kH * 3u) << name << run->log;
        // The middle of the view, below the beam that crosses the first room overhead.
        int n = 0;
        for (int y = 90; y < 170; y++)
            for (int x = 100; x < 220; x++) {
                size_t at = 18 + (static_cast<size_t>(kH - 1 - y) * kW + x) * 3;
                n += white(shot[at + 2], shot[at + 1], shot[at]);
            }
        counts.push_back(n);
    }
    std::string seen;
    for (int n : counts) seen += std::to_string(n) + " ";
    int first = -1;
    for (int i = 0; i < kShots && first < 0; i++)
        if (counts[i] > 150) first = i;
    ASSERT_GE(first, 1) << seen;
    EXPECT_LT(counts[first - 1], 50) << seen;
    // The sparks live a second and fade in the next third of one.
    ASSERT_LT(first + 15, kShots) << seen;
    EXPECT_GT(counts[first + 8], 150) << seen;
    EXPECT_LT(counts[first + 15], 60) << seen;
}

// The start's rain box in the sky hall: walking through the first door and turning toward the
// box's corner, white streaks fall from the sky down to the floor, and they are particles: with
// particles off the same view has none.
TEST(SampleGameStart, RainBoxStreaksFallToTheFloor) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_start_rain");
    // A deathmatch game holds no monsters, which would meet the player in the sky hall.
    // The sky's white clouds scroll by the wall clock, so a loaded machine would move them into
    // the view's top where the streaks are counted: they are held still.
    const std::string script = "host_framerate 0.02\ncon_notifytime 0\ncrosshair 0\ndeathmatch 1\n"
                               "sv_skyvalue 0\nsv_skyspeedscale 0\nmap start\n" +
                               Waits(20) +
                               "+forward\n" + Waits(140) + "-forward\n+left\n" + Waits(16) + "-left\n+lookdown\n" +
                               Waits(6) + "-lookdown\n" + Waits(10) + "screenshot\n" + Waits(5) + "screenshot\n" +
                               Waits(5) + "screenshot\ngl_particles 0\n" + Waits(3) +
                               "screenshot\ntoggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "start_rain.cfg", script));
    auto run = RunWindowed(xvfb,
                           WindowArgs(kW, kH, base, "start_rain.cfg"),
                           base, static_cast<int>(getpid() * 23 + 5), {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    kit::Bytes none = kit::read_file(base + "/dravenho/shots/dravenho_003.tga");
    ASSERT_EQ(none.size(), 18u + kW * kH * 3u) << run->log;
    // Grey-white, unlike the red brick and the warm light on the stone floor of the hall.
    auto streak = [](int r, int g, int b) {
        return r > 170 && g > 170 && b > 170 && std::abs(r - b) < 30 && std::abs(g - b) < 30;
    };
    // Streaks reach the floor: white both high in the view and low, where the floor is. How
    // many are low at one moment varies with where the falling drops happen to be, so one of
    // three shots a tenth of a second apart must show it.
    std::string seen;
    bool reach = false;
    for (int n = 0; n < 3; n++) {
        char name[64];
        std::snprintf(name, sizeof name, "/dravenho/shots/dravenho_%03d.tga", n);
        kit::Bytes rain = kit::read_file(base + name);
        ASSERT_EQ(rain.size(), 18u + kW * kH * 3u) << run->log;
        const int high = Count(rain, 0, 80, streak), low = Count(rain, 110, 190, streak);
        seen += std::to_string(high) + "/" + std::to_string(low) + " ";
        reach = reach || (high > 200 && low > 50);
    }
    EXPECT_TRUE(reach) << "streak pixels high/low by shot: " << seen;
    EXPECT_LT(Count(none, 0, 190, streak), 10);
}

}  // namespace
