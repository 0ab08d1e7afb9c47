// The quick main menu in a real window under a virtual X display: the client start-up creates
// the menu's variables and commands, "ymenumode main" opens it, and the screen frame draws its
// green column over the console. Skipped when no display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "wait\n";
    return s;
}

}  // namespace

TEST(QuickMenuWindow, MainMenuDrawnInGreenAtItsColumn) {
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    // The keys go back to the console before "quit", which otherwise asks first.
    std::string base = MakeBaseDir("quickmenu_window",
                                   "ymenumode main\n" + Waits(5) + "screenshot\nyclose\ntoggleconsole\nquit\n");
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);  // the display libraries keep a few blocks
    int first = 100 + static_cast<int>((getpid() * 13 + 7) % 800);
    ChildResult result = RunChild(xvfb,
                                  {"-a", "-n", std::to_string(first), "-s", "-screen 0 1024x768x24", DRAVENHO_EXE,
                                   "-window", "-width", "320", "-height", "240", "-condebug"},
                                  base, "", 90.0);
    std::string log = ReadTextFile(base + "/dravenho/dravenho_client.log");
    std::string all = result.all();
    if (all.find("xvfb-run: error") != std::string::npos || all.find("Xvfb failed") != std::string::npos ||
        log.find("Could not initialize GL") != std::string::npos)
        GTEST_SKIP() << "no display";
    ASSERT_EQ(result.exit_code, 0) << all << log;

    kit::Bytes tga = kit::read_file(fs::path(base) / "dravenho" / "shots" / "dravenho_000.tga");
    ASSERT_GE(tga.size(), 18u) << log;
    int width = tga[12] | tga[13] << 8, height = tga[14] | tga[15] << 8;
    ASSERT_EQ(tga.size(), 18u + static_cast<size_t>(width) * height * 3);
    auto At = [&](int x, int y) {
        size_t i = 18 + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
        return std::array<int, 3>{tga[i + 2], tga[i + 1], tga[i]};
    };
    // Green text starts at the column x = 65 (scale 2); nothing green lies left of it.
    int inside = 0, left = 0;
    for (int y = 0; y < height / 2; y++)
        for (int x = 0; x < width; x++) {
            auto c = At(x, y);
            if (!(c[1] > 60 && c[1] > c[0] + 30 && c[1] > c[2] + 30)) continue;
            if (x >= 64) inside++;
            else left++;
        }
    EXPECT_GT(inside, 100) << log;
    EXPECT_EQ(left, 0);
}
