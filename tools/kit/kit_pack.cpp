// Pack files: the "PACK" archive with its directory at the end, a reader of
// that directory for round-trip checks, and the pack-specific damage.
#include "kit.h"

#include <cstdio>
#include <stdexcept>

namespace kit {

// An archive is laid out as a 12-byte header, the file contents back to back, then one 64-byte
// directory record per file: name, position, length. Positions are known only once the contents
// are written, so pack_file collects them and patches the header's offset and length at the end.
// pack_directory reads that layout back after checking its bounds. The damage helpers take a
// well-formed pack and return a copy with one header or directory field altered.
Bytes pack_file(const std::vector<PackEntry>& entries) {
    Bytes b;
    put_text(b, "PACK");
    put_u32(b, 0); // directory offset, patched below
    put_u32(b, 0); // directory length
    std::vector<std::uint32_t> positions;
    for (const PackEntry& e : entries) {
        // The directory field is 56 bytes and must keep a terminating zero.
        if (e.name.empty() || e.name.size() > 55)
            throw std::invalid_argument("kit: pack entry name \"" + e.name + "\" must be 1-55 characters");
        positions.push_back(static_cast<std::uint32_t>(b.size()));
        put_bytes(b, e.data);
    }
    // Nothing may be appended between this point and the directory loop, or the patched offset
    // would miss the first record.
    const auto dir_offset = static_cast<std::uint32_t>(b.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put_fixed_name(b, entries[i].name, 56);
        put_u32(b, positions[i]);
        put_u32(b, static_cast<std::uint32_t>(entries[i].data.size()));
    }
    set_u32(b, 4, dir_offset);
    set_u32(b, 8, static_cast<std::uint32_t>(entries.size() * kPackEntrySize));
    return b;
}

std::vector<PackDirEntry> pack_directory(const Bytes& pak) {
    if (pak.size() < kPackHeaderSize || std::string(pak.begin(), pak.begin() + 4) != "PACK")
        throw std::invalid_argument("kit: not a pack file");
    const std::uint32_t offset = get_u32(pak, 4);
    const std::uint32_t count = get_u32(pak, 8) / kPackEntrySize;
    // Testing the offset first keeps the subtraction from wrapping, and dividing avoids an
    // overflowing product. A 140-byte pack with its directory at 76 has room for (140 - 76) / 64 =
    // 1 record.
    if (offset > pak.size() || count > (pak.size() - offset) / kPackEntrySize)
        throw std::invalid_argument("kit: pack directory lies outside the file");
    std::vector<PackDirEntry> dir;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = offset + i * kPackEntrySize;
        PackDirEntry e;
        // Stops at the first zero or after 56 bytes, so a name without a terminator cannot run
        // into the position field.
        for (std::size_t k = 0; k < 56 && pak[at + k]; ++k) e.name.push_back(static_cast<char>(pak[at + k]));
        e.position = get_u32(pak, at + 56);
        e.length = get_u32(pak, at + 60);
        dir.push_back(e);
    }
    return dir;
}

Bytes pack_bad_magic(const Bytes& pak) { return with_magic(pak, "PAKK"); }

Bytes pack_bad_directory_offset(const Bytes& pak, std::int32_t offset) { return with_i32(pak, 4, offset); }

Bytes pack_entry_past_end(const Bytes& pak, std::size_t index) {
    const std::uint32_t offset = get_u32(pak, 4);
    if (index >= get_u32(pak, 8) / kPackEntrySize) throw std::invalid_argument("kit: no such pack entry");
    const std::size_t at = offset + index * kPackEntrySize;
    const std::uint32_t position = get_u32(pak, at + 56);
    // One byte more than the file holds from the entry's position on.
    return with_u32(pak, at + 60, static_cast<std::uint32_t>(pak.size() - position + 1));
}

// Minus one whole record, so that a signed reader gets a count of exactly -1.
Bytes pack_negative_count(const Bytes& pak) { return with_i32(pak, 8, -static_cast<std::int32_t>(kPackEntrySize)); }

Bytes pack_directory_length(const Bytes& pak, std::int32_t length) { return with_i32(pak, 8, length); }

// Each file holds its own name as its contents, f0000.txt onwards, so a mixed-up entry can be
// recognised by its data.
Bytes pack_with_count(std::size_t files) {
    std::vector<PackEntry> entries;
    entries.reserve(files);
    for (std::size_t i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04zu.txt", i);
        Bytes data;
        put_text(data, name);
        entries.push_back({name, data});
    }
    return pack_file(entries);
}

} // namespace kit
