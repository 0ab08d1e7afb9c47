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

#include "sample_window.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

using namespace sample_window;

TEST(SampleGameMusic, StartLoopsItsTrackAndPlaymodPlaysTheTheme) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    ASSERT_TRUE(FileExists(kGameDir + "/dravenho/soundtrack/theme.mod")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";

    std::string base = FreshGameBase("samplegame_music");
    fs::create_directories(base + "/dravenho/soundtrack");
    fs::copy_file(kGameDir + "/dravenho/soundtrack/theme.mod", base + "/dravenho/soundtrack/theme.mod");
    // The level runs its own script when it spawns: the commands go there, after the spawn.
    std::string script = Waits(20) + "echo step1\ncd info\nbgmvolume 0.5\n" + Waits(2) +
                         "echo step2\ncd info\nbgmvolume 0.7\n" + Waits(2) +
                         "echo step3\ncd info\ncd play 1\nplaymod theme.mod\n" + Waits(5) + "toggleconsole\nwait\nquit\n";
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"music.cfg", "host_framerate 0.02\nmap start\n"},
                                     {"maps/cfgs/start.cfg", script}})
        ASSERT_TRUE(WriteGameFile(base, name, text));

    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto run = RunWindowed(xvfb,
                           {"-window", "-width", "320", "-height", "240", "-nomouse", "-basedir", base, "-condebug",
                            "+exec", "music.cfg"},
                           base, static_cast<int>(getpid() * 23), {"/", "/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    const ChildResult& r = run->child;
    const std::string& log = run->log;
    ASSERT_FALSE(r.timed_out) << log;
    ASSERT_EQ(r.exit_code, 0) << r.all() << log;

    auto after = [&](const char* mark) {
        size_t at = log.find(mark);
        return at == std::string::npos ? std::string() : log.substr(at);
    };
    std::string s1 = after("step1"), s2 = after("step2"), s3 = after("step3");
    EXPECT_NE(s1.find("4 tracks\nCurrently looping track 2\nVolume is 1.000000"), std::string::npos) << log;
    EXPECT_NE(s2.find("Paused looping track 2\nVolume is 0.000000"), std::string::npos) << log;
    EXPECT_NE(s3.find("Currently looping track 2\nVolume is 1.000000"), std::string::npos) << log;
    EXPECT_NE(s3.find("CDAudio: track 1 is not audio"), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be opened"), std::string::npos) << log;
#ifdef DRAVENHO_HAVE_MIKMOD
    EXPECT_NE(s3.find("name is " + base + "/dravenho/soundtrack/theme.mod\ndravenho theme"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not initialize mikmod"), std::string::npos) << log;
#endif
}

// Each level names its own track: "start" 2, "hall" 3, "field" 4, each played looping from its
// track file. Each level's script goes on to the next level.
TEST(SampleGameMusic, EachLevelLoopsItsOwnTrack) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    std::string base = FreshGameBase("samplegame_tracks");
    const std::string start = Waits(10) + "echo in_start\ncd info\nmap hall\n";
    const std::string hall = Waits(10) + "echo in_hall\ncd info\nmap field\n" + Waits(40) +
                             "echo in_field\ncd info\n" + Waits(2) + "toggleconsole\nwait\nquit\n";
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"tracks.cfg", "host_framerate 0.02\nmap start\n"},
                                     {"maps/cfgs/start.cfg", start},
                                     {"maps/cfgs/hall.cfg", hall}})
        ASSERT_TRUE(WriteGameFile(base, name, text));
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto run = RunWindowed(xvfb,
                           {"-window", "-width", "320", "-height", "240", "-nomouse", "-basedir", base, "-condebug",
                            "+exec", "tracks.cfg"},
                           base, static_cast<int>(getpid() * 29), {"/", "/dravenho/"});
    if (!run) GTEST_SKIP() << "no display";
    ASSERT_FALSE(run->child.timed_out) << run->log;
    ASSERT_EQ(run->child.exit_code, 0) << run->child.all() << run->log;
    const struct {
        const char* mark;
        const char* track;
    } levels[] = {{"in_start", "Currently looping track 2"}, {"in_hall", "Currently looping track 3"},
                  {"in_field", "Currently looping track 4"}};
    for (const auto& l : levels) {
        const size_t at = run->log.find(l.mark);
        ASSERT_NE(at, std::string::npos) << l.mark << run->log;
        const size_t next = run->log.find("in_", at + 3);
        EXPECT_NE(run->log.substr(at, next == std::string::npos ? std::string::npos : next - at).find(l.track),
                  std::string::npos)
            << l.mark << ": " << l.track << "\n" << run->log;
    }
}

}  // namespace
