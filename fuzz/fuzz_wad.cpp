// Fuzzes the WAD2 directory reader and the WAD3 texture converter with arbitrary bytes: a damaged
// file must end in a game error (caught here) and an accepted one must keep every lump and
// picture inside the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/wad.h"
#include "core/zone.h"
#include "host/host.h"

#include "fuzz_start.h"

namespace {

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    static std::vector<uint8_t> pool(16 << 20);
    fuzz_start::Pool(pool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    if (size > (1 << 20)) return 0;
    int mark = Hunk_CurrentLowMark();
    uint8_t* copy = static_cast<uint8_t*>(Hunk_AllocName(static_cast<int>(size), "fuzz"));
    if (size) std::memcpy(copy, data, size);
    try {
        W_PrepareWad2(copy, static_cast<int>(size), "fuzz.wad");
        for (int i = 0; i < wad_numlumps; i++) {
            const WadLumpInfo& l = wad_lumps[i];
            if (l.filepos < 0 || l.size < 0 || static_cast<size_t>(l.filepos) + l.size > size) abort();
            char name[17];
            std::memcpy(name, l.name, 16);
            name[16] = 0;
            if (!name[0]) continue;
            if (W_GetLumpinfo(name)->filepos < 0) abort();
        }
    } catch (const HostAbort&) {
    }
    uint8_t* rgba = W_ConvertWAD3Texture(data, static_cast<int>(size));
    std::free(rgba);
    Hunk_FreeToLowMark(mark);
    return 0;
}
