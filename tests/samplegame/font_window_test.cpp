// The sample game's console font in a window under a virtual display: text in the console and
// in the menus stands on whatever lies behind it, with no black box round each letter (the
// font's background is the transparent index). Skipped without a virtual display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "sample_window.h"
#include "support/subprocess.h"

namespace {

using namespace sample_window;
constexpr int kW = 640, kH = 480;
using Shot = ShotOf<kW, kH>;

template <class Test>
int Count(const Shot& s, Test test) {
    int n = 0;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            auto c = s.At(x, y);
            n += test(c[0], c[1], c[2]);
        }
    return n;
}

TEST(SampleGameFont, TextHasNoBoxBehindItsLetters) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_font");
    // No level: the console covers the screen and the menus stand over its background.
    const std::string script = "host_framerate 0.02\n" + Waits(3) +
                               "echo Every letter A-Z a-z and digit 0123456789 on the background\n" + Waits(3) +
                               "screenshot\ntogglemenu\nmenu_options\n" + Waits(4) + "screenshot\nmenu_keys\n" +
                               Waits(4) + "screenshot\ntogglemenu\nwait\ntoggleconsole\nwait\nquit\n";
    ASSERT_TRUE(WriteGameFile(base, "font.cfg", script));
    auto run = RunWindowed(xvfb, WindowArgs(kW, kH, base, "font.cfg"), base, static_cast<int>(getpid() * 37 + 5),
                           {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;

    const char* const what[] = {"the console", "the options menu", "the key menu"};
    for (int i = 0; i < 3; i++) {
        Shot s = Shot::Read(base, i);
        ASSERT_TRUE(s.ok()) << what[i] << run->log;
        // The engine shows palette black as 5, 5, 5; the background picture has none of it.
        const int black = Count(s, [](int r, int g, int b) { return r < 9 && g < 9 && b < 9; });
        // Letters are light grey (the console) or gold (menu items and the alternate half).
        const int letters = Count(s, [](int r, int g, int b) {
            return (r > 200 && g > 200 && b > 200) || (r > 200 && g > 160 && b < 120);
        });
        EXPECT_GT(letters, 300) << what[i] << ": no text drawn";
        EXPECT_EQ(black, 0) << what[i] << ": black behind the letters";
    }
}

}  // namespace
