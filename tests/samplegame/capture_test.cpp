// AVI capture in a real window under a virtual display, with the simulated 22050 Hz sound:
// "capture_start demo1" on the first level writes capture/demo1.avi in the game directory,
// "capture_stop" closes it and a second one says there is nothing to stop. The file passes the
// strict reader, holds frames of the window's size and one 735-frame sound block per frame at
// capture_fps 30. Skipped when no virtual display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/avi_reader.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

using namespace sample_window;

TEST(SampleGameCapture, CaptureStartAndStopWriteAValidFile) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";

    std::string base = FreshGameBase("samplegame_capture");
    // The level runs its own script when it spawns: the capture goes there, after the spawn.
    std::string script = Waits(20) + "capture_fps 30\ncapture_start demo1\n" + Waits(40) +
                         "capture_stop\ncapture_stop\ntoggleconsole\nwait\nquit\n";
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"capture.cfg", "map start\n"},
                                     {"maps/cfgs/start.cfg", script}})
        ASSERT_TRUE(WriteGameFile(base, name, text));

    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto run = RunWindowed(xvfb,
                           {"-window", "-width", "320", "-height", "240", "-nomouse", "-simsound", "-basedir", base,
                            "-condebug", "+exec", "capture.cfg"},
                           base, static_cast<int>(getpid() * 29), {"/", "/zu1/", "/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    const ChildResult& r = run->child;
    const std::string& log = run->log;
    ASSERT_FALSE(r.timed_out) << log;
    ASSERT_EQ(r.exit_code, 0) << r.all() << log;

    std::string file;
    for (const char* game : {"/zu1", "/dravenho"})
        if (fs::exists(base + game + "/capture/demo1.avi")) file = base + game + "/capture/demo1.avi";
    ASSERT_FALSE(file.empty()) << log;
    EXPECT_NE(log.find("Output to: "), std::string::npos) << log;
    size_t stopped = log.find("Stopped capturing");
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_NE(log.find("Not capturing", stopped), std::string::npos) << log;
    EXPECT_EQ(log.find("Problem capturing"), std::string::npos) << log;

    avi_test::AviFile f = avi_test::ReadAvi(file);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.width, 320u);
    EXPECT_EQ(f.height, 240u);
    ASSERT_GT(f.total_frames, 0u);
    ASSERT_EQ(f.stream.size(), 2u);
    EXPECT_EQ(f.stream[1].rate, 4u * 22050);
    uint32_t video = 0, blocks = 0;
    bool drawn = false;
    for (const avi_test::Chunk& c : f.chunks) {
        if (c.id == "00db") {
            video++;
            EXPECT_EQ(c.size, 320u * 240 * 3);
            for (uint32_t i = 0; i < c.size && !drawn; i++) drawn = f.bytes[c.data_at + i] != 0;
        } else {
            EXPECT_EQ(c.id, "01wb");
            EXPECT_EQ(c.size, 735u * 4);
            blocks++;
        }
    }
    EXPECT_EQ(video, f.total_frames);
    EXPECT_TRUE(drawn) << "every captured frame is black";
    // Mixing runs a few blocks ahead of the frames, so each frame has its block.
    EXPECT_GE(blocks, video);
    EXPECT_LE(blocks, video + 4);
}

}  // namespace
