// Errors: the game-level error and end-of-game exits and the fatal exit, with the hooks through
// which the host undoes the layers above.
#include "core/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.h"

ErrorHooks error_hooks;
char host_error_text[1024];

static bool host_in_error;
static int sys_fatal_depth;

void Host_Error(const char* fmt, ...) {
    if (host_in_error) Sys_Fatal("Host_Error: recursively entered");
    host_in_error = true;
    if (error_hooks.game_error_begins) error_hooks.game_error_begins();
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Con_Write("Host_Error: %s\n", text);
    snprintf(host_error_text, sizeof host_error_text, "%s", text);
    if (error_hooks.game_error_ends) error_hooks.game_error_ends(text, false);
    host_in_error = false;
    throw HostAbort{false};
}

void Host_EndGame(const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Con_DevWrite("Host_EndGame: %s\n", text);
    snprintf(host_error_text, sizeof host_error_text, "%s", text);
    if (error_hooks.game_error_ends) error_hooks.game_error_ends(text, true);
    throw HostAbort{true};
}

void Sys_Fatal(const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);

    // A fault in the fatal path itself (the log, the shutdown) must still end.
    if (++sys_fatal_depth > 3) {
        fprintf(stderr, "ERROR: %s\n", text);
        fflush(nullptr);
        _Exit(1);
    }

    Con_LogText(text);
    if (text[0] && text[strlen(text) - 1] != '\n') Con_LogText("\n");

    if (error_hooks.fatal) error_hooks.fatal(text, sys_fatal_depth);
    else fprintf(stderr, "ERROR: %s\n", text);
    fflush(nullptr);
    exit(1);
}
