// CRC-16 with the CCITT polynomial through tables built at compile time. A block is summed eight
// bytes a step: every texture of a level is summed on each load.
#include "core/crc.h"

#include <array>

namespace {

using Table = std::array<uint16_t, 256>;

// kTables[k][b]: what byte b adds to the register when k more bytes follow it (kTables[0] is
// the ordinary one-byte table).
constexpr std::array<Table, 8> MakeTables() {
    std::array<Table, 8> t{};
    for (int i = 0; i < 256; i++) {
        uint16_t v = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; b++) v = static_cast<uint16_t>((v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1);
        t[0][i] = v;
    }
    for (int k = 1; k < 8; k++)
        for (int i = 0; i < 256; i++) {
            const uint16_t v = t[k - 1][i];
            t[k][i] = static_cast<uint16_t>((v << 8) ^ t[0][v >> 8]);
        }
    return t;
}

constexpr std::array<Table, 8> kTables = MakeTables();

}  // namespace

void CRC_Start(uint16_t* crc) { *crc = 0xFFFF; }

void CRC_AddByte(uint16_t* crc, uint8_t byte) {
    *crc = static_cast<uint16_t>((*crc << 8) ^ kTables[0][(*crc >> 8) ^ byte]);
}

uint16_t CRC_OfBlock(const void* data, int count) {
    uint16_t crc = 0xFFFF;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The register only meets the first two bytes of a step; the other six add their own terms.
    for (; count >= 8; count -= 8, p += 8)
        crc = static_cast<uint16_t>(kTables[7][(crc >> 8) ^ p[0]] ^ kTables[6][(crc & 0xFF) ^ p[1]] ^
                                    kTables[5][p[2]] ^ kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^
                                    kTables[1][p[6]] ^ kTables[0][p[7]]);
    for (; count > 0; count--, p++) crc = static_cast<uint16_t>((crc << 8) ^ kTables[0][(crc >> 8) ^ *p]);
    return crc;
}
