// Joystick over SDL: the devices SDL sees (game controllers by their standard layout, other
// joysticks by their raw axes, buttons and first hat) read as the multimedia-joystick position
// the input module expects: six axes centred at 32768, button bits, and a hat angle in
// hundredths of a degree (0xFFFF centred).
#pragma once

#include <cstdint>

constexpr int PLAT_JOY_AXES = 6;
// Buttons beyond this would reach the key numbers of the hat directions.
constexpr int PLAT_JOY_MAX_BUTTONS = 28;
constexpr uint32_t PLAT_JOY_POV_CENTERED = 0xFFFF;

struct PlatJoyPosition {
    uint32_t axes[PLAT_JOY_AXES];  // X, Y, Z, R, U, V; missing ones 32768
    uint32_t buttons;
    uint32_t pov;  // 0, 9000, 18000, 27000; a diagonal gives its own angle, centred 0xFFFF
};

// Starts SDL's joystick and controller subsystems once; the number of devices (0 when the
// subsystems cannot start).
int Plat_JoyCount();
// Opens the device on first use and reads it; 0 on success, else a non-zero error code.
int Plat_JoyRead(int device, PlatJoyPosition* out);
// Button count (at most PLAT_JOY_MAX_BUTTONS) and whether a hat exists; 0 on success.
int Plat_JoyCaps(int device, int* buttons, int* has_pov);
// Closes every open device (shutdown, tests).
void Plat_JoyCloseAll();
