// The client's reader of a map's worldspawn keys: sky box, fog and the WAD3 texture wads.
// Needs the tokenizer, console variables and the texture wads (core/wad.h).
#pragma once

#include "client/services.h"

// CL_ParseWorldspawn, the reader itself, is declared in client/services.h: the map loader calls it.

