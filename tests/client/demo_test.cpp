// Demos: the block reader against whole, cut and oversized files and a demo inside a pack;
// recording a loopback connection and playing it back; the timedemo report; rewinding to the
// first block after the signon; "demopause"; and ".dz" demos through a fake unpacker script.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/cl_demo.h"
#include "client_env.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "kit/kit.h"
#include "net/net.h"
#include "platform/process.h"
#include "support/subprocess.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Pitch and roll stay zero, so the yaw can serve as a mark that tells which block's angles reached
// the client.
kit::DemoBlock Block(std::vector<uint8_t> message, float yaw = 0) {
    kit::DemoBlock b;
    b.angles = {0, yaw, 0};
    b.message = std::move(message);
    return b;
}

// Three message bytes really follow the angles, whatever the length field claims. The reader
// therefore has to cope with a length that disagrees with the data.
kit::DemoBlock BadLength(int32_t length) {
    kit::DemoBlock b = Block({1, 2, 3});
    b.override_length = true;
    b.length = length;
    return b;
}

// Fixture for playing and recording without a real server. It starts disconnected, because
// "record" with a bare name is refused on a connected client, and it leaves the signon stage at 0,
// where blocks are read without waiting for the clock.
class DemoTest : public ClientEnv {
protected:
    void SetUp() override {
        ClientEnv::SetUp();
        StartLoopbackNet();
        client_static.recording_demo = 0;
        client_static.timing_demo = 0;
        client_static.demo_file = nullptr;
        host_tick_seconds = 0.01;
        // Both variables change what the tests measure: demopause holds blocks back, and a
        // dem_rewind left at 1 makes "playdemo" refuse to start.
        Cvar_SetOrCreate("demopause", "0");
        Cvar_Set("dem_rewind", "0");
        CommandSource = kCmdSourceLocal;
    }
    // Playback and recording are ended before the network goes down, so no demo file stays open
    // into the next test. The connection pointer is cleared before NET_Terminate, so it does not
    // outlast the sockets.
    void TearDown() override {
        CL_EndDemoPlayback();
        if (client_static.recording_demo) CL_StopRecording();
        client_static.connection = nullptr;
        NET_Terminate();
        ClientEnv::TearDown();
    }

    static void Run(const std::string& line) { Cmd_RunLine(line.c_str(), kCmdSourceLocal); }

    // Reads a playing demo during its signon (no pacing): every block's first message byte
    // and yaw, until playback ends.
    std::vector<std::pair<int, float>> ReadAll() {
        std::vector<std::pair<int, float>> got;
        // The guard bounds the loop should playback fail to end. The read that finds the end of
        // the file returns 0 and clears playing_demo, so it adds no entry; a block with an empty
        // message is entered as -1.
        for (int guard = 0; guard < 1000 && client_static.playing_demo; guard++) {
            int r = CL_GetMessage();
            if (r == 0) continue;
            EXPECT_EQ(r, 1);
            got.push_back({NetMessage.cursize ? NetMessage.data[0] : -1, client_state.demo_view_angles[0][1]});
        }
        return got;
    }

    // Stage 4 paced by the client clock: a clock past the newest message time lets one block in.
    int ReadPaced(bool backwards) {
        // The newest message time is fixed at 10, so 11 lets a forward read through and 5 a
        // backward one. The result is the block's first byte, or 0 when nothing was read; blocks
        // used with this helper must therefore not start with 0.
        client_state.server_times[0] = 10;
        client_state.client_time = backwards ? 5 : 11;
        int r = CL_GetMessage();
        return r == 1 ? NetMessage.data[0] : -r;
    }
};

// Every way a demo file can end: the blocks read before the end, the header's track, and
// whether the length notice is printed.
struct FileCase {
    const char* label;
    std::string header;
    std::vector<kit::DemoBlock> blocks;
    size_t cut = 0;  // bytes dropped from the end
    // Expected forced_cd_track, the number on the text line that opens the file.
    int track;
    int blocks_read;
    bool notice;
};

TEST_F(DemoTest, ReadsBlocksUpToTheEndOfEveryKindOfFile) {
    // A block is a 4-byte length, 12 bytes of angles and the message. Cutting 2 bytes from the
    // last 20-byte block leaves half of its message; cutting 7 from a 17-byte block leaves 10,
    // which end inside the angles. In both cases the partial block is dropped and the earlier ones
    // still count. Lengths 8193 and 64000 run past the end of the file and stop playback quietly,
    // 64001 exceeds the limit and prints the notice, and -1 stops without one. A track number too
    // big for an int is held at 2147483647.
    const std::vector<FileCase> cases = {
        {"minus one", "-1\n", {Block({7}, 10), Block({8, 9}, 20)}, 0, -1, 2, false},
        {"track 12", "12\n", {Block({7})}, 0, 12, 1, false},
        {"no line feed", "7", {}, 0, 7, 0, false},
        {"saturated digits", "99999999999999999999\n", {Block({7})}, 0, 2147483647, 1, false},
        {"cut last block", "-1\n", {Block({7}), Block({8}), Block({9, 9, 9, 9})}, 2, -1, 2, false},
        {"cut inside angles", "-1\n", {Block({7}), Block({8})}, 7, -1, 1, false},
        {"length 8193", "-1\n", {Block({7}), BadLength(8193), Block({9})}, 0, -1, 1, false},
        {"length 64000", "-1\n", {BadLength(64000)}, 0, -1, 0, false},
        {"length 64001", "-1\n", {Block({7}), BadLength(64001)}, 0, -1, 1, true},
        {"length -1", "-1\n", {BadLength(-1), Block({9})}, 0, -1, 0, false},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.label);
        kit::Bytes file = kit::demo_file(c.header, c.blocks);
        file.resize(file.size() - c.cut);
        models_test::WriteFile("d.dem", file);
        Con_Write("case %s\n", c.label);  // the mark's row holds no earlier case
        int mark = models_test::Mark();
        Run("playdemo d");
        // "playdemo" reads just the header line, so even a file with no blocks counts as playing
        // until the first read finds its end.
        ASSERT_TRUE(client_static.playing_demo);
        EXPECT_EQ(client_static.forced_cd_track, c.track);
        auto got = ReadAll();
        EXPECT_EQ(static_cast<int>(got.size()), c.blocks_read);
        EXPECT_FALSE(client_static.playing_demo);
        EXPECT_EQ(client_static.connection_state, ca_disconnected);
        EXPECT_EQ(models_test::Printed(mark, "Demo message (64001) > MAX_MSGLEN (64000)"), c.notice);
        // 64000 is the largest length accepted, so the notice must not appear for it.
        EXPECT_FALSE(models_test::Printed(mark, "Demo message (64000)"));
    }
}

// The angles are checked one by one: the NaN and the infinity become 0, while the 30 beside them
// is kept and the block is still delivered.
TEST_F(DemoTest, AnglesThatAreNoNumbersReadAsZero) {
    kit::DemoBlock b = Block({7});
    b.angles = {NAN, INFINITY, 30};
    models_test::WriteFile("d.dem", kit::demo_file("-1\n", {b}));
    Run("playdemo d");
    ASSERT_EQ(CL_GetMessage(), 1);
    EXPECT_EQ(client_state.demo_view_angles[0][0], 0);
    EXPECT_EQ(client_state.demo_view_angles[0][1], 0);
    EXPECT_EQ(client_state.demo_view_angles[0][2], 30);
}

TEST_F(DemoTest, ADemoInsideAPackEndsWithItsEntry) {
    // The entry after the demo holds what would read as one more whole block.
    kit::Bytes demo = kit::demo_file("5\n", {Block({7}, 1), Block({8}, 2)});
    // With an empty header this entry starts directly with a block, so a reader that went by the
    // end of the pack, and not by the end of the entry, would return a third block with byte 9.
    kit::Bytes after = kit::demo_file("", {Block({9}, 3)});
    models_test::WriteFile("pak0.pak", kit::pack_file({{"packed.dem", demo}, {"z.bin", after}}));
    // The search path is emptied and built again so that the pack just written is looked into.
    com_searchpaths = nullptr;
    COM_AddGameDir(models_test::GameDir().string().c_str());
    Run("playdemo packed");
    ASSERT_TRUE(client_static.playing_demo);
    EXPECT_EQ(client_static.forced_cd_track, 5);
    auto got = ReadAll();
    EXPECT_EQ(got, (std::vector<std::pair<int, float>>{{7, 1.0f}, {8, 2.0f}}));
}

TEST_F(DemoTest, RefusedCommands) {
    struct Case {
        std::string line;
        const char* message;
    };
    // These lines are refused while the client is disconnected, so the message comes from the
    // arguments and not from the connection. Names of 300 characters are turned down whole, not
    // shortened to fit.
    const Case cases[] = {
        {"playdemo missing", "ERROR: couldn't open."},
        {"playdemo", "playdemo <demoname> : plays a demo"},
        {"record", "record <demoname> [<map> [cd track]]"},
        {"record a..b", "Relative pathnames are not allowed."},
        {"record /tmp/x", "refused file name"},
        {"record " + std::string(300, 'n'), "the name is too long"},
        {"playdemo " + std::string(300, 'n'), "the name is too long"},
        {"timedemo", "timedemo <demoname> <profile>: gets demo speeds, setting fps_<profile> var to frames"},
        {"stop", "Not recording a demo."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new mark for each line keeps a message printed by an earlier case from satisfying this
        // one.
        int mark = models_test::Mark();
        Run(c.line);
        EXPECT_TRUE(models_test::Printed(mark, c.message));
        EXPECT_FALSE(client_static.recording_demo);
        EXPECT_FALSE(client_static.playing_demo);
    }
    // Connected, a name alone is refused; a demo cannot start mid-game.
    client_static.connection_state = ca_connected;
    int mark = models_test::Mark();
    Run("record late");
    EXPECT_TRUE(models_test::Printed(mark, "Can not record - already connected to server"));
    // The refusal comes before the file is created, so not even an empty demo is left behind.
    EXPECT_FALSE(fs::exists(models_test::GameDir() / "late.dem"));
    client_static.connection_state = ca_disconnected;
}

TEST_F(DemoTest, LoopbackRecordingPlaysBackItsMessagesAndAngles) {
    // Recording has to start before the connection is made, since a bare "record" is refused once
    // the client is connected.
    Run("record d1");
    ASSERT_TRUE(client_static.recording_demo);
    CL_EstablishConnection("local");
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_NE(server, nullptr);

    const std::vector<std::vector<uint8_t>> sent = {{svc_print, 'h', 'i', 0}, {svc_nop}, {svc_time, 0, 0, 128, 63}};
    std::vector<std::vector<uint8_t>> expected;
    float yaw = 0;
    for (const auto& bytes : sent) {
        TestMsg m;
        SZ_Append(&m.buf, bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_EQ(NET_SendMessage(server, &m.buf), 1);
        // The yaw grows by 15 for each message sent, the keepalive included, so the three go out
        // at 15, 30 and 45. The 30 belongs to the message that is not recorded and must be absent
        // from the demo.
        client_state.view_angles[1] = yaw += 15;
        int r = 0;
        // A read may return 0 before the message is there, so it is repeated. For the keepalive
        // this runs through all 100 rounds, which shows that it does not turn up late either.
        for (int guard = 0; guard < 100 && r == 0; guard++) r = CL_GetMessage();
        if (bytes.size() == 1 && bytes[0] == svc_nop) {
            EXPECT_EQ(r, 0);  // a keepalive is never returned and never recorded
            continue;
        }
        ASSERT_EQ(r, 1);
        expected.push_back(bytes);
    }
    int mark = models_test::Mark();
    Run("stop");
    EXPECT_TRUE(models_test::Printed(mark, "Completed demo"));
    EXPECT_FALSE(client_static.recording_demo);
    // The connection is dropped before "playdemo", so that the demo starts from a disconnected
    // client.
    CL_DropConnection();

    kit::Bytes file = kit::read_file(models_test::GameDir() / "d1.dem");
    // The smallest possible file is 20 bytes: 3 for the "-1\n" header and 17 for the closing
    // block. That block has 16 bytes of length and angles and one message byte, so its length
    // field lies 17 bytes from the end.
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 3), "-1\n");
    EXPECT_EQ(kit::get_i32(file, file.size() - 17), 1);
    EXPECT_EQ(file.back(), svc_disconnect);

    Run("playdemo d1");
    std::vector<std::vector<uint8_t>> played;
    std::vector<float> yaws;
    for (int guard = 0; guard < 100 && client_static.playing_demo; guard++) {
        if (CL_GetMessage() != 1) continue;
        played.emplace_back(NetMessage.data, NetMessage.data + NetMessage.cursize);
        yaws.push_back(client_state.demo_view_angles[0][1]);
    }
    // "stop" added a disconnect message of its own, and playback hands it out like any other
    // block. It was written with the view still at 45, which gives the yaws 15, 45 and 45.
    expected.push_back({svc_disconnect});
    EXPECT_EQ(played, expected);
    EXPECT_EQ(yaws, (std::vector<float>{15, 45, 45}));
}

// Starting a second recording closes the first file without a closing block: 3 bytes of header, 16
// of length and angles and 3 of message make 22. The second file gets its closing block from
// "stop" and holds 3 + 16 + 1 = 20.
TEST_F(DemoTest, RecordWhileRecordingKeepsTheFirstFileWhole) {
    Run("record first");
    client_static.connection_state = ca_connected;
    uint8_t msg[] = {svc_print, 'a', 0};
    memcpy(NetMessage.data, msg, sizeof msg);
    NetMessage.cursize = sizeof msg;
    CL_WriteDemoBlock();
    // A bare "record" is refused while connected, so the state has to go back before the second
    // one.
    client_static.connection_state = ca_disconnected;
    Run("record second");
    Run("stop");
    kit::Bytes first = kit::read_file(models_test::GameDir() / "first.dem");
    EXPECT_EQ(first.size(), 3u + 16 + sizeof msg);
    kit::Bytes second = kit::read_file(models_test::GameDir() / "second.dem");
    EXPECT_EQ(second.size(), 3u + 16 + 1);
}

TEST_F(DemoTest, RecordMakesTheFoldersOfItsPath) {
    Run("record new/inner/d");
    EXPECT_TRUE(client_static.recording_demo);
    Run("stop");
    // The 20 bytes are the header and the closing block, so the file was really opened inside the
    // new folders.
    EXPECT_EQ(kit::read_file(models_test::GameDir() / "new" / "inner" / "d.dem").size(), 3u + 16 + 1);
}

// While paused, the recorder writes nothing after the header, which leaves 3 bytes. In playback
// the pause holds once the signon stage is 4, even with the clock far enough on; releasing it
// returns block 2, so the held read did not skip a block.
TEST_F(DemoTest, DemopauseHoldsRecordingAndPlaybackButNotTheSignon) {
    Run("record paused");
    Cvar_Set("demopause", "1");
    NetMessage.cursize = 1;
    NetMessage.data[0] = svc_print;
    CL_WriteDemoBlock();
    Run("stop");  // no closing block either
    EXPECT_EQ(kit::read_file(models_test::GameDir() / "paused.dem").size(), 3u);

    models_test::WriteFile("d.dem", kit::demo_file("-1\n", {Block({1}), Block({2})}));
    Run("playdemo d");
    EXPECT_EQ(CL_GetMessage(), 1);  // the signon is read while paused
    client_static.signon_stage = 4;
    EXPECT_EQ(ReadPaced(false), 0);
    Cvar_Set("demopause", "0");
    EXPECT_EQ(ReadPaced(false), 2);
}

// The block read at signon stage 0 is not remembered for rewinding; the three read at stage 4 are,
// hence a depth of 3. A backward read returns the block where the stream stands and then steps one
// back: 14, 13, 12. The stream then stands at 11, the first block after the signon, and further
// reads give 0.
TEST_F(DemoTest, RewindStopsAtTheFirstBlockAfterTheSignon) {
    std::vector<kit::DemoBlock> blocks;
    for (int i = 0; i < 6; i++) blocks.push_back(Block({static_cast<uint8_t>(10 + i)}));
    models_test::WriteFile("d.dem", kit::demo_file("-1\n", blocks));
    Run("playdemo d");
    ASSERT_EQ(CL_GetMessage(), 1);  // block 10 in the signon: never rewound into
    client_static.signon_stage = 4;
    EXPECT_EQ(ReadPaced(false), 11);
    EXPECT_EQ(ReadPaced(false), 12);
    EXPECT_EQ(ReadPaced(false), 13);
    EXPECT_EQ(CL_DemoRewindDepth(), 3);
    // Paced: the clock at or below the newest time reads nothing.
    client_state.client_time = 10;
    // ReadPaced left the newest message time at 10, so this is the equal case: the clock has to be
    // past that time, not just level with it.
    EXPECT_EQ(CL_GetMessage(), 0);

    Cvar_Set("dem_rewind", "1");
    std::vector<int> back;
    for (int i = 0; i < 6; i++) back.push_back(ReadPaced(true));
    EXPECT_EQ(back, (std::vector<int>{14, 13, 12, 0, 0, 0}));
    EXPECT_TRUE(CL_DemoRewindAtStart());

    // "playdemo" with rewind on does more than refuse: the demo that was playing is stopped and
    // the demo loop is switched off with index -1.
    int mark = models_test::Mark();
    Run("playdemo d");
    EXPECT_TRUE(models_test::Printed(mark, "ERROR: rewind is on"));
    EXPECT_FALSE(client_static.playing_demo);
    EXPECT_EQ(client_static.next_demo_index, -1);
}

TEST_F(DemoTest, RewindThenForwardReadsOnFromWhereTheStreamStands) {
    std::vector<kit::DemoBlock> blocks;
    for (int i = 0; i < 5; i++) blocks.push_back(Block({static_cast<uint8_t>(10 + i)}));
    models_test::WriteFile("d.dem", kit::demo_file("-1\n", blocks));
    Run("playdemo d");
    // Stage 4 is set before the first read, so block 10 is already one that can be rewound to.
    client_static.signon_stage = 4;
    EXPECT_EQ(ReadPaced(false), 10);
    EXPECT_EQ(ReadPaced(false), 11);
    EXPECT_EQ(ReadPaced(false), 12);
    Cvar_Set("dem_rewind", "1");
    // The stream stood at 13, so the first backward read still returns a newer block. After 12 is
    // read it stands at 11, and turning rewind off continues from there: 11, then 12 again.
    EXPECT_EQ(ReadPaced(true), 13);
    EXPECT_EQ(ReadPaced(true), 12);
    Cvar_Set("dem_rewind", "0");
    EXPECT_EQ(ReadPaced(false), 11);
    EXPECT_EQ(ReadPaced(false), 12);
}

// Three reads are tried in a frame and one block comes back, so the four blocks take frames 101 to
// 104. The clock runs from 50.5 at frame 101 to 52.5 at frame 105: 2 seconds, and 4 frames / 2 = 2
// fps.
TEST_F(DemoTest, TimedemoReadsOneBlockPerFrameAndReports) {
    std::vector<kit::DemoBlock> blocks;
    for (int i = 0; i < 4; i++) blocks.push_back(Block({static_cast<uint8_t>(i)}));
    models_test::WriteFile("d.dem", kit::demo_file("-1\n", blocks));
    host_frames_run = 100;
    host_wall_seconds = 50;
    Run("timedemo d bench_1");
    EXPECT_STREQ(timedemo_profile.string, "bench_1");
    ASSERT_TRUE(client_static.timing_demo);
    client_static.signon_stage = 4;
    int mark = models_test::Mark();
    int read = 0;
    for (int frame = 0; frame < 20 && client_static.playing_demo; frame++) {
        host_frames_run++;
        host_wall_seconds += 0.5;
        for (int i = 0; i < 3 && client_static.playing_demo; i++) read += CL_GetMessage();
    }
    EXPECT_EQ(read, 4);
    EXPECT_FALSE(client_static.timing_demo);
    // Frames 101 to 105: the first one starts the clock, the fifth finds the end.
    EXPECT_TRUE(models_test::Printed(mark, "4 frames 2.0000000 seconds 2.0000000 fps"));
    // The result is already in the variable while command text is still waiting in the buffer, so
    // it does not depend on that text being run.
    EXPECT_STREQ(Cvar_StringOf("fps_bench_1"), "2.0000000");
    EXPECT_GT(Cbuf_PendingSize(), 0);
}

// The quotes make "x;record y" a single argument. Pasted into command text it would split at the
// semicolon and start recording y.dem, so the profile is refused and no variable is created for
// it. An empty profile is accepted and gives the plain name "fps_". The demo has no blocks, so the
// report comes at once.
TEST_F(DemoTest, TimedemoProfileNeverBecomesACommand) {
    models_test::WriteFile("d.dem", kit::demo_file("-1\n", {}));
    for (const char* profile : {"\"x;record y\"", ""}) {
        SCOPED_TRACE(profile);
        int mark = models_test::Mark();
        Run(std::string("timedemo d ") + profile);
        for (int i = 0; i < 3 && client_static.playing_demo; i++) CL_GetMessage();
        EXPECT_TRUE(models_test::Printed(mark, "fps"));
        if (profile[0]) {
            EXPECT_TRUE(models_test::Printed(mark, "refused"));
            EXPECT_EQ(Cvar_Lookup("fps_x;record y"), nullptr);
        } else {
            EXPECT_NE(Cvar_Lookup("fps_"), nullptr);
        }
    }
    EXPECT_FALSE(fs::exists(models_test::GameDir() / "y.dem"));
}

// ---------------------------------------------------------------- compressed demos

class DzipTest : public DemoTest {
protected:
    void SetUp() override {
        DemoTest::SetUp();
        // The fake unpacker copies the ".dz" (a plain demo here) to the ".dem" beside it. It is
        // installed outside the game's folders and named on the command line.
        bin_ = models_test::GameDir().string() + "_bin";
        fs::remove_all(bin_);
        fs::create_directories(bin_);
        unpacker_ = (bin_ / "dzip").string();
        WriteUnpacker(unpacker_);
        UseArgs({"", "-unpacker", unpacker_.c_str()});
        demo_ = kit::demo_file("-1\n", {Block({7}), Block({8})});
    }
    // The arguments are replaced while unpacker_ still exists, because the old list points into
    // that string.
    void TearDown() override {
        UseArgs({""});
        DemoTest::TearDown();
    }

    // The script insists on the options "-x -f -c" and exits with 2 otherwise, so a wrong call
    // produces no demo. The fourth word is the file; its last extension is swapped for ".dem", so
    // x.dz gives x.dem. It needs the execute bit to be started.
    static void WriteUnpacker(const fs::path& script) {
        kit::write_text_file(script,
                             "#!/bin/sh\n[ \"$1 $2 $3\" = \"-x -f -c\" ] || exit 2\n"
                             "n=\"$4\"\ncp -- \"$n\" \"${n%.*}.dem\"\n");
        chmod(script.c_str(), 0755);
    }
    // The list is kept in a member so that the array outlives this call. The strings it points to
    // belong to the caller.
    void UseArgs(std::vector<const char*> args) {
        args_ = std::move(args);
        COM_SetArgs(static_cast<int>(args_.size()), args_.data());
    }

    // Frames until the unpacker is done and the demo has played: every block's first byte.
    // Until the unpacker ends, each frame's read returns at once with nothing.
    std::vector<int> PlayWhenUnpacked() {
        std::vector<int> got;
        // The time limit keeps a stuck unpacker from hanging the run; the list is then too short
        // and the caller's comparison fails. The loop relies on playing_demo being set while the
        // unpacker is still working.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (client_static.playing_demo && std::chrono::steady_clock::now() < until) {
            if (CL_GetMessage() == 1) got.push_back(NetMessage.data[0]);
            else std::this_thread::yield();
        }
        return got;
    }
    kit::Bytes demo_;
    fs::path bin_;
    std::string unpacker_;
    std::vector<const char*> args_;
};

// The extension is matched in upper case too. The unpacked file is temporary and goes when
// playback ends, while the compressed one stays.
TEST_F(DzipTest, PlaysOnceTheUnpackerExitsAndRemovesTheUnpackedFile) {
    models_test::WriteFile("x.DZ", demo_);
    Run("playdemo x.DZ");
    ASSERT_TRUE(CL_DemoUnpackerRunning());
    EXPECT_TRUE(client_static.playing_demo);
    EXPECT_EQ(PlayWhenUnpacked(), (std::vector<int>{7, 8}));
    EXPECT_FALSE(client_static.playing_demo);
    EXPECT_FALSE(fs::exists(models_test::GameDir() / "x.dem"));
    EXPECT_TRUE(fs::exists(models_test::GameDir() / "x.DZ"));
}

// The existing x.dem holds byte 9 and the compressed demo 7 and 8, so the result shows which file
// was played. A file that playback did not unpack itself is not removed.
TEST_F(DzipTest, AnEarlierUnpackedFilePlaysAtOnceAndStays) {
    models_test::WriteFile("x.dz", demo_);
    models_test::WriteFile("x.dem", kit::demo_file("-1\n", {Block({9})}));
    Run("playdemo x.dz");
    EXPECT_FALSE(CL_DemoUnpackerRunning());
    EXPECT_EQ(ReadAll(), (std::vector<std::pair<int, float>>{{9, 0.0f}}));
    EXPECT_TRUE(fs::exists(models_test::GameDir() / "x.dem"));
}

TEST_F(DzipTest, GivingUpBeforeTheUnpackerEndsStillRemovesItsFile) {
    models_test::WriteFile("x.dz", demo_);
    Run("playdemo x.dz");
    ASSERT_TRUE(CL_DemoUnpackerRunning());
    // Dropping the connection ends playback but does not wait for the process. Its output may
    // still appear afterwards, so the file can be removed only once a later poll sees the process
    // end.
    CL_DropConnection();
    EXPECT_FALSE(client_static.playing_demo);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (CL_DemoUnpackerRunning() && std::chrono::steady_clock::now() < until) {
        CL_PollDemoUnpacker();
        std::this_thread::yield();
    }
    EXPECT_FALSE(CL_DemoUnpackerRunning());
    EXPECT_FALSE(fs::exists(models_test::GameDir() / "x.dem"));
}

// Once playback is given up the client is disconnected and reads no messages, yet the host
// frames still see the unpacker end: its file goes, and the next ".dz" is not refused.
TEST_F(DzipTest, HostFramesWatchAnUnpackerThatOutlivedItsPlayback) {
    models_test::WriteFile("x.dz", demo_);
    Run("playdemo x.dz");
    ASSERT_TRUE(CL_DemoUnpackerRunning());
    Run("disconnect");
    ASSERT_EQ(client_static.connection_state, ca_disconnected);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The 30 seconds are the real limit here; the frame count is far too large to be reached
    // first.
    for (int frame = 0; frame < 100000000 && CL_DemoUnpackerRunning() && std::chrono::steady_clock::now() < until;
         frame++) {
        Host_FrameBody(0.1);
        std::this_thread::yield();
    }
    EXPECT_FALSE(CL_DemoUnpackerRunning());
    EXPECT_FALSE(fs::exists(models_test::GameDir() / "x.dem"));

    // The second run shows that the finished process no longer blocks a new one and that the demo
    // unpacks again after its file was removed.
    int mark = models_test::Mark();
    Run("playdemo x.dz");
    EXPECT_FALSE(models_test::Printed(mark, "still running"));
    EXPECT_EQ(PlayWhenUnpacked(), (std::vector<int>{7, 8}));
}

TEST_F(DzipTest, NamesReachTheUnpackerAsOneWordAndStayInTheGameDirectory) {
    // What a shell would run inside double quotes.
    const std::string odd = "a`touch y`;touch x.dz";
    models_test::WriteFile(odd, demo_);
    // The quotes keep the spaces and the semicolon inside one console word, so the name arrives
    // whole at "playdemo".
    Run("playdemo \"" + odd + "\"");
    EXPECT_EQ(PlayWhenUnpacked(), (std::vector<int>{7, 8}));
    for (const char* made : {"x", "y"}) {
        EXPECT_FALSE(fs::exists(models_test::GameDir() / made));
        // This path is relative to the test's own working directory, where a command run without a
        // folder would leave its file.
        EXPECT_FALSE(fs::exists(made));
    }

    struct Case {
        const char* line;
        const char* message;
    };
    // The first path climbs out after entering a folder and is refused by name. The second passes
    // the name check and fails at opening, with a message that gives the file without its folder.
    for (const Case& c : {Case{"playdemo sub/../../x.dz", "refused file name"},
                          Case{"playdemo ../elsewhere/none.dz", "ERROR: couldn't open none.dz"},
                          Case{"playdemo missing.dz", "ERROR: couldn't open missing.dz"}}) {
        SCOPED_TRACE(c.line);
        int mark = models_test::Mark();
        Run(c.line);
        EXPECT_TRUE(models_test::Printed(mark, c.message));
        EXPECT_FALSE(CL_DemoUnpackerRunning());
    }
}

TEST_F(DzipTest, AMissingUnpackerIsReported) {
    // With the program gone the start itself fails. That must be reported at once and playback
    // switched off, or the client would wait for a process that does not exist.
    fs::remove(unpacker_);
    models_test::WriteFile("x.dz", demo_);
    int mark = models_test::Mark();
    Run("playdemo x.dz");
    EXPECT_TRUE(models_test::Printed(mark, "Couldn't execute"));
    EXPECT_FALSE(CL_DemoUnpackerRunning());
    EXPECT_FALSE(client_static.playing_demo);
}

// An unpacker that a pack or a game program could have put in the game's folders is never run,
// whether the command line names it or the system's PATH leads there; "dzip" found on the PATH
// elsewhere is.
TEST_F(DzipTest, TheUnpackerNeverComesFromTheGameFolders) {
    fs::path game = models_test::GameDir();
    for (const char* name : {"dzip.exe", "dzip"}) WriteUnpacker(game / name);
    std::string in_game = (game / "dzip.exe").string();
    std::string relative = fs::relative(game, fs::current_path()).string();
    std::string relative_program = relative + "/dzip";
    const char* old_path = std::getenv("PATH");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old_path ? old_path : "";
    struct Case {
        std::vector<const char*> args;
        std::string path;
        bool runs;
    };
    // The first case leaves the choice to the PATH, with the game folder in absolute and relative
    // form, an empty entry and ".", the last two both meaning the current directory. The next two
    // name the program directly. In the last one the search passes over the game folder and finds
    // the copy in bin_; /usr/bin and /bin are there because the script itself needs cp.
    const Case cases[] = {
        {{""}, game.string() + ":" + relative + "::.", false},
        {{"", "-unpacker", in_game.c_str()}, "", false},
        {{"", "-unpacker", relative_program.c_str()}, "", false},
        {{""}, relative + ":" + bin_.string() + ":/usr/bin:/bin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + (c.args.size() > 2 ? c.args[2] : ""));
        // This replaces the "-unpacker" option from SetUp, without which the PATH would not be
        // consulted.
        UseArgs(c.args);
        setenv("PATH", c.path.c_str(), 1);
        models_test::WriteFile("x.dz", demo_);
        int mark = models_test::Mark();
        Run("playdemo x.dz");
        EXPECT_EQ(CL_DemoUnpackerRunning(), c.runs);
        if (c.runs) EXPECT_EQ(PlayWhenUnpacked(), (std::vector<int>{7, 8}));
        else EXPECT_TRUE(models_test::Printed(mark, "Couldn't execute"));
        EXPECT_FALSE(client_static.playing_demo);
        // The file must also be gone for the next case: an x.dem left over would be played at once
        // and no unpacker started.
        EXPECT_FALSE(fs::exists(game / "x.dem"));
    }
    // The environment belongs to the whole process, so later tests would otherwise inherit the
    // last case's PATH.
    setenv("PATH", saved.c_str(), 1);
}

// The process layer hands each word over unchanged: a quote ending the name early and a
// command after it stay part of the one argument.
TEST(ProcessTest, ArgumentsReachTheProgramWhole) {
    fs::path dir = test_env::GameDir("client");
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path script = dir / "echo.sh";
    // The script writes its first argument to got.txt in its working directory, which is the
    // folder given to Proc_Start. The '%s' format adds no line feed, so the file can be compared
    // with the word exactly.
    kit::write_text_file(script, "#!/bin/sh\nprintf '%s' \"$1\" > got.txt\n");
    chmod(script.c_str(), 0755);
    const std::string word = "a\";touch x;\"";
    const char* argv[] = {script.c_str(), word.c_str(), nullptr};
    ProcHandle p = Proc_Start(script.c_str(), argv, dir.c_str());
    ASSERT_NE(p, 0);
    // Starting from the running state makes the loop poll at least once, and if time runs out the
    // value stays there and fails the check for exit code 0.
    int code = kProcRunning;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (code == kProcRunning && std::chrono::steady_clock::now() < until) {
        code = Proc_Poll(p);
        std::this_thread::yield();
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadTextFile((dir / "got.txt").string()), word);
    EXPECT_FALSE(fs::exists(dir / "x"));
    // The exit code is handed out once; after that the handle is no longer valid for a query. A
    // program that does not exist gives handle 0.
    EXPECT_EQ(Proc_Poll(p), kProcQueryFailed);  // spent
    EXPECT_EQ(Proc_Start((dir / "none").c_str(), argv, dir.c_str()), 0);
}

}  // namespace
