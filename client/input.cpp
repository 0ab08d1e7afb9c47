// Mouse and joystick input. Minimal version: no device is opened.
#include "client/input.h"

void Input_Startup() {}
void Input_Shutdown() {}
void Input_PollButtons() {}
