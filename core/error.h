// Errors: game-level errors that end the current host frame (Host_Error, Host_EndGame) and fatal
// errors that end the program (Sys_Fatal). The formatting, the console and log lines and the
// throw are done here; what the layers above must undo (the loading plaque, the local server, the
// client's connection, the demo loop, the window and the host shutdown) they do through
// error_hooks, which the host fills at start-up. Needs the console (core/console.h).
#pragma once

// Thrown by Host_Error and Host_EndGame; the host frame catches it at its abort point.
struct HostAbort {
    bool end_game;  // true for Host_EndGame (no error message on the console)
};

// What the layers above do on an error. A null entry does nothing more than the error itself:
// a game error prints and throws, a fatal error writes "ERROR: <text>" on stderr and exits with 1.
struct ErrorHooks {
    // Host_Error, after the recursion check and before its console line (the loading plaque has
    // to go first: hiding it clears the notify lines).
    void (*game_error_begins)();
    // Host_Error (end_game false) and Host_EndGame (true), after the console line and before the
    // throw: shut down what the error ends. May end the program through Sys_Fatal.
    void (*game_error_ends)(const char* text, bool end_game);
    // Sys_Fatal, after the log lines; depth is 1 for the first fatal error of the process and
    // more for one raised inside the fatal path. Expected not to return; the program exits with
    // 1 if it does.
    void (*fatal)(const char* text, int depth);
};

extern ErrorHooks error_hooks;

// The text of the last game error, for a start-up that cannot go on.
extern char host_error_text[1024];

[[noreturn]] void Host_Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Host_EndGame(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Sys_Fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
