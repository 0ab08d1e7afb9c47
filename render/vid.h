// Video driver: the mode list and the mode chosen at start-up, the window with its OpenGL
// context and default state, the gamma-corrected palette and its RGBA table, the video
// commands; and the window's event side: the window procedure (keys, buttons, wheel,
// activation, close), the buffer swap with the windowed mouse grab.
// Needs the platform window (platform/window_sdl.h), the GL table (platform/glfuncs.h), the
// console, commands, variables and file system, and the key service of the client.
// Every entry is safe without a window (a dedicated server never starts video).
#pragma once

#include <cstdint>

#include "core/console.h"
#include "core/cvar.h"
#include "render/services.h"

struct PlatWindowMsg;

constexpr int VID_MAX_MODES = 64;

// One entry of the mode list.
struct VideoMode {
    int type;        // 0 windowed, 2 fullscreen
    int width, height;
    int modenum;     // 0
    int dib;         // 1
    int fullscreen;  // 0 windowed, 1 fullscreen
    int bpp;         // 0 for the windowed entry
    int halfscreen;  // the display is twice as wide; the window covers its left half
    char desc[20];
};

extern VideoMode vid_modes[VID_MAX_MODES];
extern int vid_mode_count;
extern int vid_mode_state;    // 3 none yet, 0 windowed, 2 fullscreen
extern int vid_current_mode;  // -1 until set
extern int vid_console_enabled;  // "-console"
extern int vid_window_x, vid_window_y, vid_window_width, vid_window_height;
extern int vid_window_center_x, vid_window_center_y;

// Multitexture, when the driver offers it.
// Frames handed to the window since start (from 1): what was drawn before the last swap is
// finished, so its textures may be written without waiting.
extern uint32_t vid_frames_shown;
extern int gl_mtex_available;
extern unsigned gl_mtex_unit0, gl_mtex_unit1;

// The strings of the GL driver, kept after start-up ("" before).
extern const char* gl_vendor;
extern const char* gl_renderer;
extern const char* gl_version;
extern const char* gl_extensions;

extern cvar vid_mode, vid_wait, vid_nopageflip, _vid_wait_override, _vid_default_mode,
    _vid_default_mode_win, vid_config_x, vid_config_y, vid_stretch_by_2, _windowed_mouse;

// The video variables and commands alone (the start-up's first step; a dedicated server's too).
void VID_RegisterNames();
void VID_SetMode(int modenum, const unsigned char* palette);
// Switches to the entry "vid_mode" names when it differs from the current one; once a frame.
void VID_CheckModeRequest();
// The 3D view's GL entries from the current context; false (and no 3D view) when one is missing.
bool VID_LoadViewFunctions();
// Each of the 768 bytes v becomes trunc(clamp(((v + 1) / 256)^gamma x 250 + 5, 0, 255)).
void VID_ApplyGamma(unsigned char* palette, float gamma);
// Whole-name search of a blank-separated extension list: a name last in the list is found,
// a name that is only the beginning of another is not.
bool GL_HasExtension(const char* list, const char* name);

// The mode list and mode choice without a display, for tests: `modes` are the system's display
// settings in order; fills vid_modes and returns the chosen mode number, or -1 with `error`
// holding the fatal text. `startup_width`, `startup_bpp`: the start-up file's values (-1 when
// there was no file).
int VID_ChooseMode(const struct PlatDisplayMode* modes, int count, int startup_width, int startup_bpp,
                   int desktop_width, int desktop_height, const char** error);
// The console size for a chosen mode width ("-conwidth", "-conheight").
void VID_ConsoleSize(int mode_width, int* conwidth, int* conheight);
// Short and long descriptions of a mode (static buffers).
const char* VID_ModeShortDesc(int mode);
const char* VID_ModeLongDesc(int mode);


// ---------------------------------------------------------------- window events and swap

// The PC scan code to key number table (0 = no key).
extern const unsigned char vid_scantokey[128];
// The key number of a scan code; a code without a key prints a developer line and gives 0.
int VID_TranslateKey(int scancode);
// One window message.
void VID_WindowProc(const PlatWindowMsg& msg);
// Activation: sound, mouse and fullscreen display follow the window's focus.
void VID_Activate(int active, int minimised);
// A release of every key number, so nothing stays held across a focus change.
void VID_ReleaseAllKeys();
// Presents the frame (unless the host skipped it) and keeps the windowed mouse grab right.
void GL_SwapFrame();

