// Console and logs.
// Seed version: the core helper expands this file in place.
#pragma once

void Con_Write(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Con_DevWrite(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
