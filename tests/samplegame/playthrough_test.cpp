// The first level played through in a window under a virtual display, by the commands the
// default keys give and a few console commands, at a fixed frame time: the blaster's shot at
// the door shows the impact's particles, the walk in picks up the launcher and its rockets, the
// lava strip hurts (health falls, the status bar's face changes), the brute is shot until it
// dies (the server's kill count and the intermission's rise) after it hurt the player too, the
// secret alcove is found, and the exit shows the intermission with the kills and secrets, after
// which a press of attack starts the next level. The engine's "edict 1" prints, a save game's
// globals and screenshots show each step. Skipped when no virtual display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace {

using namespace sample_window;
constexpr int kW = 320, kH = 240;
using Shot = ShotOf<kW, kH>;

// The float fields of every "edict 1" print, in order: one map of name to value each.
std::vector<std::map<std::string, float>> EdictPrints(const std::string& log) {
    std::vector<std::map<std::string, float>> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("EDICT ", 0) == 0) {
            out.emplace_back();
            continue;
        }
        char name[64];
        float v = 0;
        if (out.empty()) continue;
        if (std::sscanf(line.c_str(), "%63s %f", name, &v) == 2) out.back()[name] = v;
        float x, y, z;
        if (std::sscanf(line.c_str(), "origin '%f %f %f'", &x, &y, &z) == 3) out.back()["y"] = y, out.back()["x"] = x;
    }
    return out;
}

// A global of a save game: the number after its quoted name.
float SavedGlobal(const std::string& save, const std::string& name) {
    size_t at = save.find("\"" + name + "\"");
    if (at == std::string::npos) return -1;
    float v = -1;
    std::sscanf(save.c_str() + at + name.size() + 2, " \"%f\"", &v);
    return v;
}

// Pixels of a box brighter than the door's yellow: the gunshot's sparks on it.
int SparkPixels(const Shot& s, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            std::array<int, 3> c = s.At(x, y);
            if (c[0] > 220 && c[1] > 190) n++;
        }
    return n;
}

// Pixels that differ clearly between two shots in a box.
int Changed(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            std::array<int, 3> p = a.At(x, y), q = b.At(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60) n++;
        }
    return n;
}

TEST(SampleGamePlayThrough, FirstLevelFromStartToTheNextLevel) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_playthrough");

    // A "wait" is a fiftieth of a second of game time; a turn key held 20 frames turns 90 degrees.
    const std::string script =
        "host_framerate 0.02\ncon_notifytime 0\ncrosshair 0\nr_bobbing 0\ncl_yawspeed 225\nbindlist\n"
        "map start\n" + Waits(50) +
        // 0, 1: the view with and without the weapon model.
        "edict 1\nscreenshot\nr_drawviewmodel 0\n" + Waits(2) + "screenshot\nr_drawviewmodel 1\n" +
        // Up to the first door; 2: before the shot, 3-5: just after it, a frame apart (the
        // sparks fly at random and fade, so the brightest of the three is judged).
        "+forward\n" + Waits(88) + "-forward\n" + Waits(30) + "edict 1\nscreenshot\n+attack\nwait\n-attack\n" +
        Waits(1) + "screenshot\n" + Waits(1) + "screenshot\n" + Waits(1) + "screenshot\n" + Waits(30) + "edict 1\n" +
        // Into the door, which opens: the brute beyond sees the player and comes; fire until it
        // is dead. The server's count goes into a save game.
        "+forward\n" + Waits(20) + "-forward\n" + Waits(100) + "+attack\n" + Waits(350) + "-attack\n" +
        Waits(20) +
        "edict 1\nsave playthrough\n" +
        // On into the lava strip, past the launcher and the rockets; 6: standing in the lava.
        "+forward\n" + Waits(74) + "-forward\n" + Waits(25) + "edict 1\nscreenshot\n+forward\n" + Waits(25) +
        "-forward\n" + Waits(10) +
        // Unharmed from here on; the weapon keys.
        "god\nimpulse 1\n" + Waits(5) + "edict 1\nimpulse 2\n" + Waits(5) + "edict 1\n" +
        // Through the second door (the plate opens it) to the last room's north wall, east
        // through the marked wall into the alcove, back west into the exit.
        "+forward\n" + Waits(260) + "-forward\n+right\n" + Waits(20) + "-right\n+forward\n" + Waits(250) +
        "-forward\n" + Waits(10) + "edict 1\n+left\n" + Waits(40) + "-left\n+forward\n" + Waits(200) + "-forward\n" +
        // 7: the intermission; a press of attack after it showed a while goes on.
        Waits(150) + "screenshot\n+attack\n" + Waits(5) + "-attack\n";
    ASSERT_TRUE(WriteGameFile(base, "playthrough.cfg", script));
    // The level change comes after the script (its command is queued behind it); the next
    // level's own script, which the client runs on entering it, ends the run.
    ASSERT_TRUE(WriteGameFile(base, "maps/cfgs/hall.cfg", Waits(50) + "edict 1\ntoggleconsole\nwait\nquit\n"));

    auto run = RunWindowed(xvfb, WindowArgs(kW, kH, base, "playthrough.cfg"), base,
                           static_cast<int>(getpid() * 31), {"/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    const std::string& log = run->log;
    ASSERT_FALSE(run->child.timed_out) << log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << log;

    // The keys of the weapons are bound as the notes say.
    EXPECT_NE(log.find("1 \"impulse 1\""), std::string::npos) << log;
    EXPECT_NE(log.find("2 \"impulse 2\""), std::string::npos) << log;

    std::vector<std::map<std::string, float>> at = EdictPrints(log);
    ASSERT_EQ(at.size(), 9u) << log;
    // The start: the blaster and 25 shells; one shot costs a shell.
    EXPECT_EQ(at[0]["weapon_kind"], 1);
    EXPECT_EQ(at[0]["ammo_count1"], 25);
    EXPECT_EQ(at[0]["hit_points"], 100);
    EXPECT_EQ(at[2]["ammo_count1"], 24) << log;
    // The brute hurt the player before it died.
    EXPECT_LT(at[3]["hit_points"], 100) << log;
    EXPECT_GT(at[3]["hit_points"], 0) << log;
    // The launcher and its rockets, picked up on the way in, and the lava's burns.
    EXPECT_EQ(int(at[4]["item_bits"]) & 16, 16) << log;
    EXPECT_EQ(at[4]["ammo_count2"], 10) << log;
    EXPECT_EQ(at[4]["weapon_kind"], 16) << "a new weapon goes into the hand";
    EXPECT_LT(at[4]["hit_points"], at[3]["hit_points"]) << log;
    // "impulse 1" and "impulse 2" switch.
    EXPECT_EQ(at[5]["weapon_kind"], 1) << log;
    EXPECT_EQ(at[6]["weapon_kind"], 16) << log;
    // The alcove's armour: the player went in.
    EXPECT_EQ(at[7]["armour_points"], 100) << log;
    // The next level: the player stands at its start.
    EXPECT_NE(log.find("The Hall"), std::string::npos) << log;
    EXPECT_NEAR(at[8]["y"], -160, 1) << log;

    // The server counted the kill.
    std::string save = ReadTextFile(base + "/dravenho/playthrough.sav");
    ASSERT_FALSE(save.empty()) << log;
    EXPECT_EQ(SavedGlobal(save, "monsters_killed"), 1) << save;
    EXPECT_EQ(SavedGlobal(save, "monsters_total"), 2) << save;

    // Nothing went wrong.
    for (const char* bad : {"Host_Error", "Program error", "not precached", "SZ_GetSpace"})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad;

    Shot with_model = Shot::Read(base, 0), without_model = Shot::Read(base, 1), before_shot = Shot::Read(base, 2),
         after_shots[3] = {Shot::Read(base, 3), Shot::Read(base, 4), Shot::Read(base, 5)},
         in_lava = Shot::Read(base, 6), intermission = Shot::Read(base, 7);
    for (const Shot* s : {&with_model, &without_model, &before_shot, &after_shots[0], &after_shots[1], &after_shots[2],
                          &in_lava, &intermission})
        ASSERT_TRUE(s->ok()) << log;
    // The weapon model is drawn below the middle of the view.
    EXPECT_GT(Changed(with_model, without_model, 100, 120, 220, 190), 200);
    // The shot's impacts throw sparks off the door ahead, a little below the middle of the view.
    int sparks_before = SparkPixels(before_shot, 100, 80, 220, 150);
    int sparks_after = 0;
    for (const Shot& shot : after_shots) sparks_after = std::max(sparks_after, SparkPixels(shot, 100, 80, 220, 150));
    EXPECT_GT(sparks_after, sparks_before + 5) << sparks_before << " -> " << sparks_after;
    // The status bar's face changed with the burns (the bar's face is 24 pixels at x 112).
    EXPECT_GT(Changed(before_shot, in_lava, 112, kH - 24, 136, kH), 20);
    // The intermission: secrets 1 of 1 (the same digit picture at the found and the total
    // place), kills 1 of 2 (the killed digit is that same "1", the total another). The digits
    // are drawn over the level, so only their gold ink is compared.
    const int w = kW / 2, h = kH / 2;
    auto digit = [&](int x, int y) { return std::array<int, 4>{x + 48, y, x + 72, y + 24}; };
    auto ink = [](const std::array<int, 3>& c) { return c[0] > 140 && c[1] > 110 && c[0] - c[2] > 70; };
    auto differ = [&](std::array<int, 4> a, std::array<int, 4> b) {
        int n = 0;
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 24; x++)
                n += ink(intermission.At(a[0] + x, a[1] + y)) != ink(intermission.At(b[0] + x, b[1] + y));
        return n;
    };
    auto secrets_found = digit(w, h - 16), secrets_total = digit(w + 80, h - 16);
    auto kills = digit(w, h + 24), kills_total = digit(w + 80, h + 24);
    EXPECT_LE(differ(secrets_found, secrets_total), 4) << "1 / 1 secrets";
    EXPECT_LE(differ(kills, secrets_found), 4) << "one kill";
    EXPECT_GT(differ(kills, kills_total), 20) << "of two monsters";
}

}  // namespace
