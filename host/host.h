// Host: start-up, the host frame and game-level errors.
// Seed version: the host helper expands this file in place.
#pragma once

// Thrown by Host_Error and Host_EndGame; the host frame catches it at its abort point.
struct HostAbort {
    bool end_game;  // true for Host_EndGame (no error message on the console)
};

[[noreturn]] void Host_Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Host_EndGame(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
