// Round trips of the kit's archives: pack directories point at the right
// bytes, WAD lump tables and mip textures have the layout loaders read, and
// the named damage changes exactly the field it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "kit/kit.h"

namespace {

// Copies the characters without a terminating zero, so "alpha" becomes exactly five bytes and the
// length checks can use the text's own size.
kit::Bytes text_bytes(const std::string& s) { return kit::Bytes(s.begin(), s.end()); }

TEST(KitPack, DirectoryPointsAtEachEntrysBytes) {
    // The entries cover the edges of the format: a file with no bytes, a name with a folder in it,
    // and a name of 55 characters, the longest that still leaves room for a zero in 56.
    const std::vector<kit::PackEntry> entries = {
        {"progs.dat", text_bytes("first file")},
        {"maps/start.bsp", kit::Bytes(1000, 7)},
        {"empty.txt", {}},
        {std::string(55, 'n'), text_bytes("longest name")},
    };
    const kit::Bytes pak = kit::pack_file(entries);
    ASSERT_EQ(std::string(pak.begin(), pak.begin() + 4), "PACK");
    // The header stores the directory's length in bytes, not a count: four entries of 64 bytes
    // make 256.
    EXPECT_EQ(kit::get_u32(pak, 8), entries.size() * 64);
    EXPECT_EQ(kit::get_u32(pak, 4) + kit::get_u32(pak, 8), pak.size()) << "directory ends the file";

    const auto dir = kit::pack_directory(pak);
    ASSERT_EQ(dir.size(), entries.size());
    for (std::size_t i = 0; i < dir.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_EQ(dir[i].name, entries[i].name);
        ASSERT_EQ(dir[i].length, entries[i].data.size());
        // Bounds come before contents: the comparison below reads straight from pak and would run
        // off its end if a position or length were wrong.
        ASSERT_LE(dir[i].position + dir[i].length, pak.size());
        EXPECT_TRUE(std::equal(entries[i].data.begin(), entries[i].data.end(), pak.begin() + dir[i].position));
        // The 56-byte name field keeps a terminating zero even for the longest name.
        EXPECT_EQ(pak[kit::get_u32(pak, 4) + i * 64 + 55], 0);
    }
    // A name of 56 characters would fill the field and leave no terminating zero, so it is refused
    // rather than cut. An empty name is refused too.
    EXPECT_THROW(kit::pack_file({{std::string(56, 'n'), {}}}), std::invalid_argument);
    EXPECT_THROW(kit::pack_file({{"", {}}}), std::invalid_argument);
}

TEST(KitPack, NamedDamageChangesOnlyItsField) {
    // Two entries are needed so that damage aimed at entry 1 can be told from damage to the first
    // record.
    const kit::Bytes pak = kit::pack_file({{"a.txt", text_bytes("alpha")}, {"b.txt", text_bytes("beta")}});
    const std::size_t dir = kit::get_u32(pak, 4);
    struct Case {
        const char* what;
        kit::Bytes bad;
        std::size_t offset;
        std::uint32_t value;
    };
    // Numbers are stored low byte first, so the magic "PAKK" reads as 0x4B4B4150. In a 64-byte
    // record the position sits at 56 and the length at 60. The last case sets the second entry's
    // length to the room left after its position plus one, the smallest length that overruns the
    // file.
    const Case cases[] = {
        {"magic", kit::pack_bad_magic(pak), 0, 0x4B4B4150u /* "PAKK" */},
        {"directory offset", kit::pack_bad_directory_offset(pak, 5000), 4, 5000},
        {"negative count", kit::pack_negative_count(pak), 8, static_cast<std::uint32_t>(-64)},
        {"entry past end", kit::pack_entry_past_end(pak, 1), dir + 64 + 60,
         static_cast<std::uint32_t>(pak.size() - kit::get_u32(pak, dir + 64 + 56) + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.bad.size(), pak.size());
        EXPECT_EQ(kit::get_u32(c.bad, c.offset), c.value);
        // Bytes outside the 4-byte field must match the undamaged file, so a loader test built on
        // this damage fails for the named reason and no other.
        for (std::size_t i = 0; i < pak.size(); ++i)
            if (i < c.offset || i >= c.offset + 4) {
                ASSERT_EQ(c.bad[i], pak[i]) << "byte " << i;
            }
    }
    EXPECT_THROW(kit::pack_directory(kit::pack_bad_directory_offset(pak)), std::invalid_argument);
    // The count is the length divided by 64, rounded down, so the 36 bytes left over are ignored
    // instead of refused.
    EXPECT_EQ(kit::pack_directory(kit::pack_directory_length(pak, 100)).size(), 1u) << "100 bytes hold one entry";
    // All 2049 records come back, so the kit's own reader sets no entry limit below that and
    // leaves such checks to the loader under test.
    EXPECT_EQ(kit::pack_directory(kit::pack_with_count(2049)).size(), 2049u);
}

TEST(KitWad, LumpTableDescribesEveryLump) {
    // Sizes of 3, 23 and 9 bytes are not multiples of four, so the writer has to pad between lumps
    // for the alignment check below to hold.
    const std::vector<kit::WadLump> lumps = {
        {"odd", kit::kLumpRaw, kit::Bytes(3, 1), 0},
        {"pic", kit::kLumpPicture, kit::lmp(kit::make_picture(5, 3, 2)), 0},
        {"sixteen_chars_ok", kit::kLumpRaw, kit::Bytes(9, 2), 0},
    };
    const kit::Bytes wad = kit::wad2(lumps);
    ASSERT_EQ(std::string(wad.begin(), wad.begin() + 4), "WAD2");
    EXPECT_EQ(kit::get_i32(wad, 4), 3);
    // The table holds 32 bytes per lump and ends the file, so its offset plus 96 must equal the
    // file size.
    EXPECT_EQ(kit::get_u32(wad, 8) + 3 * 32, wad.size());
    const auto dir = kit::wad_directory(wad);
    ASSERT_EQ(dir.size(), lumps.size());
    for (std::size_t i = 0; i < dir.size(); ++i) {
        SCOPED_TRACE(lumps[i].name);
        EXPECT_EQ(dir[i].name, lumps[i].name);
        EXPECT_EQ(dir[i].type, lumps[i].type);
        // Both sizes give the lump's real length without padding: the first lump reports 3, not 4.
        EXPECT_EQ(dir[i].disk_size, lumps[i].data.size());
        EXPECT_EQ(dir[i].memory_size, lumps[i].data.size());
        EXPECT_EQ(dir[i].position % 4, 0u);
        ASSERT_LE(dir[i].position + dir[i].disk_size, wad.size());
        EXPECT_TRUE(std::equal(lumps[i].data.begin(), lumps[i].data.end(), wad.begin() + dir[i].position));
    }
    // A picture lump starts with its width and height as 4-byte numbers, here 5 and 3, followed by
    // the pixels.
    EXPECT_EQ(kit::get_i32(wad, dir[1].position), 5);
    EXPECT_EQ(kit::get_i32(wad, dir[1].position + 4), 3);
    // Sixteen characters may fill the name field with no terminating zero, unlike a pack name, so
    // 17 is the first length refused.
    EXPECT_THROW(kit::wad2({{std::string(17, 'x'), kit::kLumpRaw, {}, 0}}), std::invalid_argument);

    EXPECT_EQ(kit::get_i32(kit::wad_negative_count(wad), 4), -1);
    // The view points into a temporary that lives until the comparison is done. Keeping the view
    // in a variable would leave it dangling.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(kit::wad_bad_magic(wad).data()), 4), "WADX");
    const kit::Bytes past = kit::wad_lump_past_end(wad, 2);
    // The table's offset is read from the undamaged file, and each record begins with the lump's
    // position, so this looks at the third lump's position.
    EXPECT_GT(kit::get_u32(past, kit::get_u32(wad, 8) + 2 * 32), wad.size());
    EXPECT_THROW(kit::wad_directory(kit::wad_bad_directory_offset(wad)), std::invalid_argument);
}

TEST(KitWad, GfxWadHoldsThePicturesLookedUpByName) {
    const kit::Bytes wad = kit::gfx_wad();
    const auto dir = kit::wad_directory(wad);
    std::set<std::string> names;
    for (const auto& e : dir) {
        // insert reports false in second when the name is already there, which catches a duplicate
        // that a lookup by name would hide.
        EXPECT_TRUE(names.insert(e.name).second) << "duplicate lump " << e.name;
        EXPECT_LE(e.name.size(), 16u);
        EXPECT_TRUE(std::none_of(e.name.begin(), e.name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
        if (e.type == kit::kLumpPicture) {
            // Eight bytes of width and height precede one byte per pixel, so a 24 x 24 picture
            // must take 584 bytes on disk.
            const auto w = kit::get_i32(wad, e.position), h = kit::get_i32(wad, e.position + 4);
            EXPECT_EQ(e.disk_size, 8u + static_cast<std::uint32_t>(w * h)) << e.name;
            // Drawing overwrites the first 20 pixel bytes with the texture record.
            EXPECT_GE(w * h, 20) << e.name;
        }
    }
    for (const char* need : {"conchars", "disc", "backtile", "net", "turtle", "num_0", "num_minus", "anum_9",
                             "num_colon", "num_slash", "inv_lightng", "inv2_shotgun", "inva5_rlaunch", "sb_cells",
                             "sb_armor3", "sb_quad", "sb_sigil4", "face1", "face_p5", "face_invis", "face_invul2",
                             "face_inv2", "face_quad", "sbar", "ibar", "scorebar", "inva3_prox", "sb_eshld",
                             "r_invbar2", "r_ammoplasma", "r_teambord"})
        EXPECT_TRUE(names.count(need)) << need;
    const auto chars = std::find_if(dir.begin(), dir.end(), [](const auto& e) { return e.name == "conchars"; });
    // Must stop the test here when the lump is missing, because the next lines dereference the
    // iterator.
    ASSERT_NE(chars, dir.end());
    EXPECT_EQ(chars->disk_size, 128u * 128u) << "raw pixels, no picture header";
    EXPECT_NE(chars->type, kit::kLumpPicture);
}

TEST(KitWad, MipTextureLayoutPutsPaletteAfterFourLevels) {
    kit::Palette pal{};
    // The values wrap at 256, entry 37 being 259 - 256 = 3. Neighbouring bytes differ, so a
    // palette written one byte off would not compare equal.
    for (int i = 0; i < 768; ++i) pal[i] = static_cast<std::uint8_t>(i * 7);
    const kit::Picture pic = kit::texture_picture(32, 16, 3);
    const kit::Bytes wad = kit::wad3({kit::wad3_texture_lump("{fence", pic, pal)});
    ASSERT_EQ(std::string(wad.begin(), wad.begin() + 4), "WAD3");
    const auto dir = kit::wad_directory(wad);
    ASSERT_EQ(dir.size(), 1u);
    EXPECT_EQ(dir[0].type, kit::kLumpMipTex);
    // The offsets inside a mip texture count from the start of its lump, so the lump is cut out
    // before they are used.
    const kit::Bytes lump(wad.begin() + dir[0].position, wad.begin() + dir[0].position + dir[0].disk_size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lump.data())), "{fence");
    EXPECT_EQ(kit::get_i32(lump, 16), 32);
    EXPECT_EQ(kit::get_i32(lump, 20), 16);
    const std::uint32_t first = kit::get_u32(lump, 24);
    EXPECT_EQ(first, kit::kMipTexHeaderSize);
    // Each level has a quarter of the pixels of the one before: 512, 128, 32 and 8. An offset is
    // the previous offset plus the previous level's size, so level 2 starts at first + 512 + 128.
    for (int level = 1; level < 4; ++level)
        EXPECT_EQ(kit::get_u32(lump, 24 + 4 * level), kit::get_u32(lump, 20 + 4 * level) + (32u * 16u >> (2 * (level - 1))));
    EXPECT_TRUE(std::equal(pic.pixels.begin(), pic.pixels.end(), lump.begin() + first));
    // The four levels add up to 85/64 of the full size: 512 * 85 / 64 = 680 bytes. A 2-byte colour
    // count of 256 follows, then the 768 palette bytes.
    const std::size_t pal_at = first + (32 * 16 * 85) / 64;
    EXPECT_EQ(kit::get_u16(lump, pal_at), 256);
    EXPECT_TRUE(std::equal(pal.begin(), pal.end(), lump.begin() + pal_at + 2));
    // Level 1 keeps the top-left pixel of every 2 x 2 square.
    EXPECT_EQ(lump[kit::get_u32(lump, 28) + 1], pic.pixels[2]);

    EXPECT_EQ(kit::miptex("wall", pic).size(), kit::kMipTexHeaderSize + 32 * 16 * 85 / 64) << "no palette for maps";
    // Inside the texture the 16-byte name needs a terminating zero, so 16 characters are too many
    // here although a lump table entry accepts them.
    EXPECT_THROW(kit::miptex("sixteen_letters!", pic), std::invalid_argument);
}

TEST(KitPalette, ColormapKeepsBrightColoursAndFadesToBlack) {
    const kit::Bytes map = kit::colormap_lmp();
    ASSERT_EQ(map.size(), kit::kColormapSize);
    const kit::Palette& pal = kit::default_palette();
    ASSERT_EQ(kit::palette_lmp().size(), 768u);
    // The map has 64 light rows of 256 entries. Indices 224 to 255 must map to themselves in each
    // row, so light does not change them.
    for (int row = 0; row < 64; ++row)
        for (int i = 224; i < 256; ++i) ASSERT_EQ(map[row * 256 + i], i) << "row " << row;
    auto brightness = [&](int index) { return pal[index * 3] + pal[index * 3 + 1] + pal[index * 3 + 2]; };
    for (int i = 0; i < 224; ++i) {
        // Row 32 is unlit: each colour maps to itself (or an equal colour).
        const int same = map[32 * 256 + i];
        EXPECT_TRUE(std::equal(&pal[same * 3], &pal[same * 3 + 3], &pal[i * 3])) << i;
        EXPECT_GE(brightness(map[i]), brightness(i)) << "row 0 is brighter, " << i;
        // A sum of 48 out of 765 passes, so the darkest row has to be near black but not exactly
        // black.
        EXPECT_LE(brightness(map[63 * 256 + i]), 3 * 16) << i;
    }
}

} // namespace
