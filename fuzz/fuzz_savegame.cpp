// Fuzz target for the save-file reader: any bytes are read as a save text (the
// line-per-item header, then the entity-text blocks), which must end in a
// result or a message and never read outside the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/host_save.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader hands the reader the file with a zero byte after it.
    std::vector<char> text(data, data + size);
    text.push_back(0);
    SaveGameFile save;
    char error[256];
    if (Host_ReadSaveText(text.data(), &save, error, sizeof error)) {
        // Every block body lies inside the text.
        for (const SaveGameBlock& b : save.blocks)
            if (b.body < text.data() || b.body > text.data() + text.size()) __builtin_trap();
    } else if (!memchr(error, 0, sizeof error)) {
        __builtin_trap();
    }
    return 0;
}
