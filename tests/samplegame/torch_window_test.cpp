// The sample game's wall torch in a window under a virtual display: from the player's start the
// torch beside the first door sends up fire puffs, which leave the picture when particles are
// switched off (its flares stay); the fire emitter beside it burns while static effects are on.
// Skipped without a virtual display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>

#include "kit/kit.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace {

using namespace sample_window;
constexpr int kW = 320, kH = 240;

// The fire-coloured pixels (bright red, some green) of a box of a 24-bit screenshot (bottom-up
// BGR rows), given from the top left.
int FirePixels(const kit::Bytes& tga, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            size_t i = 18 + (static_cast<size_t>(kH - 1 - y) * kW + x) * 3;
            n += tga[i + 2] > 200 && tga[i + 1] > 120;
        }
    return n;
}

TEST(SampleGameTorch, FirePuffsRiseFromTheTorch) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_torch");
    const std::string script = "host_framerate 0.02\ncon_notifytime 0\ncrosshair 0\nmap start\n" + Waits(60) +
                               "screenshot\ngl_particles 0\n" + Waits(3) + "screenshot\ntoggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "torch.cfg", script));
    auto run = RunWindowed(xvfb,
                           WindowArgs(kW, kH, base, "torch.cfg"),
                           base, static_cast<int>(getpid() * 7 + 11), {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    kit::Bytes fire = kit::read_file(base + "/dravenho/shots/dravenho_000.tga");
    kit::Bytes none = kit::read_file(base + "/dravenho/shots/dravenho_001.tga");
    ASSERT_EQ(fire.size(), 18u + kW * kH * 3u) << run->log;
    ASSERT_EQ(none.size(), 18u + kW * kH * 3u) << run->log;
    // The torch stands left of the middle and above the eye; its puffs rise from there.
    const int with = FirePixels(fire, 80, 60, 140, 110), without = FirePixels(none, 80, 60, 140, 110);
    EXPECT_GT(with, without + 8) << with << " " << without;
}

// The start's fire emitter in the corner right of the first door burns on its own; with static
// effects off it stops sending up flames, whose last ones burn out, and it burns again once
// they are back on.
TEST(SampleGameTorch, FireEmitterBurnsAndStopsWithStaticEffectsOff) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_fire");
    const std::string script = "host_framerate 0.02\ncon_notifytime 0\ncrosshair 0\nmap start\n" + Waits(75) +
                               "screenshot\nr_staticfx 0\n" + Waits(250) + "screenshot\nr_staticfx 1\n" + Waits(50) +
                               "screenshot\ntoggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "fire.cfg", script));
    auto run = RunWindowed(xvfb,
                           WindowArgs(kW, kH, base, "fire.cfg"),
                           base, static_cast<int>(getpid() * 13 + 29), {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    std::array<int, 3> fire{};
    for (int i = 0; i < 3; i++) {
        kit::Bytes shot = kit::read_file(base + "/dravenho/shots/dravenho_00" + std::to_string(i) + ".tga");
        ASSERT_EQ(shot.size(), 18u + kW * kH * 3u) << i << run->log;
        // The emitter's corner, right of the middle and clear of the torch.
        fire[i] = FirePixels(shot, 180, 60, 320, 160);
    }
    EXPECT_GT(fire[0], 200) << fire[0];
    EXPECT_LT(fire[1], 10) << fire[1];
    EXPECT_GT(fire[2], 200) << fire[2];
}

}  // namespace
