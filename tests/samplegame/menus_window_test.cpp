// The classic menus in a window under a virtual display: an open menu darkens the level, the
// 320-wide column stands centred on a 640-wide screen, and the player picture of the setup
// menu takes the shirt and pants colours. Skipped when no virtual display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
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

// The colour the engine shows for a palette entry (its gamma table at gamma 1).
std::array<int, 3> Shown(int index) {
    const kit::Palette& pal = kit::default_palette();
    std::array<int, 3> c{};
    for (int k = 0; k < 3; k++) c[k] = int(((pal[index * 3 + k] + 1) / 256.0) * 250.0 + 5.0);
    return c;
}

// The mean shown colour of four neighbouring entries (the picture's columns cycle through them).
std::array<int, 3> MeanShown(int first, int step) {
    std::array<int, 3> sum{};
    for (int j = 0; j < 4; j++) {
        std::array<int, 3> c = Shown(first + step * j);
        for (int k = 0; k < 3; k++) sum[k] += c[k];
    }
    for (int& v : sum) v /= 4;
    return sum;
}

int Distance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

}  // namespace

TEST(SampleGameMenus, DimsTheLevelCentresTheColumnAndColoursThePlayer) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";

    std::string base = FreshGameBase("samplegame_menus");
    // Shirt 4, pants 13: the setup menu reads the colours when it opens.
    std::string script = "host_framerate 0.02\nmap start\n" + Waits(30) + "screenshot\nhelp\n" + Waits(10) +
                         "screenshot\n_cl_color 77\nmenu_setup\n" + Waits(10) +
                         "screenshot\ntoggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "menus.cfg", script));
    auto run = RunWindowed(xvfb,
                           WindowArgs(kW, kH, base, "menus.cfg"),
                           base, static_cast<int>(getpid() * 23), {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    EXPECT_EQ(run->log.find("failed to load"), std::string::npos) << "a menu picture is missing:\n" << run->log;

    Shot level = Shot::Read(base, 0), help = Shot::Read(base, 1), setup = Shot::Read(base, 2);
    ASSERT_TRUE(level.ok() && help.ok() && setup.ok()) << run->log;

    // Left of the column the level shows through, darkened.
    std::array<int, 3> open = level.Mean(10, 220, 150, 400), dimmed = help.Mean(10, 220, 150, 400);
    EXPECT_LT(dimmed[0] + dimmed[1] + dimmed[2], (open[0] + open[1] + open[2]) / 2) << Rgb(open) << " " << Rgb(dimmed);

    // The help page (ramp 3, shades 3 to 8 from the top) sits at column (0, 0), that is from
    // screen x 160 to 479; beside it the darkened level shows.
    auto sum = [](const std::array<int, 3>& c) { return c[0] + c[1] + c[2]; };
    std::array<int, 3> inside_left = help.Mean(162, 90, 172, 110), inside_right = help.Mean(468, 90, 478, 110);
    std::array<int, 3> page = Shown(3 * 16 + 3 + 100 * 6 / 200);
    EXPECT_LT(Distance(inside_left, page), 30) << Rgb(inside_left) << " vs " << Rgb(page);
    EXPECT_LT(Distance(inside_right, page), 30) << Rgb(inside_right) << " vs " << Rgb(page);
    EXPECT_LT(sum(help.Mean(148, 90, 158, 110)) * 2, sum(page)) << Rgb(help.Mean(148, 90, 158, 110));
    EXPECT_LT(sum(help.Mean(482, 90, 492, 110)) * 2, sum(page)) << Rgb(help.Mean(482, 90, 492, 110));

    // The player picture at column (172, 72): its shirt rows take ramp 4 as it is, its pants rows
    // ramp 13 reversed (13 is at or above 128 / 16).
    std::array<int, 3> shirt = setup.Mean(160 + 172 + 12, 74, 160 + 172 + 36, 98);
    std::array<int, 3> pants = setup.Mean(160 + 172 + 12, 102, 160 + 172 + 36, 126);
    EXPECT_LT(Distance(shirt, MeanShown(4 * 16 + 8, 1)), 30) << Rgb(shirt) << " vs " << Rgb(MeanShown(4 * 16 + 8, 1));
    EXPECT_LT(Distance(pants, MeanShown(13 * 16 + 7, -1)), 30) << Rgb(pants) << " vs " << Rgb(MeanShown(13 * 16 + 7, -1));
}
