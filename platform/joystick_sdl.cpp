// Joystick over SDL. The subsystems run without their events: nothing would drain the event
// queue on a machine without a window, so each read updates the device state itself.
// A game controller maps its sticks and triggers onto the six axes, A/B/X/Y onto the first four
// buttons, back, guide, start, the stick clicks and the shoulders onto the next seven, and the
// D-pad onto the hat. A plain joystick gives its first six axes, its first 28 buttons and its
// first hat.
#include "platform/joystick_sdl.h"

#include <SDL.h>

namespace {

constexpr int kMaxDevices = 16;

struct OpenDevice {
    SDL_Joystick* joystick;
    SDL_GameController* controller;
};
OpenDevice devices[kMaxDevices];
bool started = false;

bool Start() {
    if (started) return true;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return false;
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerEventState(SDL_IGNORE);
    started = true;
    return true;
}

OpenDevice* Open(int device) {
    if (!Start() || device < 0 || device >= kMaxDevices) return nullptr;
    OpenDevice& d = devices[device];
    if (d.joystick) return &d;
    if (device >= SDL_NumJoysticks()) return nullptr;
    if (SDL_IsGameController(device)) {
        d.controller = SDL_GameControllerOpen(device);
        if (d.controller) d.joystick = SDL_GameControllerGetJoystick(d.controller);
    }
    if (!d.joystick) {
        d.controller = nullptr;
        d.joystick = SDL_JoystickOpen(device);
    }
    return d.joystick ? &d : nullptr;
}

uint32_t Centred(int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v) + 32768); }

// Only the four straight directions have a key; every other position keeps its own angle.
uint32_t HatAngle(bool up, bool right, bool down, bool left) {
    int count = up + right + down + left;
    if (count == 0) return PLAT_JOY_POV_CENTERED;
    if (count > 1) {
        if (up && right) return 4500;
        if (right && down) return 13500;
        if (down && left) return 22500;
        if (left && up) return 31500;
        return PLAT_JOY_POV_CENTERED;
    }
    if (up) return 0;
    if (right) return 9000;
    if (down) return 18000;
    return 27000;
}

void ReadController(SDL_GameController* c, PlatJoyPosition* out) {
    static const SDL_GameControllerAxis kAxes[PLAT_JOY_AXES] = {
        SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_RIGHTX,
        SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
    };
    for (int i = 0; i < PLAT_JOY_AXES; i++) out->axes[i] = Centred(SDL_GameControllerGetAxis(c, kAxes[i]));
    static const SDL_GameControllerButton kButtons[] = {
        SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_GUIDE,
        SDL_CONTROLLER_BUTTON_START,     SDL_CONTROLLER_BUTTON_LEFTSTICK,  SDL_CONTROLLER_BUTTON_RIGHTSTICK,
        SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    };
    out->buttons = 0;
    for (unsigned i = 0; i < sizeof(kButtons) / sizeof(kButtons[0]); i++)
        if (SDL_GameControllerGetButton(c, kButtons[i])) out->buttons |= 1u << i;
    out->pov = HatAngle(SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP),
                        SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                        SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                        SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT));
}

void ReadJoystick(SDL_Joystick* j, PlatJoyPosition* out) {
    int axes = SDL_JoystickNumAxes(j);
    for (int i = 0; i < PLAT_JOY_AXES; i++) out->axes[i] = i < axes ? Centred(SDL_JoystickGetAxis(j, i)) : 32768;
    int buttons = SDL_JoystickNumButtons(j);
    if (buttons > PLAT_JOY_MAX_BUTTONS) buttons = PLAT_JOY_MAX_BUTTONS;
    out->buttons = 0;
    for (int i = 0; i < buttons; i++)
        if (SDL_JoystickGetButton(j, i)) out->buttons |= 1u << i;
    out->pov = PLAT_JOY_POV_CENTERED;
    if (SDL_JoystickNumHats(j) > 0) {
        Uint8 h = SDL_JoystickGetHat(j, 0);
        out->pov = HatAngle(h & SDL_HAT_UP, h & SDL_HAT_RIGHT, h & SDL_HAT_DOWN, h & SDL_HAT_LEFT);
    }
}

}  // namespace

int Plat_JoyCount() {
    if (!Start()) return 0;
    SDL_JoystickUpdate();
    int n = SDL_NumJoysticks();
    return n < 0 ? 0 : n;
}

int Plat_JoyRead(int device, PlatJoyPosition* out) {
    OpenDevice* d = Open(device);
    if (!d || !out) return 1;
    if (!SDL_JoystickGetAttached(d->joystick)) return 2;
    SDL_JoystickUpdate();
    if (d->controller) ReadController(d->controller, out);
    else ReadJoystick(d->joystick, out);
    return 0;
}

int Plat_JoyCaps(int device, int* buttons, int* has_pov) {
    OpenDevice* d = Open(device);
    if (!d) return 1;
    int b = 11;
    int pov = 1;
    if (!d->controller) {
        b = SDL_JoystickNumButtons(d->joystick);
        pov = SDL_JoystickNumHats(d->joystick) > 0;
    }
    if (b < 0) b = 0;
    if (b > PLAT_JOY_MAX_BUTTONS) b = PLAT_JOY_MAX_BUTTONS;
    if (buttons) *buttons = b;
    if (has_pov) *has_pov = pov;
    return 0;
}

void Plat_JoyCloseAll() {
    for (OpenDevice& d : devices) {
        if (d.controller) SDL_GameControllerClose(d.controller);
        else if (d.joystick) SDL_JoystickClose(d.joystick);
        d = OpenDevice{};
    }
}
