// Fuzzes the pack directory reader with arbitrary bytes as an in-memory pack: a damaged header or
// directory must be refused, and every entry that is accepted must lie inside the data, so that
// looking it up and loading it never reads outside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "core/filesys.h"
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
    std::vector<uint8_t> copy(data, data + size);
    int mark = Hunk_CurrentLowMark();
    com_searchpaths = nullptr;
    // Either the header at the start or one at a small offset, as a map's embedded pack has.
    int offset = size > 0 ? data[0] % 16 : 0;
    PackRecord* pack = COM_OpenMemoryPack("fuzz", copy.data(), static_cast<int>(copy.size()), offset);
    if (pack) {
        COM_AddPackToSearchPath(pack);
        for (int i = 0; i < pack->numfiles && i < 64; i++) {
            const packfile& e = pack->files[i];
            if (e.position < 0 || e.length < 0 || static_cast<size_t>(e.position) + e.length > size) abort();
            if (std::strlen(e.name) >= sizeof(e.name)) abort();
            try {
                uint8_t* got = COM_LoadToHunk(e.name);
                if (got && got[COM_FileSize] != 0) abort();
            } catch (const HostAbort&) {
            }
        }
    }
    com_searchpaths = nullptr;
    Hunk_FreeToLowMark(mark);
    return 0;
}
