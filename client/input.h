// Mouse and joystick input. Minimal version until input is built.
#pragma once

void Input_Startup();
void Input_Shutdown();
// Turns joystick buttons and hat directions into key events; once per frame.
void Input_PollButtons();
