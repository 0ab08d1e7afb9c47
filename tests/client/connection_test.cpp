// The client's connection frame over the loopback driver, with the test playing
// the server's side by hand: connecting, the signon answers leaving with the
// frame's write, moves at stage 4 in the form of the protocol in use, the view
// centred by "force_centerview", and the disconnect.
#include "client_env.h"
#include "client/input.h"
#include "core/cmd.h"
#include "net/net.h"

namespace {

class ConnectionTest : public ClientEnv {
protected:
    void SetUp() override {
        ClientEnv::SetUp();
        StartLoopbackNet();
        host_tick_seconds = 0.01;
    }
    void TearDown() override {
        client_static.connection = nullptr;
        NET_Terminate();
        ClientEnv::TearDown();
    }

    // Sends one reliable server message and lets the client read it.
    void ServerSends(ysocket* server, TestMsg& m) {
        ASSERT_EQ(NET_SendMessage(server, &m.buf), 1);
        CL_ReadFromServer();
    }

    // What the client's frame sent: every item of the messages waiting at the server.
    std::vector<std::string> ServerReads(ysocket* server, std::vector<int>* opcodes = nullptr) {
        std::vector<std::string> out;
        static MsgItem item;
        for (int guard = 0; guard < 16; guard++) {
            int r = NET_GetMessage(server);
            if (r <= 0) break;
            MSG_RewindRead();
            while (CLC_ReadItem(&item, false) == kMsgReadItem) {
                if (opcodes) opcodes->push_back(item.opcode);
                if (item.opcode == clc_stringcmd) out.push_back(MSG_ItemString(item, 0));
            }
        }
        return out;
    }
};

TEST_F(ConnectionTest, SignonOverLoopback) {
    CL_EstablishConnection("local");
    ASSERT_EQ(client_static.connection_state, ca_connected);
    ASSERT_NE(client_static.connection, nullptr);
    EXPECT_EQ(client_static.signon_stage, 0);
    EXPECT_EQ(client_static.next_demo_index, -1);
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_NE(server, nullptr);

    Cvar_Set("_cl_name", "Bo");
    Cvar_Set("_cl_color", "18");
    snprintf(client_static.spawn_args, sizeof client_static.spawn_args, " ");
    const std::vector<std::string> answers[3] = {
        {"prespawn"}, {"name \"Bo\"\n", "color 1 2\n", "spawn  "}, {"begin"}};
    for (int stage = 1; stage <= 3; stage++) {
        SCOPED_TRACE(stage);
        TestMsg m;
        ASSERT_TRUE(SVC_SignonNum(&m, stage));
        ServerSends(server, m);
        EXPECT_EQ(client_static.signon_stage, stage);
        CL_WriteToServer();
        EXPECT_EQ(client_static.reliable_out.cursize, 0);
        EXPECT_EQ(ServerReads(server), answers[stage - 1]);
    }

    // Stage 4: a move every frame, in the protocol's form.
    TestMsg four;
    ASSERT_TRUE(SVC_SignonNum(&four, 4));
    ASSERT_TRUE(SVC_Version(&four, 15));
    ServerSends(server, four);
    EXPECT_EQ(client_static.signon_stage, 4);
    // The first two moves of a map stay home: the server is not ready for them.
    for (int frame = 0; frame < 3; frame++) CL_WriteToServer();
    std::vector<int> ops;
    ServerReads(server, &ops);
    EXPECT_EQ(ops, std::vector<int>{clc_move});

    TestMsg upgrade;
    ASSERT_TRUE(SVC_Version(&upgrade, 16));
    ServerSends(server, upgrade);
    EXPECT_EQ(client_state.protocol_version, 16);
    CL_WriteToServer();
    ops.clear();
    ServerReads(server, &ops);
    EXPECT_EQ(ops, std::vector<int>{clc_move_float});
    EXPECT_EQ(client_state.moves_sent, 4);

    Cmd_RunLine("disconnect", kCmdSourceLocal);
    EXPECT_EQ(client_static.connection_state, ca_disconnected);
    EXPECT_EQ(client_static.connection, nullptr);
    EXPECT_EQ(client_static.signon_stage, 0);
    ops.clear();
    ServerReads(server, &ops);
    EXPECT_EQ(ops, std::vector<int>{clc_disconnect});
}

TEST_F(ConnectionTest, ServerDisconnectEndsTheGame) {
    CL_EstablishConnection("local");
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_NE(server, nullptr);
    TestMsg m;
    ASSERT_TRUE(SVC_Disconnect(&m));
    ASSERT_EQ(NET_SendMessage(server, &m.buf), 1);
    EXPECT_THROW(CL_ReadFromServer(), HostAbort);
    EXPECT_EQ(client_static.connection_state, ca_disconnected);
}

TEST_F(ConnectionTest, NoConnectWhileADemoPlays) {
    client_static.playing_demo = 1;
    CL_EstablishConnection("local");
    EXPECT_EQ(client_static.connection, nullptr);
    client_static.playing_demo = 0;
}

TEST_F(ConnectionTest, NextListedDemo) {
    memset(client_static.demo_list, 0, sizeof client_static.demo_list);
    client_static.next_demo_index = 0;
    int mark = models_test::Mark();
    CL_PlayNextListedDemo();
    EXPECT_TRUE(models_test::Printed(mark, "No demos listed with startdemos"));
    EXPECT_EQ(client_static.next_demo_index, -1);

    for (int i = 0; i < 8; i++) snprintf(client_static.demo_list[i], 16, "d%d", i);
    client_static.next_demo_index = 8;
    CL_PlayNextListedDemo();
    EXPECT_EQ(client_static.next_demo_index, 1);  // wrapped to the first name
}

}  // namespace

// "force_centerview" levels the view the player sees and the pitch the next move sends, even
// though each move starts again from the client's own view angles.
TEST_F(ConnectionTest, ForceCenterviewLevelsTheViewAndTheMove) {
    Input_RegisterNames();
    CL_EstablishConnection("local");
    ysocket* server = NET_AcceptNewConnection();
    ASSERT_NE(server, nullptr);
    for (int stage = 1; stage <= 4; stage++) {
        TestMsg m;
        ASSERT_TRUE(SVC_SignonNum(&m, stage));
        ServerSends(server, m);
        CL_WriteToServer();
    }
    ASSERT_EQ(client_static.signon_stage, 4);
    // The pitch of every move the server got since the last call.
    auto sent_pitches = [&] {
        std::vector<double> pitches;
        static MsgItem item;
        for (int guard = 0; guard < 16 && NET_GetMessage(server) > 0; guard++) {
            MSG_RewindRead();
            while (CLC_ReadItem(&item, false) == kMsgReadItem)
                if (item.opcode == clc_move) pitches.push_back(item.values[1]);
        }
        return pitches;
    };
    client_state.view_angles[0] = 80;  // looking down
    for (int frame = 0; frame < 3; frame++) CL_WriteToServer();  // past the moves that stay home
    std::vector<double> before = sent_pitches();
    ASSERT_FALSE(before.empty());
    EXPECT_NEAR(before.back(), 80, 1.5);

    Cmd_RunLine("force_centerview", kCmdSourceLocal);
    CL_WriteToServer();
    EXPECT_EQ(client_state.view_angles[0], 0);
    CL_WriteToServer();
    EXPECT_EQ(client_state.view_angles[0], 0);
    std::vector<double> after = sent_pitches();
    ASSERT_EQ(after.size(), 2u);
    for (double pitch : after) EXPECT_NEAR(pitch, 0, 1e-6);
}
