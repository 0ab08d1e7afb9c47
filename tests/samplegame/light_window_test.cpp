// The light switch of the sample game's first room in a window under a virtual display: the
// player turns to the west wall, walks up to the switch and backs off again; the room's light,
// steady before, then flickers by the switched style, so its mean brightness changes from one
// tenth of a second to the next and its dimmest moments are at least a tenth darker than its
// brightest. Skipped without a virtual display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace {

using namespace sample_window;
constexpr int kW = 320, kH = 240;
using Shot = ShotOf<kW, kH>;

// The mean brightness of the view above the status bar, red + green + blue.
double Brightness(const Shot& s) {
    auto c = s.Mean(0, 0, kW, kH - 56);
    return c[0] + c[1] + c[2];
}

TEST(SampleGameLight, TheSwitchMakesTheRoomFlicker) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_light");
    // Frames of 0.02 s; a style steps every 0.1 s, so shots 5 frames apart see each step.
    constexpr int kSteady = 3, kFlicker = 14;
    std::string script = "host_framerate 0.02\ncon_notifytime 0\ncrosshair 0\ncl_yawspeed 900\nmap start\n" +
                         Waits(20) +
                         // Turn to face west (90 degrees at 18 a frame), step right to the switch's
                         // line and walk part of the way.
                         "+left\n" + Waits(5) + "-left\n+moveright\n" + Waits(15) + "-moveright\n+forward\n" +
                         Waits(30) + "-forward\n" + Waits(5);
    for (int i = 0; i < kSteady; i++) script += "screenshot\n" + Waits(5);
    // Into the switch, and back to look at the wall and the floor again.
    script += "+forward\n" + Waits(70) + "-forward\n+back\n" + Waits(20) + "-back\n" + Waits(5);
    for (int i = 0; i < kFlicker; i++) script += "screenshot\n" + Waits(5);
    script += "toggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "light.cfg", script));
    auto run = RunWindowed(xvfb, WindowArgs(kW, kH, base, "light.cfg"), base, static_cast<int>(getpid() * 31 + 3),
                           {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;

    std::vector<double> steady, flicker;
    for (int i = 0; i < kSteady + kFlicker; i++) {
        Shot s = Shot::Read(base, i);
        ASSERT_TRUE(s.ok()) << i << run->log;
        (i < kSteady ? steady : flicker).push_back(Brightness(s));
    }
    std::string seen;
    for (double b : steady) seen += std::to_string(int(b)) + " ";
    seen += "| ";
    for (double b : flicker) seen += std::to_string(int(b)) + " ";

    // Before the switch the light holds still.
    for (double b : steady) EXPECT_NEAR(b, steady[0], steady[0] * 0.01) << seen;
    ASSERT_GT(steady[0], 60) << "the room is lit: " << seen;
    // After it, the light dims by a tenth or more at its darkest ...
    const double hi = *std::max_element(flicker.begin(), flicker.end());
    const double lo = *std::min_element(flicker.begin(), flicker.end());
    EXPECT_LT(lo, hi * 0.9) << seen;
    // ... and changes from step to step, not once.
    int changes = 0;
    for (size_t i = 1; i < flicker.size(); i++) changes += std::abs(flicker[i] - flicker[i - 1]) > flicker[i] * 0.03;
    EXPECT_GE(changes, 4) << seen;
}

}  // namespace
