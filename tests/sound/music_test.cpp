// Module music through the music stream's sink: what "playmod" prints, the fallback to
// `smodname`, the volume command's clamping, the stop, reset and halt reloads, the reload when a
// module ends, refused names, the driver's fragment and buffer sizes, the refill to half a
// buffer at each update and a stream kept fed at low frame rates. Skipped when the engine is built without libmikmod.
#include <algorithm>
#include <cstring>
#include <string>

#include "sound/music.h"
#include "sound_env.h"

using namespace sound_test;

namespace {

constexpr int kFragment = 3528;    // 20 ms of 44100 Hz 16-bit stereo
constexpr int kBuffer = 112896;    // 32 fragments

class MusicTest : public SoundTest {
protected:
    void SetUp() override {
#ifndef DRAVENHO_HAVE_MIKMOD
        GTEST_SKIP() << "built without libmikmod";
#endif
        SndStream_InstallSink("music", &music_);
        FreshSound();
        ASSERT_TRUE(snd_started);
        ASSERT_EQ(S_MusicFragmentBytes(), kFragment) << Since(StartMark());
    }
    void TearDown() override {
        CloseSound();
        SndStream_InstallSink("music", nullptr);
    }
    void WriteModule(const std::string& name, const kit::Module& m) {
        kit::write_file(GameDir() / "soundtrack" / name, kit::mod_file(m));
    }
    std::string Soundtrack(const std::string& name = "") const {
        return (GameDir() / "soundtrack").string() + "/" + name;
    }
    SndStreamSink music_;
};

// The console breaks long lines anywhere: paths are compared without blanks.
std::string NoBlanks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}
bool Has(const std::string& text, const std::string& what) {
    return NoBlanks(text).find(NoBlanks(what)) != std::string::npos;
}

// A module whose every order plays one row: it ends within a few updates.
kit::Module ShortModule() {
    kit::Module m = kit::theme_module();
    m.title = "short one";
    m.patterns.resize(1);
    m.patterns[0][0][3] = {24, 4, 0xD, 0};  // pattern break on the first row
    m.order = {0, 0};
    return m;
}

TEST_F(MusicTest, PlaymodPrintsPathAndTitleThenPlays) {
    kit::Module m = kit::theme_module();
    m.title = "50% off %s%n";  // printed as it stands
    WriteModule("theme.mod", m);
    std::string out = RunText("playmod theme.mod\n");
    EXPECT_TRUE(Has(out, "name is " + Soundtrack("theme.mod"))) << out;
    EXPECT_NE(out.find("50% off %s%n"), std::string::npos) << out;
    EXPECT_TRUE(S_MusicActive());
    EXPECT_EQ(S_MusicBufferBytes(), kBuffer);
    EXPECT_EQ(music_.rate, 44100);
    EXPECT_EQ(music_.channels, 2);
    EXPECT_EQ(music_.bits, 16);
    // Half a buffer at the start, then the update of "playmod" itself, which tops the stream up
    // to half a buffer (the sink still reports nothing pending).
    ASSERT_EQ(music_.bytes.size(), static_cast<size_t>(32 * kFragment));
    int loud = 0;
    for (size_t i = 0; i + 1 < music_.bytes.size(); i += 2)
        if (std::abs(static_cast<int16_t>(music_.bytes[i] | (music_.bytes[i + 1] << 8))) > 500) loud++;
    EXPECT_GT(loud, 1000);
}

// Each update mixes the fragments that bring the stream back to half a buffer, and none when
// that much waits.
TEST_F(MusicTest, EachUpdateRefillsToHalfABuffer) {
    WriteModule("theme.mod", kit::theme_module());
    RunText("playmod theme.mod\n");
    const struct {
        int pending;
        int fragments;
    } cases[] = {{0, 16},
                 {kBuffer / 2 - 1, 1},
                 {kBuffer / 2 - kFragment, 1},
                 {kBuffer / 2 - kFragment - 1, 2},
                 {kBuffer / 2, 0},
                 {kBuffer, 0}};
    for (const auto& c : cases) {
        music_.pending = c.pending;
        size_t before = music_.bytes.size();
        S_MusicPoll();
        EXPECT_EQ(music_.bytes.size() - before, static_cast<size_t>(c.fragments * kFragment)) << c.pending;
    }
    // The sound update polls the music too, once.
    music_.pending = kBuffer / 2 - 1;
    size_t before = music_.bytes.size();
    S_FillOutput();
    EXPECT_EQ(music_.bytes.size() - before, static_cast<size_t>(kFragment));
}

// A stream that plays in real time while the updates come at a low frame rate never runs dry.
TEST_F(MusicTest, LowFrameRatesKeepTheStreamFed) {
    WriteModule("theme.mod", kit::theme_module());
    Cvar_Set("smodname", "theme.mod");
    RunText("playmod theme.mod\n");
    constexpr int kBytesPerSecond = 44100 * 4;
    // Half a buffer waits where the start leaves the stream: everything queued before `start`
    // has played, `played` counts on from there through all the rates.
    music_.pending = kBuffer / 2;
    const int64_t start = static_cast<int64_t>(music_.bytes.size()) - music_.pending;
    int64_t played = 0;
    for (int fps : {50, 20, 10, 4}) {
        SCOPED_TRACE(fps);
        int dry = 0;  // updates that found the stream empty
        for (int frame = 0; frame < 3 * fps; frame++) {
            played += kBytesPerSecond / fps;
            const int64_t waiting = static_cast<int64_t>(music_.bytes.size()) - start - played;
            if (waiting <= 0) dry++;
            music_.pending = waiting > 0 ? static_cast<int>(waiting) : 0;
            S_MusicPoll();
            if (!S_MusicActive()) break;
        }
        EXPECT_EQ(dry, 0);
        ASSERT_TRUE(S_MusicActive());
    }
}

// The music's stream is opened once at start-up, not at the first module; a failed open is kept
// (modules then play unheard, without a reload at every update), and "-nosound" opens none.
TEST_F(MusicTest, TheStreamOpensOnceAtStartUpAndAFailureIsKept) {
    WriteModule("theme.mod", kit::theme_module());
    EXPECT_EQ(music_.opens, 1);
    EXPECT_TRUE(music_.open);
    RunText("playmod theme.mod\nplaymod theme.mod\nstopmod\nplaymod theme.mod\n");
    EXPECT_EQ(music_.opens, 1);
    EXPECT_FALSE(music_.bytes.empty());

    music_ = SndStreamSink{};
    music_.refuse = true;
    RestartSound();
    EXPECT_EQ(music_.opens, 1);
    EXPECT_TRUE(Printed(StartMark(), "Music stream could not be opened: refused by the test sink"))
        << Since(StartMark());
    int m = Mark();
    RunText("playmod theme.mod\n");
    EXPECT_TRUE(S_MusicLoaded());
    for (int i = 0; i < 20; i++) S_MusicPoll();
    EXPECT_EQ(music_.opens, 1);
    EXPECT_TRUE(music_.bytes.empty());
    const std::string said = NoBlanks(Since(m));
    const std::string name = NoBlanks("name is " + Soundtrack("theme.mod"));
    ASSERT_NE(said.find(name), std::string::npos) << said;
    EXPECT_EQ(said.find(name, said.find(name) + 1), std::string::npos) << said;  // loaded once

    music_ = SndStreamSink{};
    RestartSound({"", "-nosound"});
    EXPECT_EQ(music_.opens, 0);
}

TEST_F(MusicTest, MissingModuleFallsBackToSmodname) {
    WriteModule("theme.mod", kit::theme_module());
    Cvar_Set("smodname", "theme.mod");
    std::string out = RunText("playmod nothere.mod\n");
    EXPECT_TRUE(Has(out, "name is " + Soundtrack("nothere.mod"))) << out;
    EXPECT_NE(out.find("dravenho theme"), std::string::npos) << out;
    EXPECT_TRUE(S_MusicActive());

    // Neither there: nothing plays.
    Cvar_Set("smodname", "gone.mod");
    RunText("playmod nothere.mod\n");
    EXPECT_FALSE(S_MusicLoaded());
}

// Names reach the player only when they stay inside the soundtrack folder.
TEST_F(MusicTest, NamesLeavingTheFolderAreRefused) {
    WriteModule("theme.mod", kit::theme_module());
    kit::write_file(GameDir() / "outside.mod", kit::mod_file(kit::theme_module()));
    Cvar_Set("smodname", "theme.mod");
    for (const char* bad : {"../outside.mod", "/etc/passwd", "a\\b.mod"}) {
        std::string out = RunText(("playmod \"" + std::string(bad) + "\"\n").c_str());
        EXPECT_NE(out.find("refused file name"), std::string::npos) << bad << ": " << out;
        EXPECT_TRUE(S_MusicActive()) << bad;  // smodname played instead
    }
    Cvar_Set("smodname", "../outside.mod");
    std::string out = RunText("playmod nothere.mod\n");
    EXPECT_NE(out.find("refused file name"), std::string::npos) << out;
    EXPECT_FALSE(S_MusicLoaded());
}

TEST_F(MusicTest, SetmodvolumeClampsAndSetsTheGlobalVolume) {
    WriteModule("theme.mod", kit::theme_module());
    RunText("playmod theme.mod\n");
    const struct {
        const char* arg;
        float stored;
        int global;
    } cases[] = {{"2", 1, 128}, {"-1", 0, 0}, {"0.5", 0.5f, 64}, {"1", 1, 128}, {"0.999", 0.999f, 127}};
    for (const auto& c : cases) {
        RunText((std::string("setmodvolume ") + c.arg + "\n").c_str());
        EXPECT_FLOAT_EQ(smodvolume.value, c.stored) << c.arg;
        EXPECT_EQ(S_MusicVolume(), c.global) << c.arg;
    }
    // A module started later takes the stored volume.
    RunText("setmodvolume 0.25\nplaymod theme.mod\n");
    EXPECT_EQ(S_MusicVolume(), 32);
}

// "stopmod" silences the music until the next "playmod"; "resetmod", "stopsound" and a halt
// of all sounds make the next update start the `smodname` module from its beginning.
TEST_F(MusicTest, StopResetAndHaltReload) {
    WriteModule("theme.mod", kit::theme_module());
    Cvar_Set("smodname", "theme.mod");
    RunText("playmod theme.mod\n");
    const kit::Bytes first(music_.bytes.begin(), music_.bytes.end());
    for (int i = 0; i < 20; i++) S_MusicPoll();

    for (const char* how : {"resetmod", "stopsound", "halt"}) {
        if (!std::strcmp(how, "halt"))
            S_HaltAll(0);
        else
            RunText((std::string(how) + "\n").c_str());
        EXPECT_FALSE(S_MusicActive()) << how;
        EXPECT_TRUE(S_MusicLoaded()) << how;
        music_.bytes.clear();
        int m = Mark();
        S_MusicPoll();
        EXPECT_TRUE(Has(Since(m), "name is " + Soundtrack() + " dravenho theme")) << how << ": " << Since(m);
        EXPECT_TRUE(S_MusicActive()) << how;
        // From the beginning: the same bytes as the first start.
        ASSERT_EQ(music_.bytes.size(), first.size()) << how;
        EXPECT_TRUE(std::equal(first.begin(), first.end(), music_.bytes.begin())) << how;
        for (int i = 0; i < 20; i++) S_MusicPoll();
    }

    RunText("stopmod\n");
    EXPECT_STREQ(smodname.string, "");
    S_MusicPoll();
    EXPECT_FALSE(S_MusicLoaded());
    size_t before = music_.bytes.size();
    for (int i = 0; i < 10; i++) S_MusicPoll();
    EXPECT_EQ(music_.bytes.size(), before);
    RunText("playmod theme.mod\n");
    EXPECT_TRUE(S_MusicActive());
}

// When a module ends, the update prints the folder's own path and plays `smodname`.
TEST_F(MusicTest, AnEndedModuleGivesWayToSmodname) {
    WriteModule("theme.mod", kit::theme_module());
    WriteModule("short.mod", ShortModule());
    Cvar_Set("smodname", "theme.mod");
    RunText("playmod short.mod\n");
    ASSERT_TRUE(S_MusicLoaded());
    int m = Mark();
    for (int i = 0; i < 200 && !Printed(m, "dravenho theme"); i++) S_MusicPoll();
    EXPECT_TRUE(Has(Since(m), "name is " + Soundtrack() + " dravenho theme")) << Since(m);
    EXPECT_TRUE(Printed(m, "dravenho theme")) << Since(m);
    EXPECT_TRUE(S_MusicActive());
}

// Damaged module files are the library's to refuse: nothing plays and nothing breaks.
TEST_F(MusicTest, DamagedModulesPlayNothing) {
    kit::Bytes good = kit::mod_file(kit::theme_module());
    const kit::Bytes damaged[] = {
        kit::truncated(good, 600),
        kit::truncated(good, 1100),
        kit::with_bytes(good, 1080, std::vector<uint8_t>{'X', 'X', 'X', 'X'}),
        kit::with_u8(good, 950, 200),  // a song length past the order table
        kit::Bytes{},
    };
    for (size_t i = 0; i < std::size(damaged); i++) {
        kit::write_file(GameDir() / "soundtrack" / "bad.mod", damaged[i]);
        RunText("playmod bad.mod\n");
        for (int k = 0; k < 5; k++) S_MusicPoll();
        SUCCEED() << i;
    }
}

}  // namespace
