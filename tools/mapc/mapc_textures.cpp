// Textures of a compiled map: patterns generated from the texture's name (or
// pixels the caller supplies), the four mip levels, mip texture records for
// the map's textures lump and the WAD3 file that version 30 maps name.
#include "mapc/mapc_internal.h"

#include <algorithm>

namespace mapc {

namespace {

// 32-bit FNV-1a: xor in a byte, then multiply, with overflow wrapping as unsigned arithmetic does.
// Reading the characters as unsigned char keeps bytes above 127 from being sign-extended, so a
// name gives the same hash, and so the same pattern, on every platform.
std::uint32_t name_hash(const std::string& s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Always appends 16 bytes. A name of 16 or more characters is cut there and has no terminating
// zero.
void put_name16(Bytes& b, const std::string& name) {
    for (size_t i = 0; i < 16; i++) b.push_back(i < name.size() ? std::uint8_t(name[i]) : 0);
}

} // namespace

const std::vector<std::uint8_t>& builtin_palette() {
    // 14 colour ramps of 16 shades (indices 0-223), then 32 bright colours.
    static const std::vector<std::uint8_t> pal = [] {
        std::vector<std::uint8_t> p(768);
        static const int hues[14][3] = {{255, 255, 255}, {160, 110, 60},  {120, 120, 140}, {60, 140, 60},
                                        {180, 60, 50},   {70, 90, 170},   {190, 170, 90},  {140, 80, 140},
                                        {80, 160, 170},  {200, 130, 80},  {100, 70, 50},   {150, 150, 100},
                                        {90, 110, 80},   {170, 140, 150}};
        // Shade i is (i + 1) / 16 of the hue, so shade 0 is dark but not black and shade 15 is the
        // full hue: a 160 becomes 10 at shade 0 and 160 at shade 15.
        for (int r = 0; r < 14; r++)
            for (int i = 0; i < 16; i++)
                for (int c = 0; c < 3; c++) p[(r * 16 + i) * 3 + c] = std::uint8_t(hues[r][c] * (i + 1) / 16);
        for (int i = 224; i < 256; i++) {
            p[i * 3 + 0] = std::uint8_t(255);
            p[i * 3 + 1] = std::uint8_t(128 + (i - 224) * 4);
            p[i * 3 + 2] = std::uint8_t((i - 224) * 8);
        }
        return p;
    }();
    return pal;
}

// A supplied texture wins over a generated pattern, and the first one with the name is taken. The
// pointer given back through source points into options.textures, so it lasts only as long as that
// vector is left unchanged.
MipPicture texture_picture(const std::string& name, const Options& options, const TextureSource** source) {
    if (source) *source = nullptr;
    for (const TextureSource& t : options.textures)
        if (t.name == name) {
            // Multiples of 16 halve exactly down to the fourth mip level: 16 becomes 2 at level 3.
            if (t.width <= 0 || t.height <= 0 || t.width % 16 || t.height % 16)
                throw CompileError("texture '" + name + "': width and height must be positive multiples of 16");
            // mip_texture() indexes pixels by width and height, so the count must match. Only a
            // header_only texture may leave them out, and it then gets zeros below.
            if (t.pixels.size() != size_t(t.width) * size_t(t.height) && !(t.header_only && t.pixels.empty()))
                throw CompileError("texture '" + name + "': pixel count is not width x height");
            if (source) *source = &t;
            MipPicture p{t.width, t.height, t.pixels};
            if (p.pixels.empty()) p.pixels.assign(size_t(t.width) * size_t(t.height), 0);
            return p;
        }
    MipPicture p;
    bool sky = name.compare(0, 3, "sky") == 0;
    bool liquid = !name.empty() && (name[0] == '*' || name[0] == '!');
    p.width = sky ? 256 : 64;
    p.height = sky ? 128 : 64;
    p.pixels.resize(size_t(p.width) * size_t(p.height));
    std::uint32_t h = name_hash(name);
    // The hash gives two base-14 digits, one per ramp. Equal digits would flatten the pattern, so
    // the second moves on by 5: a hash of 15 gives 1 and 1, which becomes 1 and 6.
    int ramp_a = int(h % 14), ramp_b = int((h / 14) % 14);
    if (ramp_b == ramp_a) ramp_b = (ramp_a + 5) % 14;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) {
            int v;
            if (sky) {
                // Two layers side by side: a dark back layer and a cloud layer.
                int half = x < 128 ? 0 : 1;
                // wave is 0-7, so the cloud layer uses shades 8-15 and the back layer 2-5. Neither
                // leaves its 16-shade ramp.
                int wave = ((x * 3 + y * 5) / 16 + (x ^ y) / 32) & 7;
                v = (half ? ramp_a : ramp_b) * 16 + (half ? 8 + wave : 2 + (wave >> 1));
            } else if (liquid) {
                // The shade steps every 4 pixels across, and alternate bands of 8 rows are shifted
                // by one step. Shades stay within 6-13.
                int wave = ((x + (y / 8 % 2) * 4) / 4 + y / 16) & 7;
                v = ramp_a * 16 + 6 + wave;
            } else {
                bool cell = ((x / 16) + (y / 16)) & 1;
                // The position picks one of 26 letters to append to the name, and two bits of that
                // hash choose a shade of 7-10. This gives repeatable grain without a random
                // generator.
                int shade = 7 + int((name_hash(name + char('a' + (x * 7 + y * 13) % 26)) >> 7) % 4);
                bool edge = x % 16 == 0 || y % 16 == 0;
                v = (cell ? ramp_a : ramp_b) * 16 + (edge ? 4 : shade);
            }
            p.pixels[size_t(y) * size_t(p.width) + size_t(x)] = std::uint8_t(v);
        }
    return p;
}

Bytes mip_texture(const std::string& name, const MipPicture& pic, bool with_pixels,
                  const std::vector<std::uint8_t>* own_palette) {
    Bytes b;
    put_name16(b, name);
    put_u32(b, std::uint32_t(pic.width));
    put_u32(b, std::uint32_t(pic.height));
    if (!with_pixels) {
        // Four zero offsets mean that the record carries no pixels; own_palette is not looked at
        // in this case.
        for (int i = 0; i < 4; i++) put_u32(b, 0);
        return b;
    }
    // The header is 16 name bytes, two sizes and four offsets, 40 bytes in all. A 64x64 texture
    // gets the offsets 40, 4136, 5160 and 5416.
    std::uint32_t off = 40;
    for (int level = 0; level < 4; level++) {
        put_u32(b, off);
        off += std::uint32_t((pic.width >> level) * (pic.height >> level));
    }
    for (int level = 0; level < 4; level++) {
        int w = pic.width >> level, h = pic.height >> level;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                b.push_back(pic.pixels[size_t(y << level) * size_t(pic.width) + size_t(x << level)]);
    }
    if (own_palette) {
        put_u16(b, 256);
        b.insert(b.end(), own_palette->begin(), own_palette->end());
        put_u16(b, 0);
    }
    return b;
}

Bytes wad3_file(const std::vector<TextureSource>& textures, const std::vector<std::uint8_t>& palette) {
    const std::vector<std::uint8_t>& pal = palette.size() == 768 ? palette : builtin_palette();
    Options opts;
    // Only textures with pixels are put up for lookup. texture_picture() then falls through to the
    // generated pattern for the others instead of finding an entry without pixels.
    for (const TextureSource& t : textures)
        if (!t.pixels.empty()) opts.textures.push_back(t);
    Bytes b;
    for (char c : {'W', 'A', 'D', '3'}) b.push_back(std::uint8_t(c));
    put_u32(b, std::uint32_t(textures.size()));
    put_u32(b, 0);   // directory offset, set below
    struct Entry {
        std::uint32_t pos, size;
        std::string name;
    };
    std::vector<Entry> dir;
    for (const TextureSource& t : textures) {
        MipPicture pic = texture_picture(t.name, opts, nullptr);
        if (t.pixels.empty() && t.width > 0 && t.height > 0 &&
            (t.width != pic.width || t.height != pic.height)) {
            // Keep the size asked for with the generated pattern tiled over it.
            MipPicture sized{t.width, t.height, std::vector<std::uint8_t>(size_t(t.width) * size_t(t.height))};
            for (int y = 0; y < t.height; y++)
                for (int x = 0; x < t.width; x++)
                    sized.pixels[size_t(y) * size_t(t.width) + size_t(x)] =
                        pic.pixels[size_t(y % pic.height) * size_t(pic.width) + size_t(x % pic.width)];
            pic = std::move(sized);
        }
        while (b.size() % 4) b.push_back(0);
        Bytes lump = mip_texture(t.name, pic, true, &pal);
        // The position is taken after the padding and before the lump is appended, so it is the
        // lump's offset from the start of the file.
        dir.push_back({std::uint32_t(b.size()), std::uint32_t(lump.size()), t.name});
        b.insert(b.end(), lump.begin(), lump.end());
    }
    while (b.size() % 4) b.push_back(0);
    set_u32(b, 8, std::uint32_t(b.size()));
    for (const Entry& e : dir) {
        put_u32(b, e.pos);
        put_u32(b, e.size);
        // The size on disk and the unpacked size are the same, as nothing is compressed.
        put_u32(b, e.size);
        b.push_back(0x43);   // mip texture
        b.push_back(0);      // not compressed
        put_u16(b, 0);
        put_name16(b, e.name);
    }
    return b;
}

} // namespace mapc
