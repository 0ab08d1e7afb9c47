// CRC-16 with the CCITT polynomial, one byte at a time through a table built at compile time.
#include "core/crc.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        uint16_t v = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; b++) v = static_cast<uint16_t>((v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1);
        t[i] = v;
    }
    return t;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeTable();

}  // namespace

void CRC_Start(uint16_t* crc) { *crc = 0xFFFF; }

void CRC_AddByte(uint16_t* crc, uint8_t byte) {
    *crc = static_cast<uint16_t>((*crc << 8) ^ kCrcTable[(*crc >> 8) ^ byte]);
}

uint16_t CRC_OfBlock(const void* data, int count) {
    // The running value stays in a register: every texture of a level is summed on each load.
    uint16_t crc = 0xFFFF;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (int i = 0; i < count; i++) crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[(crc >> 8) ^ p[i]]);
    return crc;
}
