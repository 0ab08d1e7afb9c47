// Console and logs.
// Seed version: the core helper expands this file in place.
#include "core/console.h"

#include <cstdarg>
#include <cstdio>

void Con_Write(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
}

void Con_DevWrite(const char* fmt, ...) {
    (void)fmt;
}
