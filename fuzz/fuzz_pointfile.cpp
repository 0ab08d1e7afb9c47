// Fuzz target for point files: the whole input as the file's text, NUL-ended as the command
// reads it. Each point read must move forward inside the text, and reading must end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "particles/p_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(size + 1, '\0');
    if (size) std::memcpy(text.data(), data, size);
    size_t pos = 0;
    size_t points = 0;
    float p[3];
    while (size_t next = R_NextPointFromText(text.data(), pos, p)) {
        if (next <= pos || next > size) std::abort();
        pos = next;
        if (++points > size) std::abort();
    }
    return 0;
}
