// Platform text console of the dedicated server: standard input read without
// blocking, standard output written at once.
#pragma once

#include <cstddef>

constexpr int PLAT_CONSOLE_NONE = -1;  // no character pending
constexpr int PLAT_CONSOLE_EOF = -2;   // standard input has ended

// Prepares standard input: a terminal stops echoing and line buffering, so the
// engine edits the line itself; it is restored at exit.
void Plat_ConsoleOpen();
void Plat_ConsoleClose();
// The next typed character (0-255), PLAT_CONSOLE_NONE or PLAT_CONSOLE_EOF. The
// terminal's erase character arrives as backspace (8) and Enter as '\r'.
int Plat_ConsoleReadChar();
void Plat_ConsoleWrite(const char* text, size_t length);
