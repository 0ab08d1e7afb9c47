// Fuzz target for the CD track files' wave header walk: the input is a whole track file read
// through the same bounded read callback shape the drive uses. A track it accepts must have its
// samples inside the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sound/cd_device.h"

namespace {
struct Memory {
    const uint8_t* data;
    int64_t size;
};

bool ReadMemory(void* ctx, int64_t offset, void* dest, int n) {
    const Memory* m = static_cast<const Memory*>(ctx);
    if (offset < 0 || n < 0 || offset > m->size || n > m->size - offset) return false;
    std::memcpy(dest, m->data + offset, static_cast<size_t>(n));
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Memory m{data, static_cast<int64_t>(size)};
    CDTrackFormat f;
    if (CDDev_ParseTrack(ReadMemory, &m, m.size, &f)) {
        int64_t frame = f.channels * f.bits / 8;
        if (f.frames <= 0 || frame <= 0 || f.data_offset < 0 || f.data_offset + f.frames * frame > m.size) std::abort();
    }
    return 0;
}
