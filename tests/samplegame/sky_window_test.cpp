// The sample game's scrolling sky in a window under a virtual display: looking up in "field",
// white clouds of the near layer stand over the blue of the far one, and the layers drift, so
// the sky differs between two looks a little apart. The frames are held to 50 a second, so the
// second look comes at least 0.8 s after the first. Skipped without a virtual display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sample_window.h"
#include "support/subprocess.h"

namespace {

using namespace sample_window;
constexpr int kW = 320, kH = 240, kView = kH - 56;  // above the status bar
using Shot = ShotOf<kW, kH>;

template <class Test>
double Share(const Shot& s, Test test) {
    int n = 0;
    for (int y = 0; y < kView; y++)
        for (int x = 0; x < kW; x++) {
            auto c = s.At(x, y);
            n += test(c[0], c[1], c[2]);
        }
    return double(n) / (kW * kView);
}

TEST(SampleGameSky, CloudsOverBlueThatDrift) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_sky");
    const std::string script = "host_framerate 0.02\nmax_fps 50\ncon_notifytime 0\ncrosshair 0\ncl_pitchspeed 900\n"
                               "map field\n" + Waits(20) + "+lookup\nwait\nwait\n-lookup\n" + Waits(20) +
                               "screenshot\n" + Waits(40) + "screenshot\ntoggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "sky.cfg", script));
    auto run = RunWindowed(xvfb, WindowArgs(kW, kH, base, "sky.cfg"), base, static_cast<int>(getpid() * 41 + 7),
                           {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;

    Shot a = Shot::Read(base, 0), b = Shot::Read(base, 1);
    ASSERT_TRUE(a.ok() && b.ok()) << run->log;
    for (const Shot* s : {&a, &b}) {
        const double cloud = Share(*s, [](int r, int g, int bl) { return r > 180 && g > 180 && bl > 180 && std::abs(r - bl) < 40; });
        const double blue = Share(*s, [](int r, int, int bl) { return bl > r + 50; });
        EXPECT_GT(cloud, 0.1) << "white clouds";
        EXPECT_GT(blue, 0.1) << "blue between them";
    }
    long diff = 0;
    for (int y = 0; y < kView; y++)
        for (int x = 0; x < kW; x++) {
            auto p = a.At(x, y), q = b.At(x, y);
            diff += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
        }
    EXPECT_GT(double(diff) / (kW * kView), 5.0) << "the layers moved";
}

}  // namespace
