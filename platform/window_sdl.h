// Platform window: the program's one SDL window with its OpenGL compatibility context, the
// display-mode list, fullscreen switching, the mouse grab, the buffer swap, the yes/no question
// box, and the translation of SDL events into the window messages the video driver handles.
// Only this layer sees SDL; the video driver (render/vid.cpp) calls it.
#pragma once

#include <cstdint>

// A display setting the system offers (width, height and bits per pixel).
struct PlatDisplayMode {
    int width;
    int height;
    int bits;
};

// Starts SDL's video subsystem once; false with Plat_WindowError set when there is no display.
bool Plat_VideoInit();
// The display settings of the first display, in the system's order; at most `max`.
int Plat_ListDisplayModes(PlatDisplayMode* out, int max);
// The desktop's current setting; false when unknown.
bool Plat_DesktopMode(PlatDisplayMode* out);

enum : int {
    PLAT_WINDOW_WINDOWED = 0,
    PLAT_WINDOW_FULLSCREEN = 1,          // the display is switched to the given setting
    PLAT_WINDOW_FULLSCREEN_DESKTOP = 2,  // fullscreen at the desktop's setting, no switch
};

// Opens the window with a double-buffered RGB context (24 colour bits, no alpha or stencil),
// asking for 32 depth bits and falling back to 24, and makes the context current. `bits` is the
// fullscreen setting's depth (0 in windowed mode). False with Plat_WindowError set on failure.
bool Plat_WindowOpen(const char* title, int width, int height, int kind, int bits);
// Gives the open window another size and kind (and fullscreen setting) keeping its GL context,
// so textures and state survive the switch. False with Plat_WindowError set on failure.
bool Plat_WindowChangeMode(int width, int height, int kind, int bits);
void Plat_WindowClose();
bool Plat_WindowIsOpen();
// The text of the last failure.
const char* Plat_WindowError();
// The depth bits the context got (0 without a window).
int Plat_WindowDepthBits();
// Client-area position on the desktop (0, 0 in fullscreen).
void Plat_WindowPosition(int* x, int* y);
void Plat_WindowSetPosition(int x, int y);
void Plat_WindowRaise();
void Plat_WindowMinimise();
void Plat_WindowShow();
// Leaves the fullscreen display setting (deactivation) and enters it again (re-activation).
void Plat_WindowLeaveFullscreen();
void Plat_WindowEnterFullscreen();
// Presents the back buffer.
void Plat_WindowSwap();
// An entry point of the current context, or null.
void* Plat_GLProcAddress(const char* name);

// Mouse: relative mode keeps the pointer inside the window and reports motion only.
void Plat_MouseGrab(bool grab);
void Plat_MouseShowCursor(bool show);
// Motion gathered since the last call while grabbed.
void Plat_MouseTakeMotion(int* dx, int* dy);

// The clipboard's text (UTF-8) for pasting into the console, kept until the next call; "" when
// it holds no text; null when there is no window system to ask (a dedicated server, no display).
const char* Plat_ClipboardText();
// Tests stand in for the system clipboard; null restores it.
void Plat_SetClipboardSource(const char* (*source)());

// A modal yes/no question; 1 for yes. Without dialogs (no display or DRAVENHO_NO_DIALOGS) the
// installed answerer decides, else the answer is yes, so nothing ever blocks a test run.
int Plat_AskYesNo(const char* title, const char* text);
// Tests answer the question themselves; null restores the box.
void Plat_SetYesNoAnswerer(int (*answer)(const char* title, const char* text));

// Window messages, in the shape the video driver's window procedure takes them.
enum PlatWindowMsgKind : int {
    PLAT_MSG_KEY_DOWN,       // scancode: PC set-1 code (0 when the key has none)
    PLAT_MSG_KEY_UP,
    PLAT_MSG_MOUSE_BUTTONS,  // buttons: bit 0 left, 1 right, 2 middle
    PLAT_MSG_WHEEL,          // wheel: signed steps, positive away from the user
    PLAT_MSG_ACTIVATE,       // active, minimised
    PLAT_MSG_KILL_FOCUS,
    PLAT_MSG_MOVE,           // x, y: client-area position
    PLAT_MSG_CLOSE,          // the user asked the window to close
    PLAT_MSG_HOT_KEY,        // the print-screen key
};

struct PlatWindowMsg {
    int kind;
    int scancode;
    int buttons;
    int wheel;
    int active;
    int minimised;
    int x, y;
};

using PlatWindowProc = void (*)(const PlatWindowMsg& msg);
// Installs the handler; SDL events of the window reach it while the event pump runs.
void Plat_SetWindowProc(PlatWindowProc proc);
// Asks the event pump to end the program (the pump reports a quit).
void Plat_PostQuit();

// The PC set-1 scan code of an SDL scan code (a USB usage number), 0 when there is none.
int Plat_PcScanCode(int sdl_scancode);
