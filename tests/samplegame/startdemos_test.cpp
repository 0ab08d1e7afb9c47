// The start-up demo loop: the build records a walk through each level with the engine itself,
// and the game's start-up script lists them with "startdemos", so a start without "+map" shows
// the game playing. The check's own script leaves the start-up going and takes its shots from
// the timed command, which runs while the demo draws.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sample_window.h"

namespace {

using namespace sample_window;
namespace fs = std::filesystem;

constexpr int kW = 320, kH = 240;
using Shot = ShotOf<kW, kH>;

TEST(SampleGameStartDemos, AStartWithoutAMapPlaysTheRecordedWalks) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    for (const char* d : {"demo1", "demo2", "demo3"})
        ASSERT_TRUE(FileExists(kGameDir + "/zu1/" + d + ".dem")) << d << ": build the sample_demos target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_startdemos");
    for (const char* d : {"demo1", "demo2", "demo3"})
        fs::copy_file(kGameDir + "/zu1/" + d + ".dem", base + "/zu1/" + d + ".dem");
    // The timed command runs while a level draws: two shots a second apart, then away. The
    // script itself returns at once, so the start-up script's own lines run as on any start.
    ASSERT_TRUE(WriteGameFile(base, "watch.cfg",
                              "alias next step1\n"
                              "alias step1 \"screenshot; alias next step2\"\n"
                              "alias step2 \"screenshot; alias next step3\"\n"
                              "alias step3 \"toggleconsole; wait; quit\"\n"
                              "cronocmd next\ncronostep 1\ncronotime 2\ncrono -1\n"));
    auto run = RunWindowed(xvfb, WindowArgs(kW, kH, base, "watch.cfg"), base, static_cast<int>(getpid() * 29 + 3),
                           {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    EXPECT_NE(run->log.find("3 demo(s) in loop"), std::string::npos) << run->log;
    EXPECT_NE(run->log.find("Playing demo from"), std::string::npos) << run->log;
    EXPECT_NE(run->log.find("demo1.dem"), std::string::npos) << run->log;
    Shot first = Shot::Read(base, 0), second = Shot::Read(base, 1);
    ASSERT_TRUE(first.ok() && second.ok()) << run->log;
    // The walk moves the view between the two shots: the middle of the picture changes.
    int changed = 0;
    for (int y = 40; y < 190; y += 10)
        for (int x = 40; x < 280; x += 10) {
            std::array<int, 3> a = first.At(x, y), b = second.At(x, y);
            changed += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30;
        }
    EXPECT_GT(changed, 40) << "the view stood still";
}

}  // namespace
