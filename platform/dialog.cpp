// Platform dialogs over SDL2.
#include "platform/dialog.h"

#include <SDL.h>

#include "platform/system.h"

static SDL_Window* splash_window;

void Plat_ErrorBox(const char* caption, const char* text) {
    if (!Plat_DialogsEnabled()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

void Plat_SplashOpen(const char* title) {
    if (splash_window || !Plat_DialogsEnabled()) return;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    splash_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 312, 74,
                                     SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    if (!splash_window) return;
    if (SDL_Surface* s = SDL_GetWindowSurface(splash_window)) {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 32, 32, 32));
        SDL_Rect bar{12, 33, 288, 8};
        SDL_FillRect(s, &bar, SDL_MapRGB(s->format, 160, 120, 40));
        SDL_UpdateWindowSurface(splash_window);
    }
    SDL_RaiseWindow(splash_window);
    SDL_PumpEvents();
}

void Plat_SplashClose() {
    if (!splash_window) return;
    SDL_DestroyWindow(splash_window);
    splash_window = nullptr;
}
