// The sample game's level "hall" in a window under a virtual display: its worldspawn names the
// sky box "dusk", which shows above the first room; "loadsky" reports it, and a sky box whose
// faces are missing falls back to the built-in sky's faces. Skipped without a virtual display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "kit/kit.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace {

using namespace sample_window;
constexpr int kW = 320, kH = 240;

// The mean colour of a box of a 24-bit screenshot (bottom-up BGR rows), given from the top left.
std::array<int, 3> Mean(const kit::Bytes& tga, int x0, int y0, int x1, int y1) {
    std::array<long, 3> sum{};
    long n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            size_t i = 18 + (static_cast<size_t>(kH - 1 - y) * kW + x) * 3;
            sum[0] += tga[i + 2], sum[1] += tga[i + 1], sum[2] += tga[i];
            n++;
        }
    return {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
}

TEST(SampleGameHall, SkyBoxFromTheMapAndItsFallback) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_hall_sky");
    const std::string script = "host_framerate 0.02\ncon_notifytime 0\ncrosshair 0\nloadsky\nmap hall\n" + Waits(40) +
                               "loadsky\nscreenshot\nloadsky nosuch\n" + Waits(3) +
                               "loadsky\nscreenshot\ntoggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "hall_sky.cfg", script));
    auto run = RunWindowed(xvfb,
                           WindowArgs(kW, kH, base, "hall_sky.cfg"),
                           base, static_cast<int>(getpid() * 13 + 5), {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    const std::string& log = run->log;
    size_t none = log.find("Error: No skybox has been set");
    size_t dusk = log.find("Current sky: dusk");
    size_t nosuch = log.find("Current sky: nosuch");
    ASSERT_NE(none, std::string::npos) << log;
    ASSERT_NE(dusk, std::string::npos) << log;
    ASSERT_NE(nosuch, std::string::npos) << log;
    EXPECT_LT(none, dusk);
    EXPECT_LT(dusk, nosuch);

    kit::Bytes with_dusk = kit::read_file(base + "/dravenho/shots/dravenho_000.tga");
    kit::Bytes fallback = kit::read_file(base + "/dravenho/shots/dravenho_001.tga");
    ASSERT_EQ(with_dusk.size(), 18u + kW * kH * 3u) << log;
    ASSERT_EQ(fallback.size(), 18u + kW * kH * 3u) << log;
    // Above the first room the box shows: the dusk faces are violet at the top, the built-in
    // sky's blue and much greener.
    auto d = Mean(with_dusk, 140, 2, 180, 12), f = Mean(fallback, 140, 2, 180, 12);
    EXPECT_GT(d[2], d[1] + 20) << d[0] << "," << d[1] << "," << d[2];
    EXPECT_GT(f[1], d[1] + 30) << d[0] << "," << d[1] << "," << d[2] << " -> " << f[0] << "," << f[1] << "," << f[2];
    EXPECT_GT(f[2], f[0] + 40) << f[0] << "," << f[1] << "," << f[2];
}

}  // namespace
