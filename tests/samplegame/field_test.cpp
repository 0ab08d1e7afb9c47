// The sample game's level "field" in a window under a virtual display. Under its sky: the laser
// sight's flare shows through the wall it points at and its line is drawn, the sun's flares show
// where the sky is, and once switched off neither leaves anything behind. With "env_engine 1"
// the level's terrain loads, the player stands and walks on it and it is drawn below the horizon.
// A dedicated server offers "loadenv" and "env" and attaches the height file to its own world.
// The windowed ones are skipped when no virtual display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

using namespace sample_window;
constexpr int kW = 320, kH = 240;

using Shot = ShotOf<kW, kH>;

// Over a box, the largest gain in red from `before` to `after`, with the gains of all three
// channels at that pixel.
std::array<int, 3> RedGain(const Shot& before, const Shot& after, int x0, int y0, int x1, int y1) {
    std::array<int, 3> best{-255, 0, 0};
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            auto a = before.At(x, y), b = after.At(x, y);
            if (b[0] - a[0] > best[0]) best = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        }
    return best;
}

// Runs the field with this script; nothing (test skipped) without a display.
std::optional<Run> RunField(const std::string& name, const std::string& script, std::string* base_out,
                            const std::string& later = "") {
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) return std::nullopt;
    std::string base = FreshGameBase(name);
    if (!WriteGameFile(base, "field_test.cfg", script) || !WriteGameFile(base, "field_b.cfg", later))
        return std::nullopt;
    *base_out = base;
    return RunWindowed(xvfb,
                       WindowArgs(kW, kH, base, "field_test.cfg"),
                       base, static_cast<int>(getpid() * 17 + name.size()), {"/dravenho/"});
}

TEST(SampleGameField, LaserAndSunFlaresShowAndGo) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    // The player faces east, the sky wall 1000 units ahead; the laser's end lies 4096 units
    // away, beyond the wall. The sun is put ahead and a little up, so that the line to it
    // leaves the sky wall through its far side. The sky layers scroll by the wall clock, so they
    // are held still: the shots compare pixels taken at different times.
    // The weapon in hand would hide the line below the centre: it is not drawn.
    const std::string script = "host_framerate 0.02\ncon_notifytime 0\ncrosshair 0\nr_drawviewmodel 0\n"
                               "gl_sun 0\nsv_skyvalue 0\n"
                               "sv_skyspeedscale 0\nmap field\n" + Waits(50) +
                               "screenshot\nmod_lsig 2\n" + Waits(3) + "screenshot\nmod_lsig 1\n" + Waits(3) +
                               "screenshot\nmod_lsig 0\ngl_sun_x 4000\ngl_sun_y 0\ngl_sun_z 800\ngl_sun 1\n" +
                               Waits(3) + "screenshot\ngl_sun 0\n" + Waits(3) + "screenshot\ntoggleconsole\nwait\nquit\n";
    std::string base;
    auto run = RunField("samplegame_field_flares", script, &base);
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    Shot plain = Shot::Read(base, 0), laser = Shot::Read(base, 1), line = Shot::Read(base, 2),
         sun = Shot::Read(base, 3), after = Shot::Read(base, 4);
    ASSERT_TRUE(plain.ok() && laser.ok() && line.ok() && sun.ok() && after.ok()) << run->log;

    // The laser's flare (colour 250, 100, 100 at alpha 155) at the centre, through the wall: a
    // few pixels there gain mostly red; far from the centre nothing changes.
    auto gain = RedGain(plain, laser, 150, 110, 170, 130);
    EXPECT_GT(gain[0], 40) << Rgb(gain);
    EXPECT_GT(gain[0], gain[1] + 20) << Rgb(gain);
    EXPECT_GE(gain[1], 5) << "the flare adds, it does not paint over: " << Rgb(gain);
    EXPECT_LE(RedGain(plain, laser, 20, 60, 120, 110)[0], 12);
    // "mod_lsig 1" adds the red line from below the eye to the centre.
    int reddest = -255;
    for (int x = 156; x <= 164; x++) {
        auto c = line.Mean(x, 168, x + 1, 172);
        reddest = std::max(reddest, c[0] - c[1]);
    }
    EXPECT_GT(reddest, 60) << "a red line below the centre";

    // The sun's three white flares around its point, 11 degrees up. Over a bright cloud of the
    // sky the added light is clipped at white, so the gain asked for is what room there is.
    auto s0 = plain.Mean(150, 80, 170, 100), s1 = sun.Mean(150, 80, 170, 100);
    for (int k = 0; k < 3; k++)
        EXPECT_GT(s1[k], s0[k] + std::min(40.0, (255 - s0[k]) * 0.6)) << Rgb(s0) << " -> " << Rgb(s1);

    // Switched off, nothing of either is left: each pass freed its flares.
    EXPECT_LE(RedGain(plain, after, 150, 110, 170, 130)[0], 12);
    auto a2 = after.Mean(150, 80, 170, 100);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(a2[k], s0[k], 10) << Rgb(s0) << " / " << Rgb(a2);
}

bool Green(const std::array<int, 3>& c) { return c[1] > c[0] + 25 && c[1] > c[2] + 25; }

TEST(SampleGameField, TerrainLoadsCarriesThePlayerAndIsDrawn) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    // The text the server stuffs on entering the level (running the level's script and
    // "loadenv") queues behind whatever the start-up script still holds, so the rest of the
    // test runs from a timed command that the first scene of the level queues.
    const std::string script =
        "host_framerate 0.02\ncon_notifytime 0\ncrosshair 0\ngl_sun 0\nenv_engine 1\n"
        "cronocmd \"exec field_b.cfg\"\ncronostep 1000\ncronotime 0\ncrono 1\nmap field\n";
    const std::string later = Waits(80) + "edict 1\nscreenshot\nenv_dist 2\n" + Waits(3) +
                              "screenshot\n+forward\n" + Waits(30) + "-forward\n" + Waits(20) +
                              "edict 1\nenv\ntoggleconsole\nwait\nquit\n";
    std::string base;
    auto run = RunField("samplegame_field_terrain", script, &base, later);
    if (!run) GTEST_SKIP() << "no display";
    const std::string& log = run->log;
    ASSERT_FALSE(run->child.timed_out) << log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << log;
    EXPECT_NE(log.find("mod name field"), std::string::npos) << log;
    EXPECT_NE(log.find("----- ENV Environment loaded -----"), std::string::npos) << log;
    // Client and server share the world: the client's own "loadenv" finds it attached.
    EXPECT_NE(log.find("Model already has enviroment"), std::string::npos) << log;
    EXPECT_NE(log.find("x/y/z: -1028.000000 -1028.000000 16.000000"), std::string::npos) << "field.cfg ran";

    // At the grid's centre the hills are 80 steps of half a unit high, 16 units up: the
    // player's box (24 units below its origin) stands on 56.
    std::vector<std::array<float, 3>> at = Origins(log);
    ASSERT_EQ(at.size(), 2u) << log;
    EXPECT_NEAR(at[0][2], 56 + 24, 2) << log;
    // Walking east climbs the hill beside the centre and keeps the feet on its surface.
    EXPECT_GT(at[1][0], at[0][0] + 60) << log;
    EXPECT_NEAR(at[1][1], at[0][1], 1) << log;
    int cx = static_cast<int>((at[1][0] + 1028) / 4), cy = static_cast<int>((at[1][1] + 1028) / 4);
    float surface = 16 + 0.5f * (80 + std::lround(40 * std::sin(cx * 2 * M_PI / 257) * std::cos(cy * 2 * M_PI / 300)));
    EXPECT_GT(surface, 58) << "the walk ends higher up the hill";
    EXPECT_NEAR(at[1][2], surface + 24, 2) << log;

    for (int n : {0, 1}) {
        SCOPED_TRACE(n);
        Shot shot = Shot::Read(base, n);
        ASSERT_TRUE(shot.ok()) << log;
        auto below = shot.Mean(0, 150, kW, 185), above = shot.Mean(0, 40, kW, 90);
        // (the status bar covers the rows below 192)
        EXPECT_TRUE(Green(below)) << "the grass below the horizon: " << Rgb(below);
        EXPECT_FALSE(Green(above)) << "none above it: " << Rgb(above);
    }
}

TEST(SampleGameField, DedicatedServerLoadsTheTerrainIntoItsWorld) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string base = FreshGameBase("samplegame_field_dedicated");
    ChildResult r = RunDravenho({"-dedicated", "-basedir", base}, base,
                                "loadenv\nloadenv a b\nloadenv maps/field.raw\nenv\nenv_engine 1\nmap field\n"
                                "wait\nloadenv maps/missing.raw\nloadenv ../field.raw\nloadenv maps/field.raw\n"
                                "loadenv\nquit\n",
                                60.0);
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 0) << r.all();
    const std::string out = r.all();
    auto at = [&](const std::string& what, size_t from = 0) { return out.find(what, from); };
    size_t none = at("Error: No env has been set");
    EXPECT_NE(none, std::string::npos) << out;
    EXPECT_NE(at("Usage: loadenv envname"), std::string::npos) << out;
    EXPECT_NE(at("x/y/z: -4096.000000 -500.000000 -4096.000000"), std::string::npos) << out;
    EXPECT_NE(at("sx/sy/sz: 20.000000 20.000000 4.000000"), std::string::npos) << out;
    // With "env_engine 0" the first load does nothing; then the server's own world takes it.
    size_t missing = at("----- NO buff -----");
    size_t refused = at("refused file name");
    size_t named = at("mod name field");
    size_t loaded = at("----- ENV Environment loaded -----");
    ASSERT_NE(missing, std::string::npos) << out;
    EXPECT_NE(refused, std::string::npos) << out;
    ASSERT_NE(named, std::string::npos) << out;
    ASSERT_NE(loaded, std::string::npos) << out;
    EXPECT_LT(missing, named);
    EXPECT_LT(named, loaded);
    EXPECT_NE(at("Current env: maps/field.raw", loaded), std::string::npos) << out;
}

}  // namespace
