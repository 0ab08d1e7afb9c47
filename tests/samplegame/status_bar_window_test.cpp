// The status bar and a "loadhud" picture in a real window under a virtual display: the bar,
// the inventory, the face and the digits where the view size puts them, red digits at low
// health, the picture in the bottom right corner, and the command texts.
// Skipped when no virtual display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>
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

// A picture lump of the game's "gfx.wad", read from its package.
kit::Picture WadPicture(const kit::Bytes& pak, const std::string& name) {
    for (const kit::PackDirEntry& e : kit::pack_directory(pak)) {
        if (e.name != "gfx.wad") continue;
        kit::Bytes wad(pak.begin() + e.position, pak.begin() + e.position + e.length);
        for (const kit::WadDirEntry& l : kit::wad_directory(wad)) {
            if (l.name != name) continue;
            kit::Picture p;
            p.width = kit::get_i32(wad, l.position);
            p.height = kit::get_i32(wad, l.position + 4);
            p.pixels.assign(wad.begin() + l.position + 8, wad.begin() + l.position + 8 + p.width * p.height);
            return p;
        }
    }
    return {};
}

// How well the shot shows a picture whose top left lies at (sx, sy) on the screen, over the
// picture's [x0, x1) x [y0, y1): the correlation of the brightness the shot shows with the
// picture's own, where the bar `under` (its top left at (bx, by)) shows through the picture's
// transparent pixels. Pictures are filtered when drawn, so a match is near 1, not exact.
double Match(const Shot& shot, const kit::Picture& pic, int sx, int sy, int x0, int y0, int x1, int y1,
             const kit::Picture* under = nullptr, int bx = 0, int by = 0) {
    const kit::Palette& pal = kit::default_palette();
    std::vector<double> a, b;
    for (int y = y0; y < std::min(pic.height, y1); y++)
        for (int x = x0; x < std::min(pic.width, x1); x++) {
            int i = pic.pixels[static_cast<size_t>(y) * pic.width + x];
            if (i == 255 && under) i = under->pixels[static_cast<size_t>(sy + y - by) * under->width + sx + x - bx];
            if (i == 255) continue;
            a.push_back(pal[i * 3] + pal[i * 3 + 1] + pal[i * 3 + 2]);
            auto c = shot.At(sx + x, sy + y);
            b.push_back(c[0] + c[1] + c[2]);
        }
    const double n = double(a.size());
    if (n < 2) return 0;
    double ma = 0, mb = 0;
    for (size_t k = 0; k < a.size(); k++) ma += a[k] / n, mb += b[k] / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t k = 0; k < a.size(); k++) {
        sab += (a[k] - ma) * (b[k] - mb);
        saa += (a[k] - ma) * (a[k] - ma);
        sbb += (b[k] - mb) * (b[k] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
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
    // Each probe looks for a picture of the game's wad where it belongs: the bar between the
    // numbers, two empty weapon slots of the inventory, the face by health, the digits.
    const kit::Bytes pak = kit::read_file(kGameDir + "/zu1/pak0.pak");
    struct Probe {
        int shot;
        const char* pic;
        int sx, sy, x0, y0, x1, y1;
        bool same;
        const char* what;
    } probes[] = {
        {0, "sbar", 160, 456, 96, 0, 112, 24, true, "viewsize 100: the bar"},
        {0, "ibar", 160, 432, 118, 8, 166, 24, true, "viewsize 100: the inventory"},
        {0, "face1", 272, 456, 0, 0, 24, 24, true, "viewsize 100: the healthy face"},
        {0, "num_1", 296, 456, 0, 0, 24, 24, true, "viewsize 100: the health's first digit"},
        {0, "num_0", 320, 456, 0, 0, 24, 24, true, "viewsize 100: the health's second digit"},
        {1, "sbar", 160, 456, 96, 0, 112, 24, true, "viewsize 110: the bar"},
        {1, "ibar", 160, 432, 118, 8, 166, 24, false, "viewsize 110: no inventory"},
        {2, "sbar", 160, 456, 96, 0, 112, 24, false, "viewsize 120: no bar"},
        {3, "anum_2", 320, 456, 0, 0, 24, 24, true, "health 20: red digits"},
        {3, "face4", 272, 456, 0, 0, 24, 24, true, "health 20: the face of a hurt player"},
    };
    const kit::Picture sbar = WadPicture(pak, "sbar");
    ASSERT_EQ(sbar.width, 320);
    for (const Probe& p : probes) {
        kit::Picture pic = WadPicture(pak, p.pic);
        ASSERT_GT(pic.width, 0) << p.pic;
        const double match = Match(shots[p.shot], pic, p.sx, p.sy, p.x0, p.y0, p.x1, p.y1, &sbar, 160, 456);
        if (p.same) EXPECT_GT(match, 0.75) << p.what << ": " << match;
        else EXPECT_LT(match, 0.4) << p.what << ": " << match;
    }
    // The hurt face is not the healthy one: it matches the healthy face much less.
    const double healthy = Match(shots[3], WadPicture(pak, "face1"), 272, 456, 0, 0, 24, 24, &sbar, 160, 456);
    const double hurt = Match(shots[3], WadPicture(pak, "face4"), 272, 456, 0, 0, 24, 24, &sbar, 160, 456);
    EXPECT_LT(healthy, hurt - 0.05) << healthy << " " << hurt;
    // The picture "loadhud" shows, and takes away again.
    const auto hud = KitColour(13, 4, 32);
    EXPECT_TRUE(Near(shots[3].At(580, 452), hud)) << Rgb(shots[3].At(580, 452));
    EXPECT_FALSE(Near(shots[4].At(580, 452), hud)) << Rgb(shots[4].At(580, 452));
}

}  // namespace
