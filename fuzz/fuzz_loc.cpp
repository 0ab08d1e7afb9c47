// Fuzz target for location files: the whole input as the text of one file. At most 1024
// places come back, each name ended within its 32 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/cl_chat.h"
#include "fuzz_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> pool(8 << 20);
    static bool started = false;
    if (!started) {
        fuzz_start::Pool(pool);
        started = true;
    }
    static ChatLocation out[kMaxLocations];
    int n = CL_ParseLocText(reinterpret_cast<const char*>(data), size, out);
    if (n < 0 || n > kMaxLocations) std::abort();
    for (int i = 0; i < n; i++)
        if (!memchr(out[i].name, 0, sizeof out[i].name)) std::abort();
    return 0;
}
