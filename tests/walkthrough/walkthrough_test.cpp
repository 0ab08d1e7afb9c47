// The walkthrough "Your own game in ten minutes" of game/README.md, run as written: its
// shell blocks are taken from the file and run in order in a fresh directory (with "build"
// standing for this build tree), each text block after a command must appear in what that
// command printed, and the game it makes loads on a dedicated server and in a window under
// a virtual display, where the player stands at the map's info_player_start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

struct Block {
    std::string kind;  // "sh", "text", or "indented" (a command shown, not run by the walkthrough)
    std::string text;
};

// The fenced and indented blocks of the walkthrough section, in order.
std::vector<Block> WalkthroughBlocks(const std::string& readme) {
    std::vector<Block> out;
    const size_t start = readme.find("## Your own game in ten minutes");
    if (start == std::string::npos) return out;
    size_t end = readme.find("\n## ", start + 3);
    std::istringstream in(readme.substr(start, end == std::string::npos ? std::string::npos : end - start));
    std::string line;
    Block* open = nullptr;
    while (std::getline(in, line)) {
        if (open) {
            if (line == "```")
                open = nullptr;
            else
                open->text += line + "\n";
        } else if (line.rfind("```", 0) == 0) {
            out.push_back({line.substr(3), ""});
            open = &out.back();
        } else if (line.rfind("    ", 0) == 0) {
            out.push_back({"indented", line.substr(4) + "\n"});
        }
    }
    return out;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// The "origin" lines of "edict 1" prints.
std::vector<std::array<float, 3>> Origins(const std::string& log) {
    std::vector<std::array<float, 3>> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::array<float, 3> v{};
        if (std::sscanf(line.c_str(), "origin '%f %f %f'", &v[0], &v[1], &v[2]) == 3) out.push_back(v);
    }
    return out;
}

// The "origin" of the first info_player_start in a map description.
bool PlayerStart(const std::string& map, std::array<float, 3>& at) {
    const size_t cls = map.find("\"info_player_start\"");
    if (cls == std::string::npos) return false;
    const size_t open = map.rfind('{', cls), close = map.find('}', cls);
    const std::string entity = map.substr(open, close - open);
    const size_t key = entity.find("\"origin\"");
    if (key == std::string::npos) return false;
    return std::sscanf(entity.c_str() + key, "\"origin\" \"%f %f %f\"", &at[0], &at[1], &at[2]) == 3;
}

TEST(Walkthrough, ReadmeMakesAGameThatLoadsAndPlays) {
    const std::vector<Block> blocks = WalkthroughBlocks(ReadTextFile(std::string(SOURCE_DIR) + "/game/README.md"));
    ASSERT_FALSE(blocks.empty()) << "game/README.md has no walkthrough";

    const std::string dir = FreshDir("walkthrough");
    fs::create_directory_symlink(fs::canonical(fs::path(TEST_BUILD_DIR) / ".."), fs::path(dir) / "build");

    // Every shell block in order in one shell, so the path set by the first holds for the rest.
    std::string script = "set -e\n";
    int shell_blocks = 0;
    for (const Block& b : blocks)
        if (b.kind == "sh") script += "echo '@@ block " + std::to_string(shell_blocks++) + "'\n" + b.text;
    ASSERT_GE(shell_blocks, 4);
    const ChildResult run = RunChild("/bin/bash", {"-c", script}, dir, "", 240);
    ASSERT_FALSE(run.timed_out);
    ASSERT_EQ(run.exit_code, 0) << run.all();

    // What each command prints, as the text block after it shows.
    std::vector<std::string> printed(static_cast<size_t>(shell_blocks));
    {
        std::istringstream in(run.out);
        int at = -1;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("@@ block ", 0) == 0)
                at = std::stoi(line.substr(9));
            else if (at >= 0)
                printed[static_cast<size_t>(at)] += line + "\n";
        }
    }
    int last_shell = -1;
    std::vector<std::string> engine_lines;
    for (const Block& b : blocks) {
        if (b.kind == "sh") last_shell++;
        if (b.kind == "text") {
            ASSERT_GE(last_shell, 0);
            std::istringstream in(b.text);
            for (std::string line; std::getline(in, line);) {
                if (!line.empty()) {
                    EXPECT_NE(printed[static_cast<size_t>(last_shell)].find(line), std::string::npos)
                        << "shown: " << line << "\nprinted:\n" << printed[static_cast<size_t>(last_shell)];
                }
            }
        }
        if (b.kind == "indented" && b.text.rfind("dravenho ", 0) == 0) engine_lines.push_back(b.text);
    }

    std::array<float, 3> start{};
    ASSERT_TRUE(PlayerStart(ReadTextFile(dir + "/mygame/src/start.map"), start));

    // The engine commands the walkthrough shows: one in a window, one dedicated.
    std::vector<std::string> window, dedicated;
    for (const std::string& line : engine_lines) {
        std::vector<std::string> w = Words(line);
        w.erase(w.begin());
        for (const std::string& s : w) {
            if (s == "-window") window = w;
            if (s == "-dedicated") dedicated = w;
        }
    }
    ASSERT_FALSE(window.empty()) << "no windowed engine command in the walkthrough";
    ASSERT_FALSE(dedicated.empty()) << "no dedicated engine command in the walkthrough";

    const ChildResult server = RunDravenho(dedicated, dir, "wait\nedicts\nquit\n", 60);
    ASSERT_FALSE(server.timed_out) << server.all();
    EXPECT_EQ(server.exit_code, 0) << server.all();
    for (const char* cls : {"func_door", "item_gem", "worldspawn"})
        EXPECT_NE(server.all().find(cls), std::string::npos) << cls << " in:\n" << server.all();
    for (const char* bad : {"No spawn function", "rror", "not precached", "Can't find"})
        EXPECT_EQ(server.all().find(bad), std::string::npos) << bad << " in:\n" << server.all();

    const std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    {
        std::FILE* f = std::fopen((dir + "/mygame/zu1/check.cfg").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string waits;
        for (int i = 0; i < 30; i++) waits += "wait\n";
        std::fputs(("host_framerate 0.02\n" + waits + "bindlist\nedict 1\ntoggleconsole\nwait\nquit\n").c_str(), f);
        std::fclose(f);
    }
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);  // the display libraries keep a few blocks
    std::vector<std::string> args = {"-a", "-n", std::to_string(100 + static_cast<int>((getpid() * 17) % 800)), "-s",
                                      "-screen 0 640x480x24", DRAVENHO_EXE};
    args.insert(args.end(), window.begin(), window.end());
    for (const char* a : {"-width", "320", "-height", "240", "-nosound", "-condebug", "+exec", "check.cfg"})
        args.push_back(a);
    const ChildResult r = RunChild(xvfb, args, dir, "", 120);
    const std::string log = ReadTextFile(dir + "/mygame/dravenho/dravenho_client.log") +
                            ReadTextFile(dir + "/mygame/dravenho/dravenho_server.log");
    if (r.all().find("xvfb-run: error") != std::string::npos ||
        (r.all() + log).find("Could not initialize GL") != std::string::npos)
        GTEST_SKIP() << "no display";
    ASSERT_FALSE(r.timed_out) << log;
    ASSERT_EQ(r.exit_code, 0) << r.all() << log;
    EXPECT_NE(log.find("Hello from your own game!"), std::string::npos) << log;
    EXPECT_NE(log.find("w \"+forward\""), std::string::npos) << "the new game's key bindings\n" << log;
    const size_t in_game = log.find("entered the game");
    ASSERT_NE(in_game, std::string::npos) << log;
    for (const char* bad : {"rror", "No spawn function", "not precached", "Can't", "ailed"})
        EXPECT_EQ(log.find(bad, in_game), std::string::npos) << bad << " in:\n" << log.substr(in_game);

    // Standing on the floor below the player start (its origin is the centre of the box,
    // which reaches 24 below it).
    const std::vector<std::array<float, 3>> at = Origins(log);
    ASSERT_EQ(at.size(), 1u) << log;
    EXPECT_NEAR(at[0][0], start[0], 0.5f) << log;
    EXPECT_NEAR(at[0][1], start[1], 0.5f) << log;
    EXPECT_NEAR(at[0][2], start[2], 1.5f) << log;
}

}  // namespace
