// Small helpers shared by the model and texture loaders.
// Needs the console variables (core/cvar.h).
#pragma once

// The text or value of a console variable, or the given default when no start-up registered it
// (the dedicated server skips the renderer's start-up but still loads maps).
const char* ModCvarString(const char* name, const char* fallback);
float ModCvarValue(const char* name, float fallback);

#include <cstddef>
// Copies text into a buffer of `size` bytes, cut to fit and always terminated.
void ModCopyText(char* dest, size_t size, const char* src);
