// Console-variable reads with defaults for the model and texture loaders.
// Needs the console variables (core/cvar.h).
#include "models/model_util.h"

#include "core/cvar.h"

const char* ModCvarString(const char* name, const char* fallback) {
    cvar* v = Cvar_Lookup(name);
    return v && v->string ? v->string : fallback;
}

float ModCvarValue(const char* name, float fallback) {
    cvar* v = Cvar_Lookup(name);
    return v ? v->value : fallback;
}

#include <cstring>

void ModCopyText(char* dest, size_t size, const char* src) {
    if (!size) return;
    size_t n = std::strlen(src);
    if (n > size - 1) n = size - 1;
    std::memmove(dest, src, n);
    dest[n] = 0;
}
