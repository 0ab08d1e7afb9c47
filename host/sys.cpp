// System layer: fatal errors, clock, dedicated console, file handles.
// Seed version: the host helper expands this file in place.
#include "host/sys.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

void Sys_Fatal(const char* fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    fprintf(stderr, "ERROR: %s\n", text);
    exit(1);
}

void Sys_ConsoleWrite(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
}

double Sys_Time() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}
