// Where the camera meets the rest of the client: camera spots arriving as static
// entities, a new map emptying them, the view set-up handing the eye to the
// camera, and the frame's entity rebuild listing the brush entities.
#include "chase_env.h"

#include "client/view.h"
#include "core/cvar.h"
#include "core/sizebuf.h"
#include "net/net.h"
#include "server/protocol.h"
#include "server/sv_msg.h"

namespace {

class HandoffTest : public ChaseEnv {
protected:
    void SetUp() override {
        ChaseEnv::SetUp();
        CL_Startup();
        CL_ResetClientState();
        client_static.connection_state = ca_connected;
        client_static.connection = nullptr;
        client_state.protocol_version = PROTOCOL_VERSION;
        memset(models_, 0, sizeof models_);
        snprintf(models_[0].name, sizeof models_[0].name, "progs/fx_infocam.mdl");
        snprintf(models_[1].name, sizeof models_[1].name, "progs/lamp.mdl");
        models_[0].type = models_[1].type = kModAlias;
        client_state.model_table[2] = &models_[0];
        client_state.model_table[3] = &models_[1];
    }
    void TearDown() override {
        client_static.connection_state = ca_disconnected;
        ChaseEnv::TearDown();
    }
    void ParseStatic(int model, float x, float y, float z, float yaw) {
        uint8_t data[256];
        sizebuf m;
        SZ_Init(&m, data, sizeof data);
        MsgBaseline b{};
        b.modelindex = model;
        b.origin[0] = x;
        b.origin[1] = y;
        b.origin[2] = z;
        b.angles[1] = yaw;
        ASSERT_TRUE(SVC_SpawnStatic(&m, b));
        memcpy(NetMessage.data, data, size_t(m.cursize));
        NetMessage.cursize = m.cursize;
        CL_ParseServerMessage();
    }
    Model models_[2];
};

TEST_F(HandoffTest, CameraSpotsArriveAsStaticEntities) {
    ParseStatic(2, 64, -32, 96, 90);
    ParseStatic(3, 8, 8, 8, 0);  // not a camera
    ParseStatic(2, -64, 32, 40, 180);
    EXPECT_EQ(client_state.static_count, 3);
    ASSERT_TRUE(chase_spots[1].used);
    ASSERT_TRUE(chase_spots[2].used);
    EXPECT_FALSE(chase_spots[3].used);
    EXPECT_FLOAT_EQ(chase_spots[1].origin[0], 64);
    EXPECT_FLOAT_EQ(chase_spots[1].origin[2], 96);
    EXPECT_NEAR(chase_spots[1].angles[1], 90, 2);  // angles travel as bytes
    EXPECT_FLOAT_EQ(chase_spots[2].origin[1], 32);

    // The next map's spots replace them.
    CL_ResetClientState();
    EXPECT_FALSE(chase_spots[1].used);
}

TEST_F(HandoffTest, ViewSetupHandsTheEyeToTheCamera) {
    ASSERT_NE(LoadRoom(), nullptr);
    View_Startup();
    client_state.viewentity = 1;
    ClientEntity* me = &net_entities[1];
    const float at[3] = {0, 0, 24};
    memcpy(me->origin, at, sizeof at);
    client_state.viewheight = 22;
    client_state.stats[STAT_HEALTH] = 100;
    Cvar_Set("cl_bob", "0");

    View_SetupRefDef();
    const float eye[3] = {r_refdef.eyeOrigin[0], r_refdef.eyeOrigin[1], r_refdef.eyeOrigin[2]};
    EXPECT_NEAR(eye[2], 24 + 22 + kFront, 0.5f);

    Cvar_Set("chase_active", "1");
    View_SetupRefDef();
    EXPECT_NEAR(r_refdef.eyeOrigin[0], eye[0] - 100, 0.5f);
    EXPECT_NEAR(r_refdef.eyeOrigin[2], eye[2] + 16, 0.5f);
}

TEST_F(HandoffTest, FrameRebuildListsBrushEntities) {
    ASSERT_NE(LoadRoom(), nullptr);
    client_state.entity_count = 8;
    const float origin[3] = {0, 0, 0};
    ClientEntity* door = PlaceBrush(5, "*1", origin);
    door->update_time = client_state.server_times[0];
    CL_RebuildVisibleEntities();
    ASSERT_EQ(cl_brush_entity_count, 1);
    EXPECT_EQ(cl_brush_entities[0], door);
    // A new map's reset empties the list with the entities it pointed at.
    CL_ResetClientState();
    EXPECT_EQ(cl_brush_entity_count, 0);
}

}  // namespace
