// Host: start-up, the host frame and game-level errors.
// Seed version: the host helper expands this file in place.
#include "host/host.h"

#include <cstdarg>
#include <cstdio>

#include "core/console.h"

void Host_Error(const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Con_Write("Host_Error: %s\n", text);
    throw HostAbort{false};
}

void Host_EndGame(const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Con_DevWrite("Host_EndGame: %s\n", text);
    throw HostAbort{true};
}
