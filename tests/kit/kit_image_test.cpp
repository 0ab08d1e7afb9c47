// The kit's images decode back to the pixels they were made from: TGA and PCX
// through small decoders written from the formats, PNG through libpng, JPEG
// through libjpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include "kit/kit.h"

namespace {

// TGA as the format defines it: the origin bit (attributes bit 5) chooses
// the row order; packets may run on across rows.
kit::Image decode_tga(const kit::Bytes& f) {
    // Reads go through at(), so a header that is too short throws instead of reading past the end.
    const int id = f.at(0), type = f.at(2), w = kit::get_u16(f, 12), h = kit::get_u16(f, 14), bits = f.at(16);
    const bool top = f.at(17) & 0x20;
    const int bpp = bits / 8;
    kit::Image img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    // The pixels start after the 18-byte header and the optional id text, whose length is byte 0.
    // The id "kit" moves the start to 21.
    std::size_t at = 18 + id;
    // Stored order is blue, green, red, so the bytes are swapped on the way out. A 24-bit pixel
    // has no alpha and counts as opaque. The step of bpp keeps at on the next pixel for both
    // depths.
    auto read_px = [&](std::uint8_t* out) {
        out[2] = f.at(at), out[1] = f.at(at + 1), out[0] = f.at(at + 2);
        out[3] = bpp == 4 ? f.at(at + 3) : 255;
        at += bpp;
    };
    // Pixels are first collected in file order with no regard for rows, so a packet can run over a
    // row end. Placing rows from top to bottom is a separate step below.
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(w) * h * 4);
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(w) * h) {
        if (type == 2) {
            read_px(&stream[n++ * 4]);
            continue;
        }
        const int head = f.at(at++);
        // The low seven bits hold the count minus one, giving 1 to 128. A head of 0x82 repeats one
        // pixel three times, while 0x02 is followed by three separate pixels.
        const int count = (head & 0x7F) + 1;
        if (head & 0x80) {
            std::uint8_t px[4];
            read_px(px);
            // stream.at throws when a packet runs past the last pixel, so a count that is too
            // large fails the test instead of writing outside the buffer.
            for (int k = 0; k < count; ++k) std::copy(px, px + 4, &stream.at(n++ * 4));
        } else {
            for (int k = 0; k < count; ++k) read_px(&stream.at(n++ * 4));
        }
    }
    EXPECT_EQ(at, f.size()) << "no bytes after the pixels";
    // Without the origin bit the first stored row is the bottom one: in a picture 11 high, row 0
    // goes to y = 10.
    for (int row = 0; row < h; ++row) {
        const int y = top ? row : h - 1 - row;
        std::copy(&stream[row * w * 4], &stream[row * w * 4] + w * 4, &img.rgba[static_cast<std::size_t>(y) * w * 4]);
    }
    return img;
}

// Walks the packets without decoding pixels, so it suits run-length files alone. n is the index of
// the packet's first pixel. At width 37 a packet of 10 from pixel 30 ends at 39, and 30 / 37
// differs from 39 / 37, so it crosses.
bool any_packet_crosses_a_row(const kit::Bytes& f) {
    const int w = kit::get_u16(f, 12), bpp = f.at(16) / 8;
    std::size_t at = 18 + f.at(0), n = 0;
    while (at < f.size()) {
        const int head = f.at(at++);
        const std::size_t count = (head & 0x7F) + 1;
        if (n / w != (n + count - 1) / w) return true;
        // A run stores one pixel whatever its count, a raw packet stores count pixels. The wrong
        // step would take pixel bytes for packet heads.
        at += (head & 0x80) ? bpp : bpp * count;
        n += count;
    }
    return false;
}

// Works on its own copy and sets the fourth byte of each pixel, giving the expected result for
// formats that drop alpha.
kit::Image opaque_copy(kit::Image img) {
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
}

TEST(KitImage, TgaDecodesToThePicture) {
    const kit::Image src = kit::test_image(37, 11);
    auto opts = [](bool rle, bool top, int bits, int attributes = -1, bool across = false, const char* id = "") {
        kit::TgaOptions o;
        o.rle = rle, o.top_origin = top, o.bits = bits, o.attributes = attributes, o.rle_across_rows = across, o.id = id;
        return o;
    };
    struct Case {
        kit::TgaOptions opts;
        int attributes;
    };
    // In the attributes byte 8 is the number of alpha bits and 32 the top origin, so a 32-bit
    // picture stored from the top has 40. The last case forces 32, claiming no alpha bits, yet its
    // pixels must still hold alpha.
    const Case cases[] = {
        {opts(false, false, 32), 8},
        {opts(false, true, 32), 40},
        {opts(false, false, 24), 0},
        {opts(true, false, 32), 8},
        {opts(true, true, 24), 32},
        {opts(true, false, 32, -1, true, "kit"), 8},
        {opts(false, true, 32, 32), 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rle " << c.opts.rle << " top " << c.opts.top_origin << " bits "
                                        << c.opts.bits << " across " << c.opts.rle_across_rows);
        const kit::Bytes f = kit::tga(src, c.opts);
        EXPECT_EQ(f[2], c.opts.rle ? 10 : 2);
        EXPECT_EQ(f[17], c.attributes);
        const kit::Image back = decode_tga(f);
        EXPECT_EQ(back.rgba, c.opts.bits == 32 ? src.rgba : opaque_copy(src).rgba);
        if (c.opts.rle) {
            // Checks both directions: packets stay inside rows by default, and with the option on
            // at least one really crosses.
            EXPECT_EQ(any_packet_crosses_a_row(f), c.opts.rle_across_rows);
        }
    }
    // Runs compress: a flat picture needs one packet header and pixel per 128.
    const kit::Bytes flat = kit::tga(kit::flat_image(256, 2, 1, 2, 3), opts(true, false, 24));
    // The 512 equal pixels need 512 / 128 = 4 packets of one head and three colour bytes, so the
    // file is 18 + 16 = 34 bytes.
    EXPECT_EQ(flat.size(), 18u + 4 * (1 + 3));
}

TEST(KitImage, PcxDecodesToThePaletteColours) {
    // 229 colours: few enough for an exact palette, with indices above 191,
    // which must be written as runs of one.
    const kit::Image src = opaque_copy(kit::test_image(24, 11));
    const kit::Bytes f = kit::pcx(src);
    ASSERT_EQ(f[0], 10);
    ASSERT_EQ(f[1], 5);
    ASSERT_EQ(f[2], 1);
    ASSERT_EQ(f[3], 8);
    // The header stores the last column and row, not the size, hence the added one: 23 means a
    // width of 24.
    const int w = kit::get_u16(f, 8) + 1, h = kit::get_u16(f, 10) + 1;
    ASSERT_EQ(w, 24);
    ASSERT_EQ(h, 11);
    // The palette fills the last 768 bytes, and the byte before it must be the marker 0x0C.
    EXPECT_EQ(f[f.size() - 769], 0x0C);
    const std::uint8_t* pal = &f[f.size() - 768];
    std::size_t at = 128;
    std::vector<std::uint8_t> rgba;
    int top_index = 0;
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            int count = 1;
            std::uint8_t b = f.at(at++);
            // A byte with both top bits set is a count in its low six bits, and the next byte is
            // the colour. Index 200 also has those bits set, so it must be stored as 0xC1 0xC8, a
            // run of one.
            if ((b & 0xC0) == 0xC0) count = b & 0x3F, b = f.at(at++);
            top_index = std::max<int>(top_index, b);
            ASSERT_LE(x + count, w) << "runs stay inside their row";
            for (int k = 0; k < count; ++k, ++x) rgba.insert(rgba.end(), {pal[b * 3], pal[b * 3 + 1], pal[b * 3 + 2], 255});
        }
    }
    // Decoding must stop exactly at the palette marker, so neither spare nor missing pixel bytes
    // go unnoticed.
    EXPECT_EQ(at, f.size() - 769);
    EXPECT_EQ(rgba, src.rgba);
    // Proves that the picture really used indices from 192 up. Without them the special case of
    // runs of one would go untested.
    EXPECT_GE(top_index, 0xC0);
}

kit::Image decode_png(const kit::Bytes& f, int* bit_depth, int* colour_type) {
    // libpng's simple reader needs a zeroed structure with the version set before the first call,
    // which then fills in the width and height.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, f.data(), f.size())) << image.message;
    kit::Image img{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    // The output format is chosen after the header is read and before the size is computed,
    // because PNG_IMAGE_SIZE depends on both. RGBA makes the result comparable whatever kind the
    // file is.
    image.format = PNG_FORMAT_RGBA;
    img.rgba.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, img.rgba.data(), 0, nullptr)) << image.message;
    *bit_depth = f.at(24);
    *colour_type = f.at(25);
    return img;
}

TEST(KitImage, PngDecodesThroughLibpngForEveryKind) {
    const kit::Image src = kit::test_image(23, 13);
    // A picture of few colours for the palette kinds.
    kit::Image few = kit::flat_image(23, 13, 10, 20, 30, 255);
    // A step of 8 bytes changes every second pixel, leaving two colours: an opaque one and one
    // with alpha 60. Two colours fit a palette of depth 2, which has room for four.
    for (std::size_t i = 0; i < few.rgba.size(); i += 8) few.rgba[i] = 250, few.rgba[i + 3] = 60;

    // The expected grey is the red channel copied to green and blue, not a weighted mix, because
    // that is what the encoder stores.
    auto grey_of = [](const kit::Image& img, bool keep_alpha) {
        kit::Image g = img;
        for (std::size_t i = 0; i < g.rgba.size(); i += 4) {
            g.rgba[i + 1] = g.rgba[i + 2] = g.rgba[i];
            if (!keep_alpha) g.rgba[i + 3] = 255;
        }
        return g;
    };
    struct Case {
        const char* what;
        kit::Image in;
        kit::PngOptions opts;
        kit::Image expect;
        int colour_type;
    };
    // The same few-coloured picture is expected opaque for the plain palette kind and with its
    // alpha for palette_trns, since a PNG palette itself holds no alpha.
    const Case cases[] = {
        {"rgb", src, {kit::PngKind::rgb}, opaque_copy(src), 2},
        {"rgba", src, {kit::PngKind::rgba}, src, 6},
        {"rgba interlaced", src, {kit::PngKind::rgba, 8, true}, src, 6},
        {"grey", src, {kit::PngKind::grey}, grey_of(src, false), 0},
        {"grey alpha", src, {kit::PngKind::grey_alpha}, grey_of(src, true), 4},
        {"palette", few, {kit::PngKind::palette}, opaque_copy(few), 3},
        {"palette trns", few, {kit::PngKind::palette_trns}, few, 3},
        {"palette depth 2", few, {kit::PngKind::palette_trns, 2}, few, 3},
        {"rgba 16", src, {kit::PngKind::rgba, 16}, src, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int depth = 0, type = -1;
        const kit::Image back = decode_png(kit::png(c.in, c.opts), &depth, &type);
        EXPECT_EQ(depth, c.opts.bit_depth);
        EXPECT_EQ(type, c.colour_type);
        EXPECT_EQ(back.width, c.in.width);
        EXPECT_EQ(back.height, c.in.height);
        // libpng's simple reader takes 16-bit samples as linear light and
        // re-encodes them, so only 8-bit kinds compare byte for byte.
        if (c.opts.bit_depth <= 8) {
            EXPECT_EQ(back.rgba, c.expect.rgba);
        }
    }
    // The picture has 23 * 13 = 299 pixels and more than the 256 colours a palette can hold, so
    // the encoder refuses instead of approximating.
    EXPECT_THROW(kit::png(src, {kit::PngKind::palette}), std::invalid_argument) << "too many colours";
    // PNG allows 8 or 16 bits per sample for RGB, so 4 has to be refused.
    EXPECT_THROW(kit::png(src, {kit::PngKind::rgb, 4}), std::invalid_argument);
}

// mgr must stay the first member: libjpeg hands back a pointer to it, and jpeg_fail casts that
// pointer to the whole structure to reach jump.
struct JpegErr {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
// libjpeg requires that error_exit does not return, and its default ends the process. The jump
// goes back to decode_jpeg, so a bad file fails one test instead of stopping the run.
void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }

// Plain C-style decoder: out must be sized by the caller from width/height.
bool decode_jpeg(const std::uint8_t* data, unsigned long size, int* w, int* h, int* comps, std::uint8_t* out,
                 std::size_t out_size) {
    jpeg_decompress_struct d;
    // The locals here are plain C data. A jump over C++ objects with destructors would be
    // undefined, which is why the output buffer belongs to the caller.
    JpegErr err;
    d.err = jpeg_std_error(&err.mgr);
    // Has to follow jpeg_std_error, which fills in the whole handler table and would overwrite the
    // replacement.
    err.mgr.error_exit = jpeg_fail;
    // setjmp returns 0 when called directly and 1 when jpeg_fail jumps here, so this branch is the
    // shared exit for libjpeg errors.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data, size);
    jpeg_read_header(&d, TRUE);
    *comps = d.num_components;
    // Set after the header is read, since that call picks defaults, and before decoding starts.
    // Grey files are then spread to three channels too, while comps keeps the file's own count.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    *w = static_cast<int>(d.output_width);
    *h = static_cast<int>(d.output_height);
    while (d.output_scanline < d.output_height) {
        const std::size_t at = static_cast<std::size_t>(d.output_scanline) * d.output_width * 3;
        // A buffer that is too small ends the loop instead of being overrun.
        // jpeg_finish_decompress then raises an error because rows are missing, and the function
        // returns false.
        if (at + d.output_width * 3 > out_size) break;
        JSAMPROW row = out + at;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

TEST(KitImage, JpegDecodesThroughLibjpegCloseToThePicture) {
    // Smooth gradients: what a lossy coder keeps well.
    kit::Image src = kit::flat_image(40, 24, 0, 0, 128);
    // The factors keep the values inside a byte: 39 * 6 = 234 and 23 * 10 = 230. A wrap would put
    // a hard edge into the picture, which JPEG keeps poorly.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            src.rgba[(y * 40 + x) * 4] = static_cast<std::uint8_t>(x * 6);
            src.rgba[(y * 40 + x) * 4 + 1] = static_cast<std::uint8_t>(y * 10);
        }
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "rgb");
        kit::JpegOptions jo;
        jo.quality = 100, jo.grey = grey;
        const kit::Bytes f = kit::jpeg(src, jo);
        int w = 0, h = 0, comps = 0;
        // Three bytes per pixel are needed for the grey file as well, because the decoder hands
        // out RGB for both.
        std::vector<std::uint8_t> rgb(40 * 24 * 3);
        ASSERT_TRUE(decode_jpeg(f.data(), f.size(), &w, &h, &comps, rgb.data(), rgb.size()));
        EXPECT_EQ(w, 40);
        EXPECT_EQ(h, 24);
        EXPECT_EQ(comps, grey ? 1 : 3);
        double err = 0;
        // JPEG is lossy, so the test averages the absolute differences over all channels instead
        // of comparing bytes. For grey the three decoded channels are compared with the source's
        // red, from which the grey was taken.
        for (int i = 0; i < 40 * 24; ++i)
            for (int c = 0; c < 3; ++c) err += std::abs(rgb[i * 3 + c] - src.rgba[i * 4 + (grey ? 0 : c)]);
        EXPECT_LT(err / (40 * 24 * 3), 4.0) << "mean error per channel at quality 100";
    }
}

} // namespace
