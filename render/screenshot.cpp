// Screenshots: TGA, JPEG and PNG files of the whole frame, named "dravenho_NNN.<ext>" with the
// first free number, plus the four-way cube shot and the quarter turn it uses. Each shot reads
// the frame the window shows, exactly its pixels (pack alignment 1, so odd widths keep their
// rows). A failed shot prints why and the game goes on.
// Needs the GL table, the screen frame, the file system, libjpeg, libpng and the server's edicts.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/system.h"
#include "platform/glfuncs.h"
#include "render/screen.h"
#include "render/vid.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"

namespace {

// The frame as bottom-up RGB rows of the window's size, in a malloc'd block; null on failure.
uint8_t* GrabFrame(int* width, int* height, size_t extra_front) {
    if (!vid_gl_ready) {
        Con_Write("No video: no screenshot\n");
        return nullptr;
    }
    int x, y, w, h;
    VID_GetDrawArea(&x, &y, &w, &h);
    if (w <= 0 || h <= 0) return nullptr;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * 3 + extra_front));
    if (!buf) return nullptr;
    // The frame the window shows, as the last frame left it in the back buffer (the swap
    // copies it out). Drawing it again would move the clock-driven parts of the scene on and
    // give a picture the player never saw; only when none has been shown yet (a shot from the
    // command line) is one drawn and shown first.
    if (!SCR_BackBufferShown() && !scr_hold_updates) SCR_DrawFrame();
    gl.ReadBuffer(GL_BACK);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, buf + extra_front);
    *width = w;
    *height = h;
    return buf;
}

bool WriteWhole(const char* path, const uint8_t* data, size_t size) {
    COM_MakeDirectories(path);
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) std::remove(path);
    return ok;
}

// The TGA directory: "capture_dir" taken inside the game directory. Leading slashes are
// dropped (the default "/shots" is the game's "shots" folder); names that would leave the
// game directory are refused.
bool ShotDirectory(char* out, int size) {
    const char* d = capture_dir.string ? capture_dir.string : "";
    while (*d == '/') d++;
    if (*d && !COM_CheckRelativeName(d, "screenshot")) return false;
    if (*d)
        std::snprintf(out, size, "%s/%s", COM_GameDir, d);
    else
        std::snprintf(out, size, "%s", COM_GameDir);
    return true;
}

// The game directory itself may not exist yet (a base directory with only "zu1"), and
// the shots folder can only be made inside it.
void MakeShotDirectory(const char* dir) {
    Sys_MakeDir(COM_GameDir);
    Sys_MakeDir(dir);
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    std::longjmp(e->jump, 1);
}

// Plain C data only between setjmp and longjmp.
bool CompressJpeg(FILE* f, const uint8_t* rgb, int w, int h) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    size_t stride = static_cast<size_t>(w) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows were read bottom first; the image starts at its top row.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + (static_cast<size_t>(h) - 1 - cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool CompressPng(FILE* f, const uint8_t* rgb, int w, int h, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    size_t stride = static_cast<size_t>(w) * 3;
    for (int i = 0; i < h; i++) rows[i] = const_cast<png_bytep>(rgb + (static_cast<size_t>(h) - 1 - i) * stride);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool SCR_FindShotName(const char* dir, const char* ext, char* name, int size) {
    char path[1024];
    for (int i = 0; i < 1000; i++) {
        std::snprintf(name, size, "dravenho_%03d.%s", i, ext);
        int n = std::snprintf(path, sizeof path, "%s/%s", dir, name);
        if (n < 0 || n >= static_cast<int>(sizeof path)) return false;  // no room for the name
        if (Sys_FileExists(path) != 1) return true;
    }
    return false;
}

void SCR_BuildTGA(const uint8_t* rgb, int width, int height, uint8_t* out) {
    std::memset(out, 0, 18);
    out[2] = 2;
    out[12] = static_cast<uint8_t>(width & 255);
    out[13] = static_cast<uint8_t>(width >> 8);
    out[14] = static_cast<uint8_t>(height & 255);
    out[15] = static_cast<uint8_t>(height >> 8);
    out[16] = 24;
    size_t n = static_cast<size_t>(width) * height;
    uint8_t* p = out + 18;
    for (size_t i = 0; i < n; i++) {
        p[i * 3] = rgb[i * 3 + 2];
        p[i * 3 + 1] = rgb[i * 3 + 1];
        p[i * 3 + 2] = rgb[i * 3];
    }
}

void SCR_ScreenShot_f() {
    char dir[1024];
    if (!ShotDirectory(dir, sizeof dir)) return;
    MakeShotDirectory(dir);
    char name[64];
    if (!SCR_FindShotName(dir, "tga", name, sizeof name)) {
        Con_Write("SCR_ScreenShot_f: Couldn't create a TGA file\n");
        return;
    }
    char path[1200];
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    int w = 0, h = 0;
    uint8_t* buf = GrabFrame(&w, &h, 0);
    size_t n = static_cast<size_t>(w) * h;
    uint8_t* tga = buf ? static_cast<uint8_t*>(std::malloc(n * 3 + 18)) : nullptr;
    if (!tga) {
        std::free(buf);
        Con_Write("Not enough ram for screnshot\n");
        return;
    }
    if (w > 65535 || h > 65535) {
        std::free(buf);
        std::free(tga);
        Con_Write("SCR_ScreenShot_f: the frame is too large for a TGA file\n");
        return;
    }
    SCR_BuildTGA(buf, w, h, tga);
    std::free(buf);
    bool ok = WriteWhole(path, tga, n * 3 + 18);
    std::free(tga);
    if (!ok) {
        Con_Write("SCR_ScreenShot_f: couldn't write %s\n", path);
        return;
    }
    Con_Write("Wrote %s\n", name);
}

void SCR_JPGScreenShot_f() {
    char dir[1024];
    std::snprintf(dir, sizeof dir, "%s/shots", COM_GameDir);
    MakeShotDirectory(dir);
    char name[64];
    if (!SCR_FindShotName(dir, "jpg", name, sizeof name)) {
        Con_Write("SCR_ScreenShot_f: Couldn't create a JPG file\n");
        return;
    }
    char path[1200];
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        Con_Write("SCR_JPGScreenShot_f: Couldn't create a file\n");
        return;
    }
    int w = 0, h = 0;
    uint8_t* buf = GrabFrame(&w, &h, 0);
    if (!buf) {
        std::fclose(f);
        std::remove(path);
        Con_Write("SCR_JPGScreenShot_f: no frame to write\n");
        return;
    }
    bool ok = CompressJpeg(f, buf, w, h);
    ok = (std::fclose(f) == 0) && ok;
    std::free(buf);
    if (!ok) {
        std::remove(path);
        Con_Write("SCR_JPGScreenShot_f: couldn't write %s\n", path);
        return;
    }
    Con_Write("Wrote %s\n", name);
}

void SCR_ScreenShotPNG_f() {
    char dir[1024];
    std::snprintf(dir, sizeof dir, "%s/shots", COM_GameDir);
    MakeShotDirectory(dir);
    char name[64];
    if (!SCR_FindShotName(dir, "png", name, sizeof name)) {
        Con_Write("SCR_ScreenShotPNG_f: Couldn't create a PNG file\n");
        return;
    }
    char path[1200];
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE* f = std::fopen(path, "wb");
    if (!f) f = std::fopen(path, "wb");
    if (!f) {
        // A file that cannot be opened is no reason to end the game.
        Con_Write("Error opening %s\n", path);
        return;
    }
    int w = 0, h = 0;
    uint8_t* buf = GrabFrame(&w, &h, 0);
    png_bytep* rows = buf ? static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(h))) : nullptr;
    bool ok = buf && rows && CompressPng(f, buf, w, h, rows);
    ok = (std::fclose(f) == 0) && ok;
    std::free(rows);
    std::free(buf);
    if (!ok) {
        std::remove(path);
        Con_Write("SCR_ScreenShotPNG_f: couldn't write %s\n", path);
        return;
    }
    Con_Write("Wrote %s\n", name);
}

void SCR_CubeScreenShot_f() {
    Cbuf_AddText(
        "r_drawviewmodel 0;screenshot; wait;rotate90;wait;screenshot;wait;rotate90;wait;screenshot;wait;rotate90;"
        "wait;screenshot;r_drawviewmodel 1;");
    Cbuf_AddText("\n");
}

void SCR_Rotate90_f() {
    // Without a running map there is no player entity to turn.
    if (!sv.active || !pr_globals) return;
    edict* self = PROG_TO_EDICT(G_INT(PG_acting_edict));
    if (!self) return;
    float yaw = E_VECTOR(self, FLD_view_angles)[1] + 90;
    if (yaw > 360) yaw -= 360;
    E_VECTOR(self, FLD_view_angles)[1] = yaw;
    E_VECTOR(self, FLD_angles)[1] = yaw;
    E_FLOAT(self, FLD_fix_view) = 1;
}

void SCR_RegisterShotCommands() {
    Cmd_AddCommand("screenshot_png", SCR_ScreenShotPNG_f);
    Cmd_AddCommand("screenshot_tga", SCR_ScreenShot_f);
    Cmd_AddCommand("screenshot_jpg", SCR_JPGScreenShot_f);
    Cmd_AddCommand("screenshot", SCR_ScreenShot_f);
    Cmd_AddCommand("cube_screenshot", SCR_CubeScreenShot_f);
    Cmd_AddCommand("rotate90", SCR_Rotate90_f);
}
