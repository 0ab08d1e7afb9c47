// CD audio on a drive of fake track files, through the CD stream's sink: the track count and
// data tracks, damaged tracks, the remap table, the byte-sized numbers, the `bgmvolume` toggle
// with the kept pause position, looping at the end, the info texts, no tracks at all, and
// "-nocdaudio". Also the server's CD-track message.
#include <cstring>
#include <string>

#include "core/common.h"
#include "server/protocol.h"
#include "sound/cd_device.h"
#include "sound/cdaudio.h"
#include "sound_env.h"
#include "support/subprocess.h"

using namespace sound_test;

namespace {

constexpr int kRate = 11025;

// Track n: a tone of its own pitch, `seconds` long, 16-bit mono.
kit::Bytes Track(int n, double seconds = 0.25) {
    kit::WaveOptions o;
    o.rate = kRate;
    return kit::wave(kit::sine_tone(200.0 + 100.0 * n, seconds, kRate), o);
}

// The samples of a track file as the stream receives them.
kit::Bytes TrackData(const kit::Bytes& wav) {
    for (size_t at = 12; at + 8 <= wav.size();) {
        uint32_t size = kit::get_u32(wav, at + 4);
        if (!std::memcmp(&wav[at], "data", 4)) return kit::Bytes(wav.begin() + at + 8, wav.begin() + at + 8 + size);
        at += 8 + size + (size & 1);
    }
    return {};
}

class CdTest : public SoundTest {
protected:
    void SetUp() override {
        SndStream_InstallSink("cd", &cd_);
        FreshSound();
    }
    void TearDown() override {
        CDAudio_Shutdown();
        CloseSound();
        SndStream_InstallSink("cd", nullptr);
    }
    void WriteTrack(int n, const kit::Bytes& data) {
        char name[32];
        std::snprintf(name, sizeof name, "track%02d.wav", n);
        kit::write_file(GameDir() / "cdtracks" / name, data);
    }
    // Tracks `from` to `to` written, CD audio started and the volume toggle settled.
    void StartWithTracks(int from, int to, std::vector<const char*> args = {""}) {
        for (int n = from; n <= to; n++) WriteTrack(n, Track(n));
        COM_SetArgs(static_cast<int>(args.size()), args.data());
        CDAudio_Init();
        CDAudio_Frame();
    }
    SndStreamSink cd_;
};

TEST_F(CdTest, TrackFilesFormTheDisc) {
    StartWithTracks(2, 4);
    EXPECT_NE(RunText("cd info\n").find("4 tracks"), std::string::npos);
    EXPECT_NE(RunText("cd play 1\n").find("CDAudio: track 1 is not audio"), std::string::npos);
    EXPECT_EQ(cd_.bytes.size(), 0u);
    std::string out = RunText("cd play 3\ncd info\n");
    EXPECT_NE(out.find("Currently playing track 3"), std::string::npos) << out;
    EXPECT_NE(out.find("Volume is 1.000000"), std::string::npos) << out;
    EXPECT_EQ(cd_.rate, kRate);
    EXPECT_EQ(cd_.channels, 1);
    EXPECT_EQ(cd_.bits, 16);
    kit::Bytes want = TrackData(Track(3));
    ASSERT_GE(cd_.bytes.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), cd_.bytes.begin()));
    // Asking for the track that plays changes nothing.
    int opens = cd_.opens, clears = cd_.clears;
    RunText("cd play 3\n");
    EXPECT_EQ(cd_.clears, clears);
    EXPECT_EQ(cd_.opens, opens);
}

// A damaged wave is a data track; nothing of it is played and nothing breaks.
TEST_F(CdTest, DamagedTracksAreNotAudio) {
    StartWithTracks(2, 4);
    const kit::Bytes good = Track(3);
    kit::WaveOptions wide;
    wide.format_tag = 3;
    const struct {
        const char* what;
        kit::Bytes data;
    } cases[] = {
        {"empty", {}},
        {"header only", kit::truncated(good, 11)},
        {"no WAVE", kit::with_bytes(good, 8, std::vector<uint8_t>{'A', 'V', 'I', ' '})},
        {"not PCM", kit::wave(kit::sine_tone(300, 0.1, kRate), wide)},
        {"24 bits", kit::with_u16(good, 34, 24)},
        {"three channels", kit::with_u16(good, 22, 3)},
        {"rate 0", kit::with_u32(good, 24, 0)},
        {"data past the end", kit::cut_end(good, 100)},
        {"fmt past the end", kit::with_u32(good, 16, 0x7FFFFFF0)},
        {"no samples", kit::wave({}, {})},
        {"bad block align", kit::with_u16(good, 32, 7)},
    };
    for (const auto& c : cases) {
        WriteTrack(3, c.data);
        RunText("cd stop\n");
        std::string out = RunText("cd play 3\n");
        EXPECT_NE(out.find("CDAudio: track 3 is not audio"), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(RunText("cd info\n").find("Currently"), std::string::npos) << c.what;
    }
}

TEST_F(CdTest, RemapCountAndByteNumbers) {
    StartWithTracks(1, 5);
    std::string out = RunText("cd remap 5 4\ncd remap\n");
    EXPECT_NE(out.find("1 -> 5"), std::string::npos) << out;
    EXPECT_NE(out.find("2 -> 4"), std::string::npos) << out;
    EXPECT_EQ(out.find("3 ->"), std::string::npos) << out;
    EXPECT_NE(RunText("cd play 1\ncd info\n").find("Currently playing track 5"), std::string::npos);

    const struct {
        const char* command;
        bool plays;
        int track;
    } cases[] = {
        {"cd play 0", false, 0},      // track 0 stops play
        {"cd play 6", false, 0},      // above the count
        {"cd play 150", false, 0},    // outside the table: kept as it is, above the count
        {"cd play 259", true, 3},     // numbers are bytes: 259 is 3
        {"cd play -254", true, 4},    // -254 is 2 as a byte, remapped to 4
        {"cd loop 2", true, 4},
    };
    for (const auto& c : cases) {
        RunText("cd play 3\n");
        std::string info = RunText((std::string(c.command) + "\ncd info\n").c_str());
        if (c.plays)
            EXPECT_NE(info.find("track " + std::to_string(c.track)), std::string::npos) << c.command << ": " << info;
        else
            EXPECT_EQ(info.find("Currently"), std::string::npos) << c.command << ": " << info;
    }

    // "reset" brings the table back. A remap longer than the table stays inside it (the
    // command line already ends at 78 numbers).
    RunText("cd reset\n");
    EXPECT_EQ(RunText("cd remap\n").find("->"), std::string::npos);
    std::string many = "cd remap";
    for (int i = 0; i < 120; i++) many += " 7";
    RunText((many + "\n").c_str());
    out = RunText("cd remap\n");
    EXPECT_NE(out.find(" 78 -> 7"), std::string::npos) << out;
    EXPECT_EQ(out.find(" 79 ->"), std::string::npos) << out;
}

// Any change of `bgmvolume` flips between paused and playing and leaves it at 0 or 1; a pause
// keeps the position, so play goes on where it stopped.
TEST_F(CdTest, BgmvolumeTogglesPauseAndResume) {
    WriteTrack(2, Track(2, 3.0));
    CDAudio_Init();
    CDAudio_Frame();
    RunText("cd loop 2\n");
    const kit::Bytes data = TrackData(Track(2, 3.0));
    cd_.pending = 4000;  // 2000 frames not yet heard when the pause comes

    RunText("bgmvolume 0.5\n");
    CDAudio_Frame();
    EXPECT_EQ(bgmvolume.value, 0);
    EXPECT_NE(RunText("cd info\n").find("Paused looping track 2"), std::string::npos);
    size_t paused = cd_.bytes.size();
    ASSERT_GT(paused, 4000u);
    ASSERT_LT(paused, data.size());
    CDAudio_Frame();
    EXPECT_EQ(cd_.bytes.size(), paused);

    RunText("bgmvolume 0.3\n");
    CDAudio_Frame();
    EXPECT_EQ(bgmvolume.value, 1);
    EXPECT_NE(RunText("cd info\n").find("Currently looping track 2"), std::string::npos);
    // The resumed stream starts at the first byte that was still waiting.
    size_t from = paused - 4000;
    ASSERT_GT(cd_.bytes.size(), paused);
    EXPECT_TRUE(std::equal(cd_.bytes.begin() + static_cast<long>(paused), cd_.bytes.end(),
                           data.begin() + static_cast<long>(from)));

    // Started while the volume is 0, a track waits paused.
    RunText("bgmvolume 0\n");
    CDAudio_Frame();
    RunText("cd stop\n");
    EXPECT_EQ(bgmvolume.value, 0);
    RunText("cd play 2\n");
    EXPECT_NE(RunText("cd info\n").find("Paused playing track 2"), std::string::npos);
}

// The drive reports the end of a track: a looping one starts again, another one ends.
TEST_F(CdTest, LoopingTracksRepeat) {
    StartWithTracks(2, 2);
    const kit::Bytes data = TrackData(Track(2));
    RunText("cd loop 2\n");
    for (int f = 0; f < 10; f++) CDAudio_Frame();
    EXPECT_GE(cd_.bytes.size(), 5 * data.size());
    EXPECT_EQ(cd_.bytes.size() % data.size(), 0u);
    EXPECT_NE(RunText("cd info\n").find("Currently looping track 2"), std::string::npos);

    RunText("cd stop\ncd play 2\n");
    for (int f = 0; f < 5; f++) CDAudio_Frame();
    std::string info = RunText("cd info\n");
    EXPECT_EQ(info.find("Currently"), std::string::npos) << info;
    size_t after = cd_.bytes.size();
    for (int f = 0; f < 5; f++) CDAudio_Frame();
    EXPECT_EQ(cd_.bytes.size(), after);
}

TEST_F(CdTest, NoTracksMeansNoDisc) {
    int m = Mark();
    CDAudio_Init();
    EXPECT_TRUE(Printed(m, "CDAudio_Init: No CD in player."));
    for (const char* c : {"cd play 2\n", "cd info\n", "cd pause\n", "cd eject\n"})
        EXPECT_NE(RunText(c).find("No CD in player."), std::string::npos) << c;
    EXPECT_NE(RunText("cd\n").find("Usage: cd <on|off|reset|remap|close|play|loop|stop|pause|resume|eject|info>"),
              std::string::npos);
    // Tracks that appear later are found by "reset".
    WriteTrack(2, Track(2));
    EXPECT_NE(RunText("cd reset\ncd info\n").find("2 tracks"), std::string::npos);
}

// An eject stops play and opens the door: no disc can be read until "cd close", and the use
// after it reads the disc again.
TEST_F(CdTest, EjectOpensTheDoorAndCloseShutsIt) {
    StartWithTracks(2, 3);
    WriteTrack(2, Track(2, 3.0));
    RunText("cd play 2\ncd eject\n");
    WriteTrack(4, Track(4));
    for (const char* c : {"cd info\n", "cd play 2\n", "cd reset\ncd info\n"}) {
        int m = Mark();
        EXPECT_NE(RunText(c).find("No CD in player."), std::string::npos) << c;
        EXPECT_TRUE(Printed(m, "CDAudio: drive not ready")) << c << Since(m);
    }
    size_t heard = cd_.bytes.size();
    CDAudio_StartTrack(2, 0);  // the server's message finds no disc either
    CDAudio_Frame();
    EXPECT_EQ(cd_.bytes.size(), heard);
    std::string out = RunText("cd close\ncd info\n");
    EXPECT_NE(out.find("4 tracks"), std::string::npos) << out;
    EXPECT_EQ(out.find("Currently"), std::string::npos) << out;
    EXPECT_NE(RunText("cd play 3\ncd info\n").find("Currently playing track 3"), std::string::npos);
}

TEST_F(CdTest, NoCdAudioSwitchLeavesNoCommand) {
    WriteTrack(2, Track(2));
    const char* args[] = {"", "-nocdaudio"};
    COM_SetArgs(2, args);
    EXPECT_EQ(CDAudio_Init(), -1);
    EXPECT_FALSE(Cmd_IsCommand("cd"));
}

// The server's CD-track message starts the named track, looping.
TEST_F(CdTest, ServerMessageStartsTheTrackLooping) {
    StartWithTracks(2, 3);
    client_static.demorecording = 0;
    client_static.demoplayback = 0;
    const uint8_t msg[] = {svc_cdtrack, 3, 3};
    std::memcpy(NetMessage.data, msg, sizeof msg);
    NetMessage.cursize = sizeof msg;
    client_static.state = ca_connected;
    CL_ParseServerMessage();
    client_static.state = ca_disconnected;
    EXPECT_NE(RunText("cd info\n").find("Currently looping track 3"), std::string::npos);
}

}  // namespace

// The CD's stream is opened once, when CD audio starts (never while a map names its track in
// the middle of its load), and told each track's format; with "-nosound" none is opened, and a
// failed open is not tried again at each track.
TEST_F(CdTest, TheStreamOpensOnceAtStartUp) {
    WriteTrack(2, Track(2));
    std::vector<int16_t> stereo = kit::sine_tone(500, 0.25, 22050);
    stereo.resize(stereo.size() * 2);
    WriteTrack(3, kit::wave(stereo, {.rate = 22050, .bits = 8, .channels = 2}));
    struct Case {
        const char* name;
        std::vector<const char*> args;
        bool refuse;
        int opens;
        bool heard;
        const char* message;
    } cases[] = {
        {"sound", {""}, false, 1, true, nullptr},
        {"nosound", {"", "-nosound"}, false, 0, false, nullptr},
        {"refused", {""}, true, 1, false, "CD audio stream could not be opened: refused by the test sink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cd_ = SndStreamSink{};
        cd_.refuse = c.refuse;
        COM_SetArgs(static_cast<int>(c.args.size()), c.args.data());
        int m = Mark();
        CDAudio_Init();
        CDAudio_Frame();
        EXPECT_EQ(cd_.opens, c.opens);
        if (c.message) {
            EXPECT_TRUE(Printed(m, c.message)) << Since(m);
        }
        if (c.opens && !c.refuse) {
            EXPECT_EQ(cd_.rate, 44100);
            EXPECT_EQ(cd_.channels, 2);
            EXPECT_EQ(cd_.bits, 16);
        }
        const struct {
            const char* line;
            int rate, channels, bits;
        } plays[] = {{"cd play 2\n", kRate, 1, 16}, {"cd play 3\n", 22050, 2, 8}, {"cd play 2\n", kRate, 1, 16}};
        for (const auto& p : plays) {
            RunText(p.line);
            for (int f = 0; f < 3; f++) CDAudio_Frame();
            EXPECT_EQ(cd_.opens, c.opens) << p.line;
            if (c.heard) {
                EXPECT_EQ(cd_.rate, p.rate) << p.line;
                EXPECT_EQ(cd_.channels, p.channels) << p.line;
                EXPECT_EQ(cd_.bits, p.bits) << p.line;
            }
        }
        EXPECT_EQ(!cd_.bytes.empty(), c.heard);
        EXPECT_TRUE(Cmd_IsCommand("cd"));
        CDAudio_Shutdown();
    }
}

// A dedicated server plays no CD and has no "cd" command, as with "-nocdaudio".
TEST(CdDedicated, NoCdCommandWithoutCdAudio) {
    std::string base = MakeBaseDir("sound_cd_dedicated");
    ChildResult r = RunDravenho({"-dedicated", "-noudp"}, base, "cd info\ncd close\nquit\n");
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 0) << r.all();
    size_t first = r.out.find("Unknown command \"cd\"");
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Unknown command \"cd\"", first + 1), std::string::npos) << r.out;
}
