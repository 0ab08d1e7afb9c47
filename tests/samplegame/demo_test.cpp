// Demos and chat tools in the sample game, in a window under a virtual display. The first run
// records a walk on "start" ("record d1 start", "stop") and says where the player is through
// the location file and the say macros; the second plays the recording as a timedemo, which
// must end with the player where the recording left him, report its rate into the profile's
// variable and run "OnTimedemoEnd" (which ends the run here); "playdemo" refuses while
// "dem_rewind" is on. A third run turns the recording into capture/d1.avi with "capturedemo".
// Skipped when no virtual display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "support/avi_reader.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace {

using namespace sample_window;

// The model, frame and origin of entity 1 (the player) in the first "entities" list after
// `from` (angles differ in the sign of a zero pitch, which the view's own input gives).
std::string PlayerLine(const std::string& log, size_t from) {
    std::istringstream in(log.substr(from));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("  1:", 0) == 0) return line.substr(0, line.find(')') + 1);
    return "";
}

std::optional<Run> RunGame(const std::string& xvfb, const std::string& base, const std::string& script, int seed) {
    if (!WriteGameFile(base, "demo.cfg", script)) return std::nullopt;
    return RunWindowed(xvfb,
                       {"-window", "-width", "320", "-height", "240", "-nosound", "-basedir", base, "-condebug",
                        "+exec", "demo.cfg"},
                       base, seed, {"/dravenho/"});
}

TEST(SampleGameDemo, RecordOnStartThenTimedemoEndsWhereTheRecordingDid) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_demo");

    // A fixed frame time: each "wait" is one fiftieth of a second of game time. The player
    // walks, stands still for a second, and the last state is listed in the frame that stops.
    std::string record = "host_framerate 0.02\nrecord d1 start\n" + Waits(40) +
                         "loadloc start\ncl_parsesay 1\necho $health at %l\n"
                         "+forward\n" + Waits(30) + "-forward\n" + Waits(60) +
                         "entities;stop\ntoggleconsole\nwait\nquit\n";
    auto first = RunGame(xvfb, base, record, static_cast<int>(getpid() * 31));
    if (!first) GTEST_SKIP() << "no display";
    ASSERT_FALSE(first->child.timed_out) << first->log;
    ASSERT_EQ(first->child.exit_code, 0) << first->child.all() << first->log;
    const std::string& log1 = first->log;
    EXPECT_NE(log1.find("Loaded locs/start.loc (5 locations)"), std::string::npos) << log1;
    EXPECT_TRUE(std::regex_search(log1, std::regex("[0-9]+ at entrance"))) << log1;
    size_t done = log1.find("Completed demo");
    ASSERT_NE(done, std::string::npos) << log1;
    size_t listed = log1.rfind("  0:", done);
    ASSERT_NE(listed, std::string::npos) << log1;
    std::string recorded = PlayerLine(log1, listed);
    ASSERT_FALSE(recorded.empty()) << log1;

    kit::Bytes demo = kit::read_file(base + "/dravenho/d1.dem");
    ASSERT_GT(demo.size(), 100u);
    EXPECT_EQ(std::string(demo.begin(), demo.begin() + 3), "-1\n");
    EXPECT_EQ(kit::get_i32(demo, demo.size() - 17), 1);
    EXPECT_EQ(demo.back(), 2);

    // The report's hook goes to the end of the command buffer; here it lists the player and
    // ends the run, so the run ends only when the hook ran.
    std::string play =
        "alias OnTimedemoEnd \"echo timedemo hook ran;entities;fps_walk;dem_rewind 1;playdemo d1;dem_rewind 0;"
        "toggleconsole;wait;quit\"\ntimedemo d1 walk\n";
    auto second = RunGame(xvfb, base, play, static_cast<int>(getpid() * 37));
    if (!second) GTEST_SKIP() << "no display";
    ASSERT_FALSE(second->child.timed_out) << second->log;
    ASSERT_EQ(second->child.exit_code, 0) << second->child.all() << second->log;
    const std::string& log2 = second->log;
    EXPECT_NE(log2.find("Playing demo from d1.dem."), std::string::npos) << log2;
    std::smatch report;
    ASSERT_TRUE(std::regex_search(log2, report, std::regex("([0-9]+) frames ([0-9.]+) seconds ([0-9.]+) fps")))
        << log2;
    EXPECT_GT(std::stoi(report[1]), 50) << "one block a frame after the signon";
    EXPECT_NE(log2.find("\"fps_walk\" is \""), std::string::npos) << log2;
    size_t hook = log2.find("timedemo hook ran");
    ASSERT_NE(hook, std::string::npos) << log2;
    EXPECT_EQ(PlayerLine(log2, hook), recorded) << log2;
    EXPECT_NE(log2.find("ERROR: rewind is on"), std::string::npos) << log2;
    for (const char* bad : {"couldn't open", "Host_Error", "Bad server message"})
        EXPECT_EQ(log2.find(bad), std::string::npos) << bad << "\n" << log2;

    // "capturedemo": a missing demo captures nothing; the recording becomes capture/d1.avi and
    // the program quits by itself at the demo's end.
    auto third = RunGame(xvfb, base, "capturedemo missing\ncapturedemo d1\n", static_cast<int>(getpid() * 41));
    if (!third) GTEST_SKIP() << "no display";
    ASSERT_FALSE(third->child.timed_out) << third->log;
    EXPECT_EQ(third->child.exit_code, 0) << third->child.all() << third->log;
    const std::string& log3 = third->log;
    size_t missing = log3.find("Capturing missing.dem");
    ASSERT_NE(missing, std::string::npos) << log3;
    EXPECT_NE(log3.find("ERROR: couldn't open.", missing), std::string::npos) << log3;
    EXPECT_NE(log3.find("Capturing d1.dem"), std::string::npos) << log3;
    EXPECT_NE(log3.find("Stopped capturing"), std::string::npos) << log3;
    EXPECT_FALSE(FileExists(base + "/dravenho/capture/missing.avi"));
    avi_test::AviFile avi = avi_test::ReadAvi(base + "/dravenho/capture/d1.avi");
    ASSERT_TRUE(avi.ok) << avi.error << log3;
    EXPECT_EQ(avi.width, 320u);
    EXPECT_EQ(avi.height, 240u);
    EXPECT_GT(avi.total_frames, 50u) << "a frame for each frame of the demo";
}

}  // namespace
