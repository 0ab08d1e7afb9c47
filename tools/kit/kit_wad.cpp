// WAD2 and WAD3 files, mip textures, and the picture lumps of "gfx.wad" that
// the start-up, console, screen and status bar look up by name.
#include "kit.h"

#include <cstdio>
#include <stdexcept>

namespace kit {

// Wads are built here as a 12-byte header, lump data aligned to 4 bytes, and a trailing directory
// of 32-byte records whose offset is patched in last. wad_directory reads those records back after
// a bounds check. The picture set goes through picture_lump into standard_gfx_lumps, and gfx_wad
// packs the result once and keeps it. The damage helpers return copies with one field changed,
// while miptex builds a texture lump that wad3_texture_lump wraps together with its palette.
Bytes wad_file(std::string_view magic4, const std::vector<WadLump>& lumps) {
    if (magic4.size() != 4) throw std::invalid_argument("kit: a wad magic has 4 characters");
    Bytes b;
    put_text(b, magic4);
    put_i32(b, static_cast<std::int32_t>(lumps.size()));
    put_u32(b, 0); // directory offset, patched below
    std::vector<std::uint32_t> positions;
    for (const WadLump& l : lumps) {
        if (l.name.empty() || l.name.size() > 16)
            throw std::invalid_argument("kit: wad lump name \"" + l.name + "\" must be 1-16 characters");
        while (b.size() % 4) b.push_back(0);
        // Recorded after the padding, so the directory points at the aligned start: a 5-byte first
        // lump at 12 ends at 17 and the second starts at 20.
        positions.push_back(static_cast<std::uint32_t>(b.size()));
        put_bytes(b, l.data);
    }
    while (b.size() % 4) b.push_back(0);
    set_u32(b, 8, static_cast<std::uint32_t>(b.size()));
    for (std::size_t i = 0; i < lumps.size(); ++i) {
        const WadLump& l = lumps[i];
        put_u32(b, positions[i]);
        put_u32(b, static_cast<std::uint32_t>(l.data.size()));
        // The size is written twice, once as the size on disk and once as the size in memory, the
        // order in which wad_directory reads them.
        put_u32(b, static_cast<std::uint32_t>(l.data.size()));
        put_u8(b, l.type);
        put_u8(b, l.compression);
        // Two filler bytes put the name at offset 16 of the record.
        put_u16(b, 0);
        put_fixed_name(b, l.name, 16);
    }
    return b;
}

Bytes wad2(const std::vector<WadLump>& lumps) { return wad_file("WAD2", lumps); }
Bytes wad3(const std::vector<WadLump>& lumps) { return wad_file("WAD3", lumps); }

WadLump picture_lump(std::string_view name, const Picture& pic) {
    return WadLump{std::string(name), kLumpPicture, lmp(pic), 0};
}

std::vector<WadDirEntry> wad_directory(const Bytes& wad) {
    if (wad.size() < kWadHeaderSize) throw std::invalid_argument("kit: wad shorter than its header");
    const std::int32_t count = get_i32(wad, 4);
    const std::uint32_t offset = get_u32(wad, 8);
    // The sign is tested before the cast, since a count of -1 would turn into a huge unsigned
    // number. The offset is tested before the subtraction for the same reason.
    if (count < 0 || offset > wad.size() || static_cast<std::uint32_t>(count) > (wad.size() - offset) / kWadEntrySize)
        throw std::invalid_argument("kit: wad directory lies outside the file");
    std::vector<WadDirEntry> dir;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::size_t at = offset + static_cast<std::size_t>(i) * kWadEntrySize;
        WadDirEntry e;
        e.position = get_u32(wad, at);
        e.disk_size = get_u32(wad, at + 4);
        e.memory_size = get_u32(wad, at + 8);
        e.type = wad[at + 12];
        e.compression = wad[at + 13];
        // A 16-character name fills its field with no terminating zero, so the length limit must
        // end the loop as well.
        for (std::size_t k = 0; k < 16 && wad[at + 16 + k]; ++k) e.name.push_back(static_cast<char>(wad[at + 16 + k]));
        dir.push_back(e);
    }
    return dir;
}

std::vector<WadLump> standard_gfx_lumps() {
    std::vector<WadLump> lumps;
    // The name arrives as a std::string and is copied into the lump, which lets the callers below
    // reuse one character buffer for every formatted name.
    auto pic = [&](const std::string& name, int w, int h, int ramp, std::string_view label) {
        lumps.push_back(picture_lump(name, make_picture(w, h, ramp, label)));
    };
    char name[32];

    // The character set is a raw 128 x 128 lump: its users take the pixels
    // directly, without a picture header.
    const Picture chars = charset_picture();
    lumps.push_back(WadLump{"conchars", kLumpRaw, chars.pixels, 0});
    pic("disc", 24, 24, 4, "D");
    pic("backtile", 64, 64, 1, "");
    pic("net", 32, 32, 3, "NET");
    pic("turtle", 32, 32, 3, "SLOW");

    // Both digit sets share their shapes and differ only in the colour ramp, 12 for num_ and 4 for
    // anum_.
    for (int i = 0; i < 10; ++i) {
        const std::string digit(1, static_cast<char>('0' + i));
        std::snprintf(name, sizeof name, "num_%d", i);
        pic(name, 24, 24, 12, digit);
        std::snprintf(name, sizeof name, "anum_%d", i);
        pic(name, 24, 24, 4, digit);
    }
    pic("num_minus", 24, 24, 12, "-");
    pic("anum_minus", 24, 24, 4, "-");
    pic("num_colon", 16, 24, 12, ":");
    pic("num_slash", 16, 24, 12, "/");

    // Adds seven lumps per weapon: inv_ on the given ramp, inv2_ on the next, and inva1_ to inva5_
    // on the one after. For "shotgun" with ramp 9 these are ramps 9, 10 and 11. The inva prefix
    // takes 6 characters, so a weapon name can have at most 10 before wad_file rejects the lump
    // name.
    auto weapon_rows = [&](const char* const* weapons, int n, int ramp) {
        for (int w = 0; w < n; ++w) {
            std::snprintf(name, sizeof name, "inv_%s", weapons[w]);
            pic(name, 24, 16, ramp, weapons[w]);
            std::snprintf(name, sizeof name, "inv2_%s", weapons[w]);
            pic(name, 24, 16, ramp + 1, weapons[w]);
            for (int f = 1; f <= 5; ++f) {
                std::snprintf(name, sizeof name, "inva%d_%s", f, weapons[w]);
                pic(name, 24, 16, ramp + 2, weapons[w]);
            }
        }
    };
    static const char* const kWeapons[] = {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch", "lightng"};
    // The count is passed by hand and must match the array's length.
    weapon_rows(kWeapons, 7, 9);

    // Adding 3 to the pointer skips "sb_", so the label drawn for "sb_shells" is "shells". The
    // loops below skip their own prefixes the same way, and a name with a shorter prefix would
    // lose part of its label.
    for (const char* n : {"sb_shells", "sb_nails", "sb_rocket", "sb_cells"}) pic(n, 24, 24, 5, n + 3);
    for (const char* n : {"sb_armor1", "sb_armor2", "sb_armor3"}) pic(n, 24, 24, 3, n + 3);
    for (const char* n : {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"}) pic(n, 16, 16, 2, n + 3);
    for (int i = 1; i <= 4; ++i) {
        std::snprintf(name, sizeof name, "sb_sigil%d", i);
        pic(name, 8, 16, 8, "");
    }
    for (int i = 1; i <= 5; ++i) {
        std::snprintf(name, sizeof name, "face%d", i);
        pic(name, 24, 24, 7, std::string(1, static_cast<char>('0' + i)));
        std::snprintf(name, sizeof name, "face_p%d", i);
        pic(name, 24, 24, 4, std::string(1, static_cast<char>('0' + i)));
    }
    for (const char* n : {"face_invis", "face_invul2", "face_inv2", "face_quad"}) pic(n, 24, 24, 13, n + 5);
    pic("sbar", 320, 24, 1, "");
    pic("ibar", 320, 24, 10, "");
    pic("scorebar", 320, 24, 1, "");

    // Expansion sets, loaded only under their command-line switches.
    static const char* const kSembrixWeapons[] = {"laser", "mjolnir", "gren_prox", "prox_gren", "prox"};
    weapon_rows(kSembrixWeapons, 5, 9);
    pic("sb_wsuit", 16, 16, 2, "ws");
    pic("sb_eshld", 16, 16, 2, "es");
    pic("r_invbar1", 320, 24, 10, "");
    pic("r_invbar2", 320, 24, 10, "");
    for (const char* n : {"r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma"}) pic(n, 24, 16, 9, n + 2);
    pic("r_shield1", 16, 16, 2, "sh");
    pic("r_agrav1", 16, 16, 2, "ag");
    pic("r_teambord", 24, 24, 1, "");
    // The skipped prefix here is "r_ammo", which leaves "lava", "multi" and "plasma" as labels.
    for (const char* n : {"r_ammolava", "r_ammomulti", "r_ammoplasma"}) pic(n, 24, 24, 5, n + 6);
    return lumps;
}

// The wad is built on the first call only. Returning by value gives each caller its own copy, so
// damaging one does not touch the cached bytes.
Bytes gfx_wad() {
    static const Bytes cached = wad2(standard_gfx_lumps());
    return cached;
}

Bytes wad_bad_magic(const Bytes& wad) { return with_magic(wad, "WADX"); }

Bytes wad_bad_directory_offset(const Bytes& wad, std::int32_t offset) { return with_i32(wad, 8, offset); }

// Moves the lump's position to 16 bytes beyond the end of the file and leaves its sizes alone, so
// even a lump of length zero lies outside.
Bytes wad_lump_past_end(const Bytes& wad, std::size_t index) {
    const std::int32_t count = get_i32(wad, 4);
    if (count < 0 || index >= static_cast<std::size_t>(count)) throw std::invalid_argument("kit: no such wad lump");
    const std::size_t at = get_u32(wad, 8) + index * kWadEntrySize;
    return with_u32(wad, at, static_cast<std::uint32_t>(wad.size() + 16));
}

Bytes wad_negative_count(const Bytes& wad) { return with_i32(wad, 4, -1); }

// Only the header's count changes. The directory keeps its records, so a larger count claims
// records that were not written.
Bytes wad_with_count(const Bytes& wad, std::int32_t count) { return with_i32(wad, 4, count); }

// Writes a 40-byte header (name, width, height, four level offsets) and then the four levels. A 16
// x 16 texture has levels of 256, 64, 16 and 4 bytes at offsets 40, 296, 360 and 376. The
// 15-character limit keeps a terminating zero in the 16-byte name field.
Bytes miptex(std::string_view name, const Picture& level0, const Palette* own_palette) {
    if (name.empty() || name.size() > 15)
        throw std::invalid_argument("kit: texture name \"" + std::string(name) + "\" must be 1-15 characters");
    // The smallest level takes every 8th pixel, so multiples of 8 make each level exactly half the
    // width and height of the one before.
    if (level0.width <= 0 || level0.height <= 0 || level0.width % 8 || level0.height % 8 ||
        level0.pixels.size() != static_cast<std::size_t>(level0.width) * level0.height)
        throw std::invalid_argument("kit: mip texture size must be a positive multiple of 8 with matching pixels");
    Bytes b;
    put_fixed_name(b, name, 16);
    put_i32(b, level0.width);
    put_i32(b, level0.height);
    const std::size_t offsets_at = b.size();
    for (int i = 0; i < 4; ++i) put_u32(b, 0);
    for (int level = 0; level < 4; ++level) {
        // Offsets count from the start of the lump, not of the wad, so the lump can be placed
        // anywhere.
        set_u32(b, offsets_at + level * 4, static_cast<std::uint32_t>(b.size()));
        // Each reduced level keeps the top-left pixel of every 2^level square.
        const int step = 1 << level;
        for (int y = 0; y < level0.height; y += step)
            for (int x = 0; x < level0.width; x += step)
                b.push_back(level0.pixels[static_cast<std::size_t>(y) * level0.width + x]);
    }
    // The palette follows the last level directly, between a word with its colour count and a
    // closing zero word. Without a palette the lump ends after the pixels.
    if (own_palette) {
        put_u16(b, 256);
        put_bytes(b, *own_palette);
        put_u16(b, 0);
    }
    return b;
}

WadLump wad3_texture_lump(std::string_view name, const Picture& level0, const Palette& pal) {
    return WadLump{std::string(name), kLumpMipTex, miptex(name, level0, &pal), 0};
}

} // namespace kit
