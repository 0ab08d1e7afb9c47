// Platform window over SDL2: one window with an OpenGL compatibility context, display modes,
// fullscreen, mouse grab, buffer swap, the yes/no box and SDL events turned into window
// messages. The messages reach the installed window procedure from an SDL event watch, so they
// are handled while the host's event pump runs, in the order they arrive; the pump itself still
// sees and counts every event.
#include "platform/window_sdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/system.h"

namespace {

// Null while no window is open. TryOpen sets it together with plat_context, and only after both
// exist and the context is current.
SDL_Window* plat_window;
SDL_GLContext plat_context;
int plat_depth_bits;
// The kind last opened or switched to. Leaving fullscreen for a while does not change it, which is
// how Plat_WindowEnterFullscreen knows what to return to.
int plat_kind;
char plat_error[256];
PlatWindowProc plat_proc;
// The watch is added once and stays through window closes and reopenings; a second one would
// deliver each message twice.
bool plat_watch_installed;
// Relative motion summed since the last take or grab change.
int plat_motion_x, plat_motion_y;
int (*plat_answerer)(const char*, const char*);

// Reads SDL's current error text, so it has to run before any clean-up call that could replace
// that text.
void SetError(const char* what) {
    std::snprintf(plat_error, sizeof plat_error, "%s: %s", what, SDL_GetError());
}

// The display mode closest to this size (and to 16 or 15 bits when asked) for the window's
// full screen.
void SetFullscreenMode(SDL_Window* w, int width, int height, int bits) {
    SDL_DisplayMode want = {};
    want.w = width;
    want.h = height;
    // Format 0 states no wish and leaves the pixel format to SDL. When no mode fits the size, the
    // window keeps the mode it had.
    want.format = bits == 16 ? SDL_PIXELFORMAT_RGB565 : bits == 15 ? SDL_PIXELFORMAT_RGB555 : 0;
    SDL_DisplayMode got;
    if (SDL_GetClosestDisplayMode(0, &want, &got)) SDL_SetWindowDisplayMode(w, &got);
}

// Packs the buttons held now as left 1, right 2, middle 4, so left and middle together give 5.
int ButtonBits() {
    Uint32 state = SDL_GetMouseState(nullptr, nullptr);
    int bits = 0;
    if (state & SDL_BUTTON(SDL_BUTTON_LEFT)) bits |= 1;
    if (state & SDL_BUTTON(SDL_BUTTON_RIGHT)) bits |= 2;
    if (state & SDL_BUTTON(SDL_BUTTON_MIDDLE)) bits |= 4;
    return bits;
}

void Send(const PlatWindowMsg& m) {
    if (plat_proc) plat_proc(m);
}

// Runs inside SDL's event pump for every event pushed; only events of our window matter.
int SDLCALL EventWatch(void*, SDL_Event* ev) {
    // Starts zeroed, so a message carries 0 in each field its case does not fill.
    PlatWindowMsg m = {};
    switch (ev->type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // This key never goes out as an ordinary key down or up; its release and its repeats
            // are dropped here.
            if (ev->key.keysym.scancode == SDL_SCANCODE_PRINTSCREEN) {
                // The print-screen key is the hot key: a press only.
                if (ev->type == SDL_KEYDOWN && !ev->key.repeat) {
                    m.kind = PLAT_MSG_HOT_KEY;
                    Send(m);
                }
                break;
            }
            // Repeats of a held key go out as further key-down messages, and a key without a PC
            // code goes out with scan code 0.
            m.kind = ev->type == SDL_KEYDOWN ? PLAT_MSG_KEY_DOWN : PLAT_MSG_KEY_UP;
            m.scancode = Plat_PcScanCode(ev->key.keysym.scancode);
            Send(m);
            break;
        case SDL_MOUSEMOTION:
            // Several motion events can arrive in one pump, so they add up here until
            // Plat_MouseTakeMotion collects them. Without relative mode the movement is not
            // counted.
            if (SDL_GetRelativeMouseMode()) {
                plat_motion_x += ev->motion.xrel;
                plat_motion_y += ev->motion.yrel;
            }
            // Motion also reports the buttons, so the window procedure gets the current state even
            // when no button changed.
            m.kind = PLAT_MSG_MOUSE_BUTTONS;
            m.buttons = ButtonBits();
            Send(m);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            m.kind = PLAT_MSG_MOUSE_BUTTONS;
            m.buttons = ButtonBits();
            Send(m);
            break;
        case SDL_MOUSEWHEEL: {
            int y = ev->wheel.y;
            // A flipped wheel reports the opposite sign; negating it gives the procedure one
            // direction whatever the system's scrolling setting.
            if (ev->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
            if (y == 0) break;  // a sideways step is no wheel turn
            m.kind = PLAT_MSG_WHEEL;
            m.wheel = y;
            Send(m);
            break;
        }
        case SDL_WINDOWEVENT: {
            // Another window, such as a splash window, can share the event queue, and the watch
            // outlives our own window, so both cases are turned away before the flags are read.
            if (!plat_window || ev->window.windowID != SDL_GetWindowID(plat_window)) break;
            Uint32 flags = SDL_GetWindowFlags(plat_window);
            switch (ev->window.event) {
                case SDL_WINDOWEVENT_MOVED:
                    m.kind = PLAT_MSG_MOVE;
                    m.x = ev->window.data1;
                    m.y = ev->window.data2;
                    Send(m);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    m.kind = PLAT_MSG_ACTIVATE;
                    m.active = 1;
                    m.minimised = (flags & SDL_WINDOW_MINIMIZED) ? 1 : 0;
                    Send(m);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // Losing focus sends two messages from the same m, the focus loss first and
                    // then the deactivation; the second assignment of kind turns one into the
                    // other.
                    m.kind = PLAT_MSG_KILL_FOCUS;
                    Send(m);
                    m.kind = PLAT_MSG_ACTIVATE;
                    m.active = 0;
                    m.minimised = (flags & SDL_WINDOW_MINIMIZED) ? 1 : 0;
                    Send(m);
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    m.kind = PLAT_MSG_ACTIVATE;
                    m.active = 0;
                    // Set outright instead of read from the flags. One minimise may also bring a
                    // focus loss, so the procedure has to accept two inactive messages in a row.
                    m.minimised = 1;
                    Send(m);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                    m.kind = PLAT_MSG_ACTIVATE;
                    // A restored window need not have the keyboard focus, so active follows the
                    // focus flag and not the event.
                    m.active = (flags & SDL_WINDOW_INPUT_FOCUS) ? 1 : 0;
                    m.minimised = 0;
                    Send(m);
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    // Closing is only reported; the window stays open until Plat_WindowClose is
                    // called.
                    m.kind = PLAT_MSG_CLOSE;
                    Send(m);
                    break;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
    // SDL ignores the result of an event watch, so nothing is filtered out here.
    return 1;
}

// Makes one attempt at a window and context with the given depth size. Failure destroys whatever
// was made and leaves the globals untouched, so the caller can try again with another depth. The
// attributes come first because SDL reads them when it creates the window and the context.
bool TryOpen(const char* title, int width, int height, int kind, int bits, int depth) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);

    // The window stays hidden until Plat_WindowOpen shows it, so an attempt that fails at the
    // context is not seen.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (kind == PLAT_WINDOW_FULLSCREEN) flags |= SDL_WINDOW_FULLSCREEN;
    if (kind == PLAT_WINDOW_FULLSCREEN_DESKTOP) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    int x = kind == PLAT_WINDOW_WINDOWED ? SDL_WINDOWPOS_CENTERED : 0;
    int y = x;
    SDL_Window* w = SDL_CreateWindow(title, x, y, width, height, flags);
    if (!w) {
        SetError("SDL_CreateWindow");
        return false;
    }
    if (kind == PLAT_WINDOW_FULLSCREEN) SetFullscreenMode(w, width, height, bits);
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) {
        SetError("SDL_GL_CreateContext");
        SDL_DestroyWindow(w);
        return false;
    }
    if (SDL_GL_MakeCurrent(w, c) != 0) {
        // The error is recorded before the context and window are destroyed, since those calls may
        // set an error of their own.
        SetError("SDL_GL_MakeCurrent");
        SDL_GL_DeleteContext(c);
        SDL_DestroyWindow(w);
        return false;
    }
    plat_window = w;
    plat_context = c;
    int got_depth = 0;
    // The driver may give another depth than the one asked for, so the real size is read back from
    // the current context.
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &got_depth);
    plat_depth_bits = got_depth;
    plat_kind = kind;
    return true;
}

}  // namespace

bool Plat_VideoInit() {
    // The close button asks its question first; only a yes ends the program. The hint is read
    // when the close arrives, so it holds even when the splash window started video earlier.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Video that is already running is used as it is, without taking a further reference on the
    // subsystem.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SetError("SDL_InitSubSystem");
        return false;
    }
    return true;
}

// Fills out with at most max modes of the first display and returns how many were written. It
// gives 0 before video has started, and a mode that cannot be read ends the list with those found
// so far.
int Plat_ListDisplayModes(PlatDisplayMode* out, int max) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    int n = SDL_GetNumDisplayModes(0);
    int count = 0;
    for (int i = 0; i < n && count < max; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) break;
        out[count].width = m.w;
        out[count].height = m.h;
        out[count].bits = (int)SDL_BITSPERPIXEL(m.format);
        count++;
    }
    return count;
}

bool Plat_DesktopMode(PlatDisplayMode* out) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
    out->width = m.w;
    out->height = m.h;
    out->bits = (int)SDL_BITSPERPIXEL(m.format);
    return true;
}

bool Plat_WindowOpen(const char* title, int width, int height, int kind, int bits) {
    if (plat_window) Plat_WindowClose();
    // Cleared after the old window is gone, so any text found later belongs to this attempt.
    plat_error[0] = 0;
    if (!Plat_VideoInit()) return false;
    // A 32-bit depth buffer is tried first and 24 bits second. When both fail, plat_error holds
    // the reason of the second attempt.
    if (!TryOpen(title, width, height, kind, bits, 32) && !TryOpen(title, width, height, kind, bits, 24))
        return false;
    if (!plat_watch_installed) {
        SDL_AddEventWatch(EventWatch, nullptr);
        plat_watch_installed = true;
    }
    // Keys arrive as key events and the engine makes its own characters; no text input.
    SDL_StopTextInput();
    SDL_ShowWindow(plat_window);
    SDL_RaiseWindow(plat_window);
    return true;
}

// Switches size and kind on the existing window and keeps its GL context, unlike Plat_WindowOpen,
// which closes and creates both anew.
bool Plat_WindowChangeMode(int width, int height, int kind, int bits) {
    if (!plat_window) {
        std::snprintf(plat_error, sizeof plat_error, "no window");
        return false;
    }
    // Leave fullscreen first: a windowed size is only honoured outside it.
    if (SDL_SetWindowFullscreen(plat_window, 0) != 0) {
        SetError("SDL_SetWindowFullscreen");
        return false;
    }
    // The display mode is chosen while the window is out of fullscreen, so that entering it below
    // already uses that mode.
    if (kind == PLAT_WINDOW_FULLSCREEN) SetFullscreenMode(plat_window, width, height, bits);
    SDL_SetWindowSize(plat_window, width, height);
    if (kind == PLAT_WINDOW_WINDOWED) {
        SDL_SetWindowPosition(plat_window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    } else {
        SDL_SetWindowPosition(plat_window, 0, 0);
        Uint32 flag = kind == PLAT_WINDOW_FULLSCREEN ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (SDL_SetWindowFullscreen(plat_window, flag) != 0) {
            SetError("SDL_SetWindowFullscreen");
            return false;
        }
    }
    // Recorded only once the switch has succeeded; the failing returns above keep the earlier
    // kind.
    plat_kind = kind;
    SDL_ShowWindow(plat_window);
    SDL_RaiseWindow(plat_window);
    // Delivers the events the switch has caused so far, so the window procedure can be called from
    // inside this function, before it returns.
    SDL_PumpEvents();
    return true;
}

// Releases the context before the window it is current on. Each part is checked and nulled, so a
// call with nothing open, or a second call, does no harm.
void Plat_WindowClose() {
    if (plat_context) {
        SDL_GL_MakeCurrent(plat_window, nullptr);
        SDL_GL_DeleteContext(plat_context);
        plat_context = nullptr;
    }
    if (plat_window) {
        // Relative mode belongs to SDL as a whole and not to the window, so it would otherwise
        // outlast it.
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_DestroyWindow(plat_window);
        plat_window = nullptr;
    }
    plat_depth_bits = 0;
}

bool Plat_WindowIsOpen() { return plat_window != nullptr; }
const char* Plat_WindowError() { return plat_error; }
int Plat_WindowDepthBits() { return plat_depth_bits; }

void Plat_WindowPosition(int* x, int* y) {
    *x = *y = 0;
    // A fullscreen or closed window reports 0, 0 instead of a position.
    if (plat_window && plat_kind == PLAT_WINDOW_WINDOWED) SDL_GetWindowPosition(plat_window, x, y);
}

void Plat_WindowSetPosition(int x, int y) {
    if (plat_window) SDL_SetWindowPosition(plat_window, x, y);
}

void Plat_WindowRaise() {
    if (!plat_window) return;
    SDL_RaiseWindow(plat_window);
}

void Plat_WindowMinimise() {
    if (plat_window) SDL_MinimizeWindow(plat_window);
}

void Plat_WindowShow() {
    if (!plat_window) return;
    SDL_ShowWindow(plat_window);
    SDL_RestoreWindow(plat_window);
}

// Leaves plat_kind alone, so Plat_WindowEnterFullscreen can undo this; for a windowed kind both do
// nothing.
void Plat_WindowLeaveFullscreen() {
    if (plat_window && plat_kind != PLAT_WINDOW_WINDOWED) SDL_SetWindowFullscreen(plat_window, 0);
}

void Plat_WindowEnterFullscreen() {
    if (!plat_window || plat_kind == PLAT_WINDOW_WINDOWED) return;
    SDL_SetWindowFullscreen(plat_window, plat_kind == PLAT_WINDOW_FULLSCREEN ? SDL_WINDOW_FULLSCREEN
                                                                              : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void Plat_WindowSwap() {
    if (plat_window) SDL_GL_SwapWindow(plat_window);
}

void* Plat_GLProcAddress(const char* name) {
    // GL entry points are looked up for the current context, so without one the answer is null.
    if (!plat_context) return nullptr;
    return SDL_GL_GetProcAddress(name);
}

void Plat_MouseGrab(bool grab) {
    if (!plat_window) return;
    SDL_SetWindowGrab(plat_window, grab ? SDL_TRUE : SDL_FALSE);
    SDL_SetRelativeMouseMode(grab ? SDL_TRUE : SDL_FALSE);
    // Taking or releasing the mouse drops the motion gathered so far, so movement from before the
    // change does not turn up in the next take.
    plat_motion_x = plat_motion_y = 0;
}

void Plat_MouseShowCursor(bool show) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void Plat_MouseTakeMotion(int* dx, int* dy) {
    *dx = plat_motion_x;
    *dy = plat_motion_y;
    // Each movement is handed out once: xrel steps of 4, -1 and 2 give a dx of 5, and a second
    // take straight after gives 0.
    plat_motion_x = plat_motion_y = 0;
}

namespace {
const char* (*plat_clipboard_source)() = nullptr;
}  // namespace

void Plat_SetClipboardSource(const char* (*source)()) { plat_clipboard_source = source; }

// An installed source answers in place of SDL, even before video has started. Otherwise the result
// is null when video is off or the read fails, and an empty string when the clipboard holds no
// text.
const char* Plat_ClipboardText() {
    if (plat_clipboard_source) return plat_clipboard_source();
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
    // Static, so the returned pointer outlives the call; it is good until the next call changes
    // the string.
    static std::string text;
    text.clear();
    if (!SDL_HasClipboardText()) return text.c_str();
    char* clip = SDL_GetClipboardText();
    if (!clip) return nullptr;
    text = clip;
    SDL_free(clip);
    return text.c_str();
}

// Returns 1 for yes and 0 for no. An installed answerer decides first, with any non-zero reply
// made 1. Where no dialog may be shown, or the box fails to open, the answer is yes, so a caller
// must not count on a person having agreed.
int Plat_AskYesNo(const char* title, const char* text) {
    if (plat_answerer) return plat_answerer(title, text) ? 1 : 0;
    if (!Plat_DialogsEnabled()) return 1;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
    };
    SDL_MessageBoxData data = {};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.window = plat_window;
    data.title = title;
    data.message = text;
    data.numbuttons = 2;
    data.buttons = buttons;
    int hit = 0;
    if (SDL_ShowMessageBox(&data, &hit) != 0) return 1;
    // Only the Yes button's id counts as yes; a box dismissed in some other way gives no.
    return hit == 1 ? 1 : 0;
}

void Plat_SetYesNoAnswerer(int (*answer)(const char*, const char*)) { plat_answerer = answer; }

void Plat_SetWindowProc(PlatWindowProc proc) { plat_proc = proc; }

void Plat_PostQuit() {
    // The queue exists only once SDL's video or event part is running; before that the request is
    // dropped.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event ev = {};
    ev.type = SDL_QUIT;
    // The quit is only queued, and the host's pump picks it up later. EventWatch sees it too but
    // has no case for it, so no window message results.
    SDL_PushEvent(&ev);
}

// Turns an SDL scancode into the PC keyboard's code, or 0 when the table has none. EventWatch uses
// it for key-down and key-up messages.
int Plat_PcScanCode(int sc) {
    // Letters and digits come in runs of USB usage numbers; the PC codes follow the keyboard rows.
    static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    // The code of the first key in each row; the rest of the row counts up from it. The letter d
    // stands at index 2 of the second row, so it gives 30 + 2 = 32.
    static const int row_start[] = {16, 30, 44};
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
        char c = (char)('a' + (sc - SDL_SCANCODE_A));
        for (int r = 0; r < 3; r++) {
            const char* p = std::strchr(rows[r], c);
            if (p) return row_start[r] + (int)(p - rows[r]);
        }
        return 0;
    }
    // SDL puts 0 after 9, as the keyboard does, so 1 gives 2 and 0 gives 2 + 9 = 11.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return 2 + (sc - SDL_SCANCODE_1);
    // F5 gives 59 + 4 = 63. The run stops at F10 because F11 and F12 have the separate codes 87
    // and 88 below.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return 59 + (sc - SDL_SCANCODE_F1);
    switch (sc) {
        case SDL_SCANCODE_ESCAPE: return 1;
        case SDL_SCANCODE_MINUS: return 12;
        case SDL_SCANCODE_EQUALS: return 13;
        case SDL_SCANCODE_BACKSPACE: return 14;
        case SDL_SCANCODE_TAB: return 15;
        case SDL_SCANCODE_LEFTBRACKET: return 26;
        case SDL_SCANCODE_RIGHTBRACKET: return 27;
        case SDL_SCANCODE_RETURN: return 28;
        case SDL_SCANCODE_KP_ENTER: return 28;
        // Left and right Ctrl share one code, as do the two Alt keys, while the Shift keys keep 42
        // and 54 apart.
        case SDL_SCANCODE_LCTRL: return 29;
        case SDL_SCANCODE_RCTRL: return 29;
        case SDL_SCANCODE_SEMICOLON: return 39;
        case SDL_SCANCODE_APOSTROPHE: return 40;
        case SDL_SCANCODE_GRAVE: return 41;
        case SDL_SCANCODE_LSHIFT: return 42;
        case SDL_SCANCODE_BACKSLASH: return 43;
        case SDL_SCANCODE_NONUSHASH: return 43;
        case SDL_SCANCODE_COMMA: return 51;
        case SDL_SCANCODE_PERIOD: return 52;
        case SDL_SCANCODE_SLASH: return 53;
        case SDL_SCANCODE_KP_DIVIDE: return 53;
        case SDL_SCANCODE_RSHIFT: return 54;
        case SDL_SCANCODE_KP_MULTIPLY: return 55;
        case SDL_SCANCODE_LALT: return 56;
        case SDL_SCANCODE_RALT: return 56;
        case SDL_SCANCODE_SPACE: return 57;
        case SDL_SCANCODE_CAPSLOCK: return 58;
        case SDL_SCANCODE_PAUSE: return 69;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 69;
        case SDL_SCANCODE_SCROLLLOCK: return 70;
        // From here the navigation keys share codes with the keypad, so the receiver of a message
        // cannot tell Home from keypad 7.
        case SDL_SCANCODE_HOME: case SDL_SCANCODE_KP_7: return 71;
        case SDL_SCANCODE_UP: case SDL_SCANCODE_KP_8: return 72;
        case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_KP_9: return 73;
        case SDL_SCANCODE_KP_MINUS: return 74;
        case SDL_SCANCODE_LEFT: case SDL_SCANCODE_KP_4: return 75;
        case SDL_SCANCODE_KP_5: return 76;
        case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_KP_6: return 77;
        case SDL_SCANCODE_KP_PLUS: return 78;
        case SDL_SCANCODE_END: case SDL_SCANCODE_KP_1: return 79;
        case SDL_SCANCODE_DOWN: case SDL_SCANCODE_KP_2: return 80;
        case SDL_SCANCODE_PAGEDOWN: case SDL_SCANCODE_KP_3: return 81;
        case SDL_SCANCODE_INSERT: case SDL_SCANCODE_KP_0: return 82;
        case SDL_SCANCODE_DELETE: case SDL_SCANCODE_KP_PERIOD: return 83;
        case SDL_SCANCODE_NONUSBACKSLASH: return 86;
        case SDL_SCANCODE_F11: return 87;
        case SDL_SCANCODE_F12: return 88;
        case SDL_SCANCODE_LGUI: return 91;
        case SDL_SCANCODE_RGUI: return 92;
        case SDL_SCANCODE_APPLICATION: return 93;
        default: return 0;
    }
}
