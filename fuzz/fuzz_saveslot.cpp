// Fuzzes the reader of a save file's first lines that the load and save menus show: the slot
// text always ends inside its buffer, holds no "_" and no whitespace.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/menu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char out[M_SLOT_TEXT_LENGTH + 1 + 8];
    std::memset(out, 0x55, sizeof out);
    if (!M_ParseSaveComment(reinterpret_cast<const char*>(data), size, out)) return 0;
    size_t len = strnlen(out, M_SLOT_TEXT_LENGTH + 1);
    if (len == 0 || len > M_SLOT_TEXT_LENGTH) abort();
    for (size_t i = M_SLOT_TEXT_LENGTH + 1; i < sizeof out; i++)
        if (out[i] != 0x55) abort();  // written past the slot text
    for (size_t i = 0; i < len; i++)
        if (out[i] == '_' || out[i] == '\t' || out[i] == '\n' || out[i] == '\r') abort();
    return 0;
}
