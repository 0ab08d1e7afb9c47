// The real GL window of the pixel tests, which run in the child under a virtual display: open,
// one video mode of its size, a view filling it, and closed again.
#pragma once

#include "platform/glfuncs.h"
#include "platform/window_sdl.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"

namespace render3d_test {

// The video layer up, a `w` x `h` window open and the GL and view functions loaded; false
// otherwise (Plat_WindowError() says why).
inline bool OpenPixelWindow(const char* title, int w, int h) {
    return Plat_VideoInit() && Plat_WindowOpen(title, w, h, PLAT_WINDOW_WINDOWED, 0) && GL_LoadFunctions() &&
           VID_LoadViewFunctions();
}

// The brightness variables, the window's size as the only video mode and the screen, no
// multitexture, and texturing on.
inline void UseWindowMode(int w, int h) {
    Cvar_RegisterVariable(&scr_brightness);
    Cvar_RegisterVariable(&scr_dbrightness);
    vid_modes[0] = {};
    vid_modes[0].width = w;
    vid_modes[0].height = h;
    vid_current_mode = 0;
    vid_mode_count = 1;
    vid_screen_width = w;
    vid_screen_height = h;
    gl_mtex_available = 0;
    gl.Enable(GL_TEXTURE_2D);
}

// A 90 degree view over the whole `w` x `h` window.
inline void FullWindowView(int w, int h) {
    r_refdef.x = r_refdef.y = 0;
    r_refdef.width = w;
    r_refdef.height = h;
    r_refdef.hFov = 90;
    r_refdef.vFov = SCR_ComputeFov(90, w, h);
}

inline void ClosePixelWindow() {
    vid_gl_ready = 0;
    GL_ClearFunctions();
    Plat_WindowClose();
}

}  // namespace render3d_test
