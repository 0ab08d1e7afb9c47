// Platform dialogs over SDL2.
#include "platform/dialog.h"

#include <SDL.h>

#include "platform/system.h"

// Shows a modal error box and a software-drawn splash window, both skipped when
// Plat_DialogsEnabled says no. Opening the splash turns the title into a byte mask with a small
// built-in font, paints the inked pixels onto the window surface and presents it once. This
// pointer is the state shared by open and close: while it is set, another open does nothing.
static SDL_Window* splash_window;

namespace {

// 5 x 7 glyphs of the characters the title uses; each row's bit 4 is the leftmost column.
struct SplashGlyph {
    char c;
    unsigned char rows[7];
};
constexpr SplashGlyph kSplashGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
};

// The match is case-sensitive ('V' and 'v' have separate glyphs); null means the character has no
// glyph.
const unsigned char* SplashGlyphRows(char c) {
    for (const SplashGlyph& g : kSplashGlyphs)
        if (g.c == c) return g.rows;
    return nullptr;
}

}  // namespace

int Plat_SplashTextMask(const char* text, int scale, unsigned char* mask, int width, int height) {
    if (!text || !mask || width <= 0 || height <= 0 || scale < 1) return 0;
    for (int i = 0; i < width * height; i++) mask[i] = 0;
    int len = 0;
    while (text[len]) len++;
    const int cell = kSplashCellWidth * scale;
    // Ten characters at scale 2 in 312 x 74 give cells of 12, so x0 = (312 - 120) / 2 = 96 and y0
    // = (74 - 14) / 2 = 30. A title wider than the mask makes x0 negative.
    int x0 = (width - len * cell) / 2;
    int y0 = (height - 7 * scale) / 2;
    int lit = 0;
    for (int k = 0; k < len; k++) {
        const unsigned char* rows = SplashGlyphRows(text[k]);
        if (!rows) continue;
        for (int r = 0; r < 7; r++)
            for (int c = 0; c < 5; c++) {
                // Column c tests bit 4 - c: row 0x11 inks columns 0 and 4.
                if (!(rows[r] & (0x10 >> c))) continue;
                for (int dy = 0; dy < scale; dy++)
                    for (int dx = 0; dx < scale; dx++) {
                        int x = x0 + k * cell + c * scale + dx, y = y0 + r * scale + dy;
                        // Clips text larger than the mask; clipped pixels are not counted in lit.
                        if (x < 0 || y < 0 || x >= width || y >= height) continue;
                        mask[y * width + x] = 1;
                        lit++;
                    }
            }
    }
    return lit;
}

void Plat_ErrorBox(const char* caption, const char* text) {
    if (!Plat_DialogsEnabled()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

void Plat_SplashOpen(const char* title) {
    if (splash_window || !Plat_DialogsEnabled()) return;
    // Video started here keeps running after Plat_SplashClose, which destroys just the window.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    splash_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 312, 74,
                                     SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    if (!splash_window) return;
    if (SDL_Surface* s = SDL_GetWindowSurface(splash_window)) {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 32, 32, 32));
        // The title in the middle, two screen pixels to a glyph pixel.
        static unsigned char mask[312 * 74];
        Plat_SplashTextMask(title, 2, mask, 312, 74);
        Uint32 ink = SDL_MapRGB(s->format, 220, 180, 90);
        // The surface may differ in size from the mask, so both bounds limit the loops.
        for (int y = 0; y < 74 && y < s->h; y++)
            for (int x = 0; x < 312 && x < s->w; x++)
                if (mask[y * 312 + x]) {
                    SDL_Rect dot{x, y, 1, 1};
                    SDL_FillRect(s, &dot, ink);
                }
        SDL_UpdateWindowSurface(splash_window);
    }
    SDL_RaiseWindow(splash_window);
    SDL_PumpEvents();
}

void Plat_SplashClose() {
    if (!splash_window) return;
    SDL_DestroyWindow(splash_window);
    // Clearing the pointer lets the splash be opened again.
    splash_window = nullptr;
}
