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
#include <functional>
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
// A 256 x 128 sky texture: the right half (the solid cloud layer) a checker of one ramp,
// the left half (the alpha layer) all index 0, so that layer is clear.
Picture sky_texture(int ramp);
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
// A square sky-box face, opaque, shading from `top` (first row) to `bottom` (last row).
Image sky_face(int size, const std::uint8_t top[3], const std::uint8_t bottom[3]);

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

// ---------------------------------------------------------------- terrain
// A terrain height file: 514 x 514 height bytes, no header; the byte at x * 514 + y is cell
// (x, y). `height` gives each cell's value (clamped to 0..255).
constexpr int kTerrainCells = 514;
Bytes terrain_raw(const std::function<int(int x, int y)>& height);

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

// ---------------------------------------------------------------- models (kit_model*.cpp)
// A packed vertex of Y1 and Y2 frames: byte coordinates and a normal index.
struct PackedVertex {
    std::uint8_t x = 0, y = 0, z = 0, normal = 0;
};

// Y1 ("ZUPO", version 6). Pose boxes are computed from the vertices; a group frame's box is
// the union of its poses'. The vertex count is the number of texture coordinates.
struct Y1Pose {
    std::string name;                   // at most 16 characters
    std::vector<PackedVertex> verts;
};
struct Y1Frame {
    bool group = false;
    std::vector<Y1Pose> poses;          // exactly one for a single frame
    std::vector<float> intervals;       // group: one per pose (defaults to 0.1 steps when empty)
};
struct Y1Skin {
    bool group = false;
    std::vector<Picture> images;        // one for a single skin; each skin width x height
    std::vector<float> intervals;       // group: one per image (defaults to 0.1 steps)
};
struct Y1TexCoord {
    int onseam = 0, s = 0, t = 0;
};
struct Y1Triangle {
    int facesfront = 1;
    std::array<int, 3> v{};
};
struct Y1Model {
    std::array<float, 3> scale{1, 1, 1};
    std::array<float, 3> origin{0, 0, 0};
    float radius = 1;
    std::array<float, 3> eye{0, 0, 0};
    int skinwidth = 8, skinheight = 8;
    std::vector<Y1Skin> skins;
    std::vector<Y1TexCoord> texcoords;
    std::vector<Y1Triangle> triangles;
    std::vector<Y1Frame> frames;
    int synctype = 0;
    int flags = 0;
    float size = 11;
};
// Where the sections of a written Y1 file start.
struct Y1Layout {
    std::size_t skins = 84, texcoords = 0, triangles = 0, frames = 0, end = 0;
};
constexpr std::size_t kY1OffVersion = 4, kY1OffSkinCount = 48, kY1OffSkinWidth = 52, kY1OffSkinHeight = 56,
                      kY1OffVertCount = 60, kY1OffTriCount = 64, kY1OffFrameCount = 68;
Bytes y1_model(const Y1Model& m);
Y1Layout y1_layout(const Y1Model& m);
// One triangle (vertices 0, 1, 2), one 8 x 8 skin, one frame: the smallest model that loads.
Y1Model y1_triangle_model();

// Y2 ("ZUP2", version 8): header of 17 words, then skin names (64 bytes), texture coordinates
// (int16 s, t), triangles (int16 x 3 vertex, x 3 texture coordinate numbers), frames (scale,
// translate, 16-byte name, packed vertices) and the command list, in that order.
struct Y2Frame {
    std::array<float, 3> scale{1, 1, 1};
    std::array<float, 3> translate{0, 0, 0};
    std::string name;                   // at most 16 characters
    std::vector<PackedVertex> verts;
};
struct Y2Triangle {
    std::array<std::int16_t, 3> v{};
    std::array<std::int16_t, 3> st{};
};
struct Y2CommandVertex {
    float s = 0, t = 0;
    std::int32_t vertex = 0;
};
struct Y2Command {
    bool fan = false;
    std::vector<Y2CommandVertex> verts;
};
struct Y2Model {
    int skinwidth = 8, skinheight = 8;
    std::vector<std::string> skins;     // image paths, at most 64 characters
    std::vector<std::array<std::int16_t, 2>> texcoords;
    std::vector<Y2Triangle> triangles;
    std::vector<Y2Frame> frames;        // every frame has the same vertex count
    std::vector<Y2Command> commands;    // a 0 word is appended
};
// Header word numbers (byte offset = 4 x word).
enum Y2Word : int {
    kY2Version = 1, kY2FrameSize = 4, kY2Skins = 5, kY2Verts = 6, kY2TexCoords = 7, kY2Tris = 8, kY2Cmds = 9,
    kY2Frames = 10, kY2OfsSkins = 11, kY2OfsTexCoords = 12, kY2OfsTris = 13, kY2OfsFrames = 14, kY2OfsCmds = 15,
    kY2OfsEnd = 16,
};
Bytes y2_model(const Y2Model& m);
// One triangle, one frame, one fan command over vertices 0, 1, 2.
Y2Model y2_triangle_model();

// Y3 ("ZUP3"). Records the header table leaves open use the standard layout of this
// generation: frames of 56 bytes (min, max, local origin, radius, 16-byte name), tags of 112
// bytes (64-byte name, origin, three axes; tag count x frame count of them, frame by frame),
// surface headers of 108 bytes, shaders of 68 bytes (64-byte path, index), triangles of three
// int32 vertex numbers, texture coordinates of two floats per vertex, vertices of four int16
// (x, y, z times 64, then a packed normal) per vertex per frame.
struct Y3Vertex {
    float x = 0, y = 0, z = 0;
};
struct Y3Surface {
    std::string name;                   // mesh name, at most 64 characters
    std::string shader;                 // image path, at most 64 characters
    bool has_shader = true;             // false: shader offset 0
    int shader_count = 1;               // written as the surface's shader count (damage: not 1)
    std::vector<std::array<std::int32_t, 3>> triangles;
    std::vector<std::array<float, 2>> texcoords;  // one per vertex
    std::vector<std::vector<Y3Vertex>> frames;    // frame count x vertex count
};
struct Y3FrameInfo {
    std::array<float, 3> mins{-1, -1, -1};
    std::array<float, 3> maxs{1, 1, 1};
    std::array<float, 3> origin{0, 0, 0};
    float radius = 1;
    std::string name;                   // at most 16 characters
};
struct Y3Tag {
    std::string name;                   // at most 64 characters
    std::array<float, 3> origin{0, 0, 0};
    std::array<float, 9> axis{1, 0, 0, 0, 1, 0, 0, 0, 1};
};
struct Y3Model {
    std::string name;                   // at most 64 characters
    int version = 15;
    int flags = 0;
    int skins = 0;
    std::vector<Y3FrameInfo> frames;
    std::vector<std::vector<Y3Tag>> tags;  // per frame, each the same length (may be empty)
    std::vector<Y3Surface> surfaces;
};
struct Y3Layout {
    std::size_t frames = 0, tags = 0, surfaces = 0, end = 0;
    std::vector<std::size_t> surface;   // offset of each surface header
};
constexpr std::size_t kY3OffFrameCount = 76, kY3OffSurfaceCount = 84, kY3OffFrames = 92, kY3OffSurfaces = 100;
// Offsets inside a surface header.
constexpr std::size_t kY3SurfFrames = 72, kY3SurfShaders = 76, kY3SurfVerts = 80, kY3SurfTris = 84,
                      kY3SurfOfsTris = 88, kY3SurfOfsShaders = 92, kY3SurfOfsSt = 96, kY3SurfOfsXyz = 100,
                      kY3SurfOfsEnd = 104;
Bytes y3_model(const Y3Model& m, Y3Layout* layout = nullptr);
// One surface of one triangle, the given mesh and shader names, `frames` frames.
Y3Model y3_triangle_model(const std::string& mesh = "body", const std::string& shader = "models/body.tga",
                          int frames = 1);
// A ".skin" file: one "mesh,image" line per entry, ended by CR LF (or a bare LF).
std::string y3_skin_file(const std::vector<std::pair<std::string, std::string>>& lines, bool crlf = true);

// Sprites ("ZUSP", version 1). Maximum sizes are the largest frame's unless given.
struct SpriteFrame {
    int origin_x = 0, origin_y = 0;     // origin y is the frame's top, origin x its left
    Picture pic;
};
struct SpriteEntry {
    bool group = false;
    std::vector<SpriteFrame> frames;    // exactly one for a single frame
    std::vector<float> intervals;       // group: one per frame (defaults to cumulative 0.1 steps)
};
struct SpriteModel {
    int type = 0;                       // orientation type (3 oriented)
    float radius = 1;
    int maxwidth = -1, maxheight = -1;  // -1: from the frames
    float beamlength = 0;
    int synctype = 0;
    std::vector<SpriteEntry> frames;
};
constexpr std::size_t kSpriteOffVersion = 4, kSpriteOffFrameCount = 24, kSpriteHeaderSize = 36;
Bytes sprite(const SpriteModel& s);
// One single frame of `w` x `h` pixels with its origin at the centre.
SpriteModel sprite_single(int w, int h);

// A mesh animated by whole frames of corner positions, written out in any generation below.
// Texture coordinates are in skin pixels (one per corner); triangles wind counter-clockwise
// seen from outside. Normals are the area-weighted face normals around each corner, per frame.
struct AnimatedMesh {
    int skinwidth = 8, skinheight = 8;
    std::vector<std::array<float, 2>> texcoords;
    std::vector<std::array<int, 3>> triangles;
    std::vector<std::string> frame_names;                 // one per frame, at most 16 characters
    std::vector<std::vector<std::array<float, 3>>> frames;  // frame count x corner count
};
// Y1: one packing scale and origin over all frames (so the box holds every pose), one skin.
Y1Model y1_animated_model(const AnimatedMesh& mesh, const Picture& skin);
// Y2: each frame packed with its own scale and translation; one strip command per triangle;
// the skin is the image at `skin_path`.
Y2Model y2_animated_model(const AnimatedMesh& mesh, const std::string& skin_path);
// Y3: one surface named `surface` with the image at `shader`; frame boxes and radii from the
// corners.
Y3Model y3_animated_model(const AnimatedMesh& mesh, const std::string& surface, const std::string& shader);

// Named damage of model files (see also the generic damage above and the layouts).
Bytes y1_with_triangle_vertex(const Y1Model& m, std::size_t tri, int corner, std::int32_t vertex);
Bytes y2_with_word(const Bytes& y2, int word, std::int32_t v);
Bytes y3_with_surface_field(const Bytes& y3, const Y3Layout& layout, std::size_t surface, std::size_t field,
                            std::int32_t v);
Bytes sprite_with_frame_count(const Bytes& spr, std::int32_t count);

// Texture and model scripts: "name", "{", one line per entry, "}".
struct ScriptBlock {
    std::string name;
    std::vector<std::string> lines;
};
std::string script_file(const std::vector<ScriptBlock>& blocks);

// ---------------------------------------------------------------- tracker modules (kit_module.cpp)
// Four-channel "M.K." modules: a 20-byte title, 31 sample headers, the order list, the patterns
// (64 rows of 4 notes) and the signed 8-bit samples. Lengths on disk count 16-bit words, big-endian.
struct ModSample {
    std::string name;                   // at most 22 characters
    std::vector<std::int8_t> data;      // an even number of samples, at most 131070
    int volume = 64;                    // 0-64
    int finetune = 0;                   // -8 to 7
    std::size_t loop_start = 0;         // in samples, even
    std::size_t loop_length = 0;        // in samples, even; 0 plays once
};
struct ModNote {
    int note = -1;                      // -1 none; 0 = C-1 up to 35 = B-3 (the period table)
    int sample = 0;                     // 1-31, 0 keeps the channel's sample
    int effect = 0;                     // 0-15
    int param = 0;                      // 0-255
};
constexpr int kModRows = 64;
constexpr int kModChannels = 4;
using ModPattern = std::array<std::array<ModNote, kModChannels>, kModRows>;
struct Module {
    std::string title;                  // at most 20 characters
    std::vector<ModSample> samples;     // at most 31
    std::vector<ModPattern> patterns;   // at most 64
    std::vector<int> order;             // 1-128 pattern numbers
};
// The period of a note (0-35) at finetune 0.
int mod_period(int note);
Bytes mod_file(const Module& m);
enum class ModWave { sine, square, saw, triangle };
// One cycle of a waveform, to be looped over its whole length: at the period of C-2 a cycle of
// 32 samples sounds near middle C.
std::vector<std::int8_t> mod_wave_cycle(ModWave shape, std::size_t length = 32, double amplitude = 0.8);
// A short noise hit under a falling envelope (a hi-hat or snare), played once.
std::vector<std::int8_t> mod_noise_hit(std::size_t length, double amplitude = 0.6, std::uint32_t seed = 1);
// The sample game's theme: four chords over bass, pad, lead and hats, about 30 seconds.
Module theme_module();

// ---------------------------------------------------------------- assets from a user's files (kit_assets.cpp)
// These read untrusted files: every fault throws std::invalid_argument saying what is wrong
// (with the line for OBJ text), never a read outside the data.
constexpr int kMaxImageSide = 4096;        // pictures read from files
constexpr int kMaxSkinSide = 1023;         // the loader's skin height limit, also for widths
constexpr std::size_t kMaxModelVertices = 4096, kMaxModelTriangles = 8192;  // the loader's limits (exclusive)
Image read_png(const Bytes& file);                     // any PNG, as RGBA
Image read_image(const std::filesystem::path& path);   // a PNG file; errors name the path
// Palette indices of an RGBA picture: the nearest of entries 0-223 (those the colour map
// lights); with `transparent`, pixels of alpha below 128 become index 255.
Picture to_picture(const Image& img, bool transparent, const Palette& pal = default_palette());
Palette read_palette(const Bytes& file);               // exactly 768 bytes

// Wavefront OBJ: "v", "vt" and "f" (polygons become fans; indices 1-based or negative);
// "vn", "vp", "o", "g", "s", "usemtl" and "mtllib" are skipped, anything else refused.
struct ObjCorner {
    int v = -1, vt = -1;                   // 0-based; vt -1 when the corner has none
};
struct ObjMesh {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> texcoords;
    std::vector<std::array<ObjCorner, 3>> triangles;
};
ObjMesh parse_obj(std::string_view text);
struct ObjModelOptions {
    bool z_up = false;                     // the file's up is +z already (else +y, turned to +z)
    float scale = 1;                       // multiplies every coordinate
};
// One frame, one skin; each distinct pair of position and texture coordinate is a vertex,
// normals are smoothed over the faces around each position.
Y1Model y1_from_obj(const ObjMesh& mesh, const Picture& skin, const ObjModelOptions& opts = {});
// The nearest of the renderer's 162 shading directions.
std::uint8_t normal_index(std::array<float, 3> n);
// A one-frame model of the given corners and triangles in one flat palette colour.
Y1Model y1_solid_model(const std::vector<std::array<float, 3>>& corners,
                       const std::vector<std::array<int, 3>>& triangles, int colour);
// A box from lo to hi (a placeholder: the player's box is -16 -16 -24 to 16 16 32).
Y1Model y1_box_model(std::array<float, 3> lo, std::array<float, 3> hi, int colour);
// A sprite of the pictures, origins at their centres: one single frame each, or with
// group_interval above 0 one group frame showing each picture that many seconds.
SpriteModel sprite_from_pictures(const std::vector<Picture>& frames, int type = 0, float group_interval = 0);

// ---------------------------------------------------------------- demos
// A demo: the header text as given (normally the CD track and a line feed, "-1\n"), then per
// block its length (the message's size unless `length` overrides it), the three view angles
// and the message bytes.
struct DemoBlock {
    std::array<float, 3> angles{};
    Bytes message;
    bool override_length = false;
    std::int32_t length = 0;
};
Bytes demo_file(std::string_view header, const std::vector<DemoBlock>& blocks);

} // namespace kit
