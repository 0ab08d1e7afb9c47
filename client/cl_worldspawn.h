// The client's reader of a map's worldspawn keys: sky box, fog and the WAD3 texture wads.
// Needs the tokenizer, console variables and the texture wads (core/wad.h).
#pragma once

// Reads the first block in braces of a map's entity text; null does nothing.
void CL_ParseWorldspawn(const char* text);
