// Video driver: builds the mode list from the display settings, chooses the start-up mode from
// the command line and "scripts/startup.txt", opens the window and its GL context through the
// platform layer, applies gamma to the palette and builds the RGBA table, sets the default GL
// state, prints the processor and driver information, and answers the video commands.
// Needs the platform window and CPU information, the GL table, the console, commands,
// variables, the file system, the key destination and the screen's update flag.
#include "render/vid.h"

#include <cmath>
#include <cstdio>
#include <type_traits>
#include <cstdlib>
#include <cstring>

#include "client/keys.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "host/services.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/glfuncs.h"
#include "platform/system.h"
#include "platform/vid_cpuinfo.h"
#include "platform/window_sdl.h"
#include "render/r_glstate.h"
#include "render/r_startwarm.h"
#include "render/screen.h"
#include "server/pr_builtins.h"
#include "sound/snd_device.h"

// Start-up runs in one direction: the names are registered, VID_ChooseMode fills the mode list and
// picks an entry, the palette gets its gamma, the window opens, and then the GL entry points and
// default state are set up. Entry 0 of the list is the windowed mode and the later entries are
// fullscreen. Start-up and later "vid_mode" changes both end in EnterMode, which opens or changes
// the window and records the entry now in use. From then on the window procedure, VID_Activate and
// GL_SwapFrame share the mode state, the grab flag and the key destination to decide who holds the
// mouse.
uint32_t vid_palette_rgba[256];
void* vid_main_window;
unsigned vid_screen_height;
int vid_app_active;
int vid_minimised;

ScreenGeometry vid_geometry;
VideoMode vid_modes[VID_MAX_MODES];
int vid_mode_count;
// OpenWindow sets this to 0 for windowed and 2 for fullscreen. The starting 3 matches neither
// test, so VID_Activate leaves the mouse and display setting alone until a window exists.
int vid_mode_state = 3;
// While this is -1 no mode has been entered: VID_CheckModeRequest does nothing, VID_GetDrawArea
// reports 0 x 0 and ModeOrBad hands out the bad entry.
int vid_current_mode = -1;
int vid_console_enabled;
int vid_gl_ready;
int vid_window_x, vid_window_y, vid_window_width, vid_window_height;
int vid_window_center_x, vid_window_center_y;
uint32_t vid_frames_shown = 1;
int gl_mtex_available;
unsigned gl_mtex_unit0, gl_mtex_unit1;
const char* gl_vendor = "";
const char* gl_renderer = "";
const char* gl_version = "";
const char* gl_extensions = "";

cvar vid_mode = {"vid_mode", "0"};
cvar vid_wait = {"vid_wait", "0"};
cvar vid_nopageflip = {"vid_nopageflip", "0", 1};
cvar _vid_wait_override = {"_vid_wait_override", "0", 1};
cvar _vid_default_mode = {"_vid_default_mode", "0", 1};
cvar _vid_default_mode_win = {"_vid_default_mode_win", "3", 1};
cvar vid_config_x = {"vid_config_x", "800", 1};
cvar vid_config_y = {"vid_config_y", "600", 1};
cvar vid_stretch_by_2 = {"vid_stretch_by_2", "1", 1};
cvar _windowed_mouse = {"_windowed_mouse", "1", 1};

namespace {

unsigned char vid_palette_copy[768];
// Points at the zero-filled copy until VID_Startup is given a palette. After that it points at the
// caller's own 768 bytes, which must stay alive because each mode change rebuilds the RGBA table
// from them.
const unsigned char* vid_palette = vid_palette_copy;
// Set by VID_ChooseMode when it settles on entry 0. VID_SetMode uses it to decide which indices
// are acceptable at start-up.
int vid_windowed_start;
// Set by "-current", which overwrites entry 1 with the desktop's size. Fullscreen windows then
// open with the desktop kind, and the description functions print the desktop text.
int vid_desktop_mode;
int vid_initialised;
// Nonzero from the end of VID_Startup until VID_Close. Outside that span VID_Activate does not
// leave or re-enter the fullscreen setting.
int vid_alt_tab;
int vid_suspended;  // the desktop setting was restored while the program was inactive
// Stand-alone entry that ModeOrBad returns for an index outside the list, so its callers need no
// null test. VID_Startup fills in its text.
VideoMode vid_bad_mode;
int vid_conwidth, vid_conheight;  // console size before clipping to the mode

// Writes *out and returns 1 when the option is followed by another argument. Otherwise *out is
// untouched, so callers load their default into it first.
int ArgInt(const char* name, int* out) {
    int i = COM_FindArg(name);
    if (!i || i + 1 >= com_argc) return 0;
    *out = COM_Atoi(com_argv[i + 1]);
    return 1;
}

// The windowed entry carries no depth in its text: 800 x 600 gives "800x600", while a 32-bit
// fullscreen entry of that size gives "800x600x32".
void SetDesc(VideoMode* m) {
    if (m->type == 0)
        std::snprintf(m->desc, sizeof m->desc, "%dx%d", m->width, m->height);
    else
        std::snprintf(m->desc, sizeof m->desc, "%dx%dx%d", m->width, m->height, m->bpp);
}

// The search starts at 1 because entry 0 is the windowed mode, and a window of the same size must
// not hide a fullscreen entry.
bool ListedFullscreen(int w, int h, int bits) {
    for (int i = 1; i < vid_mode_count; i++)
        if (vid_modes[i].width == w && vid_modes[i].height == h && vid_modes[i].bpp == bits) return true;
    return false;
}

bool SystemOffers(const PlatDisplayMode* sys, int count, int w, int h, int bits) {
    for (int i = 0; i < count; i++)
        if (sys[i].width == w && sys[i].height == h && sys[i].bits == bits) return true;
    return false;
}

// Appends without checking for room, so each caller tests vid_mode_count against VID_MAX_MODES
// first.
void AddFullscreen(int w, int h, int bits, int half) {
    VideoMode& m = vid_modes[vid_mode_count];
    m = VideoMode{};
    m.type = 2;
    m.width = w;
    m.height = h;
    m.dib = 1;
    m.fullscreen = 1;
    m.bpp = bits;
    m.halfscreen = half;
    SetDesc(&m);
    vid_mode_count++;
}

const VideoMode* ModeOrBad(int mode) {
    if (mode < 0 || mode >= vid_mode_count) return &vid_bad_mode;
    return &vid_modes[mode];
}

// Startup file: width, then bits per pixel; -1 for both when there is no file.
void ReadStartupFile(int* width, int* bpp) {
    *width = -1;
    *bpp = -1;
    uint8_t buf[256];
    uint8_t* data = COM_LoadToBuffer("scripts/startup.txt", buf, sizeof buf);
    if (!data || COM_FileSize <= 0) return;
    // A file without readable numbers leaves both at 0, which differs from no file at all (-1).
    // VID_ChooseMode then takes the default width of 800 and reads depth 0 as a request for a
    // window.
    int w = 0, b = 0;
    std::sscanf(reinterpret_cast<const char*>(data), "%i %i", &w, &b);
    *width = w;
    *bpp = b;
}

void VID_NumModes_f() {
    if (vid_mode_count == 1)
        Con_Write("%d video mode is available\n", vid_mode_count);
    else
        Con_Write("%d video modes are available\n", vid_mode_count);
}

void VID_DescribeCurrentMode_f() { Con_Write("%s\n", VID_ModeLongDesc(vid_current_mode)); }

void VID_DescribeMode_f() {
    // VID_ModeLongDesc gives the desktop text for fullscreen entries while this flag is set.
    // Clearing it for the call makes the entry's own size appear, and the flag is put back
    // afterwards because OpenWindow depends on it.
    int saved = vid_desktop_mode;
    vid_desktop_mode = 0;
    Con_Write("%s\n", VID_ModeLongDesc(COM_Atoi(Cmd_Arg(1))));
    vid_desktop_mode = saved;
}

void VID_DescribeModes_f() {
    int saved = vid_desktop_mode;
    vid_desktop_mode = 0;
    // Every entry "vid_mode" can switch to, so the list holds as many as "vid_nummodes" counts.
    for (int n = 0; n < vid_mode_count; n++) Con_Write("%2d: %s\n", n, VID_ModeLongDesc(n));
    vid_desktop_mode = saved;
}

void VID_SaveCurrentMode_f() {
    char path[1024];
    std::snprintf(path, sizeof path, "%s/scripts/startup.txt", COM_GameDir);
    COM_MakeDirectories(path);
    FILE* f = std::fopen(path, "w");
    if (!f) {
        // A full disk or a read-only folder is no reason to end the game: say so instead.
        Con_Write("Could not write startup-resolution file, check diskspace or user-rights\n");
        return;
    }
    const VideoMode* m = ModeOrBad(vid_current_mode);
    // The order must match ReadStartupFile, which scans width and then depth and ignores the text
    // after them. The height is not stored, so the next start matches on width and depth unless
    // "-height" is given.
    std::fprintf(f, "%i\n%i\n// file generated by Yarvo, do not modify", m->width, m->bpp);
    std::fclose(f);
}

void WindowProcThunk(const PlatWindowMsg& msg) { VID_WindowProc(msg); }

void UpdateWindowRect() {
    // Left edge plus right edge, halved: a window at x 100 that is 800 wide has its centre at (100
    // + 100 + 800) / 2 = 500.
    vid_window_center_x = (vid_window_x + vid_window_x + vid_window_width) / 2;
    vid_window_center_y = (vid_window_y + vid_window_y + vid_window_height) / 2;
}

// The requested console size stays in vid_conwidth and vid_conheight, and the clipped size goes to
// the geometry. A 320 x 200 mode shows the need: VID_ConsoleSize gives 320 x 240, and the height
// is cut to 200 here.
void ClipConsoleToMode(const VideoMode& m) {
    int cw = vid_conwidth, ch = vid_conheight;
    if (cw > m.width) cw = m.width;
    if (ch > m.height) ch = m.height;
    vid_geometry.conwidth = cw;
    vid_geometry.conheight = ch;
    vid_geometry.width = cw;
    vid_geometry.height = ch;
    vid_screen_width = static_cast<unsigned>(cw);
    vid_screen_height = static_cast<unsigned>(ch);
}

// The platform grab and vid_mouse_grabbed must change together, because VID_ReleaseMouse and
// GL_SwapFrame trust the flag to tell whether there is a grab to undo.
void GrabMouse() {
    Plat_MouseGrab(true);
    vid_mouse_grabbed = 1;
}

void ReleaseMouse() {
    Plat_MouseGrab(false);
    vid_mouse_grabbed = 0;
}

// A window that is already open changes in place, keeping its GL context; false (after a
// message) when that change failed and the window keeps its old mode.
bool OpenWindow(const VideoMode& m) {
    int kind = m.type == 0 ? PLAT_WINDOW_WINDOWED
                           : (vid_desktop_mode ? PLAT_WINDOW_FULLSCREEN_DESKTOP : PLAT_WINDOW_FULLSCREEN);
    // Undoes the halving made when the list was built: a 3840 x 1080 display is listed as 1920
    // wide with halfscreen set, and the window must still be opened 3840 wide.
    int width = m.halfscreen ? m.width * 2 : m.width;
    // Changing in place matters once GL runs, since textures and loaded entry points belong to the
    // existing context. On failure the function returns before touching the mode state or console
    // size, so they still describe the old mode.
    if (vid_gl_ready && Plat_WindowIsOpen()) {
        if (!Plat_WindowChangeMode(m.type == 0 ? m.width : width, m.height, kind, m.bpp)) {
            Con_Write("%s\n", Plat_WindowError());
            return false;
        }
    } else if (!Plat_WindowOpen("Dravenho", m.type == 0 ? m.width : width, m.height, kind, m.bpp)) {
        Con_Write("%s\n", Plat_WindowError());
        // With no earlier window to fall back on, a failed first open ends the program.
        if (m.type == 2) Sys_Fatal("Couldn't set fullscreen DIB mode");
        Sys_Fatal("Couldn't create DIB window");
    }
    vid_mode_state = m.type == 0 ? 0 : 2;
    VID_ConsoleSize(m.width, &vid_conwidth, &vid_conheight);
    ClipConsoleToMode(m);
    // A non-null marker that a window exists, not a real handle, so it must not be dereferenced.
    // VID_Close sets it back to null.
    vid_main_window = reinterpret_cast<void*>(1);
    if (m.type == 0) {
        Plat_WindowPosition(&vid_window_x, &vid_window_y);
    } else {
        vid_window_x = vid_window_y = 0;
    }
    return true;
}

// Needs an open window with a current context and the basic GL table already loaded, as
// VID_Startup arranges. Strings are read first because the extension list decides which optional
// entry points are fetched.
void StartGL() {
    PlatCpuInfo cpu;
    Plat_CpuInfo(&cpu);
    uint64_t total = 0, avail = 0;
    Plat_MemoryStatus(&total, &avail);
    if (cpu.mhz) Con_Write("\nCPU Speed: %d MHz\n", cpu.mhz);
    Con_Write("Advanced Detection...\n");
    Con_Write(" - - -\n");
    Con_Write("CPU Family: %i\n", cpu.family);
    Con_Write("CPU Vendor: %s\n", cpu.vendor);
    Con_Write("Memory:       %i Kb \n\n", static_cast<int>(total / 1024));
    Con_Write("Detecting CPU extensions:\n");
    if (cpu.amd3dnow) Con_Write(" *3DNow detected\n");
    if (cpu.amd3dnow_ext) Con_Write(" *3DNow extensions detected\n");
    if (cpu.mmx) Con_Write(" *MMX detected\n");
    if (cpu.mmx_ext) Con_Write(" *MMX extensions detected\n");

    auto str = [](GLenum name) -> const char* {
        const unsigned char* s = gl.GetString(name);
        return s ? reinterpret_cast<const char*>(s) : nullptr;
    };
    const char* v = str(GL_VENDOR);
    const char* r = str(GL_RENDERER);
    const char* ver = str(GL_VERSION);
    const char* ext = str(GL_EXTENSIONS);
    // A null string from the driver is stored as an empty one so that later readers can search it.
    // The prints below test the raw pointers, so a missing string prints nothing.
    gl_vendor = v ? v : "";
    gl_renderer = r ? r : "";
    gl_version = ver ? ver : "";
    gl_extensions = ext ? ext : "";
    if (v) Con_Write("\nGL_VENDOR: %s\n", v);
    if (r) Con_Write("GL_RENDERER: %s\n", r);
    if (ver) Con_Write("GL_VERSION: %s\n\n", ver);
    if (ext) Con_Write("GL_EXTENSIONS:\n%s\n", ext);
    Con_Write("\nYSG extensions: %s\n", pf_extension_names);

    if (COM_FindArg("-console")) vid_console_enabled = 1;

    // The bind entry is only probed: every bind goes through the core call.
    if (GL_HasExtension(gl_extensions, "GL_EXT_texture_object") && !COM_FindArg("-gl11")) {
        if (!Plat_GLProcAddress("glBindTextureEXT")) Sys_Fatal("GetProcAddress for BindTextureEXT failed");
    } else if (!gl.BindTexture) {
        Sys_Fatal("No texture objects!");
    }

    gl_mtex_available = 0;
    if (COM_FindArg("-nomtex")) {
        Con_Write("&f9001 Multitexture Disabled\n\n &r");
    } else if (GL_HasExtension(gl_extensions, "GL_ARB_multitexture")) {
        gl.MultiTexCoord2f =
            reinterpret_cast<decltype(gl.MultiTexCoord2f)>(Plat_GLProcAddress("glMultiTexCoord2fARB"));
        gl.ActiveTexture = reinterpret_cast<decltype(gl.ActiveTexture)>(Plat_GLProcAddress("glActiveTextureARB"));
        // Both entry points must be present before multitexture is announced. The unit numbers are
        // stored alongside because the two extensions use different ones, so drawing code has to
        // take them from these variables.
        if (gl.MultiTexCoord2f && gl.ActiveTexture) {
            Con_Write("&f9001 GL_ARB_multitexture enabled &r \n\n");
            gl_mtex_available = 1;
            gl_mtex_unit0 = 0x84C0;
            gl_mtex_unit1 = 0x84C1;
        }
    } else if (GL_HasExtension(gl_extensions, "GL_SGIS_multitexture")) {
        gl.MultiTexCoord2f = reinterpret_cast<decltype(gl.MultiTexCoord2f)>(Plat_GLProcAddress("glMTexCoord2fSGIS"));
        gl.ActiveTexture = reinterpret_cast<decltype(gl.ActiveTexture)>(Plat_GLProcAddress("glSelectTextureSGIS"));
        if (gl.MultiTexCoord2f && gl.ActiveTexture) {
            Con_Write("&f9001 GL_SGIS_multitexture enabled\n\n &r");
            gl_mtex_available = 1;
            gl_mtex_unit0 = 0x835E;
            gl_mtex_unit1 = 0x835F;
        }
    }
    // A driver that names the extension but lacks an entry point gets no multitexture.
    if (!gl_mtex_available && !COM_FindArg("-nomtex")) {
        gl.MultiTexCoord2f = nullptr;
        gl.ActiveTexture = nullptr;
        Con_Write("\n&f9001 Multitexture Not Found\n &r");
    }

    if (!VID_LoadViewFunctions()) Con_Write("3D view entry points missing: no 3D view\n");
    // Multitexture and view entry points are settled before this, so the state tracker and the
    // hook receive the table with those slots already filled or null.
    GLState_Track(gl);
    if (gl_context_table_hook) gl_context_table_hook(gl);
    R_DrawStartupStates(r_startup_states, r_startup_state_count);

    // These defaults come after the start-up drawing, so they replace whatever values it left in
    // the same states.
    gl.LineWidth(2);
    gl.Hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    gl.ClearColor(0, 0, 0, 0);
    // With GL's default winding this discards counter-clockwise polygons once culling is enabled
    // below, so visible faces must be given clockwise.
    gl.CullFace(GL_FRONT);
    gl.Enable(GL_TEXTURE_2D);
    gl.Enable(GL_DITHER);
    gl.AlphaFunc(GL_GREATER, 0);
    gl.DepthFunc(GL_LEQUAL);
    gl.ShadeModel(GL_SMOOTH);
    // Texture parameters belong to the texture bound at this moment. Textures created later do not
    // inherit them and need their own filters and wrapping.
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // This selects how the coordinates would be generated. It has no effect until texture
    // coordinate generation is enabled for S and T.
    gl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    gl.TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    gl.Enable(GL_CULL_FACE);
    gl.Enable(GL_BLEND);
    gl.Disable(GL_ALPHA_TEST);

    Con_Write("Forcing glFinish\n");
    gl.Finish();
}

}  // namespace

int vid_mouse_grabbed;

// Matches whole space-separated words, since one extension name can begin another. Looking for
// "GL_EXT_texture" in "GL_EXT_texture_object GL_EXT_texture", the first hit is followed by '_' and
// is passed over, and the second ends the string and counts. A null list or an empty name gives
// false.
bool GL_HasExtension(const char* list, const char* name) {
    if (!list || !name || !*name) return false;
    size_t n = std::strlen(name);
    const char* p = list;
    while ((p = std::strstr(p, name)) != nullptr) {
        bool starts = p == list || p[-1] == ' ';
        bool ends = p[n] == 0 || p[n] == ' ';
        if (starts && ends) return true;
        p += n;
    }
    return false;
}

// Changes all 256 RGB triples in place, so a second call would compound the correction. A
// component of 127 becomes 0.5 x 250 + 5 = 130 at gamma 1, and 0.25 x 250 + 5 = 67 at gamma 2.
// Adding 1 before dividing keeps the base of the power above zero.
void VID_ApplyGamma(unsigned char* palette, float gamma) {
    for (int i = 0; i < 768; i++) {
        double f = std::pow((palette[i] + 1) / 256.0, gamma) * 250.0 + 5.0;
        if (f < 0) f = 0;
        // A negative gamma can push the result past a byte: 127 at gamma -1 gives 2 x 250 + 5 =
        // 505, which is held at 255.
        if (f > 255) f = 255;
        palette[i] = static_cast<unsigned char>(f);
    }
}

void VID_BuildPaletteTables() {
    for (int i = 0; i < 256; i++) {
        // The bytes are copied in red, green, blue, alpha memory order, so the table reads the
        // same to GL whatever the processor's byte order.
        unsigned char rgba[4] = {vid_palette[i * 3], vid_palette[i * 3 + 1], vid_palette[i * 3 + 2], 255};
        std::memcpy(&vid_palette_rgba[i], rgba, 4);
    }
    // Index 255 is the transparent colour. Its colour bytes are cleared along with its alpha,
    // overriding what the loop stored.
    vid_palette_rgba[255] = 0;
}

// The width is rounded down to a multiple of 8 and held to at least 320; the height is three
// quarters of it, at least 200. A 1366 wide mode gives 1360 x 1020. "-conheight" replaces the
// derived height without rounding, and fitting the result to the mode is left to
// ClipConsoleToMode.
void VID_ConsoleSize(int mode_width, int* conwidth, int* conheight) {
    int cw = mode_width;
    ArgInt("-conwidth", &cw);
    cw &= 0xfff8;
    if (cw < 320) cw = 320;
    int ch = static_cast<int>(cw * 0.75f);
    ArgInt("-conheight", &ch);
    if (ch < 200) ch = 200;
    *conwidth = cw;
    *conheight = ch;
}

// Rebuilds the list, then returns an index, or -1 with *error set. The choices are tried in order:
// a window, "-mode", "-current", then a match on width, depth and optional height. The list must
// be complete before any of them, because the later "vid_mode" command switches within it.
int VID_ChooseMode(const PlatDisplayMode* sys, int count, int file_width, int file_bpp, int desktop_width,
                   int desktop_height, const char** error) {
    *error = nullptr;
    vid_desktop_mode = 0;
    vid_windowed_start = 0;
    bool have_file = file_width >= 0;

    // Entry 0: the windowed mode.
    int width = have_file && file_width > 0 ? file_width : 800;
    // Each source overrides the one before: 800, then the file's width, then "-width". The height
    // follows as three quarters, so a file width of 1024 gives 1024 x 768 unless "-height" is
    // present.
    ArgInt("-width", &width);
    int height = width * 3 / 4;
    ArgInt("-height", &height);
    vid_modes[0] = VideoMode{};
    vid_modes[0].width = width;
    vid_modes[0].height = height;
    vid_modes[0].dib = 1;
    SetDesc(&vid_modes[0]);
    vid_mode_count = 1;

    bool adjust = COM_FindArg("-noadjustaspect") == 0;
    int before = vid_mode_count;
    for (int i = 0; i < count && vid_mode_count < VID_MAX_MODES; i++) {
        const PlatDisplayMode& d = sys[i];
        // Depths below 15 bits are skipped, since they are not RGB settings, and so are sizes
        // above 10000.
        if (d.bits < 15 || d.width > 10000 || d.height > 10000) continue;
        int w = d.width, half = 0;
        // A setting more than twice as wide as it is high is listed at half width: 3840 x 1080
        // passes because 3840 > 2160, and becomes 1920 x 1080. "-noadjustaspect" keeps the full
        // width.
        if (adjust && w > 2 * d.height) {
            w /= 2;
            half = 1;
        }
        // System settings that share width, height and depth collapse into one entry. The
        // comparison uses the width after halving.
        if (!ListedFullscreen(w, d.height, d.bits)) AddFullscreen(w, d.height, d.bits, half);
    }
    static const int low[4][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384}};
    static const int low_bits[3] = {16, 32, 24};
    for (int b : low_bits)
        for (const auto& l : low)
            if (vid_mode_count < VID_MAX_MODES && SystemOffers(sys, count, l[0], l[1], b) &&
                !ListedFullscreen(l[0], l[1], b))
                AddFullscreen(l[0], l[1], b, 0);
    if (vid_mode_count == before) Con_WriteNoRedraw("No fullscreen DIB modes found\n");

    int bpp = have_file ? file_bpp : 32;
    // Without a file bpp is 32, so a window then needs "-window". A file with depth 0 asks for one
    // by itself.
    if (COM_FindArg("-window") || bpp == 0) {
        vid_windowed_start = 1;
        return 0;
    }
    if (vid_mode_count == 1) {
        *error = "No RGB fullscreen modes available";
        return -1;
    }
    int mode;
    // The number is returned unchecked; VID_SetMode tests it against the list and ends the program
    // if it does not fit.
    if (ArgInt("-mode", &mode)) return mode;
    if (COM_FindArg("-current")) {
        vid_modes[1].width = desktop_width;
        vid_modes[1].height = desktop_height;
        vid_desktop_mode = 1;
        return 1;
    }
    int want_w = have_file && file_width > 0 ? file_width : 800;
    // Remembers whether a width was requested by file or command line. A requested width that is
    // missing is an error, while the built-in 800 may be replaced by another setting.
    bool width_asked = (have_file && file_width > 0) || COM_FindArg("-width");
    ArgInt("-width", &want_w);
    int want_bits = 0;
    bool defaulted = false;
    if (!ArgInt("-bpp", &want_bits)) {
        if (have_file && file_bpp > 0) {
            want_bits = file_bpp;
        } else {
            want_bits = 15;
            defaulted = true;
        }
    }
    int want_h = 0;
    bool have_h = ArgInt("-height", &want_h) != 0;
    // A forced mode without "-height" takes the windowed entry's height (width x 3 / 4).
    if (COM_FindArg("-force") && vid_mode_count < VID_MAX_MODES) {
        int fh = have_h ? want_h : want_w * 3 / 4;
        if (!ListedFullscreen(want_w, fh, want_bits)) AddFullscreen(want_w, fh, want_bits, 0);
    }
    static const int retry_bits[3] = {16, 32, 24};
    // An explicit depth gets one pass. The default starts at 15 and, after each failed pass, moves
    // on to 16, 32 and 24; the limit of 3 keeps the index inside retry_bits.
    for (int attempt = 0;; attempt++) {
        for (int i = 1; i < vid_mode_count; i++) {
            const VideoMode& m = vid_modes[i];
            // The first match in list order wins. Without "-height" any height is accepted for the
            // width and depth.
            if (m.width == want_w && m.bpp == want_bits && (!have_h || m.height == want_h)) return i;
        }
        if (!defaulted || attempt >= 3) break;
        want_bits = retry_bits[attempt];
    }
    // Nobody asked for the default width: a display without it starts at a setting it offers,
    // its desktop's when that is listed.
    if (!width_asked) {
        // Entry 1 is there to fall back on, because a list holding the windowed entry alone has
        // already returned. The desktop match compares size and not depth.
        int pick = 1;
        for (int i = 1; i < vid_mode_count; i++)
            if (vid_modes[i].width == desktop_width && vid_modes[i].height == desktop_height) {
                pick = i;
                break;
            }
        Con_WriteNoRedraw("No %d wide video mode: using %s\n", want_w, vid_modes[pick].desc);
        return pick;
    }
    *error = "Specified video mode not available";
    return -1;
}

// In desktop mode the argument does not affect the text. That text sits in a static buffer which
// the next such call overwrites, so use or copy it first.
const char* VID_ModeShortDesc(int mode) {
    static char buf[64];
    const VideoMode* m = ModeOrBad(mode);
    if (vid_desktop_mode && vid_mode_count > 1) {
        std::snprintf(buf, sizeof buf, "Desktop resolution (%dx%d)", vid_modes[1].width, vid_modes[1].height);
        return buf;
    }
    return m->desc;
}

// An index outside the list gives the bad entry's text. Other results share one static buffer, so
// two descriptions cannot be held at once.
const char* VID_ModeLongDesc(int mode) {
    static char buf[80];
    const VideoMode* m = ModeOrBad(mode);
    if (m == &vid_bad_mode) return vid_bad_mode.desc;
    if (m->type != 0) {
        if (vid_desktop_mode)
            std::snprintf(buf, sizeof buf, "Desktop resolution (%dx%d)", vid_modes[1].width, vid_modes[1].height);
        else
            std::snprintf(buf, sizeof buf, "%s fullscreen", m->desc);
    } else if (vid_mode_state != 0) {
        std::snprintf(buf, sizeof buf, "windowed");
    } else {
        std::snprintf(buf, sizeof buf, "%s windowed", m->desc);
    }
    return buf;
}

namespace {

// Enters entry `modenum` (already checked); false when the window could not change.
bool EnterMode(int modenum) {
    // The hold keeps the screen from updating while the window and geometry disagree. The previous
    // value is restored on both exits, so a caller's own hold survives.
    int saved_hold = scr_hold_updates;
    scr_hold_updates = 1;
    const VideoMode& m = vid_modes[modenum];
    bool opened = true;
    if (m.type == 0) {
        // A windowed game keeps the mouse free when the variable is off or when keys go somewhere
        // other than the game, such as a menu or the console.
        if (_windowed_mouse.value == 0 || key_dest != key_game) {
            ReleaseMouse();
            Plat_MouseShowCursor(true);
            opened = OpenWindow(m);
        } else {
            opened = OpenWindow(m);
            GrabMouse();
            Plat_MouseShowCursor(false);
        }
    } else if (m.type == 2) {
        opened = OpenWindow(m);
        GrabMouse();
        Plat_MouseShowCursor(false);
    } else {
        Sys_Fatal("VID_SetMode: Bad mode type in modelist");
    }
    // Returning here leaves vid_current_mode and the palette table as they were.
    // VID_CheckModeRequest then puts "vid_mode" back to the old number.
    if (!opened) {
        scr_hold_updates = saved_hold;
        return false;
    }
    vid_window_width = m.width;
    vid_window_height = m.height;
    // Uses the position OpenWindow just stored together with the new size, so it has to follow
    // both.
    UpdateWindowRect();
    Plat_WindowRaise();
    VID_BuildPaletteTables();
    vid_current_mode = modenum;
    // The variable is brought in line with the mode entered; otherwise VID_CheckModeRequest would
    // see a difference and switch again.
    Cvar_SetNumber("vid_mode", static_cast<float>(modenum));
    Sys_PumpMessages();
    Plat_Sleep(100);
    Plat_WindowRaise();
    // Key-up messages can be lost while the window changes, so held keys are released after the
    // pending messages have been handled.
    VID_ReleaseAllKeys();
    Con_WriteNoRedraw("Video mode %s initialized.\n", VID_ModeShortDesc(modenum));
    VID_BuildPaletteTables();
    vid_geometry.recalc = 1;
    scr_hold_updates = saved_hold;
    return true;
}

}  // namespace

void VID_SetMode(int modenum, const unsigned char* palette) {
    (void)palette;
    // A windowed start accepts entry 0 alone, and a fullscreen start accepts the others, so "-mode
    // 0" without "-window" is fatal. Later switches call EnterMode directly and may cross between
    // the two kinds.
    bool ok = vid_windowed_start ? modenum == 0 : (modenum >= 1 && modenum < vid_mode_count);
    if (!ok) Sys_Fatal("Bad video mode\n");
    EnterMode(modenum);
}

// Meant to be polled: it compares the variable with the current entry and returns at once when
// they agree. Requests wait until start-up has finished with a working GL table.
void VID_CheckModeRequest() {
    if (!vid_initialised || !vid_gl_ready || vid_current_mode < 0) return;
    if (vid_mode.value == static_cast<float>(vid_current_mode)) return;
    int n = TruncToInt(vid_mode.value);
    // A typed number never ends the program: an entry outside the list is refused.
    if (vid_mode.value != static_cast<float>(n) || n < 0 || n >= vid_mode_count) {
        Con_Write("Bad video mode %s: \"vid_describemodes\" lists the modes\n", vid_mode.string);
        Cvar_SetNumber("vid_mode", static_cast<float>(vid_current_mode));
        return;
    }
    if (!EnterMode(n)) {
        Con_Write("Couldn't switch to video mode %d\n", n);
        // Without this reset the same failing switch would be tried again on the next call.
        Cvar_SetNumber("vid_mode", static_cast<float>(vid_current_mode));
    }
}

// Has to run before the first mode is entered, because EnterMode sets "vid_mode" by name.
void VID_RegisterNames() {
    Cvar_RegisterVariable(&vid_mode);
    Cvar_RegisterVariable(&vid_wait);
    Cvar_RegisterVariable(&vid_nopageflip);
    Cvar_RegisterVariable(&_vid_wait_override);
    Cvar_RegisterVariable(&_vid_default_mode);
    Cvar_RegisterVariable(&_vid_default_mode_win);
    Cvar_RegisterVariable(&vid_config_x);
    Cvar_RegisterVariable(&vid_config_y);
    Cvar_RegisterVariable(&vid_stretch_by_2);
    Cvar_RegisterVariable(&_windowed_mouse);
    Cmd_AddCommand("vid_nummodes", VID_NumModes_f);
    Cmd_AddCommand("vid_describecurrentmode", VID_DescribeCurrentMode_f);
    Cmd_AddCommand("vid_describemode", VID_DescribeMode_f);
    Cmd_AddCommand("vid_describemodes", VID_DescribeModes_f);
    Cmd_AddCommand("vid_savecurrentmode", VID_SaveCurrentMode_f);
}

void VID_Startup(unsigned char* palette) {
    VID_RegisterNames();

    if (!Plat_VideoInit()) Sys_Fatal("Couldn't register window class");
    // Installed before the window opens, so that messages caused by opening it reach the
    // procedure.
    Plat_SetWindowProc(WindowProcThunk);

    int file_width, file_bpp;
    ReadStartupFile(&file_width, &file_bpp);
    static PlatDisplayMode sys[256];
    int count = Plat_ListDisplayModes(sys, 256);
    PlatDisplayMode desk = {0, 0, 0};
    Plat_DesktopMode(&desk);
    const char* error = nullptr;
    int mode = VID_ChooseMode(sys, count, file_width, file_bpp, desk.width, desk.height, &error);
    // A window shares the desktop's depth, so a desktop below 15 bits cannot be used. A reported
    // depth of 0 is let through.
    if (mode == 0 && desk.bits != 0 && desk.bits < 15) Sys_Fatal("Can't run in non-RGB mode");
    if (error) Sys_Fatal("%s", error);
    vid_initialised = 1;

    VID_ConsoleSize(ModeOrBad(mode)->width, &vid_conwidth, &vid_conheight);
    vid_geometry.colormap = host_light_table;

    // Gamma is applied once, in place, so every later reader of the palette sees it.
    float gamma = 1.0f;
    int gi = COM_FindArg("-gamma");
    if (gi && gi + 1 < com_argc) gamma = COM_Atof(com_argv[gi + 1]);
    if (palette) {
        VID_ApplyGamma(palette, gamma);
        vid_palette = palette;
    }
    VID_BuildPaletteTables();
    Plat_SplashClose();

    VID_SetMode(mode, palette);
    // GL entry points are looked up after the window is open because the lookup needs its context.
    if (!Plat_WindowIsOpen() || !GL_LoadFunctions())
        Sys_Fatal("Could not initialize GL (wglCreateContext failed).\n\nMake sure you in are 65535 color mode, "
                  "and try running -window.");
    Con_Write(" * This engine version have Stencil buffer disabled\n");
    vid_gl_ready = GL_Available() ? 1 : 0;
    if (vid_gl_ready) StartGL();
    std::snprintf(vid_bad_mode.desc, sizeof vid_bad_mode.desc, "Bad mode");
    vid_alt_tab = 1;
}

// Tries all the entries even after one is missing, and returns false if any was not found. It
// needs a current GL context.
bool VID_LoadViewFunctions() {
    bool ok = true;
    auto fetch = [&ok](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(Plat_GLProcAddress(name));
        if (!slot) ok = false;
    };
    fetch(gl.PushMatrix, "glPushMatrix");
    fetch(gl.PopMatrix, "glPopMatrix");
    fetch(gl.Translatef, "glTranslatef");
    fetch(gl.Rotatef, "glRotatef");
    fetch(gl.Scalef, "glScalef");
    fetch(gl.Frustum, "glFrustum");
    fetch(gl.LoadMatrixf, "glLoadMatrixf");
    fetch(gl.GetFloatv, "glGetFloatv");
    fetch(gl.DepthRange, "glDepthRange");
    fetch(gl.StencilFunc, "glStencilFunc");
    fetch(gl.StencilOp, "glStencilOp");
    fetch(gl.ClearStencil, "glClearStencil");
    fetch(gl.Fogi, "glFogi");
    fetch(gl.Fogf, "glFogf");
    fetch(gl.Fogfv, "glFogfv");
    fetch(gl.TexSubImage2D, "glTexSubImage2D");
    // The renderer draws no 3D view while the table lacks its first entry.
    if (!ok) gl.PushMatrix = nullptr;
    return ok;
}

// The order matters: clearing vid_alt_tab first keeps VID_Activate from touching the display
// setting, and clearing vid_gl_ready keeps GL_SwapFrame away from the emptied table. Deactivating
// then mutes the sound and frees the mouse while the window still exists. A second call does
// nothing.
void VID_Close() {
    if (!vid_initialised) return;
    vid_alt_tab = 0;
    vid_gl_ready = 0;
    GL_ClearFunctions();
    VID_Activate(0, 0);
    Plat_WindowClose();
    vid_main_window = nullptr;
    vid_initialised = 0;
}

void VID_ReleaseMouse() {
    if (!vid_mouse_grabbed) return;
    ReleaseMouse();
    Plat_MouseShowCursor(true);
}

// Reports the mode's size, not the clipped console size. For a halved wide setting this is the
// halved width.
void VID_GetDrawArea(int* x, int* y, int* width, int* height) {
    *x = 0;
    *y = 0;
    const VideoMode* m = ModeOrBad(vid_current_mode);
    *width = vid_current_mode < 0 ? 0 : m->width;
    *height = vid_current_mode < 0 ? 0 : m->height;
}

// ---------------------------------------------------------------- window procedure

const unsigned char vid_scantokey[128] = {
    //  0    1    2    3    4    5    6    7    8    9    A    B    C    D    E    F
    0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 127, 9,    // 0
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 13,  133, 'a', 's',  // 1
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 134, '\\', 'z', 'x', 'c', 'v', // 2
    'b', 'n', 'm', ',', '.', '/', 134, '*', 132, ' ', 0,   135, 136, 137, 138, 139,  // 3
    140, 141, 142, 143, 144, 255, 0,   151, 128, 150, '-', 130, '5', 131, '+', 152,  // 4
    129, 149, 147, 148, 0,   0,   0,   145, 146, 0,   0,   0,   0,   0,   0,   0,    // 5
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 6
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 7
};

// The mouse services of the client, bound when the client provides them; until then button
// bits stop here.
void Input_MouseButtons(int bits) __attribute__((weak));
void Input_ResetStates() __attribute__((weak));

// Key, wheel and hot-key events all go through this pointer without a null test, so a replacement
// must be a real function.
void (*vid_key_event)(int key, int down) = Keys_HandleKey;

namespace {
// Tracks whether sound was last unmuted, so repeated activation messages do not repeat the sound
// calls. Starting at 0 makes the first activation unmute.
int vid_sound_running;
// Remembers that "_windowed_mouse" was seen on, so that turning it off releases the mouse once
// rather than on each frame.
int vid_windowed_mouse_note;
constexpr int K_MWHEELUP = 239;
constexpr int K_MWHEELDOWN = 240;
constexpr int K_PRINTSCR = 253;
}  // namespace

// Sends an up event for all 256 key numbers before clearing the key state, so anything bound to a
// release gets its chance to stop.
void VID_ReleaseAllKeys() {
    for (int k = 0; k < 256; k++) vid_key_event(k, 0);
    Keys_ReleaseAll();
    if (Input_ResetStates) Input_ResetStates();
}

// Codes outside 0..127 and codes without a translation both give 0. The window procedure passes
// that 0 on as a key number, so the receiver must cope with it.
int VID_TranslateKey(int scancode) {
    if (scancode < 0 || scancode > 127) return 0;
    int key = vid_scantokey[scancode];
    if (key == 0) Con_DevWrite("key 0x%02x has no translation\n", scancode);
    return key;
}

void VID_Activate(int active, int minimised) {
    vid_app_active = active ? 1 : 0;
    vid_minimised = minimised ? 1 : 0;
    if (!active && vid_sound_running) {
        S_Mute();
        vid_sound_running = 0;
    } else if (active && !vid_sound_running) {
        S_Unmute();
        vid_sound_running = 1;
    }
    if (active) {
        if (vid_mode_state == 2) {
            GrabMouse();
            Plat_MouseShowCursor(false);
            // Fullscreen is re-entered only if an earlier deactivation left it, so the first
            // activation after opening does not switch again.
            if (vid_alt_tab && vid_suspended) {
                vid_suspended = 0;
                Plat_WindowEnterFullscreen();
                Plat_WindowShow();
                Plat_WindowSetPosition(0, 0);
            }
        } else if (vid_mode_state == 0 && _windowed_mouse.value != 0 && key_dest == key_game) {
            GrabMouse();
            Plat_MouseShowCursor(false);
        }
    } else {
        if (vid_mode_state == 2) {
            ReleaseMouse();
            Plat_MouseShowCursor(true);
            // Gives the desktop its own setting back while another program is in front, and notes
            // that so the next activation can undo it.
            if (vid_alt_tab) {
                Plat_WindowLeaveFullscreen();
                vid_suspended = 1;
            }
        } else if (vid_mode_state == 0 && _windowed_mouse.value != 0) {
            ReleaseMouse();
            Plat_MouseShowCursor(true);
        }
    }
}

void VID_WindowProc(const PlatWindowMsg& msg) {
    switch (msg.kind) {
        case PLAT_MSG_MOVE:
            vid_window_x = msg.x;
            vid_window_y = msg.y;
            UpdateWindowRect();
            break;
        case PLAT_MSG_ACTIVATE:
            VID_Activate(msg.active, msg.minimised);
            // Keys let go while another window had the focus send no key-up here, and would
            // otherwise stay held.
            VID_ReleaseAllKeys();
            break;
        case PLAT_MSG_KILL_FOCUS:
            if (vid_mode_state == 2) Plat_WindowMinimise();
            break;
        case PLAT_MSG_CLOSE:
            if (Plat_AskYesNo("Confirm Exit", "Are you sure you want to quit?")) Plat_PostQuit();
            break;
        case PLAT_MSG_KEY_DOWN:
            vid_key_event(VID_TranslateKey(msg.scancode), 1);
            break;
        case PLAT_MSG_KEY_UP:
            vid_key_event(VID_TranslateKey(msg.scancode), 0);
            break;
        case PLAT_MSG_MOUSE_BUTTONS:
            if (Input_MouseButtons) Input_MouseButtons(msg.buttons);
            break;
        case PLAT_MSG_WHEEL: {
            int key = msg.wheel > 0 ? K_MWHEELUP : K_MWHEELDOWN;
            // The wheel has no release of its own, so each message is turned into a press followed
            // by a release.
            vid_key_event(key, 1);
            vid_key_event(key, 0);
            break;
        }
        case PLAT_MSG_HOT_KEY:
            vid_key_event(K_PRINTSCR, 1);
            break;
        default:
            break;
    }
}

void GL_SwapFrame() {
    if (!vid_gl_ready) return;
    // A skipped frame is neither shown nor counted, but the mouse handling below still runs.
    if (!scr_skip_frame) {
        Plat_WindowSwap();
        vid_frames_shown++;
    }
    // In fullscreen the grab is managed by EnterMode and VID_Activate. In a window it must be
    // checked here, because key_dest can change without any window message.
    if (vid_mode_state != 0) return;
    if (_windowed_mouse.value != 0) {
        vid_windowed_mouse_note = 1;
        // The active test keeps a window in the background from taking the mouse away from another
        // program.
        if (key_dest == key_game && !vid_mouse_grabbed && vid_app_active) {
            GrabMouse();
            Plat_MouseShowCursor(false);
        } else if (vid_mouse_grabbed && key_dest != key_game) {
            ReleaseMouse();
            Plat_MouseShowCursor(true);
        }
    } else if (vid_windowed_mouse_note) {
        ReleaseMouse();
        Plat_MouseShowCursor(true);
        vid_windowed_mouse_note = 0;
    }
}
