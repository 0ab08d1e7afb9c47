// The content kit: writers for the file formats the engine reads, so that tests
// and the play script can make every fixture and a whole base directory here,
// in the build tree, from procedural pictures and synthesized sounds.
// Everything is built in memory as byte vectors; write_file puts them on disk.
// Needs only the standard library, libpng and libjpeg; never the engine.
// Bad arguments (a name that does not fit its field, a wrong size) throw
// std::invalid_argument: the kit is a tool, its callers are tests and dkit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------- bytes
// Little-endian appenders and patchers. The patchers throw when the field
// would not lie inside the buffer.
void put_u8(Bytes& b, std::uint8_t v);
void put_u16(Bytes& b, std::uint16_t v);
void put_u32(Bytes& b, std::uint32_t v);
void put_i32(Bytes& b, std::int32_t v);
void put_f32(Bytes& b, float v);
void put_bytes(Bytes& b, std::span<const std::uint8_t> data);
void put_text(Bytes& b, std::string_view text);                  // no terminator
void put_fixed_name(Bytes& b, std::string_view name, std::size_t field); // zero-padded; throws when name does not fit
void set_u8(Bytes& b, std::size_t offset, std::uint8_t v);
void set_u16(Bytes& b, std::size_t offset, std::uint16_t v);
void set_u32(Bytes& b, std::size_t offset, std::uint32_t v);
void set_i32(Bytes& b, std::size_t offset, std::int32_t v);
std::uint16_t get_u16(const Bytes& b, std::size_t offset);
std::uint32_t get_u32(const Bytes& b, std::size_t offset);
std::int32_t get_i32(const Bytes& b, std::size_t offset);

// Writes the bytes (or text) to a file, creating its directories.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data);
void write_text_file(const std::filesystem::path& path, std::string_view text);
Bytes read_file(const std::filesystem::path& path); // throws std::runtime_error when unreadable

// ---------------------------------------------------------------- damage
// Generic damage for error tests: each takes a good file's bytes and returns
// a copy with one fault.
Bytes truncated(const Bytes& good, std::size_t length);       // first `length` bytes
Bytes cut_end(const Bytes& good, std::size_t count);          // drops the last `count` bytes
Bytes with_u8(const Bytes& good, std::size_t offset, std::uint8_t v);
Bytes with_u16(const Bytes& good, std::size_t offset, std::uint16_t v);
Bytes with_u32(const Bytes& good, std::size_t offset, std::uint32_t v);
Bytes with_i32(const Bytes& good, std::size_t offset, std::int32_t v);
Bytes with_bytes(const Bytes& good, std::size_t offset, std::span<const std::uint8_t> data);
Bytes with_magic(const Bytes& good, std::string_view magic4);  // overwrites bytes 0-3

// ---------------------------------------------------------------- palette
// 256 entries of red, green, blue. Indices 224-254 are the bright colours that
// the colour map leaves unlit; 255 is the transparent index of pictures.
using Palette = std::array<std::uint8_t, 768>;
const Palette& default_palette();
Bytes palette_lmp(const Palette& pal = default_palette());   // "gfx/palette.lmp", 768 bytes
// "gfx/colormap.lmp": 64 light rows of 256 indices (row 32 about unlit, row 0
// brightest, row 63 black); indices 224-255 are kept in every row.
Bytes colormap_lmp(const Palette& pal = default_palette());
constexpr std::size_t kColormapSize = 64 * 256;
// Nearest palette entry by squared distance, among indices [first, first+count).
std::uint8_t nearest_index(const Palette& pal, int r, int g, int b, int first = 0, int count = 256);

// ---------------------------------------------------------------- pictures
// An 8-bit picture: palette indices row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};
// A framed, shaded tile in one palette ramp (row of 16) with an optional text
// label drawn in the built-in font, so screenshots show what lies where.
Picture make_picture(int width, int height, int ramp, std::string_view label = {});
// ".lmp" layout: width, height (int32 each), then the pixels.
Bytes lmp(const Picture& pic);
// The 128 x 128 character set: 16 x 16 cells of 8 x 8; index 0 is the empty
// background. Characters 128-255 repeat 0-127 in a second colour; the cursor,
// menu-arrow and slider characters (10-13, 128-131) are drawn too.
Picture charset_picture();
// The built-in 8 x 8 glyph of a character, row bits from the top, bit 7 leftmost.
std::array<std::uint8_t, 8> glyph(unsigned char c);

// ---------------------------------------------------------------- pack files
struct PackEntry {
    std::string name;   // relative path with '/', at most 55 characters
    Bytes data;
};
// "PACK", directory offset, directory length; the data of each entry follows
// the header in order, then the 64-byte directory entries.
Bytes pack_file(const std::vector<PackEntry>& entries);
struct PackDirEntry {
    std::string name;
    std::uint32_t position = 0;
    std::uint32_t length = 0;
};
// Reads a well-formed pack's directory back (throws on a damaged one).
std::vector<PackDirEntry> pack_directory(const Bytes& pak);
constexpr std::size_t kPackHeaderSize = 12;
constexpr std::size_t kPackEntrySize = 64;
// Named damage.
Bytes pack_bad_magic(const Bytes& pak);
Bytes pack_bad_directory_offset(const Bytes& pak, std::int32_t offset = 0x7FFFFF00);
Bytes pack_entry_past_end(const Bytes& pak, std::size_t index = 0);   // entry's length runs past the file
Bytes pack_negative_count(const Bytes& pak);                          // directory length -64
Bytes pack_directory_length(const Bytes& pak, std::int32_t length);   // any directory length
Bytes pack_with_count(std::size_t files);  // a well-formed pack of `files` empty-ish entries ("f0000.txt"...)

// ---------------------------------------------------------------- wad files
constexpr std::uint8_t kLumpPalette = 0x40;  // '@'
constexpr std::uint8_t kLumpPicture = 0x42;  // 'B': a .lmp picture with header
constexpr std::uint8_t kLumpMipTex = 0x43;   // 'C': a mip texture
constexpr std::uint8_t kLumpRaw = 0x44;      // 'D': raw pixels without header (conchars)
struct WadLump {
    std::string name;   // at most 16 characters, zero-padded on disk
    std::uint8_t type = kLumpRaw;
    Bytes data;
    std::uint8_t compression = 0;
};
constexpr std::size_t kWadHeaderSize = 12;
constexpr std::size_t kWadEntrySize = 32;
// Header (magic, count, directory offset), each lump's data (4-aligned), then
// the directory. disk size and memory size are both the data length.
Bytes wad_file(std::string_view magic4, const std::vector<WadLump>& lumps);
Bytes wad2(const std::vector<WadLump>& lumps);
Bytes wad3(const std::vector<WadLump>& lumps);
WadLump picture_lump(std::string_view name, const Picture& pic);
struct WadDirEntry {
    std::uint32_t position = 0;
    std::uint32_t disk_size = 0;
    std::uint32_t memory_size = 0;
    std::uint8_t type = 0;
    std::uint8_t compression = 0;
    std::string name;
};
std::vector<WadDirEntry> wad_directory(const Bytes& wad);  // throws on a damaged one
// The lumps the start-up, console, screen and status bar look up by name:
// "conchars" (raw 128 x 128), "disc", "backtile", "net", "turtle", the digits,
// weapons, ammunition, armour, items, sigils, faces and bars, and the
// expansion sets. Sizes follow the 320-pixel layouts that draw them.
std::vector<WadLump> standard_gfx_lumps();
Bytes gfx_wad();                       // wad2(standard_gfx_lumps())
// Named damage (directory entry index counts from 0).
Bytes wad_bad_magic(const Bytes& wad);
Bytes wad_bad_directory_offset(const Bytes& wad, std::int32_t offset = 0x7FFFFF00);
Bytes wad_lump_past_end(const Bytes& wad, std::size_t index = 0);   // position past the file's end
Bytes wad_negative_count(const Bytes& wad);                         // count -1
Bytes wad_with_count(const Bytes& wad, std::int32_t count);         // any count

// Mip textures (map textures and WAD3 lumps): 16-byte name, width, height,
// four level offsets, then the full level and three reduced levels. With a
// palette (WAD3 and version-30 maps) a 16-bit colour count of 256, the 768
// palette bytes and 2 bytes of padding follow.
constexpr std::size_t kMipTexHeaderSize = 40;
Bytes miptex(std::string_view name, const Picture& level0, const Palette* own_palette = nullptr);
// Width and height must be multiples of 16 for maps; this makes a checker
// texture of two colours of one ramp, with the name written on it.
Picture texture_picture(int width, int height, int ramp);
WadLump wad3_texture_lump(std::string_view name, const Picture& level0,
                          const Palette& pal = default_palette());

// ---------------------------------------------------------------- base directory
struct BaseDirOptions {
    bool pack = false;          // put the files into zu1/pak0.pak instead of loose files
    std::string startup_script; // text of "yarvo.rc"; empty means default_startup_script()
    std::vector<PackEntry> extra; // more files by name in the game directory, written (or packed) alongside
};
std::string default_startup_script();
// Writes DIR/zu1/ with "gfx.wad", "gfx/palette.lmp", "gfx/colormap.lmp" and
// "yarvo.rc" (or "pak0.pak" holding them).
void write_basedir(const std::filesystem::path& dir, const BaseDirOptions& opts = {});
// The files themselves, by name inside the game directory.
std::vector<PackEntry> basedir_files(const BaseDirOptions& opts = {});

// ---------------------------------------------------------------- images
// An RGBA picture, 4 bytes a pixel, rows from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};
// A picture whose pixels all differ by position (gradients, a few runs of
// equal pixels, alpha varying across the picture unless opaque).
Image test_image(int width, int height, bool opaque = false);
// Pixel count runs of one colour, for run-length coders.
Image flat_image(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);

struct TgaOptions {
    bool rle = false;             // image type 10 instead of 2
    bool top_origin = false;      // rows stored from the top (attributes bit 5)
    int bits = 32;                // 24 or 32
    int attributes = -1;          // -1: derived (bit 5 for top origin, alpha depth 8 for 32 bits)
    bool rle_across_rows = false; // let run-length packets run on into the next row
    std::string id;               // identification field (at most 255 bytes)
};
Bytes tga(const Image& img, const TgaOptions& opts = {});

// 8-bit run-length PCX, version 5, with the 0x0C marker and 768-byte palette at the end.
Bytes pcx(const Picture& pic, const Palette& pal);
// From RGBA: a palette of the picture's own colours when there are at most 256,
// else the nearest default-palette colours. Alpha is dropped.
Bytes pcx(const Image& img);

enum class PngKind { rgb, rgba, grey, grey_alpha, palette, palette_trns };
struct PngOptions {
    PngKind kind = PngKind::rgba;
    int bit_depth = 8;         // 8; 16 for rgb/rgba/grey kinds; 1, 2, 4 for grey and palette kinds
    bool interlace = false;
};
// Grey kinds take the red channel; palette kinds build a palette of the image's
// colours (at most 256, else throws); palette_trns stores each entry's alpha.
Bytes png(const Image& img, const PngOptions& opts = {});

struct JpegOptions {
    int quality = 90;
    bool grey = false;         // one-component output
};
Bytes jpeg(const Image& img, const JpegOptions& opts = {});

// ---------------------------------------------------------------- waves
struct WaveOptions {
    int rate = 11025;
    int bits = 16;             // 8 (stored unsigned) or 16
    int channels = 1;          // samples are interleaved when above 1
    int format_tag = 1;        // 1 = PCM; anything else for refusal tests
    int loop_start = -1;       // >= 0 adds a "cue " chunk with this sample offset
    int loop_length = -1;      // >= 0 (with loop_start) adds a LIST/adtl "mark" region
};
// RIFF WAVE with "fmt ", optional "cue " and "LIST", then "data".
Bytes wave(const std::vector<std::int16_t>& samples, const WaveOptions& opts = {});
std::vector<std::int16_t> sine_tone(double frequency, double seconds, int rate, double amplitude = 0.5);
// White noise under a falling linear envelope; the seed makes it repeatable.
std::vector<std::int16_t> noise_burst(double seconds, int rate, double amplitude = 0.5, std::uint32_t seed = 1);

} // namespace kit
