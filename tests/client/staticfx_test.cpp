// Static emitters over a connection: a type-49 event in a server message is stored whole and the
// message goes on after it; a new map from a remote server clears the table, while a local
// server's map keeps what its own start added.
#include "client_env.h"
#include "server/server.h"

namespace {

class StaticFxTest : public ClientEnv {
protected:
    void SetUp() override {
        ClientEnv::SetUp();
        FakeServerInfo(1);
        client_state.client_time = 20;
        CL_ClearStaticFX();
    }
    void TearDown() override {
        CL_ClearStaticFX();
        sv.active = 0;
        ClientEnv::TearDown();
    }
    static int Active() {
        int n = 0;
        for (const StaticFX& fx : static_fx) n += fx.active != 0;
        return n;
    }
};

TEST_F(StaticFxTest, RecordInAMessageIsStoredAndTheMessageGoesOn) {
    const float a[3] = {64, -32, 16}, b[3] = {0, 8, 0};
    MsgArg args[8] = {1, a, b, 2, 4, 30, 250, 9};
    TestMsg m;
    ASSERT_TRUE(SVC_TempEntity(&m, TE_STATICFX, args, 8));
    ASSERT_TRUE(SVC_UpdateStat(&m, 12, 77));
    Parse(m);
    EXPECT_EQ(client_state.player_stats[12], 77);
    ASSERT_EQ(Active(), 1);
    EXPECT_EQ(static_fx[0].emit_type, 2);
    EXPECT_EQ(static_fx[0].life_type, 4);
    EXPECT_FLOAT_EQ(static_fx[0].param, 2.5f);
    EXPECT_FLOAT_EQ(static_fx[0].expire_time, 50);
    EXPECT_FLOAT_EQ(static_fx[0].origin[0], 64);
    EXPECT_EQ(static_fx[0].extra, 9);
}

TEST_F(StaticFxTest, RemoteMapClearsTheTableALocalOneKeepsIt) {
    const float p[3] = {1, 2, 3};
    struct Case {
        int server_active;
        int left;
    } cases[] = {{0, 0}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server_active);
        CL_ClearStaticFX();
        CL_AddStaticFX(p, p, 1, 0, 0, 1, 0);
        sv.active = c.server_active;
        CL_ResetClientState();
        EXPECT_EQ(Active(), c.left);
        sv.active = 0;
    }
}

}  // namespace
