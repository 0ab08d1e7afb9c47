// OpenGL function table: loaded from the SDL GL context, or replaced by a recording table.
// Only this file touches SDL's GL loader.
#include "platform/glfuncs.h"

#include <SDL.h>

#include <cstring>

// Holds the single table of GL entry points and replaces it as a whole, from SDL's current
// context, a caller's table or the recorder's stubs. Loading fills a local table first and
// installs it once the required entries are found. The two flags below change together with the
// table and tell whether one is installed and whether it came from a real context. The stubs
// append binds, uploads and parameter calls to one shared list.
GLFuncs gl = {};
static bool gl_loaded = false;
static bool gl_from_context = false;

bool GL_LoadFunctions() {
    GLFuncs t = {};
    t.BindTexture = reinterpret_cast<decltype(t.BindTexture)>(SDL_GL_GetProcAddress("glBindTexture"));
    t.TexImage2D = reinterpret_cast<decltype(t.TexImage2D)>(SDL_GL_GetProcAddress("glTexImage2D"));
    t.TexParameterf = reinterpret_cast<decltype(t.TexParameterf)>(SDL_GL_GetProcAddress("glTexParameterf"));
    t.GetIntegerv = reinterpret_cast<decltype(t.GetIntegerv)>(SDL_GL_GetProcAddress("glGetIntegerv"));
    t.GetError = reinterpret_cast<decltype(t.GetError)>(SDL_GL_GetProcAddress("glGetError"));
    // A missing entry returns before the install, so gl and both flags keep what they held.
    if (!t.BindTexture || !t.TexImage2D || !t.TexParameterf || !t.GetIntegerv || !t.GetError) return false;
    if (!GL_LoadVideoFunctions(&t)) return false;
    // Display list entries are not checked: a null here does not fail the load.
    t.GenLists = reinterpret_cast<decltype(t.GenLists)>(SDL_GL_GetProcAddress("glGenLists"));
    t.NewList = reinterpret_cast<decltype(t.NewList)>(SDL_GL_GetProcAddress("glNewList"));
    t.EndList = reinterpret_cast<decltype(t.EndList)>(SDL_GL_GetProcAddress("glEndList"));
    t.CallList = reinterpret_cast<decltype(t.CallList)>(SDL_GL_GetProcAddress("glCallList"));
    t.DeleteLists = reinterpret_cast<decltype(t.DeleteLists)>(SDL_GL_GetProcAddress("glDeleteLists"));
    GL_InstallFunctions(t);
    // Must follow GL_InstallFunctions, which resets this flag to false.
    gl_from_context = true;
    return true;
}

void GL_InstallFunctions(const GLFuncs& table) {
    gl = table;
    gl_loaded = true;
    gl_from_context = false;
}

void GL_ClearFunctions() {
    gl = {};
    gl_loaded = false;
    gl_from_context = false;
}

bool GL_Available() { return gl_loaded; }

bool GL_FromContext() { return gl_from_context; }

void (*gl_context_table_hook)(GLFuncs& table) = nullptr;

static std::vector<GLRecordedCall> gl_recorded;

// Hands out the live list, not a copy: later recorded calls extend it and GL_InstallRecorder
// empties it.
std::vector<GLRecordedCall>& GL_RecordedCalls() { return gl_recorded; }

static void DRAVENHO_GLAPI RecBindTexture(GLenum target, GLuint texture) {
    GLRecordedCall c = {};
    c.kind = GLRecordedCall::kBind;
    c.target = target;
    c.texture = texture;
    gl_recorded.push_back(std::move(c));
}

static void DRAVENHO_GLAPI RecTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                         GLsizei height, GLint, GLenum format, GLenum type, const void* pixels) {
    GLRecordedCall c = {};
    c.kind = GLRecordedCall::kTexImage;
    c.target = target;
    c.level = level;
    c.internalformat = internalformat;
    c.width = width;
    c.height = height;
    c.format = format;
    c.type = type;
    // Copies the pixels, as the caller may reuse its buffer after the call; a 2 x 2 RGBA upload
    // stores 16 bytes. Other formats, null data and empty sizes are recorded with no pixels.
    if (pixels && format == GL_RGBA && type == GL_UNSIGNED_BYTE && width > 0 && height > 0) {
        const uint8_t* p = static_cast<const uint8_t*>(pixels);
        c.pixels.assign(p, p + static_cast<size_t>(width) * height * 4);
    }
    gl_recorded.push_back(std::move(c));
}

static void DRAVENHO_GLAPI RecTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    GLRecordedCall c = {};
    c.kind = GLRecordedCall::kTexParam;
    c.target = target;
    c.pname = pname;
    c.param = param;
    gl_recorded.push_back(std::move(c));
}

// Answers 2048 for the texture size limit and 0 for every other query.
static void DRAVENHO_GLAPI RecGetIntegerv(GLenum pname, GLint* params) {
    if (params) *params = pname == GL_MAX_TEXTURE_SIZE ? 2048 : 0;
}

static GLenum DRAVENHO_GLAPI RecGetError() { return GL_NO_ERROR; }

// Entries not set here stay null although GL_Available() turns true, so code run against the
// recorder must keep to these five.
void GL_InstallRecorder() {
    gl_recorded.clear();
    GLFuncs t = {};
    t.BindTexture = RecBindTexture;
    t.TexImage2D = RecTexImage2D;
    t.TexParameterf = RecTexParameterf;
    t.GetIntegerv = RecGetIntegerv;
    t.GetError = RecGetError;
    GL_InstallFunctions(t);
}
