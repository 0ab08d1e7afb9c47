// CRC-16 (CCITT polynomial 0x1021, start 0xFFFF, no reflection, no final xor), table driven.
// Used to check program sets, maps and texture data. Needs nothing.
#pragma once

#include <cstddef>
#include <cstdint>

void CRC_Start(uint16_t* crc);
void CRC_AddByte(uint16_t* crc, uint8_t byte);
uint16_t CRC_OfBlock(const void* data, int count);
