// Platform dialogs: the fatal-error message box and the start-up splash window.
// Neither is shown when dialogs are off (no display, or DRAVENHO_NO_DIALOGS set).
#pragma once

// Shows a modal error box; returns when it is closed. Nothing when dialogs are off.
void Plat_ErrorBox(const char* caption, const char* text);
// Opens a small splash window showing the title; nothing when dialogs are off.
void Plat_SplashOpen(const char* title);
void Plat_SplashClose();

// Width of one character cell of the splash title, in glyph pixels (5 drawn, 1 apart).
constexpr int kSplashCellWidth = 6;
// Sets the pixels of `text` in a width x height mask (1 ink, 0 background), centred, each
// glyph pixel scale x scale; characters the title does not use stay blank. Returns the count
// of inked pixels.
int Plat_SplashTextMask(const char* text, int scale, unsigned char* mask, int width, int height);
