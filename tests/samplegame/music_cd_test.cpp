// The sample game's music in a window under a virtual display, with sound on: the first
// level's "sounds" 2 loops CD track 2 from the game's track file, "bgmvolume" pauses and
// resumes it, track 1 is a data track, and "playmod" plays the theme module from the game
// directory's soundtrack folder. Skipped when no virtual display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

const std::string kGameDir = std::string(TEST_BUILD_DIR) + "/../game";

std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "wait\n";
    return s;
}

TEST(SampleGameMusic, StartLoopsItsTrackAndPlaymodPlaysTheTheme) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    ASSERT_TRUE(FileExists(kGameDir + "/dravenho/soundtrack/theme.mod")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";

    std::string base = FreshDir("samplegame_music");
    fs::create_directories(base + "/zu1");
    fs::create_directories(base + "/dravenho/soundtrack");
    fs::copy_file(kGameDir + "/zu1/pak0.pak", base + "/zu1/pak0.pak");
    fs::copy_file(kGameDir + "/dravenho/soundtrack/theme.mod", base + "/dravenho/soundtrack/theme.mod");
    // The level runs its own script when it spawns: the commands go there, after the spawn.
    std::string script = Waits(20) + "echo step1\ncd info\nbgmvolume 0.5\n" + Waits(2) +
                         "echo step2\ncd info\nbgmvolume 0.7\n" + Waits(2) +
                         "echo step3\ncd info\ncd play 1\nplaymod theme.mod\n" + Waits(5) + "toggleconsole\nwait\nquit\n";
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"music.cfg", "host_framerate 0.02\nmap start\n"},
                                     {"maps/cfgs/start.cfg", script}}) {
        fs::create_directories(fs::path(base + "/zu1/" + name).parent_path());
        std::FILE* f = std::fopen((base + "/zu1/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    int first = 100 + static_cast<int>((getpid() * 23) % 800);
    std::vector<std::string> args = {"-a", "-n", std::to_string(first), "-s", "-screen 0 640x480x24", DRAVENHO_EXE,
                                     "-window", "-width", "320", "-height", "240", "-nomouse",
                                     "-basedir", base, "-condebug", "+exec", "music.cfg"};
    ChildResult r = RunChild(xvfb, args, base, "", 120.0);
    std::string log;
    for (const char* dir : {"/", "/dravenho/"})
        for (const char* name : {"dravenho_client.log", "dravenho_server.log"}) log += ReadTextFile(base + dir + name);
    if (r.all().find("xvfb-run: error") != std::string::npos ||
        (r.all() + log).find("Could not initialize GL") != std::string::npos)
        GTEST_SKIP() << "no display";
    ASSERT_FALSE(r.timed_out) << log;
    ASSERT_EQ(r.exit_code, 0) << r.all() << log;

    auto after = [&](const char* mark) {
        size_t at = log.find(mark);
        return at == std::string::npos ? std::string() : log.substr(at);
    };
    std::string s1 = after("step1"), s2 = after("step2"), s3 = after("step3");
    EXPECT_NE(s1.find("2 tracks\nCurrently looping track 2\nVolume is 1.000000"), std::string::npos) << log;
    EXPECT_NE(s2.find("Paused looping track 2\nVolume is 0.000000"), std::string::npos) << log;
    EXPECT_NE(s3.find("Currently looping track 2\nVolume is 1.000000"), std::string::npos) << log;
    EXPECT_NE(s3.find("CDAudio: track 1 is not audio"), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be opened"), std::string::npos) << log;
#ifdef DRAVENHO_HAVE_MIKMOD
    EXPECT_NE(s3.find("name is " + base + "/dravenho/soundtrack/theme.mod\ndravenho theme"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not initialize mikmod"), std::string::npos) << log;
#endif
}

}  // namespace
