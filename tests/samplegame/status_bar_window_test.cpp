// The status bar and a "loadhud" picture in a real window under a virtual display: the bar,
// the inventory, the face and the digits where the view size puts them, red digits at low
// health, the picture in the bottom right corner, and the command texts.
// Skipped when no virtual display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/kit.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

using namespace sample_window;
constexpr int kW = 640, kH = 480;

using Shot = ShotOf<kW, kH>;

// The colour of a kit picture's inner pixel of `ramp` at row `y` of a picture `height` high.
std::array<int, 3> KitColour(int ramp, int y, int height) {
    const kit::Palette& pal = kit::default_palette();
    int index = ramp * 16 + 3 + (y * 6) / height;
    return {pal[index * 3], pal[index * 3 + 1], pal[index * 3 + 2]};
}

bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) <= 24;
}

TEST(SampleGameStatusBar, BarFaceDigitsAndAHudPictureInAWindow) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";

    std::string base = FreshGameBase("samplegame_status_bar");
    std::string script = "host_framerate 0.02\nmap start\n" + Waits(30) + "viewsize 100\n" + Waits(3) +
                         "screenshot\nviewsize 110\n" + Waits(3) + "screenshot\nviewsize 120\n" + Waits(3) +
                         "screenshot\nviewsize 100\ngive h 20\nloadhud gfx/hudtest.lmp 3 0 0\nlisthud\n"
                         "loadhud gfx/nothere.lmp 3 0 0\n" + Waits(3) + "screenshot\nunloadhud hud\n" +
                         Waits(3) + "screenshot\ntoggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "bar.cfg", script));
    auto run = RunWindowed(xvfb,
                           WindowArgs(kW, kH, base, "bar.cfg"),
                           base, static_cast<int>(getpid() * 17), {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    const std::string& log = run->log;
    ASSERT_FALSE(run->child.timed_out) << log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << log;
    EXPECT_EQ(log.find("status bar pictures are missing"), std::string::npos) << log;
    EXPECT_NE(log.find("pic gfx/hudtest.lmp, hudx 576, hudy 448"), std::string::npos) << log;
    EXPECT_NE(log.find("hudfile:'hud', x:'576' y:'448'"), std::string::npos) << log;
    EXPECT_NE(log.find("Pic not found"), std::string::npos) << log;

    Shot shots[5];
    for (int i = 0; i < 5; i++) {
        shots[i] = Shot::Read(base, i);
        ASSERT_TRUE(shots[i].ok()) << i << log;
    }
    // The bar is centred: its left edge at 160, its top at 456; the inventory 24 lines above.
    const auto sbar = KitColour(1, 14, 24), ibar = KitColour(10, 4, 24), face = KitColour(7, 2, 24),
               digit = KitColour(12, 2, 24), red_digit = KitColour(4, 2, 24), hud = KitColour(13, 4, 32);
    struct Probe {
        int shot, x, y;
        std::array<int, 3> colour;
        bool same;
        const char* what;
    } probes[] = {
        {0, 170, 470, sbar, true, "viewsize 100: the bar"},
        {0, 360, 436, ibar, true, "viewsize 100: the inventory"},
        {0, 274, 458, face, true, "viewsize 100: the face"},
        {0, 298, 458, digit, true, "viewsize 100: the health's first digit"},
        {1, 170, 470, sbar, true, "viewsize 110: the bar"},
        {1, 360, 436, ibar, false, "viewsize 110: no inventory"},
        {2, 170, 470, sbar, false, "viewsize 120: no bar"},
        {3, 322, 458, red_digit, true, "health 20: red digits"},
        {3, 580, 452, hud, true, "the loadhud picture in the corner"},
        {4, 580, 452, hud, false, "unloadhud removed it"},
    };
    for (const Probe& p : probes) {
        auto c = shots[p.shot].At(p.x, p.y);
        EXPECT_EQ(Near(c, p.colour), p.same) << p.what << ": " << Rgb(c) << " against " << Rgb(p.colour);
    }
}

}  // namespace
