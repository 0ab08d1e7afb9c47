// The screen frame and the video modes of the engine in a real window under a virtual X
// display: the network icon after the server has been silent, the client program's per-frame
// sound hook, and on a display that offers only 1024 x 768 a full-screen start, the mode list,
// and "vid_mode" switching between the window and full screen while running.
// Skipped when no display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "support/subprocess.h"
#include "yc/yc.h"

namespace fs = std::filesystem;

namespace {

struct DisplayRun {
    bool display = false;
    ChildResult result;
    std::string log;
};

// Runs dravenho on a virtual display of this size; `display` is false when none could be had.
DisplayRun RunOnDisplay(const std::string& base, const std::string& screen, const std::vector<std::string>& args,
                        double seconds = 90.0) {
    DisplayRun run;
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) return run;
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);  // the display libraries keep a few blocks
    int first = 100 + static_cast<int>((getpid() * 17 + base.size() * 29) % 800);
    std::vector<std::string> full = {"-a", "-n", std::to_string(first), "-s", "-screen 0 " + screen, DRAVENHO_EXE};
    full.insert(full.end(), args.begin(), args.end());
    run.result = RunChild(xvfb, full, base, "", seconds);
    run.log = ReadTextFile(base + "/dravenho/dravenho_client.log");
    std::string all = run.result.all();
    run.display = !(all.find("xvfb-run: error") != std::string::npos || all.find("Xvfb failed") != std::string::npos ||
                    run.log.find("Could not initialize GL") != std::string::npos ||
                    run.log.find("Couldn't create DIB window") != std::string::npos);
    return run;
}

struct Tga {
    int width = 0, height = 0;
    kit::Bytes data;
    std::array<int, 3> At(int x, int y) const {
        size_t i = 18 + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
        return {data[i + 2], data[i + 1], data[i]};
    }
};

Tga ReadTga(const fs::path& path) {
    Tga t;
    t.data = kit::read_file(path);
    if (t.data.size() < 18) return t;
    t.width = t.data[12] | t.data[13] << 8;
    t.height = t.data[14] | t.data[15] << 8;
    if (t.data.size() != 18u + static_cast<size_t>(t.width) * t.height * 3) t.width = t.height = 0;
    return t;
}

std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "wait\n";
    return s;
}

// No server has spoken to the client since it started: after 0.3 s the wad's "net" picture
// (green in the kit) stands 64 pixels right of the view's top left corner. The frames are
// paced at 72 a second, so that the 150 waited for take two seconds at least; unpaced, a fast
// display draws them in less than the 0.3 s.
TEST(DisplayFrame, NetworkIconAfterTheServerFellSilent) {
    std::string base = MakeBaseDir("render_display_net_icon",
                                   "max_fps 72\ntoggleconsole\nclear\n" + Waits(150) + "screenshot\nquit\n");
    DisplayRun run = RunOnDisplay(base, "1024x768x24", {"-window", "-width", "320", "-height", "240", "-condebug"});
    if (!run.display) GTEST_SKIP() << "no display";
    ASSERT_EQ(run.result.exit_code, 0) << run.result.all() << run.log;
    Tga tga = ReadTga(fs::path(base) / "dravenho" / "shots" / "dravenho_000.tga");
    ASSERT_EQ(tga.width, 320) << run.log;
    int green = 0, elsewhere = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 130; x++) {
            auto c = tga.At(x, y);
            bool g = c[1] > 40 && c[1] > c[0] + 20 && c[1] > c[2] + 20;
            if (g && x >= 64 && x < 96) green++;
            if (g && (x < 64 || x >= 96)) elsewhere++;
        }
    EXPECT_GT(green, 300) << run.log;
    EXPECT_EQ(elsewhere, 0);
}

// With "cl_fxprog" on, every frame runs "FrameSounds" of the client program "conproc.dat" (the
// switch on the command line loads the program at start-up, the script turns the variable on).
TEST(DisplayFrame, ClientProgramFrameSoundsRunsEachFrame) {
    // Only the program ends the run: its third frame queues the quit.
    std::string base = MakeBaseDir("render_display_framesounds", "cl_fxprog 1\ntoggleconsole\n");
    yc::CompileResult prog = yc::compile_with_defs(
        "void localcmd(string s) = #46;\n"
        "float frames;\n"
        "void FrameSounds() {\n"
        "    frames = frames + 1;\n"
        "    if (frames == 3) localcmd(\"echo frame sounds ran three times\\nquit\\n\");\n"
        "}\n");
    ASSERT_TRUE(prog.ok) << prog.errors;
    kit::write_file(fs::path(base) / "zu1" / "conproc.dat", prog.bytes);
    DisplayRun run = RunOnDisplay(base, "1024x768x24",
                           {"-window", "-width", "320", "-height", "240", "-condebug", "+cl_fxprog", "1"}, 40.0);
    if (!run.display) GTEST_SKIP() << "no display";
    ASSERT_EQ(run.result.exit_code, 0) << run.result.all() << run.log;
    EXPECT_NE(run.log.find("frame sounds ran three times"), std::string::npos) << run.log;
}

// The display offers only its own setting: a start without "-window" takes it (the default
// request is 800 wide), the mode list numbers what "vid_mode" can switch to, and "vid_mode"
// moves between the window (entry 0, 800 x 600) and full screen while the engine runs.
TEST(DisplayModes, FullScreenOnTheDisplaysOwnModeAndVidModeSwitches) {
    std::string script = "toggleconsole\nvid_nummodes\nvid_describemodes\n" + Waits(3) + "screenshot\n" +
                         "vid_mode 0\n" + Waits(3) + "vid_describecurrentmode\nscreenshot\n" +
                         "vid_mode 1\n" + Waits(3) + "vid_describecurrentmode\nscreenshot\n" +
                         "vid_mode 7\n" + Waits(3) + "vid_describecurrentmode\nquit\n";
    std::string base = MakeBaseDir("render_display_modes", script);
    DisplayRun run = RunOnDisplay(base, "1024x768x24", {"-condebug"});
    if (!run.display) GTEST_SKIP() << "no display";
    ASSERT_EQ(run.result.exit_code, 0) << run.result.all() << run.log;
    const std::string& log = run.log;
    EXPECT_EQ(log.find("Specified video mode not available"), std::string::npos) << log;
    EXPECT_NE(log.find("Video mode 1024x768x24 initialized."), std::string::npos) << log;
    EXPECT_NE(log.find("2 video modes are available"), std::string::npos) << log;
    EXPECT_NE(log.find(" 0: windowed"), std::string::npos) << log;
    EXPECT_NE(log.find(" 1: 1024x768x24 fullscreen"), std::string::npos) << log;
    EXPECT_NE(log.find("Video mode 800x600 initialized."), std::string::npos) << log;
    EXPECT_NE(log.find("800x600 windowed"), std::string::npos) << log;
    EXPECT_NE(log.find("Bad video mode 7"), std::string::npos) << log;
    // Refused: the full-screen mode stays.
    size_t refused = log.find("Bad video mode 7");
    EXPECT_NE(log.find("1024x768x24 fullscreen", refused == std::string::npos ? 0 : refused), std::string::npos)
        << log;
    fs::path shots = fs::path(base) / "dravenho" / "shots";
    const std::array<std::array<int, 2>, 3> sizes = {{{1024, 768}, {800, 600}, {1024, 768}}};
    for (int i = 0; i < 3; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "dravenho_%03d.tga", i);
        Tga t = ReadTga(shots / name);
        EXPECT_EQ(t.width, sizes[i][0]) << name << "\n" << log;
        EXPECT_EQ(t.height, sizes[i][1]) << name;
    }
}

}  // namespace
