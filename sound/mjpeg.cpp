// MJPG frames through libjpeg: the rows are handed top row first (the capture reads them bottom
// first), in libjpeg-turbo's blue-green-red layout so that no copy of the frame is made.
#include "sound/mjpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void JpegSilent(j_common_ptr) {}

// Plain C data only between setjmp and longjmp; the result is copied out after.
bool Encode(int width, int height, const uint8_t* pixels, int quality, unsigned char** mem, unsigned long* size) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegSilent;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, mem, size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        const size_t row = static_cast<size_t>(height - 1 - static_cast<int>(cinfo.next_scanline));
        JSAMPROW line = const_cast<JSAMPROW>(pixels + row * stride);
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool MJPEG_EncodeFrame(int width, int height, const uint8_t* bgr_bottom_up, int quality, std::vector<uint8_t>* out) {
    if (width <= 0 || height <= 0 || width > 65500 || height > 65500 || !bgr_bottom_up || !out) return false;
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    const bool ok = Encode(width, height, bgr_bottom_up, quality, &mem, &size);
    if (ok && mem) out->assign(mem, mem + size);
    std::free(mem);
    return ok && size > 0;
}
