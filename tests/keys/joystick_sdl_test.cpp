// The SDL joystick behind the input module, on SDL's virtual devices: axes (missing ones
// centred), the button cap that keeps buttons off the hat keys, the hat's straight directions
// and the game-controller layout.
#include <SDL.h>

#include <string>
#include <vector>

#include "keys_env.h"
#include "platform/joystick_sdl.h"

using namespace keys_test;

namespace {

class SdlJoystickTest : public KeysTest {
protected:
    void SetUp() override {
        FreshKeys(false);
        in_mouse = MouseState{};
        in_joy = JoyState{};
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
    }
    void TearDown() override {
        Plat_JoyCloseAll();
        if (attached_ >= 0) SDL_JoystickDetachVirtual(attached_);
        in_joy = JoyState{};
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    }

    // Attaches the virtual device and starts the input on it; returns the start-up's text.
    std::string Attach(SDL_JoystickType type, int axes, int buttons, int hats) {
        attached_ = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
        EXPECT_EQ(attached_, 0) << SDL_GetError();
        const char* args[] = {""};
        COM_SetArgs(1, args);
        int m = Mark();
        Input_Startup();
        Cvar_Set("joystick", "1");
        return Since(m);
    }

    SDL_Joystick* Virtual() { return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(attached_)); }

    // One frame: the move reads the device, then its buttons become keys.
    void Frame() {
        UserMove move{};
        Input_JoystickToMove(&move);
        Input_PollButtons();
        RunQueued();
    }

    int attached_ = -1;
};

}  // namespace

TEST_F(SdlJoystickTest, PlainJoystickAxesButtonsAndHat) {
    EXPECT_EQ(Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 40, 1), "\njoystick detected\n\n");
    ASSERT_FALSE(SDL_IsGameController(0));
    EXPECT_EQ(in_joy.buttons, 28);
    EXPECT_EQ(in_joy.has_pov, 1);
    // Opening the device (ours keeps it open) lets the test move it.
    SDL_Joystick* j = Virtual();
    ASSERT_NE(j, nullptr);

    SDL_JoystickSetVirtualAxis(j, 0, 32767);
    SDL_JoystickSetVirtualAxis(j, 1, -32768);
    PlatJoyPosition pos{};
    ASSERT_EQ(Plat_JoyRead(0, &pos), 0);
    EXPECT_EQ(pos.axes[0], 65535u);
    EXPECT_EQ(pos.axes[1], 0u);
    for (int i = 2; i < 6; i++) EXPECT_EQ(pos.axes[i], 32768u) << i;

    Keys_Bind(K_JOY1, "rec joy1");
    Keys_Bind(K_AUX1 + 27, "rec aux28");  // button 27, the last one kept
    for (int k = K_AUX29; k < K_AUX29 + 4; k++) Keys_Bind(k, COM_FormatTemp("rec hat%d", k - K_AUX29));
    SDL_JoystickSetVirtualAxis(j, 0, 0);
    SDL_JoystickSetVirtualAxis(j, 1, 0);
    SDL_JoystickSetVirtualButton(j, 0, 1);
    SDL_JoystickSetVirtualButton(j, 27, 1);
    for (int b = 28; b < 40; b++) SDL_JoystickSetVirtualButton(j, b, 1);  // beyond the cap: no key
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHT);
    Frame();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"rec|joy1", "rec|aux28", "rec|hat1"}));

    // Diagonals and the centre give no direction key.
    struct Hat {
        Uint8 value;
        std::vector<std::string> keys;
    };
    const Hat hats[] = {
        {SDL_HAT_RIGHTUP, {}},
        {SDL_HAT_UP, {"rec|hat0"}},
        {SDL_HAT_LEFTDOWN, {}},
        {SDL_HAT_DOWN, {"rec|hat2"}},
        {SDL_HAT_LEFT, {"rec|hat3"}},
        {SDL_HAT_CENTERED, {}},
    };
    for (const Hat& h : hats) {
        Recorded().clear();
        SDL_JoystickSetVirtualHat(j, 0, h.value);
        Frame();
        EXPECT_EQ(Recorded(), h.keys) << static_cast<int>(h.value);
    }
}

TEST_F(SdlJoystickTest, NoDeviceMeansNoDriver) {
    const char* args[] = {""};
    COM_SetArgs(1, args);
    int m = Mark();
    Input_Startup();
    EXPECT_EQ(Since(m), "\njoystick not found -- driver not present\n\n");
    EXPECT_EQ(in_joy.available, 0);
}

TEST_F(SdlJoystickTest, GameControllerLayout) {
    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    if (!SDL_IsGameController(0)) GTEST_SKIP() << "SDL gives the virtual controller no mapping";
    EXPECT_EQ(in_joy.buttons, 11);
    EXPECT_EQ(in_joy.has_pov, 1);
    SDL_Joystick* j = Virtual();
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
    PlatJoyPosition pos{};
    ASSERT_EQ(Plat_JoyRead(0, &pos), 0);
    EXPECT_EQ(pos.axes[2], 65535u);  // right stick X is Z
    EXPECT_EQ(pos.axes[4], 65535u);  // left trigger is U
    EXPECT_EQ(pos.axes[0], 32768u);
    EXPECT_EQ(pos.buttons, (1u << 1) | (1u << 10));  // B is JOY2, the right shoulder AUX11
    EXPECT_EQ(pos.pov, 18000u);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    ASSERT_EQ(Plat_JoyRead(0, &pos), 0);
    EXPECT_NE(pos.pov, 18000u);
    EXPECT_NE(pos.pov, 27000u);
}
