// Image files for the image-loader tests: TGA (plain and run-length, either
// row order), 8-bit PCX, PNG through libpng and JPEG through libjpeg, each
// written from an in-memory RGBA picture.
// libpng and libjpeg report errors by long jump; the functions that call them
// keep only plain locals, and all C++ objects live in their callers.
#include "kit.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace kit {

namespace {

// The upper limit matches the 16-bit size fields of the TGA and PCX headers, so the narrowing
// casts there lose nothing. Excluding zero also lets the PCX writer store width - 1. The product
// is computed as size_t because 65535 x 65535 x 4 does not fit an int.
void check_image(const Image& img) {
    if (img.width <= 0 || img.height <= 0 || img.width > 65535 || img.height > 65535 ||
        img.rgba.size() != static_cast<std::size_t>(img.width) * img.height * 4)
        throw std::invalid_argument("kit: image size and pixel count do not agree");
}

// Returns the first of four bytes in the order red, green, blue, alpha. x and y are not checked,
// so callers run check_image first and stay within the width and height.
const std::uint8_t* pixel_at(const Image& img, int x, int y) {
    return &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
}

} // namespace

// The pattern depends on nothing but the arguments, so a test can build the same picture again to
// compare with what a loader returned.
Image test_image(int width, int height, bool opaque) {
    Image img{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    check_image(img);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            // The left quarter of every even row is one colour, so run-length
            // coders get runs; elsewhere position decides every channel.
            if (y % 2 == 0 && x < width / 4) {
                p[0] = 200, p[1] = 40, p[2] = 90, p[3] = opaque ? 255 : 128;
                continue;
            }
            // Red runs from 0 at the left edge to 255 at the right, and green likewise from top to
            // bottom: width 5 gives 0, 63, 127, 191, 255. A size of 1 is handled apart because the
            // divisor would be zero.
            p[0] = static_cast<std::uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
            p[1] = static_cast<std::uint8_t>(height > 1 ? y * 255 / (height - 1) : 0);
            p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) & 255);
            // The remainder is 0 to 199, so alpha stays between 56 and 255 and no pixel is fully
            // transparent; x = 10, y = 5 gives 255 - 20 = 235.
            p[3] = opaque ? 255 : static_cast<std::uint8_t>(255 - ((x + 2 * y) % 200));
        }
    return img;
}

// Vertical gradient between two colours, the same across each row and fully opaque.
Image sky_face(int size, const std::uint8_t top[3], const std::uint8_t bottom[3]) {
    Image img{size, size, {}};
    img.rgba.resize(static_cast<std::size_t>(size) * size * 4);
    check_image(img);
    for (int y = 0; y < size; ++y) {
        // Weight of the bottom colour, 0 in the first row and 255 in the last, so both end rows
        // hold the given colours exactly. With size 5, row 2 has weight 127, and a channel going
        // from 0 to 200 becomes 200 * 127 / 255 = 99.
        const int w = size > 1 ? y * 255 / (size - 1) : 0;
        for (int x = 0; x < size; ++x) {
            std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((top[c] * (255 - w) + bottom[c] * w) / 255);
            p[3] = 255;
        }
    }
    return img;
}

Image flat_image(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    Image img{width, height, {}};
    img.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    check_image(img);
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = r;
        img.rgba[i + 1] = g;
        img.rgba[i + 2] = b;
        img.rgba[i + 3] = a;
    }
    return img;
}

// ---------------------------------------------------------------- TGA

Bytes tga(const Image& img, const TgaOptions& opts) {
    check_image(img);
    if (opts.bits != 24 && opts.bits != 32) throw std::invalid_argument("kit: TGA pixels are 24 or 32 bits");
    if (opts.id.size() > 255) throw std::invalid_argument("kit: TGA identification field holds 255 bytes");
    const int bpp = opts.bits / 8;
    // A non-negative override replaces the descriptor byte alone; pixel size and row order still
    // follow bits and top_origin, so a test can make the header disagree with the data. Otherwise
    // 0x20 marks top-to-bottom rows and the low bits give the number of alpha bits: a 32-bit
    // top-origin file gets 0x28.
    const int attributes =
        opts.attributes >= 0 ? opts.attributes : (opts.top_origin ? 0x20 : 0) | (opts.bits == 32 ? 8 : 0);
    Bytes b;
    put_u8(b, static_cast<std::uint8_t>(opts.id.size()));
    put_u8(b, 0);                                          // no colour map
    // Type 2 is uncompressed true colour, type 10 the same pixels in run-length packets.
    put_u8(b, opts.rle ? 10 : 2);
    put_u16(b, 0), put_u16(b, 0), put_u8(b, 0);            // no colour map entries
    put_u16(b, 0), put_u16(b, 0);                          // origin
    put_u16(b, static_cast<std::uint16_t>(img.width));
    put_u16(b, static_cast<std::uint16_t>(img.height));
    put_u8(b, static_cast<std::uint8_t>(opts.bits));
    put_u8(b, static_cast<std::uint8_t>(attributes));
    put_text(b, opts.id);

    // Pixels in file order: blue, green, red (, alpha).
    std::vector<std::array<std::uint8_t, 4>> stream;
    stream.reserve(static_cast<std::size_t>(img.width) * img.height);
    for (int row = 0; row < img.height; ++row) {
        // Without the top-origin flag a TGA starts with the bottom row, so the picture is read
        // upwards.
        const int y = opts.top_origin ? row : img.height - 1 - row;
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* p = pixel_at(img, x, y);
            stream.push_back({p[2], p[1], p[0], p[3]});
        }
    }
    // Writes the first bpp bytes, so alpha, being last, drops out of 24-bit files.
    auto put_pixel = [&](const std::array<std::uint8_t, 4>& px) {
        for (int i = 0; i < bpp; ++i) b.push_back(px[i]);
    };
    if (!opts.rle) {
        for (const auto& px : stream) put_pixel(px);
        return b;
    }
    // Compares just the bytes that will be written: in a 24-bit file, pixels that differ in alpha
    // alone still form a run.
    auto same = [&](std::size_t i, std::size_t j) {
        return std::memcmp(stream[i].data(), stream[j].data(), static_cast<std::size_t>(bpp)) == 0;
    };
    // Greedy packets of at most 128 pixels; unless asked otherwise a packet
    // stops at the end of its row, as most readers expect.
    const std::size_t row_len = static_cast<std::size_t>(img.width);
    std::size_t i = 0;
    while (i < stream.size()) {
        // End of the row that holds pixel i: with rows of 10 and i = 13 it is (1 + 1) * 10 = 20.
        const std::size_t limit_end =
            opts.rle_across_rows ? stream.size() : std::min(stream.size(), (i / row_len + 1) * row_len);
        // A packet header keeps its count less one in seven bits, hence 128 pixels at most.
        const std::size_t max_end = std::min(limit_end, i + 128);
        std::size_t run = 1;
        while (i + run < max_end && same(i, i + run)) ++run;
        if (run >= 2) {
            // The top bit marks a run, and a single pixel value follows: five equal pixels give
            // 0x84 and one pixel.
            put_u8(b, static_cast<std::uint8_t>(0x80 | (run - 1)));
            put_pixel(stream[i]);
            i += run;
            continue;
        }
        // Pixel i is known to differ from its successor or to be the last one allowed. The literal
        // packet grows until the next pixel would begin a run of its own: for A B C C C it stops
        // at n = 2, and the following pass codes the three C as a run. Since n is at least 1, the
        // outer loop moves forward.
        std::size_t n = 1;
        while (i + n < max_end && !(i + n + 1 < max_end && same(i + n, i + n + 1))) ++n;
        put_u8(b, static_cast<std::uint8_t>(n - 1));
        for (std::size_t k = 0; k < n; ++k) put_pixel(stream[i + k]);
        i += n;
    }
    return b;
}

// ---------------------------------------------------------------- PCX

Bytes pcx(const Picture& pic, const Palette& pal) {
    if (pic.width <= 0 || pic.height <= 0 || pic.width > 65535 || pic.height > 65535 ||
        pic.pixels.size() != static_cast<std::size_t>(pic.width) * pic.height)
        throw std::invalid_argument("kit: picture size and pixel count do not agree");
    Bytes b;
    put_u8(b, 10);  // manufacturer
    put_u8(b, 5);   // version
    put_u8(b, 1);   // run-length encoding
    put_u8(b, 8);   // bits per pixel
    put_u16(b, 0), put_u16(b, 0);
    // The header holds the last column and row, not the size, so a width of 320 is stored as 319.
    put_u16(b, static_cast<std::uint16_t>(pic.width - 1));
    put_u16(b, static_cast<std::uint16_t>(pic.height - 1));
    put_u16(b, 72), put_u16(b, 72);       // resolution
    b.insert(b.end(), 48, 0);             // 16-colour palette, unused
    put_u8(b, 0);                         // reserved
    put_u8(b, 1);                         // one plane
    // Rows are not padded to an even length: readers take exactly width
    // texels per row.
    put_u16(b, static_cast<std::uint16_t>(pic.width));
    put_u16(b, 1);                        // colour palette
    // Fills the rest of the fixed 128-byte header with zeros; the row data must start right behind
    // it.
    b.resize(128, 0);
    for (int y = 0; y < pic.height; ++y) {
        const std::uint8_t* row = &pic.pixels[static_cast<std::size_t>(y) * pic.width];
        // Runs end with the row and hold at most 63 texels, because the count has six bits.
        // Seventy texels of value 5 become FF 05 C7 05. A lone 05 is written as it is, while a
        // lone C8 needs a count of one and becomes C1 C8.
        int x = 0;
        while (x < pic.width) {
            int run = 1;
            while (x + run < pic.width && run < 63 && row[x + run] == row[x]) ++run;
            // A single byte with both top bits set would read as a run count.
            if (run > 1 || (row[x] & 0xC0) == 0xC0) put_u8(b, static_cast<std::uint8_t>(0xC0 | run));
            put_u8(b, row[x]);
            x += run;
        }
    }
    // This marker byte announces the 256-colour palette that ends the file.
    put_u8(b, 0x0C);
    put_bytes(b, pal);
    return b;
}

// Turns the picture into indices and hands it to the overload above. Up to 256 distinct colours
// are kept exactly; beyond that each pixel takes the nearest entry of the default palette and the
// result is lossy. Alpha is ignored.
Bytes pcx(const Image& img) {
    check_image(img);
    std::map<std::uint32_t, std::uint8_t> colours;
    // Counting stops at the 257th colour, as that already decides which branch is taken.
    for (std::size_t i = 0; i < img.rgba.size() && colours.size() <= 256; i += 4) {
        const std::uint32_t key = (img.rgba[i] << 16) | (img.rgba[i + 1] << 8) | img.rgba[i + 2];
        colours.emplace(key, 0);
    }
    Palette pal{};
    Picture pic{img.width, img.height, std::vector<std::uint8_t>(static_cast<std::size_t>(img.width) * img.height)};
    if (colours.size() <= 256) {
        int n = 0;
        // The map iterates in ascending key order, so indices follow the colour value and not the
        // position in the picture: 000000 and FF0000 get 0 and 1 wherever they appear. Unused
        // palette entries stay black.
        for (auto& [key, index] : colours) {
            index = static_cast<std::uint8_t>(n);
            pal[n * 3] = static_cast<std::uint8_t>(key >> 16);
            pal[n * 3 + 1] = static_cast<std::uint8_t>(key >> 8);
            pal[n * 3 + 2] = static_cast<std::uint8_t>(key);
            ++n;
        }
        for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
            const std::uint8_t* p = &img.rgba[i * 4];
            pic.pixels[i] = colours[(p[0] << 16) | (p[1] << 8) | p[2]];
        }
    } else {
        pal = default_palette();
        for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
            const std::uint8_t* p = &img.rgba[i * 4];
            pic.pixels[i] = nearest_index(pal, p[0], p[1], p[2]);
        }
    }
    return pcx(pic, pal);
}

// ---------------------------------------------------------------- PNG

namespace {

// Handed to libpng as its I/O pointer, so the write callback can reach the caller's vector.
struct PngOut {
    Bytes* bytes;
};

void png_write_cb(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
    // Growing the vector may throw; that must become a libpng error, raised
    // after the handler has finished.
    bool failed = false;
    // A C++ exception must not unwind through libpng's C frames, so it is caught here and turned
    // into a flag.
    try {
        out->bytes->insert(out->bytes->end(), data, data + length);
    } catch (...) {
        failed = true;
    }
    if (failed) png_error(png, "out of memory");
}
// Nothing is buffered, so there is nothing to flush. The function still has to exist: given a null
// pointer, libpng would fall back to its own stdio flush, which expects a FILE.
void png_flush_cb(png_structp) {}

// Plain C-style core: everything it touches is owned by the caller.
bool png_encode(PngOut* out, int width, int height, int bit_depth, int colour_type, bool interlace,
                const png_color* palette, int palette_count, const png_byte* trns, int trns_count,
                png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Any libpng error after this point returns here with a non-zero value. png and info are set
    // before the call and not changed until the cleanup, so their values are still defined after
    // the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, png_write_cb, png_flush_cb);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bit_depth, colour_type,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency must be set before png_write_info, which writes the chunks that
    // precede the pixels.
    if (palette_count > 0) png_set_PLTE(png, info, palette, palette_count);
    if (trns_count > 0) png_set_tRNS(png, info, trns, trns_count, nullptr);
    png_write_info(png, info);
    // Takes whole rows and makes the Adam7 passes itself when interlacing is on.
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Packs sample values of `depth` bits (1, 2, 4, 8 or 16) into PNG row bytes.
void put_sample(Bytes& row, std::size_t& bitpos, int depth, unsigned value) {
    // PNG stores 16-bit samples high byte first, unlike the little-endian helpers of this kit.
    if (depth == 16) {
        row.push_back(static_cast<std::uint8_t>(value >> 8));
        row.push_back(static_cast<std::uint8_t>(value));
        bitpos += 16;
        return;
    }
    if (depth == 8) {
        row.push_back(static_cast<std::uint8_t>(value));
        bitpos += 8;
        return;
    }
    // Small samples fill a byte from the top bits down. The depths 1, 2 and 4 divide 8, so no
    // sample straddles two bytes; at depth 2 the third sample of a byte is shifted by 8 - 2 - 4 =
    // 2. The value must fit the depth, or it would spill into its neighbours, and bitpos must
    // start at 0 with an empty row.
    if (bitpos % 8 == 0) row.push_back(0);
    const int shift = 8 - depth - static_cast<int>(bitpos % 8);
    row.back() |= static_cast<std::uint8_t>(value << shift);
    bitpos += static_cast<std::size_t>(depth);
}

} // namespace

Bytes png(const Image& img, const PngOptions& opts) {
    check_image(img);
    const int depth = opts.bit_depth;
    const bool palette_kind = opts.kind == PngKind::palette || opts.kind == PngKind::palette_trns;
    const bool grey_kind = opts.kind == PngKind::grey || opts.kind == PngKind::grey_alpha;
    // The PNG format allows depths below 8 for plain grey and palette pictures alone, and has no
    // 16-bit palette.
    const bool low_ok = opts.kind == PngKind::grey || palette_kind;
    const bool depth_ok = depth == 8 || (depth == 16 && !palette_kind) ||
                          ((depth == 1 || depth == 2 || depth == 4) && low_ok);
    if (!depth_ok) throw std::invalid_argument("kit: bit depth " + std::to_string(depth) + " does not suit this PNG kind");

    int colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    switch (opts.kind) {
    case PngKind::rgb: colour_type = PNG_COLOR_TYPE_RGB; break;
    case PngKind::rgba: colour_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case PngKind::grey: colour_type = PNG_COLOR_TYPE_GRAY; break;
    case PngKind::grey_alpha: colour_type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case PngKind::palette:
    case PngKind::palette_trns: colour_type = PNG_COLOR_TYPE_PALETTE; break;
    }

    // Palette of the picture's own colours (with alpha for the tRNS kind).
    std::map<std::uint32_t, int> index_of;
    // Both lists grow together, so entry n of trns is the alpha of palette entry n.
    std::vector<png_color> palette;
    std::vector<png_byte> trns;
    if (palette_kind) {
        for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
            const std::uint8_t* p = &img.rgba[i];
            // The key must be built the same way here and in the row loop below, or the lookup
            // would miss. Without tRNS the alpha part is fixed at 255, so colours that differ only
            // in alpha share an entry.
            const std::uint32_t key = opts.kind == PngKind::palette_trns
                                          ? (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                                          : (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | 255u;
            // Indices are given in order of first appearance; a colour seen before is not inserted
            // again.
            if (index_of.emplace(key, static_cast<int>(palette.size())).second) {
                palette.push_back(png_color{p[0], p[1], p[2]});
                trns.push_back(static_cast<png_byte>(key & 255));
            }
        }
        if (palette.size() > (1u << depth))
            throw std::invalid_argument("kit: picture has " + std::to_string(palette.size()) +
                                        " colours, too many for a palette of depth " + std::to_string(depth));
    }

    const unsigned max_value = (1u << depth) - 1;
    // Maps 0-255 onto the full range of the depth, rounding down: at depth 4, 255 gives 15 and 128
    // gives 7. For 16 bits, multiplying by 257 repeats the byte, so 0x80 becomes 0x8080.
    auto scale = [&](std::uint8_t v) -> unsigned { return depth == 16 ? v * 257u : v * max_value / 255u; };
    std::vector<Bytes> row_data(static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y) {
        Bytes& row = row_data[static_cast<std::size_t>(y)];
        std::size_t bitpos = 0;
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* p = pixel_at(img, x, y);
            if (palette_kind) {
                const std::uint32_t key = opts.kind == PngKind::palette_trns
                                              ? (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                                              : (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | 255u;
                put_sample(row, bitpos, depth, static_cast<unsigned>(index_of[key]));
            } else if (grey_kind) {
                // Grey is taken from the red channel, not mixed from all three.
                put_sample(row, bitpos, depth, scale(p[0]));
                if (opts.kind == PngKind::grey_alpha) put_sample(row, bitpos, depth, scale(p[3]));
            } else {
                for (int c = 0; c < (opts.kind == PngKind::rgba ? 4 : 3); ++c) put_sample(row, bitpos, depth, scale(p[c]));
            }
        }
    }
    // Row addresses are collected once all rows are complete, because appending samples may move a
    // row's storage.
    std::vector<png_bytep> rows;
    for (Bytes& r : row_data) rows.push_back(r.data());

    Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(img.width) * img.height * 4 + 1024);
    PngOut out{&bytes};
    const bool trns_wanted = opts.kind == PngKind::palette_trns;
    if (!png_encode(&out, img.width, img.height, depth, colour_type, opts.interlace,
                    palette.empty() ? nullptr : palette.data(), static_cast<int>(palette.size()),
                    trns_wanted ? trns.data() : nullptr, trns_wanted ? static_cast<int>(trns.size()) : 0,
                    rows.data()))
        throw std::runtime_error("kit: libpng could not write the picture");
    return bytes;
}

// ---------------------------------------------------------------- JPEG

namespace {

// mgr must stay the first member: libjpeg knows only its address, and the error callback casts
// that back to the whole structure.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg's default handler ends the process; this one must not return either, so it jumps back
// into jpeg_encode.
void jpeg_error_exit_cb(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Plain C-style core: the caller owns `rows`; libjpeg owns *out until freed here.
bool jpeg_encode(int width, int height, int components, int quality, std::uint8_t* const* rows,
                 unsigned char** out, unsigned long* out_size) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // Set after jpeg_std_error, which fills in every handler and would overwrite it.
    err.mgr.error_exit = jpeg_error_exit_cb;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // With *out null, libjpeg allocates the buffer itself and passes ownership to the caller
    // through out and out_size.
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Needs the input colour space set above, and comes before the quality call because it loads
    // default quantisation tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which serves as both row index and loop
    // condition.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows[cinfo.next_scanline]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Completes the file and stores the final buffer address and size, so neither is usable before
    // this call.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

Bytes jpeg(const Image& img, const JpegOptions& opts) {
    check_image(img);
    if (opts.quality < 1 || opts.quality > 100) throw std::invalid_argument("kit: JPEG quality is 1-100");
    const int components = opts.grey ? 1 : 3;
    std::vector<Bytes> row_data(static_cast<std::size_t>(img.height));
    std::vector<std::uint8_t*> rows;
    for (int y = 0; y < img.height; ++y) {
        Bytes& row = row_data[static_cast<std::size_t>(y)];
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* p = pixel_at(img, x, y);
            if (opts.grey)
                row.push_back(p[0]);
            else
                row.insert(row.end(), p, p + 3);
        }
        // The row is full by now and row_data was sized up front, so the pointer stays valid
        // during encoding.
        rows.push_back(row.data());
    }
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    const bool ok = jpeg_encode(img.width, img.height, components, opts.quality, rows.data(), &out, &out_size);
    Bytes bytes;
    if (ok && out) bytes.assign(out, out + out_size);
    // The buffer comes from malloc inside libjpeg and is released before the failure is reported;
    // free accepts the null left when nothing was allocated.
    std::free(out);
    if (!ok) throw std::runtime_error("kit: libjpeg could not write the picture");
    return bytes;
}

} // namespace kit
