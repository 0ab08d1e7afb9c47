// Image loaders: the search order over the theme folder and the search path, and the TGA, PCX,
// PNG (libpng) and JPEG (libjpeg) readers, each decoding into one RGBA buffer.
// Every reader takes the whole file into memory first and reads it with bounds checks. The
// libraries report errors through their own jump-back paths; the frames they jump over hold
// only plain data, and no exception ever passes through them.
// Needs the file system, the console and console variables, the texture manager, the server's
// level name, libpng and libjpeg.
#include "models/image.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "core/console.h"
#include "core/filesys.h"
#include "core/mathlib.h"
#include "core/system.h"
#include "host/services.h"
#include "models/gl_textures.h"
#include "models/model_util.h"
#include "server/services.h"

// Finds an external image on the search path and decodes it into a malloc'd buffer of four bytes
// per texel. A lookup runs from GL_LoadImageTexture or loadimage through the folder search to
// LoadImageTraced, which opens the first file it finds and hands the stream to the reader for its
// extension; the reader takes in the bytes and passes them to the matching decoder. A decoder
// returns null on failure and sets the globals image_width and image_height only on success, so
// read them after a non-null result and before another load. Whoever receives the buffer must
// release it with free.
static bool ImageSizeOk(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width * height <= kImageMaxTexels;
}

// The product is taken in 64 bits, and callers bound the sides first, through ImageSizeOk or, for
// PCX, by that format's own limit. Null when malloc fails. The texels are not cleared, so a
// decoder must write each one or give up the buffer.
static uint8_t* ImageAlloc(int64_t width, int64_t height) {
    return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width * height * 4)));
}

// Reads the stream's `length` bytes whole and closes it.
static bool ImageSlurp(FILE* stream, int length, std::vector<uint8_t>& out) {
    // A negative length is refused without a read, but the stream is still closed below, which is
    // what lets the readers promise to close it on every path.
    bool ok = length >= 0;
    if (ok) {
        out.resize(static_cast<size_t>(length));
        // An empty file counts as read and leaves `out` empty, so its data pointer may be null;
        // the decoders therefore test the size before they look at a byte. A short read fails.
        ok = length == 0 || std::fread(out.data(), 1, out.size(), stream) == out.size();
    }
    std::fclose(stream);
    return ok;
}

// Swaps rows in place from both ends through one spare row. With a count of 5 it exchanges 0 with
// 4 and 1 with 3 and leaves row 2 alone; with 0 or 1 rows nothing moves.
void Image_FlipRows(uint8_t* rows, int rowbytes, int count) {
    std::vector<uint8_t> temp(static_cast<size_t>(rowbytes));
    for (int i = 0; i < count / 2; i++) {
        uint8_t* a = rows + static_cast<size_t>(i) * rowbytes;
        uint8_t* b = rows + static_cast<size_t>(count - 1 - i) * rowbytes;
        std::memcpy(temp.data(), a, static_cast<size_t>(rowbytes));
        std::memcpy(a, b, static_cast<size_t>(rowbytes));
        std::memcpy(b, temp.data(), static_cast<size_t>(rowbytes));
    }
}

// ---- TGA ----

uint8_t* Image_DecodeTGA(const uint8_t* d, size_t size, const char* path) {
    // The fixed header takes 18 bytes, and the fields below are read from it without further
    // tests.
    if (size < 18) {
        Con_DevWrite("LoadTGA: %s is truncated\n", path);
        return nullptr;
    }
    const int id_length = d[0];
    const int colormap_type = d[1];
    const int image_type = d[2];
    // Sides are stored low byte first: 0x40, 0x01 give 0x40 | 0x01 << 8 = 320. Each may reach
    // 65535, which is why the texel count below is made in 64 bits.
    const int width = d[12] | d[13] << 8;
    const int height = d[14] | d[15] << 8;
    const int pixel_size = d[16];
    const int attributes = d[17];
    if (image_type != 2 && image_type != 10) {
        Con_DevWrite("LoadTGA: %s Only type 2 and 10 targa RGB images supported\n", path);
        return nullptr;
    }
    if (colormap_type != 0 || (pixel_size != 24 && pixel_size != 32)) {
        Con_DevWrite("LoadTGA: %s Only 32 or 24 bit images supported (no colormaps)\n", path);
        return nullptr;
    }
    const int bpp = pixel_size / 8;
    const int64_t texels = static_cast<int64_t>(width) * height;
    // Pixels follow the header and an id text of up to 255 bytes. In a short file `pos` may lie
    // past the end, so the remainder is clamped to 0 instead of wrapping round as an unsigned
    // difference.
    size_t pos = 18 + static_cast<size_t>(id_length);
    const size_t avail = size > pos ? size - pos : 0;
    // A file too short to hold its pixels even at the best run-length packing is refused
    // before anything is allocated.
    const int64_t least = image_type == 2 ? texels * bpp : (texels + 127) / 128 * (1 + bpp);
    // For example, 256 by 256 texels of 32 bits need 262144 bytes when stored plainly, and at
    // least 512 packets of 5 bytes, 2560 in all, when run-length packed. For type 2 this is also
    // the only bounds check that the copy loop relies on.
    if (!ImageSizeOk(width, height) || static_cast<int64_t>(avail) < least) {
        Con_DevWrite("LoadTGA: %s has a bad size or is truncated\n", path);
        return nullptr;
    }
    uint8_t* out = ImageAlloc(width, height);
    if (!out) {
        Con_DevWrite("Not enough ram for textures warning\n");
        return nullptr;
    }
    // The file stores blue, green, red and then alpha if there is any, while the buffer wants red
    // first. Texels of 24 bits become opaque.
    auto put = [&](int row, int col, const uint8_t* px) {
        uint8_t* o = out + (static_cast<size_t>(row) * width + col) * 4;
        o[0] = px[2];
        o[1] = px[1];
        o[2] = px[0];
        o[3] = bpp == 4 ? px[3] : 255;
    };
    bool truncated = false;
    // The first stored row is the bottom row.
    int row = height - 1, col = 0;
    if (image_type == 2) {
        for (int64_t i = 0; i < texels; i++) {
            put(row, col, d + pos);
            pos += static_cast<size_t>(bpp);
            if (++col == width) {
                col = 0;
                row--;
            }
        }
    } else {
        // Packets may run across row ends, so row and column move on with each texel, and the loop
        // ends once the top row is full. Texels that the last packet holds beyond that are
        // dropped.
        while (row >= 0) {
            if (pos >= size) {
                truncated = true;
                break;
            }
            // The low seven bits hold the count less one and the top bit marks a run: 0x83 repeats
            // one texel 4 times, 0x03 is followed by 4 separate texels.
            const int h = d[pos++];
            const int count = (h & 0x7F) + 1;
            const bool run = (h & 0x80) != 0;
            const uint8_t* px = d + pos;
            if (run) {
                // `pos` is at most `size` here, so the unsigned difference cannot wrap. A run
                // takes its one texel before the loop and `px` stays on it; separate texels move
                // `px` along inside the loop.
                if (size - pos < static_cast<size_t>(bpp)) {
                    truncated = true;
                    break;
                }
                pos += static_cast<size_t>(bpp);
            }
            for (int j = 0; j < count && row >= 0; j++) {
                if (!run) {
                    if (size - pos < static_cast<size_t>(bpp)) {
                        truncated = true;
                        break;
                    }
                    px = d + pos;
                    pos += static_cast<size_t>(bpp);
                }
                put(row, col, px);
                if (++col == width) {
                    col = 0;
                    row--;
                }
            }
            if (truncated) break;
        }
    }
    if (truncated) {
        Con_DevWrite("LoadTGA: %s is truncated\n", path);
        std::free(out);
        return nullptr;
    }
    // Decoding put the first stored row at the bottom whatever the attribute byte says. With
    // r_texfix on and that byte exactly 32, the rows are turned over and the first stored row ends
    // up on top.
    if (ModCvarValue("r_texfix", 0) != 0 && attributes == 32) {
        Con_Write("%s is inverted!\n", path);
        Image_FlipRows(out, width * 4, height);
    }
    image_width = width;
    image_height = height;
    return out;
}

uint8_t* LoadTGA(FILE* stream, int length, const char* path) {
    std::vector<uint8_t> bytes;
    if (!ImageSlurp(stream, length, bytes)) return nullptr;
    return Image_DecodeTGA(bytes.data(), bytes.size(), path);
}

// ---- PCX ----

uint8_t* Image_DecodePCX(const uint8_t* d, size_t size, const char* path) {
    // The smallest file accepted holds the 128-byte header and the palette of 256 three-byte
    // colours, which is taken from the file's end. Without this test `palette` could point before
    // the data.
    if (size < 128 + 768) {
        Con_Write("%s Bad pcx file\n", path);
        return nullptr;
    }
    const int xmax = d[8] | d[9] << 8;
    const int ymax = d[10] | d[11] << 8;
    // The stored maxima are inclusive, so a side reaches at most 1025 and the buffer 1025 * 1025 *
    // 4 = 4202500 bytes. This limit stands in place of the ImageSizeOk test.
    if (d[0] != 10 || d[1] != 5 || d[2] != 1 || d[3] != 8 || xmax > 1024 || ymax > 1024) {
        Con_Write("%s Bad pcx file\n", path);
        return nullptr;
    }
    const int width = xmax + 1, height = ymax + 1;
    const uint8_t* palette = d + size - 768;
    const uint8_t* in = d + 128;
    // Coded data must stop where the palette begins, so colour bytes are not taken for pixels.
    const uint8_t* in_end = palette;
    uint8_t* out = ImageAlloc(width, height);
    if (!out) {
        Con_Write("Not ram for pcx file\n");
        return nullptr;
    }
    for (int y = 0; y < height; y++) {
        uint8_t* row = out + static_cast<size_t>(y) * width * 4;
        uint8_t* image_end = out + static_cast<size_t>(width) * height * 4;
        int x = 0;
        while (x < width) {
            if (in >= in_end) {
                Con_Write("%s Bad pcx file\n", path);
                std::free(out);
                return nullptr;
            }
            int b = *in++;
            int run = 1;
            // Both top bits set mark a run with its length in the low six: 0xC5 0x20 writes colour
            // 32 five times. Any other byte is one texel, so colours from 0xC0 up can only be
            // stored as runs. A run of 0 uses up its two bytes and writes nothing.
            if ((b & 0xC0) == 0xC0) {
                run = b & 0x3F;
                if (in >= in_end) {
                    Con_Write("%s Bad pcx file\n", path);
                    std::free(out);
                    return nullptr;
                }
                b = *in++;
            }
            // A run may carry into the next row (which rewrites it) but never past the image.
            for (int k = 0; k < run; k++, x++) {
                uint8_t* o = row + static_cast<size_t>(x) * 4;
                // In the last row `image_end` is also the end of the row, so when this stops a run
                // `x` already equals the width and the outer loop ends too.
                if (o >= image_end) break;
                o[0] = palette[b * 3];
                o[1] = palette[b * 3 + 1];
                o[2] = palette[b * 3 + 2];
                o[3] = 255;
            }
        }
    }
    image_width = width;
    image_height = height;
    return out;
}

uint8_t* Image_ReadPCX(FILE* stream, int length, const char* path) {
    std::vector<uint8_t> bytes;
    if (!ImageSlurp(stream, length, bytes)) return nullptr;
    return Image_DecodePCX(bytes.data(), bytes.size(), path);
}

// ---- PNG ----

struct PngReadState {
    // The source bytes belong to the caller. `image` and `rows` are kept in this structure, which
    // lives in the frame of Image_DecodePNG, and not as locals of ImagePngDecode, so their values
    // hold after libpng jumps back and the cleanup can free them.
    const uint8_t* data;
    size_t size;
    size_t pos;
    uint8_t* image;
    png_bytep* rows;
};

static void Image_PngReadCallback(png_structp png, png_bytep out, png_size_t count) {
    PngReadState* s = static_cast<PngReadState*>(png_get_io_ptr(png));
    // Compared with what is left rather than by adding `count` to `pos`, so a huge count cannot
    // overflow the test.
    if (count > s->size - s->pos) {
        // Past the end of the file: libpng's own error path takes us back to the loader.
        png_error(png, "read past end of file");
    }
    std::memcpy(out, s->data + s->pos, count);
    s->pos += count;
}

static void ImagePngWarning(png_structp, png_const_charp) {}

// libpng requires that an error handler does not return. This one prints nothing; Image_DecodePNG
// picks the message from the result code.
static void ImagePngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

enum PngResult { kPngOk, kPngUnreadable, kPngBadDepth, kPngNoMemory };

// Only plain data lives in this frame: libpng may jump back into it.
static PngResult ImagePngDecode(PngReadState* s, png_uint_32* out_w, png_uint_32* out_h) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ImagePngError, ImagePngWarning);
    if (!png) return kPngUnreadable;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return kPngUnreadable;
    }
    // Set before a jump is forced and read after it; without volatile its value there would be
    // indeterminate. It starts as unreadable, so errors raised inside libpng need no assignment.
    volatile PngResult result = kPngUnreadable;
    // Errors from the calls below land here. Either buffer may still be null, which free accepts,
    // and the cleared pointers leave the caller nothing to free twice.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(s->rows);
        s->rows = nullptr;
        std::free(s->image);
        s->image = nullptr;
        return result == kPngOk ? kPngUnreadable : result;
    }
    // Larger sides make libpng itself raise an error while it reads the header, ahead of the size
    // test below.
    png_set_user_limits(png, 16384, 16384);
    // The caller looked at the signature without consuming it and `pos` is still 0, so libpng has
    // to read and check all of it.
    png_set_sig_bytes(png, 0);
    png_set_read_fn(png, s, Image_PngReadCallback);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, color = 0, interlace = 0, compression = 0, filter = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, &compression, &filter);
    if (depth != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kPngBadDepth;
    }
    if (!ImageSizeOk(width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kPngUnreadable;
    }
    // Every accepted colour type is brought to four bytes a texel. Palette and grey images widen
    // to RGB; alpha then comes from the tRNS chunk, from the file's own alpha channel, or from a
    // constant 255.
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    else if (!(color & PNG_COLOR_MASK_ALPHA)) png_set_filler(png, 255, PNG_FILLER_AFTER);
    // Applies the conversions asked for above to `info`, so the row size and channel count read
    // next describe the output. A grey image 100 texels wide then reports 4 channels and 400 bytes
    // a row.
    png_read_update_info(png, info);
    const size_t rowbytes = png_get_rowbytes(png, info);
    const int channels = png_get_channels(png, info);
    if (channels != 4 || rowbytes != static_cast<size_t>(width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return kPngUnreadable;
    }
    s->image = static_cast<uint8_t*>(std::malloc(rowbytes * height));
    s->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    // One allocation may have worked while the other failed, so the result is set and the common
    // error path is taken, which releases both.
    if (!s->image || !s->rows) {
        result = kPngNoMemory;
        png_error(png, "out of memory");
    }
    // Interlaced images arrive in several passes over the whole picture, which is why libpng gets
    // a table of all rows. The rows point into one block, so the table can be freed and the block
    // kept.
    for (png_uint_32 y = 0; y < height; y++) s->rows[y] = s->image + y * rowbytes;
    png_read_image(png, s->rows);
    // Reads on to the end chunk, so a file cut off behind its last row still goes to the error
    // path and is refused.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(s->rows);
    s->rows = nullptr;
    *out_w = width;
    *out_h = height;
    return kPngOk;
}

uint8_t* Image_DecodePNG(const uint8_t* d, size_t size, const char* path) {
    // The size comes first because the signature check reads from `d`, which may be null for an
    // empty file. A file that is no PNG returns null without a message.
    if (size < 8 || png_sig_cmp(d, 0, 4)) return nullptr;
    PngReadState s = {d, size, 0, nullptr, nullptr};
    png_uint_32 w = 0, h = 0;
    switch (ImagePngDecode(&s, &w, &h)) {
        case kPngOk:
            image_width = static_cast<int>(w);
            image_height = static_cast<int>(h);
            return s.image;
        case kPngBadDepth:
            Con_Write("Bad png color depth: %s\n", path);
            return nullptr;
        case kPngNoMemory:
            Con_DevWrite("Not enough ram for PNG textures.\n");
            return nullptr;
        default:
            Con_DevWrite("%s: unreadable png file\n", path);
            return nullptr;
    }
}

uint8_t* Image_ReadPNG(FILE* stream, int length, const char* path) {
    std::vector<uint8_t> bytes;
    if (!ImageSlurp(stream, length, bytes)) return nullptr;
    return Image_DecodePNG(bytes.data(), bytes.size(), path);
}

// ---- JPEG ----

struct JpegErrorManager {
    // Must stay the first member: ImageJpegError gets only the library's pointer to `pub` and
    // casts it back to the whole structure to reach `jump`.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// The library requires that this handler does not return, so it goes back to the setjmp in
// ImageJpegDecode.
static void ImageJpegError(j_common_ptr cinfo) {
    JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    longjmp(err->jump, 1);
}

static void ImageJpegMessage(j_common_ptr) {}

// The coded data ran out inside the picture (the file ends, or a marker comes, where more of
// it was needed): the library would fill every missing block with grey, so a few bytes that
// declare a huge picture would cost the whole picture's decoding. Such a file is damaged and
// refused at once. Other warnings stay warnings, among them a file that lacks only its end
// marker.
static void ImageJpegWarning(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER) ImageJpegError(cinfo);
}

// Only plain data lives in this frame: the error manager may jump back into it.
static uint8_t* ImageJpegDecode(const uint8_t* d, size_t size, int* out_w, int* out_h, int* no_memory) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    // Assigned after the setjmp and read after a jump, so the pointer itself is volatile;
    // otherwise the cleanup could free a stale value and lose the real buffer.
    uint8_t* volatile image = nullptr;
    // Fills in the default handlers, so the replacements must follow it. They and the jump point
    // are in place before jpeg_create_decompress, which can already raise an error.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ImageJpegError;
    err.pub.output_message = ImageJpegMessage;
    err.pub.emit_message = ImageJpegWarning;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(image);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, d, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Only three-component colour images are taken; grey and CMYK files are refused.
    if (cinfo.num_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // Has to be set between reading the header, which chooses a default, and starting the
    // decompression.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    if (cinfo.output_components != 3 || !ImageSizeOk(w, h)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    image = ImageAlloc(w, h);
    if (!image) {
        *no_memory = 1;
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    // The line buffer comes from the library's image pool, so finishing or destroying the
    // decompressor releases it and no path here has to.
    JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                 static_cast<JDIMENSION>(w) * 3, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        // If a line does not arrive the loop ends early; jpeg_finish_decompress then raises an
        // error for the missing lines, and the jump frees the partly filled image.
        if (jpeg_read_scanlines(&cinfo, line, 1) != 1) break;
        uint8_t* o = image + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; x++) {
            o[x * 4] = line[0][x * 3];
            o[x * 4 + 1] = line[0][x * 3 + 1];
            o[x * 4 + 2] = line[0][x * 3 + 2];
            o[x * 4 + 3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    *out_w = w;
    *out_h = h;
    return image;
}

uint8_t* Image_DecodeJPEG(const uint8_t* d, size_t size, const char* path) {
    int w = 0, h = 0, no_memory = 0;
    uint8_t* image = size ? ImageJpegDecode(d, size, &w, &h, &no_memory) : nullptr;
    if (!image) {
        // Lack of memory is the one failure told apart. The others, an empty input and a refused
        // colour format among them, are reported as an invalid file.
        if (no_memory)
            Con_DevWrite("Not enough ram for jpg file\n");
        else
            Con_DevWrite("Invalid JPEG Format file %s\n", path);
        return nullptr;
    }
    image_width = w;
    image_height = h;
    return image;
}

uint8_t* Image_ReadJPEG(FILE* stream, int length, const char* path) {
    std::vector<uint8_t> bytes;
    if (!ImageSlurp(stream, length, bytes)) return nullptr;
    return Image_DecodeJPEG(bytes.data(), bytes.size(), path);
}

// ---- search ----

static int ImageDebug(const char* name) { return TruncToInt(ModCvarValue(name, 0)); }

namespace {

// The two trace settings, read once per search: a level's load asks for hundreds of optional
// images, each probing a dozen names, and every reading is a walk of the variable list.
struct ImageTrace {
    // Each value picks one stage to report: 1 loadimage, 2 the folder search, 3 the lookup of a
    // single base. They are compared for equality, so 3 does not include 1 and 2.
    int open, fail;
};

ImageTrace ImageTraceNow() { return {ImageDebug("debug_textures_open"), ImageDebug("debug_textures_fail")}; }

uint8_t* LoadImageTraced(const char* base, const ImageTrace& trace) {
    if (trace.open == 3) Con_Write("LoadIMAGE?: '%s'\n", base);
    struct Reader {
        const char* ext;
        uint8_t* (*read)(FILE*, int, const char*);
    };
    // The order is a precedence: with both wall.tga and wall.png in a folder, the TGA is used.
    static const Reader readers[] = {
        {"tga", LoadTGA}, {"jpg", Image_ReadJPEG}, {"pcx", Image_ReadPCX}, {"png", Image_ReadPNG}};
    for (const Reader& r : readers) {
        char path[1024];
        std::snprintf(path, sizeof path, "%s.%s", base, r.ext);
        FILE* stream = nullptr;
        int length = COM_OpenStream(path, &stream);
        if (!stream) continue;
        // A found file ends the search for this base, whatever the reader makes of it.
        return r.read(stream, length, path);
    }
    if (trace.fail == 3) Con_Write("LoadIMAGE: '%s' failed open\n", base);
    return nullptr;
}

uint8_t* SearchImageTraced(const char* folder, const char* name, const ImageTrace& trace) {
    if (trace.open == 2) Con_Write("SearchIMAGE: '%s/%s'\n", folder, name);
    // Tries three bases. For folder `textures` and name `flame` they are textures/progs/flame,
    // textures/flame and plain flame. Each is tried with four extensions, so a complete miss costs
    // 12 attempts to open a file.
    char path[1024];
    std::snprintf(path, sizeof path, "%s/progs/%s", folder, name);
    if (uint8_t* img = LoadImageTraced(path, trace)) return img;
    std::snprintf(path, sizeof path, "%s/%s", folder, name);
    if (uint8_t* img = LoadImageTraced(path, trace)) return img;
    if (uint8_t* img = LoadImageTraced(name, trace)) return img;
    if (trace.fail == 2)
        Con_Write("SearchIMAGE: '%s/%s' not found has dravenho_ , classic_ , etc..\n", folder, name);
    return nullptr;
}

}  // namespace

// Reads the trace settings anew on each call. Code that searches several times should read them
// once and use the traced form, as loadimage does.
uint8_t* LoadIMAGE(const char* base) { return LoadImageTraced(base, ImageTraceNow()); }

uint8_t* SearchIMAGE(const char* folder, const char* name) { return SearchImageTraced(folder, name, ImageTraceNow()); }

uint8_t* loadimage(const char* path, int complain) {
    if (sys_dedicated) {
        Con_DevWrite("Dedicated mode avoid to load %s image\n", path);
        return nullptr;
    }
    const ImageTrace trace = ImageTraceNow();
    if (trace.open == 1) Con_Write("loadimage: '%s'\n", path);
    char search[512];
    std::snprintf(search, sizeof search, "%s", path);
    // Cuts at the first dot, so a given extension does not limit the search. With the replacement
    // that follows, `*water1.tga` is searched as `#water1`.
    if (char* dot = std::strchr(search, '.')) *dot = 0;
    for (char* c = search; *c; c++)
        if (*c == '*') *c = '#';
    const char* theme = ModCvarString("gl_themefolder", "textures");
    const char* last = search;
    for (const char* c = search; *c; c++)
        if (*c == '/' || *c == '\\') last = c + 1;
    uint8_t* img = nullptr;
    // Up to four searches follow and the first hit wins. For `progs/flame` with theme `textures`
    // on level `e1m1` they are `flame` in textures, then `progs/flame` in textures/e1m1, in
    // textures and in textures/models/. The first is skipped for a path without a folder, since
    // the third would repeat it.
    if (last != search) img = SearchImageTraced(theme, last, trace);
    char folder[1024];
    if (!img) {
        std::snprintf(folder, sizeof folder, "%s/%s", theme, sv.name);
        img = SearchImageTraced(folder, search, trace);
    }
    if (!img) img = SearchImageTraced(theme, search, trace);
    if (!img) {
        std::snprintf(folder, sizeof folder, "%s/models/", theme);
        img = SearchImageTraced(folder, search, trace);
    }
    if (!img && (complain || trace.fail == 1))
        Con_Write("'%s' external texture not found\n", search);
    return img;
}

int GL_LoadImageTexture(const char* path, int complain, int mipmap) {
    if (sys_dedicated) return 0;
    uint8_t* img = loadimage(path, complain);
    if (!img) return 0;
    // One texel below 255 is enough to ask for an alpha texture, so the scan stops at the first;
    // an opaque image is read to its end.
    int alpha = 0;
    const int64_t texels = static_cast<int64_t>(image_width) * image_height;
    for (int64_t i = 0; i < texels; i++)
        if (img[i * 4 + 3] < 255) {
            alpha = 1;
            break;
        }
    char ident[kGLTextureNameSize];
    std::snprintf(ident, sizeof ident, "%s", path);
    int texnum = GL_LoadTexture(ident, sizeof ident, image_width, image_height, img, mipmap, alpha, 4);
    // The pixels belong to this function from loadimage on, and the texture call above is their
    // last use.
    std::free(img);
    return texnum;
}
