// A strict reader of the AVI files the capture writes, for tests: walks the RIFF tree with
// every size bounds-checked, decodes avih, each stream's strh and strf, the movi chunks and
// idx1, and checks that each index entry points at its chunk. `error` says what was wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avi_test {

struct StreamInfo {
    std::string type, handler;
    uint32_t scale = 0, rate = 0, length = 0, suggested = 0, sample_size = 0;
    int16_t frame[4] = {0, 0, 0, 0};
    std::vector<uint8_t> format;  // strf body
};

struct Chunk {
    std::string id;
    uint32_t size = 0;
    size_t data_at = 0;  // file offset of the body
};

struct IndexEntry {
    std::string id;
    uint32_t flags = 0, offset = 0, size = 0;
};

struct AviFile {
    bool ok = false;
    std::string error;
    std::vector<uint8_t> bytes;
    uint32_t riff_size = 0;
    uint32_t usec_per_frame = 0, max_bytes_per_sec = 0, flags = 0, total_frames = 0, streams = 0, suggested = 0,
             width = 0, height = 0;
    std::vector<StreamInfo> stream;
    bool junk_in_header = false;
    size_t movi_at = 0;  // offset of the "movi" type word
    std::vector<Chunk> chunks;
    std::vector<IndexEntry> index;

    uint32_t U32(size_t at) const;
    uint16_t U16(size_t at) const;
};

AviFile ReadAvi(const std::string& path);

}  // namespace avi_test
