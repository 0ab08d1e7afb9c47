// Platform window events over SDL2. Without an initialised video subsystem there
// are no events and the idle wait is a plain sleep.
#include "platform/events.h"

#include <SDL.h>

#include "platform/clock.h"

int Plat_PumpEvents(bool* quit) {
    if (quit) *quit = false;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    int count = 0;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        count++;
        if (ev.type == SDL_QUIT && quit) *quit = true;
    }
    return count;
}

void Plat_IdleWait(int milliseconds) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        Plat_Sleep(milliseconds);
        return;
    }
    SDL_WaitEventTimeout(nullptr, milliseconds);
}
