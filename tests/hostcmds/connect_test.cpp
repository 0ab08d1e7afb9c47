// "connect" and "reconnect" over the loopback driver: the host is read from
// the rest of the line, the demo loop stops and the signon starts again.
#include <gtest/gtest.h>

#include <cstring>  // before models_env.h, which uses it

#include "client/client.h"
#include "core/cmd.h"
#include "host/host.h"
#include "models/models_env.h"
#include "net/net.h"
#include "server/server.h"

namespace {

// Runs "connect" over the loopback driver within one process, so the test can look at both ends of
// the link. SetUp clears the server structures, then starts the client, the host variables and the
// network before forcing the client state to disconnected. TearDown closes the client's socket
// while the network still runs, and only then terminates it.
class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        static const char* words[] = {"", "-noudp", "-ip", "127.0.0.1"};
        memset(&sv, 0, sizeof sv);
        memset(&svs, 0, sizeof svs);
        host_level_mark = 0;
        models_test::Fresh(0, {words[0], words[1], words[2], words[3]});
        CL_Startup();
        Host_InitVariables();
        NET_Init();
        client_static.connection_state = ca_disconnected;
        client_static.connection = nullptr;
        mark_ = models_test::Mark();
    }
    void TearDown() override {
        if (client_static.connection) NET_CloseSocket(client_static.connection);
        client_static.connection = nullptr;
        client_static.connection_state = ca_disconnected;
        NET_Terminate();
        memset(&svs, 0, sizeof svs);
    }
    int mark_ = 0;
};

TEST_F(ConnectTest, ConnectTakesTheHostFromTheLine) {
    client_static.next_demo_index = 3;
    client_static.signon_stage = 2;
    // The doubled blanks and the quotes must not end up in the host name, which the printed
    // "connected to local" confirms.
    Cmd_RunLine("connect  \"local\"  ", kCmdSourceLocal);
    EXPECT_EQ(client_static.connection_state, ca_connected);
    EXPECT_EQ(client_static.next_demo_index, -1);
    EXPECT_EQ(client_static.signon_stage, 0);
    EXPECT_TRUE(models_test::Printed(mark_, "connected to local")) << models_test::Since(mark_);
    ysocket* server = NET_AcceptNewConnection();
    EXPECT_NE(server, nullptr);
    // TearDown knows only the client's socket, so the accepted server end is closed here.
    if (server) NET_CloseSocket(server);
}

}  // namespace
