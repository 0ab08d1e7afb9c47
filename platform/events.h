// Platform window events: the pump of the host frame and the idle wait of the
// main loop.
#pragma once

// Handles every pending window event; returns how many there were and sets
// *quit when the user asked the program to close.
int Plat_PumpEvents(bool* quit);
// Waits for window input for at most the given milliseconds.
void Plat_IdleWait(int milliseconds);
