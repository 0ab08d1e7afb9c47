// System layer: fatal errors, clock, dedicated console, file handles.
// Seed version: the host helper expands this file in place.
#pragma once

[[noreturn]] void Sys_Fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Sys_ConsoleWrite(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
double Sys_Time();
