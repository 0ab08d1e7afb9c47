// Fuzz target for demo files: the header line and then every block through the playback
// reader, from a stream over the input. The first byte chooses whether the stream ends with
// the input or earlier (a demo inside a pack ends with its entry). Every block handed out must
// fit the message buffer and lie inside the allowed part of the stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client/cl_demo.h"
#include "core/sizebuf.h"
#include "fuzz_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> pool(8 << 20);
    static bool started = false;
    if (!started) {
        fuzz_start::Pool(pool);
        started = true;
    }
    if (size < 1) return 0;
    const int64_t body = static_cast<int64_t>(size) - 1;
    const int64_t end = data[0] & 1 ? body : body * (data[0] >> 1) / 128;
    std::vector<uint8_t> copy(data + 1, data + size);
    FILE* f = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "rb");
    if (!f) return 0;
    CL_ReadDemoHeader(f, end);
    static uint8_t message[kNetMessageSize];
    for (int blocks = 0; blocks < 100000; blocks++) {
        int32_t length = 0;
        float angles[3];
        DemoBlockResult r = CL_ReadDemoBlock(f, end, &length, angles, message, kNetMessageSize);
        if (r != kDemoBlockRead) break;
        if (length < 0 || length > kNetMessageSize || ftello(f) > end) std::abort();
        for (float a : angles)
            if (a != a) std::abort();
    }
    fclose(f);
    return 0;
}
