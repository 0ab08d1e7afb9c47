// The dedicated console as the console bridge sees it: a screen buffer of rows
// of characters with a visible window and a cursor, and a queue of key events.
// A terminal offers neither, so this module keeps them itself: the console's
// output is copied into the buffer as a terminal would lay it out, and key
// events written here come out of the console's character reader before the
// terminal's own input. The bridge thread and the main thread both use it, so
// every call takes the one lock; it is off (every call fails or does nothing)
// until the bridge enables it.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatConsoleInfo {
    int width, height;                                  // buffer size in characters
    int window_left, window_top, window_right, window_bottom;  // inclusive
    int cursor_x, cursor_y;
};

struct PlatKeyEvent {
    int key_down;       // 1 pressed, 0 released
    int repeat_count;
    int virtual_key;
    int scan_code;
    int character;      // 0-255
    int control_state;  // 0x80: shift
};

// The largest window (and so buffer) the console allows.
constexpr int PLAT_CONSOLE_MAX_COLUMNS = 200;
constexpr int PLAT_CONSOLE_MAX_ROWS = 200;
// Key events that may wait in the input queue.
constexpr int PLAT_CONSOLE_MAX_EVENTS = 8192;

// Switches the model on with an empty 80 x 25 buffer and window (once; later
// calls keep the state).
void Plat_BridgeConsoleEnable();
bool Plat_BridgeConsoleEnabled();
// Back to off and empty (unit tests).
void Plat_BridgeConsoleDisable();

bool Plat_BridgeConsoleInfo(PlatConsoleInfo* info);
void Plat_BridgeConsoleLargest(int* columns, int* rows);
// Fails when the rectangle is empty, leaves the buffer or exceeds the largest window.
bool Plat_BridgeConsoleSetWindow(int left, int top, int right, int bottom);
// Fails when the buffer would be smaller than the window or larger than the
// largest window. Kept text stays at its place; the cursor stays inside.
bool Plat_BridgeConsoleSetBuffer(int width, int height);
// Reads up to count characters from (column, row) on, running on across rows
// to the end of the buffer. Returns the count read (at most dest_size), or -1
// when the place lies outside the buffer.
int Plat_BridgeConsoleReadChars(char* dest, int dest_size, int64_t count, int column, int row);
// Queues all the events or, when they do not fit, none (false).
bool Plat_BridgeConsoleWriteKeys(const PlatKeyEvent* events, int count);
int Plat_BridgeConsolePendingKeys();

// Hooks of the console itself (platform/console.cpp):
// the text written to the console, laid out into the buffer;
void Plat_BridgeConsoleOutput(const char* text, size_t length);
// the character of the next released key, or -1 when none is queued (pressed
// keys are dropped on the way, as the console's line reader only uses releases).
int Plat_BridgeConsoleInput();
