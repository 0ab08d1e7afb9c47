// The host frame in-process: the time filter, the client slots chosen by the
// command line, and recovery at the abort point after a game error.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "host/host.h"
#include "net/net.h"
#include "server/server.h"

namespace {

// One 16 MiB block, built on first use and kept until the process ends. Each Boot hands the same
// memory to Memory_Init, so no engine pointer taken before a Boot may be used after it.
std::vector<unsigned char>& Pool() {
    static std::vector<unsigned char> pool(16 << 20);
    return pool;
}

// Reset by Boot; TestErrorCommand also puts it in the error text.
int g_error_runs;

// Counts before raising the error, because Host_Error leaves through the abort point and nothing
// after it would run.
void TestErrorCommand() {
    g_error_runs++;
    Host_Error("test error %d", g_error_runs);
}

void TestEndGameCommand() { Host_EndGame("test end"); }

class HostFrame : public ::testing::Test {
protected:
    // A fresh pool, command system and host variables for the given switches.
    void Boot(std::vector<const char*> args) {
        // Word 0 takes the place of the program name, so the switches begin at index 1.
        words_ = {""};
        words_.insert(words_.end(), args.begin(), args.end());
        // The records of an earlier pool are gone with it.
        cmd_commands = nullptr;
        cmd_aliases = nullptr;
        Cvar_ForgetAll();
        // The switches must be in place before Host_InitVariables, which sizes the client slots
        // from them.
        COM_SetArgs((int)words_.size(), words_.data());
        Host_InstallHooks();
        // Has to precede the start-up calls below, whose records live in the pool.
        Memory_Init(Pool().data(), (int)Pool().size());
        Cbuf_Startup();
        Cmd_Startup();
        Host_InitVariables();
        Cmd_AddCommand("test_error", TestErrorCommand);
        Cmd_AddCommand("test_endgame", TestEndGameCommand);
        // Zeroed clocks keep time from an earlier test out of the frame filter. host_frames_run
        // and host_play_seconds are not reset here, so tests compare them with a value saved
        // beforehand.
        host_wall_seconds = 0;
        host_wall_previous = 0;
        host_tick_seconds = 0;
        g_error_runs = 0;
    }
    // A member, so the pointer array given to COM_SetArgs outlives Boot.
    std::vector<const char*> words_;
};

TEST_F(HostFrame, ClientSlotsFollowTheSwitches) {
    struct Case {
        std::vector<const char*> args;
        int maxclients, limit;
        float deathmatch;
        int state;
    };
    // A count of 0 falls back to 8 and 40 is cut to 16. Without "-dedicated" the limit stays at 8
    // even for fewer players, leaving room to raise maxclients later.
    const Case cases[] = {
        {{}, 1, 8, 0, ca_disconnected},
        {{"-dedicated"}, 8, 8, 1, ca_dedicated},
        {{"-dedicated", "0"}, 8, 8, 1, ca_dedicated},
        {{"-dedicated", "40"}, 16, 16, 1, ca_dedicated},
        {{"-dedicated", "12"}, 12, 12, 1, ca_dedicated},
        {{"-listen", "2"}, 2, 8, 1, ca_disconnected},
        {{"-listen"}, 8, 8, 1, ca_disconnected},
    };
    for (const auto& c : cases) {
        Boot(c.args);
        EXPECT_EQ(svs.maxclients, c.maxclients);
        EXPECT_EQ(svs.maxclientslimit, c.limit);
        EXPECT_EQ(deathmatch.value, c.deathmatch);
        EXPECT_EQ(client_static.state, c.state);
        ASSERT_NE(svs.clients, nullptr);
        // Runs to the limit, not to maxclients: with "-listen 2", slots 2 to 7 must have working
        // message buffers too.
        for (int i = 0; i < svs.maxclientslimit; i++) {
            EXPECT_EQ(svs.clients[i].active, 0);
            EXPECT_EQ(svs.clients[i].message.data, svs.clients[i].message_data);
            EXPECT_EQ(svs.clients[i].message.maxsize, MAX_CLIENT_MESSAGE);
            EXPECT_TRUE(svs.clients[i].message.allowoverflow);
        }
    }
}

TEST_F(HostFrame, PaceFrameFiltersTheFrameTime) {
    Boot({});
    Cvar_Set("max_fps", "0");
    // The call itself replaces the 0 with 80, so the variable is checked only afterwards. At 80 a
    // frame needs 0.0125 s, and 0.05 passes.
    EXPECT_EQ(Host_PaceFrame(0.05), 1);
    EXPECT_EQ(max_fps.value, 80.0f);

    // A nonzero host_framerate replaces the measured time; it must go back to 0 before the next
    // checks.
    Cvar_Set("host_framerate", "0.5");
    EXPECT_EQ(Host_PaceFrame(0.05), 1);
    EXPECT_DOUBLE_EQ(host_tick_seconds, 0.5);  // not clamped to 0.1
    Cvar_Set("host_framerate", "0");

    Cvar_Set("slowmo", "0.5");
    EXPECT_EQ(Host_PaceFrame(0.05), 1);
    EXPECT_NEAR(host_tick_seconds, 0.025, 1e-9);
    Cvar_Set("slowmo", "1");

    // A full second is cut to the 0.1 ceiling.
    EXPECT_EQ(Host_PaceFrame(1.0), 1);
    EXPECT_DOUBLE_EQ(host_tick_seconds, 0.1);
    // At 2000 a frame needs only 0.0005 s, so 0.0008 is let through and then raised to the 0.001
    // floor.
    Cvar_Set("max_fps", "2000");
    EXPECT_EQ(Host_PaceFrame(0.0008), 1);
    EXPECT_DOUBLE_EQ(host_tick_seconds, 0.001);
}

TEST_F(HostFrame, EarlyFrameKeepsItsTimeForTheNext) {
    Boot({});
    Cvar_Set("max_fps", "20");  // at least 0.05 s per frame
    double wall = host_wall_seconds;
    EXPECT_EQ(Host_PaceFrame(0.03), 0);
    EXPECT_NEAR(host_wall_seconds, wall + 0.03, 1e-12);
    // The refused 0.03 still counts: 0.03 + 0.03 = 0.06 reaches the 0.05 minimum, and the tick
    // covers both calls.
    EXPECT_EQ(Host_PaceFrame(0.03), 1);
    EXPECT_NEAR(host_tick_seconds, 0.06, 1e-9);
}

TEST_F(HostFrame, SkippedFrameRunsNothing) {
    Boot({});
    Cvar_Set("max_fps", "20");
    Cbuf_AddText("show_fps 3\n");
    int frames = host_frames_run;
    // 0.01 is under the 0.05 minimum, so the frame returns before the command buffer runs and the
    // text stays queued.
    Host_FrameBody(0.01);
    EXPECT_EQ(host_frames_run, frames);
    EXPECT_EQ(show_fps.value, 0.0f);
    Host_FrameBody(0.05);
    EXPECT_EQ(host_frames_run, frames + 1);
    EXPECT_EQ(show_fps.value, 3.0f);
}

TEST_F(HostFrame, ErrorEndsTheFrameAndTheNextOneRuns) {
    Boot({});
    // Both lines are queued together, so the error strikes while "show_fps 4" is still waiting in
    // the buffer.
    Cbuf_AddText("test_error\nshow_fps 4\n");
    int frames = host_frames_run;
    double play = host_play_seconds;
    Host_FrameBody(0.1);
    EXPECT_EQ(g_error_runs, 1);
    EXPECT_EQ(host_frames_run, frames);  // the rest of the frame was skipped
    EXPECT_EQ(host_play_seconds, play);
    EXPECT_EQ(client_static.demonum, -1);

    Host_FrameBody(0.1);
    EXPECT_EQ(show_fps.value, 4.0f);     // the text after the failing line still runs
    EXPECT_EQ(host_frames_run, frames + 1);

    // The guard was cleared: a second error is an ordinary one, not a recursive one.
    Cbuf_AddText("test_error\n");
    Host_FrameBody(0.1);
    EXPECT_EQ(g_error_runs, 2);
    Cbuf_AddText("test_endgame\n");
    // Ending the game also abandons its frame, so of these two calls only the second adds to the
    // count.
    Host_FrameBody(0.1);
    Host_FrameBody(0.1);
    EXPECT_EQ(host_frames_run, frames + 2);
}

// Copies just the cursize bytes written so far, not the whole buffer; an unused message gives an
// empty vector.
std::vector<uint8_t> Bytes(const sizebuf& b) { return std::vector<uint8_t>(b.data, b.data + b.cursize); }

TEST_F(HostFrame, DroppingAClientTellsTheOthers) {
    Boot({"-listen", "4"});
    for (int i = 0; i < 3; i++) {
        svs.clients[i].active = 1;
        std::strcpy(svs.clients[i].name, "someone");
    }
    // Set by hand because no real connections are opened; the drop must lower it to 2.
    net_activeconnections = 3;
    // Host_DropClient takes no slot argument and acts on host_current_slot.
    host_current_slot = &svs.clients[1];
    Host_DropClient(true);

    ClientSlot& gone = svs.clients[1];
    EXPECT_EQ(gone.active, 0);
    EXPECT_EQ(gone.name[0], 0);
    EXPECT_EQ(gone.old_frags, -999999);
    EXPECT_EQ(gone.socket, nullptr);
    EXPECT_EQ(net_activeconnections, 2);
    // Empty name, zero frags and colour 0 for slot 1.
    const std::vector<uint8_t> told = {13, 1, 0, 14, 1, 0, 0, 17, 1, 0};
    EXPECT_EQ(Bytes(svs.clients[0].message), told);
    EXPECT_EQ(Bytes(svs.clients[2].message), told);
    EXPECT_TRUE(Bytes(svs.clients[3].message).empty());  // not active
    EXPECT_TRUE(Bytes(gone.message).empty());
}

TEST_F(HostFrame, ShutdownServerClearsEverySlotAndKeepsTheirStorage) {
    Boot({"-listen", "3"});
    sv.active = 1;
    for (int i = 0; i < 3; i++) svs.clients[i].active = 1;
    // A leftover value that shows whether the slots are really wiped.
    svs.clients[2].old_frags = 5;
    Host_ShutdownServer(false);
    EXPECT_EQ(sv.active, 0);
    for (int i = 0; i < svs.maxclientslimit; i++) {
        EXPECT_EQ(svs.clients[i].active, 0);
        EXPECT_EQ(svs.clients[i].old_frags, 0);
        // Wiping a slot also clears its buffer pointer, so shutdown has to attach the slot's own
        // storage again.
        EXPECT_EQ(svs.clients[i].message.data, svs.clients[i].message_data);
        EXPECT_EQ(svs.clients[i].message.cursize, 0);
    }
    Host_ShutdownServer(false);  // nothing to do the second time
}

TEST_F(HostFrame, ClientOutputGoesIntoMessagesOnlyInANetworkGame) {
    Boot({"-listen", "2"});  // two players: a network game
    svs.clients[0].active = 1;
    svs.clients[0].spawned = 1;
    svs.clients[1].active = 1;  // connected, not spawned: no broadcasts
    host_current_slot = &svs.clients[1];
    Host_PrintToClient("hi %d", 1);
    Host_StuffClientText("cmd %s", "x");
    Host_BroadcastPrint("all");
    // 8 marks a print and 9 command text, each string ending in a zero. The two direct messages
    // share one buffer in call order, and "all" is absent.
    EXPECT_EQ(Bytes(svs.clients[1].message),
              (std::vector<uint8_t>{8, 'h', 'i', ' ', '1', 0, 9, 'c', 'm', 'd', ' ', 'x', 0}));
    EXPECT_EQ(Bytes(svs.clients[0].message), (std::vector<uint8_t>{8, 'a', 'l', 'l', 0}));

    Boot({});  // one local player: text goes to the local console and command buffer
    // The earlier pointer belongs to the previous Boot's slots and must be set again.
    host_current_slot = &svs.clients[0];
    int pending = Cbuf_PendingSize();
    Host_StuffClientText("show_fps 2\n");
    // "show_fps 2" and its newline are 11 characters, queued but not yet run.
    EXPECT_EQ(Cbuf_PendingSize(), pending + 11);
    EXPECT_TRUE(Bytes(svs.clients[0].message).empty());
}

}  // namespace
