// Save games across a restart of the program, on the built sample game: one run
// plays a little and saves, a second run of the program loads the file and must
// find the level, the player where it stood and the values the game changed.
// A dedicated server saves and loads without a window; the player's own values
// need a local client, so that test runs the program in a window under a
// virtual X display (xvfb-run) and is skipped when no display can be had.
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

// The build puts the sample game beside the tests' build directory.
const std::string kGameDir = std::string(TEST_BUILD_DIR) + "/../game";

// A base directory holding only a copy of the built pack: the game directory
// that saves go to does not exist yet, as in a fresh installation.
std::string GameCopy(const std::string& name) {
    std::string base = FreshDir(name);
    fs::create_directories(base + "/zu1");
    fs::copy_file(kGameDir + "/zu1/pak0.pak", base + "/zu1/pak0.pak");
    return base;
}

void WriteScript(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "wait\n";
    return s;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// A save text without what is recomputed on its own: the world bounds the load
// links every edict with, and the frame time the server sets each frame.
std::vector<std::string> Settled(const std::string& save) {
    std::vector<std::string> out;
    for (const std::string& l : Lines(save))
        if (l.find("\"world_min\"") == std::string::npos && l.find("\"world_max\"") == std::string::npos &&
            l.find("\"frame_seconds\"") == std::string::npos)
            out.push_back(l);
    return out;
}

// Runs dravenho in a window of its own virtual display with the working directory
// `base`; `log` gets both "-condebug" logs. False when no display can be had.
// "timeout" ends the whole process group (display server included) on a hang.
bool RunWindowed(const std::string& base, const std::vector<std::string>& args, ChildResult* out,
                 std::string* log) {
    std::string xvfb = FindOnPath("xvfb-run");
    std::string timeout = FindOnPath("timeout");
    bool have_display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    if (xvfb.empty() && !have_display) return false;
    // The display libraries keep a few allocations until exit; they are not the engine's leaks.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
    for (int attempt = 0; attempt < 3; attempt++) {
        std::vector<std::string> full;
        if (!timeout.empty()) full = {"-k", "5", "100"};
        if (!xvfb.empty()) {
            // Tests start in parallel: each looks for a free display from its own
            // number, and a server that lost the race for a number starts again.
            int first = 100 + static_cast<int>((getpid() * 7 + attempt * 131) % 800);
            full.insert(full.end(), {xvfb, "-a", "-n", std::to_string(first), "-s", "-screen 0 1024x768x24"});
        }
        full.push_back(DRAVENHO_EXE);
        full.insert(full.end(), args.begin(), args.end());
        std::string program = full.front();
        if (!timeout.empty()) program = timeout;
        else full.erase(full.begin());
        std::error_code ec;
        for (const char* name : {"dravenho_client.log", "dravenho_server.log"}) fs::remove(fs::path(base) / "dravenho" / name, ec);
        *out = RunChild(program, full, base, "", 120.0);
        *log = ReadTextFile(base + "/dravenho/dravenho_client.log") + ReadTextFile(base + "/dravenho/dravenho_server.log");
        if (out->exit_code == 0 || !log->empty() || xvfb.empty()) return true;
    }
    return true;
}

bool NoDisplay(const ChildResult& r, const std::string& log) {
    for (const char* m : {"Couldn't register window class", "Couldn't create DIB window", "Could not initialize GL"})
        if (log.find(m) != std::string::npos) return true;
    std::string all = r.all();
    return log.empty() &&
           (all.find("xvfb-run: error") != std::string::npos || all.find("Xvfb failed") != std::string::npos);
}

// The fields of every "edict 1" listing in the log, in order.
std::vector<std::map<std::string, std::string>> PlayerListings(const std::string& log) {
    std::vector<std::map<std::string, std::string>> out;
    std::vector<std::string> lines = Lines(log);
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].rfind("EDICT 1:", 0) != 0) continue;
        std::map<std::string, std::string> fields;
        for (size_t j = i + 1; j < lines.size() && !lines[j].empty(); j++) {
            size_t cut = lines[j].find(' ');
            if (cut == std::string::npos) break;
            size_t value = lines[j].find_first_not_of(' ', cut);
            fields[lines[j].substr(0, cut)] = value == std::string::npos ? "" : lines[j].substr(value);
        }
        out.push_back(fields);
    }
    return out;
}

TEST(SaveRestart, DedicatedServerLoadsTheLevelAfterARestart) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string base = GameCopy("savegame_restart_dedicated");
    // One player slot, so that the game counts as single-player; the loopback driver only.
    const std::vector<std::string> args = {"-dedicated", "1", "-noudp", "-basedir", base};

    std::vector<std::string> first = args;
    first.insert(first.end(), {"+skill", "2", "+map", "start"});
    ChildResult r = RunDravenho(first, base, Waits(5) + "save d1\nquit\n", 60.0);
    ASSERT_FALSE(r.timed_out) << r.all();
    ASSERT_EQ(r.exit_code, 0) << r.all();
    ASSERT_NE(r.all().find("done."), std::string::npos) << r.all();
    const std::string saved = ReadTextFile(base + "/dravenho/d1.sav");
    ASSERT_FALSE(saved.empty()) << r.all();

    // The loaded level stays paused until a player spawns in it, so frames run
    // here change nothing and the second save must say what the first said. A
    // server for more players loads the single-player save with its own one slot
    // (so the edicts keep their numbers), and can save it again.
    struct Case {
        std::vector<std::string> args;
        const char* second;
    };
    const Case cases[] = {
        {args, "d2"},
        {{"-dedicated", "-noudp", "-basedir", base}, "d3"},
    };
    for (const Case& c : cases) {
        r = RunDravenho(c.args, base,
                        "load d1\n" + Waits(10) + "status\nskill\nsave " + c.second + "\nquit\n", 60.0);
        ASSERT_FALSE(r.timed_out) << r.all();
        ASSERT_EQ(r.exit_code, 0) << r.all();
        const std::string out = r.all();
        EXPECT_NE(out.find("map:     start"), std::string::npos) << out;
        EXPECT_NE(out.find("players: 0 active (1 max)"), std::string::npos) << out;
        EXPECT_NE(out.find("\"skill\" is \"2"), std::string::npos) << out;
        for (const char* f : {"ERROR", "Savegame", "Couldn't load map", "Host_Error", "SERVER ERROR"})
            EXPECT_EQ(out.find(f), std::string::npos) << f << " in:\n" << out;
        const std::string again = ReadTextFile(base + "/dravenho/" + c.second + ".sav");
        ASSERT_FALSE(again.empty()) << out;
        EXPECT_EQ(Settled(again), Settled(saved)) << c.second;
    }
}

TEST(SaveRestart, PlayerAndGameValuesComeBackAfterARestart) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string base = GameCopy("savegame_restart_window");
    // The first run walks the player off its start in noclip, heals it to 57,
    // turns god mode on and runs the light switch's function on it (style 0 goes
    // dark, the player's "state" becomes 1); then saves. "quit" only ends the
    // program at once with the console up.
    WriteScript(base + "/zu1/play.cfg",
                "skill 2\nmap start\n" + Waits(40) + "edict 1\nnoclip\n+forward\n" + Waits(8) + "-forward\n" +
                    Waits(5) + "give h 57\ngod\ndeveloper 1\nqcexec light_use\n" + Waits(10) +
                    "edict 1\nsave s1\ntoggleconsole\nquit\n");
    // The second run loads, looks, saves again, walks away and loads once more
    // over the running level.
    WriteScript(base + "/zu1/check.cfg",
                "load s1\n" + Waits(40) + "edict 1\nstatus\nskill\nsave s2\n+forward\n" + Waits(8) +
                    "-forward\n" + Waits(2) + "edict 1\nload s1\n" + Waits(40) + "edict 1\ntoggleconsole\nquit\n");
    const std::vector<std::string> args = {"-window", "-width", "320", "-height", "240", "-noudp", "-condebug",
                                           "-basedir", base};

    std::vector<std::string> play = args;
    play.insert(play.end(), {"+exec", "play.cfg"});
    ChildResult r;
    std::string log;
    if (!RunWindowed(base, play, &r, &log)) GTEST_SKIP() << "no display";
    if (NoDisplay(r, log)) GTEST_SKIP() << "no display: " << r.all();
    ASSERT_EQ(r.exit_code, 0) << r.all() << log;
    ASSERT_NE(log.find("done."), std::string::npos) << log;
    auto before = PlayerListings(log);
    ASSERT_EQ(before.size(), 2u) << log;
    ASSERT_EQ(before[1]["classname"], "player") << log;
    ASSERT_NE(before[1]["origin"], before[0]["origin"]) << "the player did not move\n" << log;
    ASSERT_EQ(before[1]["hit_points"], "57.0") << log;
    ASSERT_EQ(before[1]["state"], "1.0") << log;
    const std::vector<std::string> saved = Lines(ReadTextFile(base + "/dravenho/s1.sav"));
    ASSERT_GT(saved.size(), 276u) << log;
    EXPECT_EQ(saved[1], "The_Start_____________kills:__0/__2____");  // the level's name and kills, for the menus
    ASSERT_EQ(saved[21], "a");  // light style 0, switched off

    std::vector<std::string> check = args;
    check.insert(check.end(), {"+exec", "check.cfg"});
    if (!RunWindowed(base, check, &r, &log)) GTEST_SKIP() << "no display";
    if (NoDisplay(r, log)) GTEST_SKIP() << "no display: " << r.all();
    ASSERT_EQ(r.exit_code, 0) << r.all() << log;
    EXPECT_NE(log.find("map:     start"), std::string::npos) << log;
    EXPECT_NE(log.find("players: 1 active"), std::string::npos) << log;
    EXPECT_NE(log.find("\"skill\" is \"2"), std::string::npos) << log;
    for (const char* f : {"ERROR", "Savegame", "Couldn't load map", "Host_Error", "SERVER ERROR"})
        EXPECT_EQ(log.find(f), std::string::npos) << f << " in:\n" << log;

    // The player stands where it was saved with its own values, not respawned.
    // A load over the running level puts the player back there too.
    auto after = PlayerListings(log);
    ASSERT_EQ(after.size(), 3u) << log;
    EXPECT_NE(after[1]["origin"], after[0]["origin"]) << "the player did not move\n" << log;
    // Vectors are compared as numbers: a saved -0.000001 prints as "-0.0" before and "0.0" after.
    auto same_vector = [](const std::string& a, const std::string& b) {
        float va[3] = {}, vb[3] = {};
        if (std::sscanf(a.c_str(), "'%f %f %f'", &va[0], &va[1], &va[2]) != 3) return false;
        if (std::sscanf(b.c_str(), "'%f %f %f'", &vb[0], &vb[1], &vb[2]) != 3) return false;
        for (int k = 0; k < 3; k++)
            if (std::fabs(va[k] - vb[k]) > 0.05f) return false;
        return true;
    };
    for (size_t i : {0u, 2u}) {
        for (const char* field : {"origin", "angles"})
            EXPECT_TRUE(same_vector(after[i][field], before[1][field]))
                << "listing " << i << ": " << field << " " << after[i][field] << " vs " << before[1][field] << "\n" << log;
        for (const char* field : {"classname", "hit_points", "edict_flags", "move_kind", "state"})
            EXPECT_EQ(after[i][field], before[1][field]) << "listing " << i << ": " << field << "\n" << log;
    }

    // The level goes on from the saved time with the light style it had.
    const std::vector<std::string> again = Lines(ReadTextFile(base + "/dravenho/s2.sav"));
    ASSERT_GT(again.size(), 276u) << log;
    EXPECT_EQ(again[18], "2");
    EXPECT_EQ(again[19], "start");
    EXPECT_GT(std::atof(again[20].c_str()), std::atof(saved[20].c_str()));
    EXPECT_EQ(again[21], "a");
}

}  // namespace
