// Fuzz target: a console bridge request block as a hostile parent could write
// it. The first byte chooses a console output to lay out first (so row reads
// meet varied buffers); the rest is the block, answered in place.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/conproc.h"
#include "platform/bridge_console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Plat_BridgeConsoleDisable();
    Plat_BridgeConsoleEnable();
    static const char text[] = "line one\nline\ttwo\r\bthree\n";
    for (int i = 0; i < data[0] % 40; i++) Plat_BridgeConsoleOutput(text, sizeof text - 1);
    std::vector<uint8_t> block(data + 1, data + size);
    if (block.size() >= 4) Sys_BridgeAnswer(block.data(), block.size());
    // Drain what a type request queued, as the line reader would.
    while (Plat_BridgeConsoleInput() >= 0) {
    }
    return 0;
}
