// Mouse and joystick: motion into the move and the view, the filter and sensitivity, mouse
// buttons and joystick buttons and hat directions as key events, and the start-up paths.
#include <cmath>
#include <string>
#include <vector>

#include "keys_env.h"

using namespace keys_test;

namespace {

// Runs the input module without hardware: mouse counts are written straight into in_mouse, and a
// fake JoyDevice hands out the position kept here. A test installs the device first and then calls
// Start, which runs the input start-up and returns its text. Motion ends up in a UserMove, new for
// each mouse call, and in cl_move.view_angles, which add up from call to call. Buttons become key
// events whose bindings wait for RunQueued.
JoyPosition& FakePos() {
    static JoyPosition pos;
    return pos;
}

// Describes one device with eight buttons and a hat. Each read copies FakePos afresh, so a test
// can move the stick after the start-up; the callbacks return 0 for success.
JoyDevice FakeJoystick() {
    JoyDevice d;
    d.count = [] { return 1; };
    d.read = [](int, unsigned, JoyPosition* out) {
        *out = FakePos();
        return 0;
    };
    d.caps = [](int, int* buttons, int* pov) {
        *buttons = 8;
        *pov = 1;
        return 0;
    };
    return d;
}

class InputTest : public KeysTest {
protected:
    void SetUp() override {
        // Called in place of the base SetUp, because Input_Startup registers the pitch limits
        // itself in these tests.
        FreshKeys(false);
        // The device table is global and tests replace it, so TearDown puts this copy back.
        saved_device_ = in_joy_device;
        in_mouse = MouseState{};
        in_mouse.cursor_visible = 1;
        in_joy = JoyState{};
        // The position is static and would keep the last test's values. 32768 is the middle of an
        // axis that runs from 0 to 65535, and 0xFFFF means that the hat points nowhere.
        FakePos() = JoyPosition{{32768, 32768, 32768, 32768, 32768, 32768}, 0, 0xFFFF};
    }
    void TearDown() override { in_joy_device = saved_device_; }

    // The start-up with the given command line.
    std::string Start(std::vector<const char*> args = {""}) {
        COM_SetArgs(static_cast<int>(args.size()), args.data());
        int m = Mark();
        Input_Startup();
        return Since(m);
    }

    UserMove MouseMove(int dx, int dy) {
        UserMove move{};
        in_mouse.accum_x = dx;
        in_mouse.accum_y = dy;
        Input_MouseToMove(&move);
        return move;
    }

    JoyDevice saved_device_{};
};

}  // namespace

TEST_F(InputTest, NoJoystickDriver) {
    // A table without callbacks stands for a system that has no joystick driver.
    in_joy_device = JoyDevice{nullptr, nullptr, nullptr};
    EXPECT_EQ(Start(), "\njoystick not found -- driver not present\n\n");
    EXPECT_EQ(in_joy.available, 0);
    EXPECT_EQ(in_mouse.initialised, 1);
    // The second start-up needs a fresh pool and variables, and a cleared MouseState, or
    // initialised would still be 1 from the first.
    FreshKeys(false);
    in_mouse = MouseState{};
    // With -nojoy even the message about the missing driver is left out.
    EXPECT_EQ(Start({"", "-nojoy", "-nomouse"}), "");
    EXPECT_EQ(in_mouse.initialised, 0);
    UserMove move{};
    in_mouse.accum_x = 5;
    Input_MouseToMove(&move);
    EXPECT_FLOAT_EQ(cl_move.view_angles[1], 0);
}

TEST_F(InputTest, MouseSensitivityFilterAndDestination) {
    Start();
    Input_GrabMouse();
    Cvar_Set("in_mlook", "1");
    MouseMove(5, 0);
    // The default sensitivity triples the counts, 5 to 15, and each of those turns the view by
    // -0.022 degrees, so moving right lowers the yaw.
    EXPECT_EQ(in_mouse.move_x, 15);
    EXPECT_NEAR(cl_move.view_angles[1], -0.022 * 15, 1e-5);
    Cvar_Set("sensitivity", "0.5");
    MouseMove(1, 0);
    // The scaled count is cut to a whole number: 1 x 0.5 gives 0, not 1.
    EXPECT_EQ(in_mouse.move_x, 0);

    Cvar_Set("sensitivity", "1");
    Cvar_Set("m_filter", "1");
    // This call just leaves 4 as the previous sample for the next one to average with.
    MouseMove(4, 0);
    MouseMove(1, 0);
    EXPECT_EQ(in_mouse.move_x, 2);  // (1 + 4) / 2, truncated

    Cvar_Set("m_filter", "0");
    key_dest = key_console;
    cl_move.view_angles[1] = 0;
    MouseMove(10, 10);
    EXPECT_EQ(in_mouse.move_x, 0);
    // Motion made while the console is open is thrown away, not saved up, so the view does not
    // jump on return to the game.
    EXPECT_EQ(in_mouse.accum_x, 0);
    EXPECT_FLOAT_EQ(cl_move.view_angles[1], 0);
}

TEST_F(InputTest, MousePitchStrafeAndForward) {
    Start();
    Input_GrabMouse();
    Cvar_Set("sensitivity", "1");
    Cvar_Set("m_pitch", "1");
    // Both moves go far beyond the limits: 1000 counts stop at 80, and 1000 back from there stop
    // at -70.
    MouseMove(0, 1000);
    EXPECT_FLOAT_EQ(cl_move.view_angles[0], 80);
    MouseMove(0, -1000);
    EXPECT_FLOAT_EQ(cl_move.view_angles[0], -70);

    Cvar_Set("in_mlook", "0");
    UserMove move = MouseMove(0, 10);
    EXPECT_FLOAT_EQ(move.forward_speed, -10);
    // Strafe stays held to the end of the test. It turns sideways motion into side speed, 10
    // counts giving 8, and vertical motion still goes forward or back.
    RunText("+strafe\n");
    move = MouseMove(10, 10);
    EXPECT_FLOAT_EQ(move.side_speed, 8);
    EXPECT_FLOAT_EQ(move.forward_speed, -10);
    // With strafe held and this flag set, vertical motion goes to up speed instead of forward
    // speed.
    cl_move.noclip_view = 1;
    move = MouseMove(0, 10);
    EXPECT_FLOAT_EQ(move.up_speed, -10);
    EXPECT_FLOAT_EQ(move.forward_speed, 0);
}

TEST_F(InputTest, MouseButtonsBecomeKeys) {
    Start();
    Keys_Bind(K_MOUSE1, "+rec");
    Keys_Bind(K_MOUSE3, "rec m3");
    Input_MouseButtons(1);  // not grabbed: ignored
    RunQueued();
    EXPECT_TRUE(Recorded().empty());
    Input_GrabMouse();
    Input_MouseButtons(1);
    // The argument is the full set of buttons now down, not an event. Bit 0 has not changed, so
    // this call presses just the third button, and the 0 that follows releases both.
    Input_MouseButtons(1 | 4);
    Input_MouseButtons(0);
    RunQueued();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"+rec|200", "rec|m3", "-rec|200"}));
}

TEST_F(InputTest, JoystickDefaultMapping) {
    in_joy_device = FakeJoystick();
    EXPECT_EQ(Start(), "\njoystick detected\n\n");
    Cvar_Set("joystick", "1");
    Cvar_Set("in_mlook", "0");
    host_tick_seconds = 0.1;
    FakePos().axes[0] = 65535;  // right: turns
    FakePos().axes[1] = 0;      // pushed away: forward
    UserMove move{};
    Input_JoystickToMove(&move);
    EXPECT_EQ(in_joy.axis_map[0], AxisTurn);
    EXPECT_EQ(in_joy.axis_map[1], AxisForward);
    EXPECT_NEAR(move.forward_speed, 200, 0.1);
    // Full right is 32767 / 32768 of the travel, just under 1, hence the tolerance. It turns the
    // view by about 14 degrees in a tick of 0.1 seconds.
    EXPECT_NEAR(cl_move.view_angles[1], -14, 0.01);

    // With mouse look the Y axis pitches instead.
    Cvar_Set("in_mlook", "1");
    // View angles carry over between calls, so the pitch is zeroed before it is measured.
    cl_move.view_angles[0] = 0;
    move = UserMove{};
    FakePos().axes[0] = 32768;
    FakePos().axes[1] = 65535;
    Input_JoystickToMove(&move);
    EXPECT_FLOAT_EQ(move.forward_speed, 0);
    EXPECT_NEAR(cl_move.view_angles[0], 15, 0.01);

    // Inside the threshold nothing moves.
    move = UserMove{};
    cl_move.view_angles[0] = 0;
    Cvar_Set("in_mlook", "0");
    // 4000 / 32768 is about 0.12 of full travel, too little to count as a push.
    FakePos().axes[1] = 32768 + 4000;
    Input_JoystickToMove(&move);
    EXPECT_FLOAT_EQ(move.forward_speed, 0);
}

TEST_F(InputTest, JoystickAdvancedMapping) {
    in_joy_device = FakeJoystick();
    Start();
    Cvar_Set("joystick", "1");
    Cvar_Set("joyadvanced", "1");
    Cvar_Set("joyadvaxisz", "3");           // side
    Cvar_Set("joyadvaxisr", "20");          // relative turn
    Cvar_Set("joyname", "pad");
    int m = Mark();
    // The axis variables were changed after the start-up, and this command turns them into the
    // device flags. Z and R are requested because they were given a use.
    RunText("joyadvancedupdate\n");
    EXPECT_EQ(Since(m), "\npad configured\n\n");
    EXPECT_EQ(in_joy.flags, JOY_RETURNCENTERED | JOY_RETURNBUTTONS | JOY_RETURNPOV | JOY_RETURNZ | JOY_RETURNR);
    FakePos().axes[2] = 65535;
    FakePos().axes[3] = 0;
    UserMove move{};
    Input_JoystickToMove(&move);
    EXPECT_NEAR(move.side_speed, -350, 0.1);
    // Raw 0 is -1 of the travel, which the negative sensitivity turns into +180. The tick length
    // plays no part, unlike with the default turn axis.
    EXPECT_NEAR(cl_move.view_angles[1], 180, 0.01);  // relative: v x sensitivity x 180
}

TEST_F(InputTest, JoystickButtonsAndHat) {
    in_joy_device = FakeJoystick();
    Start();
    Cvar_Set("joystick", "1");
    Keys_Bind(K_JOY1, "rec joy1");
    Keys_Bind(211, "rec aux5");
    Keys_Bind(236, "+rec");
    UserMove move{};
    // Bit 0 is JOY1 and bit 4 is AUX5, key 211. The hat angle is in hundredths of a degree, so
    // 9000 points right, which is key 236.
    FakePos().buttons = 1 | 16;
    FakePos().pov = 9000;
    // Has to come before the poll, since this call reads the device and the poll turns the buttons
    // it read into keys.
    Input_JoystickToMove(&move);
    Input_PollButtons();
    // The second frame lets everything go. The plain bindings do nothing on release, so the hat's
    // minus command is all it adds.
    FakePos().buttons = 0;
    FakePos().pov = 0xFFFF;
    Input_JoystickToMove(&move);
    Input_PollButtons();
    RunQueued();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|joy1", "rec|aux5", "+rec|236", "-rec|236"}));
}
