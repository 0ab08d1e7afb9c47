// The camera on the kit's box room: behind the player, pulled in at a wall, the
// fixed direction, camera spots (visible, hidden, a full table), and the
// view-mode cycle.
#include "chase_env.h"

#include <cmath>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/mathlib.h"

namespace {

class CameraTest : public ChaseEnv {
protected:
    void SetUp() override {
        ChaseEnv::SetUp();
        ASSERT_NE(LoadRoom(), nullptr);
    }
    // The view as the view set-up leaves it, then the camera.
    void Place(float mode, const float eye[3], const float view_angles[3]) {
        Cvar_SetNumber("chase_active", mode);
        Vec_Copy(eye, r_refdef.eyeOrigin);
        Vec_Copy(view_angles, r_refdef.eyeAngles);
        Vec_Copy(view_angles, client_state.view_angles);
        Chase_PlaceCamera();
    }
    void ExpectEye(float x, float y, float z) {
        EXPECT_NEAR(r_refdef.eyeOrigin[0], x, kEps);
        EXPECT_NEAR(r_refdef.eyeOrigin[1], y, kEps);
        EXPECT_NEAR(r_refdef.eyeOrigin[2], z, kEps);
    }
};

TEST_F(CameraTest, BehindThePlayer) {
    // Facing +x on the level: 100 back, 16 up, pitch from the eye line (level: 0).
    const float eye[3] = {0, 0, 64}, level[3] = {0, 0, 0};
    Place(1, eye, level);
    ExpectEye(-100, 0, 80);
    EXPECT_NEAR(r_refdef.eyeAngles[0], 0, kEps);
    EXPECT_NEAR(r_refdef.eyeAngles[1], 0, kEps);

    // Facing +y and looking 30 degrees down: the eye line meets the floor 128 units away,
    // and the camera tilts to look at that point from above the eye.
    const float down[3] = {30, 90, 0};
    Place(1, eye, down);
    float back = 100 * std::cos(30 * float(M_PI) / 180);
    ExpectEye(0, -back, 80);
    float s_z = -(64 - kFront), s_f = (64 - kFront) / std::sin(30 * float(M_PI) / 180);
    EXPECT_NEAR(r_refdef.eyeAngles[0], -std::atan(s_z / s_f) * 180 / float(M_PI), 1e-2);
    EXPECT_NEAR(r_refdef.eyeAngles[0], std::atan(0.5f) * 180 / float(M_PI), 1e-2);  // 64 down over 128 along

    // "chase_right" moves the camera to the player's left; "chase_back" and "chase_up" scale.
    Cvar_Set("chase_right", "20");
    Cvar_Set("chase_back", "50");
    Cvar_Set("chase_up", "0");
    Place(1, eye, level);
    ExpectEye(-50, 20, 64);
}

TEST_F(CameraTest, PulledInAtAWall) {
    // The west wall's face is at x = -256: the camera stops 1/32 in front of it.
    const float eye[3] = {-200, 0, 64}, level[3] = {0, 0, 0};
    Place(1, eye, level);
    float f = (56 - kFront) / 100;
    ExpectEye(-256 + kFront, 0, 64 + 16 * f);

    // Into the corner behind the pillar: the camera ends on the pillar's face.
    const float by_pillar[3] = {180, 96, 64};
    Place(1, by_pillar, level);
    EXPECT_NEAR(r_refdef.eyeOrigin[0], 128 + kFront, kEps);
    EXPECT_LT(r_refdef.eyeOrigin[2], 80);
}

TEST_F(CameraTest, FixedDirection) {
    // Mode 2 sits behind along +x whatever the view's yaw, at the pitch of "chase_angle".
    const float eye[3] = {0, 0, 64}, view[3] = {-20, 90, 0};
    Place(2, eye, view);
    ExpectEye(-100, 0, 80);
    EXPECT_FLOAT_EQ(r_refdef.eyeAngles[0], 70);
    EXPECT_FLOAT_EQ(r_refdef.eyeAngles[1], 90);
    Cvar_Set("chase_angle", "45");
    const float near_wall[3] = {-200, 0, 64};
    Place(2, near_wall, view);
    EXPECT_NEAR(r_refdef.eyeOrigin[0], -256 + kFront, kEps);
    EXPECT_FLOAT_EQ(r_refdef.eyeAngles[0], 45);
}

TEST_F(CameraTest, CameraSpots) {
    const float eye[3] = {0, 0, 64}, level[3] = {0, 0, 0};
    const float far_spot[3] = {200, -200, 200}, near_spot[3] = {-100, -100, 164}, spot_angles[3] = {0, 0, 0};
    // Hidden behind the pillar from the eye.
    const float hidden[3] = {96, 200, 64};
    EXPECT_EQ(Chase_AddSpot(far_spot, spot_angles), 1);
    EXPECT_EQ(Chase_AddSpot(hidden, spot_angles), 2);
    EXPECT_EQ(Chase_AddSpot(near_spot, spot_angles), 3);

    const float from_hidden_side[3] = {96, 0, 64};
    EXPECT_EQ(Chase_NearestSpot(from_hidden_side), 3);  // spot 2 is nearer but behind the pillar
    EXPECT_EQ(Chase_NearestSpot(eye), 3);

    // The view moves to the nearest visible spot and looks at the eye (down and toward it).
    Place(1.5f, eye, level);
    ExpectEye(near_spot[0], near_spot[1], near_spot[2]);
    EXPECT_FLOAT_EQ(r_refdef.eyeAngles[1], 45);
    float pitch = std::fmod(r_refdef.eyeAngles[0] + 720, 360.0f);
    EXPECT_NEAR(pitch, std::trunc(std::atan2(100, std::sqrt(2.0f) * 100) * 180 / float(M_PI)), 1.01f);
    EXPECT_FLOAT_EQ(r_refdef.eyeAngles[2], 0);

    float out[3];
    EXPECT_EQ(Chase_ChooseSpot(eye, out), 3);
    EXPECT_FLOAT_EQ(out[0], near_spot[0]);

    // No spot visible: the spot mode behaves like the camera behind the player.
    Chase_ClearSpots();
    EXPECT_EQ(Chase_AddSpot(hidden, spot_angles), 1);
    EXPECT_EQ(Chase_ChooseSpot(from_hidden_side, out), 0);
    EXPECT_FLOAT_EQ(out[0], from_hidden_side[0]);
    // Facing -y, the camera's line back runs into the pillar's south face.
    const float facing_south[3] = {0, -90, 0};
    Place(3, from_hidden_side, facing_south);
    ExpectEye(96, 64 - kFront, 64 + 16 * (64 - kFront) / 100);
    EXPECT_NEAR(r_refdef.eyeAngles[0], 0, kEps);
}

TEST_F(CameraTest, SpotTableFull) {
    const float a[3] = {0, 0, 0};
    for (int i = 1; i < MAX_CAMERA_SPOTS; i++) {
        const float o[3] = {float(i), 0, 0};
        ASSERT_EQ(Chase_AddSpot(o, a), i);
    }
    CameraSpot before[MAX_CAMERA_SPOTS];
    memcpy(before, chase_spots, sizeof before);
    const float extra[3] = {500, 500, 500};
    EXPECT_EQ(Chase_AddSpot(extra, a), 0);
    EXPECT_EQ(memcmp(before, chase_spots, sizeof before), 0);
    EXPECT_EQ(chase_spots[0].used, 0);

    // A new map empties the table.
    Chase_ResetForMap();
    EXPECT_EQ(Chase_AddSpot(extra, a), 1);
}

TEST_F(CameraTest, ToggleViewModeCycles) {
    Cvar_SetOrCreate("scr_ofsx", "0");
    Cvar_SetOrCreate("r_drawviewmodel", "1");
    auto state = [] {
        return std::string(Cvar_StringOf("firstperson")) + Cvar_StringOf("scr_ofsx") + Cvar_StringOf("chase_active") +
               Cvar_StringOf("r_drawviewmodel");
    };
    EXPECT_EQ(state(), "0001");
    Cmd_RunLine("toggleviewmode", kCmdSourceLocal);
    EXPECT_EQ(state(), "1900");  // first-person body view
    Cmd_RunLine("toggleviewmode", kCmdSourceLocal);
    EXPECT_EQ(state(), "0011");  // chase view
    Cmd_RunLine("toggleviewmode", kCmdSourceLocal);
    EXPECT_EQ(state(), "0001");  // normal view
    EXPECT_EQ(Cvar_ValueOf("chase_active"), 0);
}

TEST_F(CameraTest, OffDoesNothing) {
    const float eye[3] = {1, 2, 3}, view[3] = {4, 5, 6};
    Place(0, eye, view);
    ExpectEye(1, 2, 3);
    EXPECT_FLOAT_EQ(r_refdef.eyeAngles[0], 4);
}

}  // namespace
