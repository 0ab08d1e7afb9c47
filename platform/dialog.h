// Platform dialogs: the fatal-error message box and the start-up splash window.
// Neither is shown when dialogs are off (no display, or DRAVENHO_NO_DIALOGS set).
#pragma once

// Shows a modal error box; returns when it is closed. Nothing when dialogs are off.
void Plat_ErrorBox(const char* caption, const char* text);
// Opens a small splash window showing the title; nothing when dialogs are off.
void Plat_SplashOpen(const char* title);
void Plat_SplashClose();
