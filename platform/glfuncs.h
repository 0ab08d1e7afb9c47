// OpenGL function table: every GL call of the engine goes through these pointers.
// The platform layer fills the table from the GL context once it exists; tests install
// a recording table instead. This header defines its own GL types and constants so that
// no system GL header reaches engine code.
#pragma once

#include <cstdint>

using GLenum = unsigned int;
using GLint = int;
using GLuint = unsigned int;
using GLsizei = int;
using GLfloat = float;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;

constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_RGB = 0x1907;
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr GLenum GL_NEAREST = 0x2600;
constexpr GLenum GL_LINEAR = 0x2601;
constexpr GLenum GL_NEAREST_MIPMAP_NEAREST = 0x2700;
constexpr GLenum GL_LINEAR_MIPMAP_NEAREST = 0x2701;
constexpr GLenum GL_NEAREST_MIPMAP_LINEAR = 0x2702;
constexpr GLenum GL_LINEAR_MIPMAP_LINEAR = 0x2703;
constexpr GLenum GL_MAX_TEXTURE_SIZE = 0x0D33;
constexpr GLenum GL_NO_ERROR = 0;

// Calling convention of the GL entry points (stdcall only matters on 32-bit Windows).
#if defined(_WIN32) && !defined(_WIN64)
#define DRAVENHO_GLAPI __stdcall
#else
#define DRAVENHO_GLAPI
#endif

struct GLFuncs {
    void(DRAVENHO_GLAPI* BindTexture)(GLenum target, GLuint texture);
    void(DRAVENHO_GLAPI* TexImage2D)(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                     GLsizei height, GLint border, GLenum format, GLenum type,
                                     const void* pixels);
    void(DRAVENHO_GLAPI* TexParameterf)(GLenum target, GLenum pname, GLfloat param);
    void(DRAVENHO_GLAPI* GetIntegerv)(GLenum pname, GLint* params);
    GLenum(DRAVENHO_GLAPI* GetError)();
    // Window, 2D and frame drawing (filled by GL_LoadVideoFunctions, platform/vid_gl.cpp).
    void(DRAVENHO_GLAPI* Begin)(GLenum mode);
    void(DRAVENHO_GLAPI* End)();
    void(DRAVENHO_GLAPI* Vertex2f)(GLfloat x, GLfloat y);
    void(DRAVENHO_GLAPI* Vertex3f)(GLfloat x, GLfloat y, GLfloat z);
    void(DRAVENHO_GLAPI* TexCoord2f)(GLfloat s, GLfloat t);
    void(DRAVENHO_GLAPI* Color3f)(GLfloat r, GLfloat g, GLfloat b);
    void(DRAVENHO_GLAPI* Color4f)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
    void(DRAVENHO_GLAPI* Enable)(GLenum cap);
    void(DRAVENHO_GLAPI* Disable)(GLenum cap);
    void(DRAVENHO_GLAPI* BlendFunc)(GLenum sfactor, GLenum dfactor);
    void(DRAVENHO_GLAPI* AlphaFunc)(GLenum func, GLfloat ref);
    void(DRAVENHO_GLAPI* DepthFunc)(GLenum func);
    void(DRAVENHO_GLAPI* DepthMask)(GLboolean flag);
    void(DRAVENHO_GLAPI* CullFace)(GLenum mode);
    void(DRAVENHO_GLAPI* ShadeModel)(GLenum mode);
    void(DRAVENHO_GLAPI* Hint)(GLenum target, GLenum mode);
    void(DRAVENHO_GLAPI* LineWidth)(GLfloat width);
    void(DRAVENHO_GLAPI* ClearColor)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
    void(DRAVENHO_GLAPI* Clear)(GLbitfield mask);
    void(DRAVENHO_GLAPI* DrawBuffer)(GLenum mode);
    void(DRAVENHO_GLAPI* ReadBuffer)(GLenum mode);
    void(DRAVENHO_GLAPI* Viewport)(GLint x, GLint y, GLsizei width, GLsizei height);
    void(DRAVENHO_GLAPI* MatrixMode)(GLenum mode);
    void(DRAVENHO_GLAPI* LoadIdentity)();
    void(DRAVENHO_GLAPI* Ortho)(double left, double right, double bottom, double top, double znear, double zfar);
    void(DRAVENHO_GLAPI* ReadPixels)(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                     void* pixels);
    void(DRAVENHO_GLAPI* PixelStorei)(GLenum pname, GLint param);
    void(DRAVENHO_GLAPI* Finish)();
    void(DRAVENHO_GLAPI* TexEnvf)(GLenum target, GLenum pname, GLfloat param);
    void(DRAVENHO_GLAPI* TexGeni)(GLenum coord, GLenum pname, GLint param);
    const unsigned char*(DRAVENHO_GLAPI* GetString)(GLenum name);
    void(DRAVENHO_GLAPI* MultiTexCoord2f)(GLenum unit, GLfloat s, GLfloat t);  // null without multitexture
    void(DRAVENHO_GLAPI* ActiveTexture)(GLenum unit);                         // null without multitexture
    // The 3D view (fetched by the video driver with the multitexture entries; null until then).
    void(DRAVENHO_GLAPI* PushMatrix)();
    void(DRAVENHO_GLAPI* PopMatrix)();
    void(DRAVENHO_GLAPI* Translatef)(GLfloat x, GLfloat y, GLfloat z);
    void(DRAVENHO_GLAPI* Rotatef)(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
    void(DRAVENHO_GLAPI* Scalef)(GLfloat x, GLfloat y, GLfloat z);
    void(DRAVENHO_GLAPI* Frustum)(double left, double right, double bottom, double top, double znear, double zfar);
    void(DRAVENHO_GLAPI* LoadMatrixf)(const GLfloat* m);
    void(DRAVENHO_GLAPI* GetFloatv)(GLenum pname, GLfloat* params);
    void(DRAVENHO_GLAPI* DepthRange)(double znear, double zfar);
    void(DRAVENHO_GLAPI* StencilFunc)(GLenum func, GLint ref, GLuint mask);
    void(DRAVENHO_GLAPI* StencilOp)(GLenum fail, GLenum zfail, GLenum zpass);
    void(DRAVENHO_GLAPI* ClearStencil)(GLint s);
    void(DRAVENHO_GLAPI* Fogi)(GLenum pname, GLint param);
    void(DRAVENHO_GLAPI* Fogf)(GLenum pname, GLfloat param);
    void(DRAVENHO_GLAPI* Fogfv)(GLenum pname, const GLfloat* params);
    void(DRAVENHO_GLAPI* TexSubImage2D)(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                        GLsizei height, GLenum format, GLenum type, const void* pixels);
    // Display lists (fetched with the base table; any may be null, and callers then draw directly).
    GLuint(DRAVENHO_GLAPI* GenLists)(GLsizei range);
    void(DRAVENHO_GLAPI* NewList)(GLuint list, GLenum mode);
    void(DRAVENHO_GLAPI* EndList)();
    void(DRAVENHO_GLAPI* CallList)(GLuint list);
    void(DRAVENHO_GLAPI* DeleteLists)(GLuint list, GLsizei range);
};

// The table every GL call goes through. All entries are null until a context is loaded or
// a table is installed; GL_Available() says whether calls may be made.
extern GLFuncs gl;

// Fills the table from the current SDL GL context. Returns false (table left empty) when a
// needed entry point is missing.
bool GL_LoadFunctions();
// The drawing entries above, from the current SDL GL context; false when one is missing.
bool GL_LoadVideoFunctions(GLFuncs* table);

// Enumerants of the drawing entries.
constexpr GLenum GL_QUADS = 0x0007;
constexpr GLenum GL_TRIANGLES = 0x0004;
constexpr GLenum GL_LINES = 0x0001;
constexpr GLenum GL_POLYGON = 0x0009;
constexpr GLenum GL_TRIANGLE_FAN = 0x0006;
constexpr GLenum GL_TRIANGLE_STRIP = 0x0005;
constexpr GLenum GL_BLEND = 0x0BE2;
constexpr GLenum GL_ALPHA_TEST = 0x0BC0;
constexpr GLenum GL_DEPTH_TEST = 0x0B71;
constexpr GLenum GL_CULL_FACE = 0x0B44;
constexpr GLenum GL_DITHER = 0x0BD0;
constexpr GLenum GL_FOG = 0x0B60;
constexpr GLenum GL_SRC_ALPHA = 0x0302;
constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr GLenum GL_GREATER = 0x0204;
constexpr GLenum GL_LEQUAL = 0x0203;
constexpr GLenum GL_FRONT = 0x0404;
constexpr GLenum GL_BACK = 0x0405;
constexpr GLenum GL_SMOOTH = 0x1D01;
constexpr GLenum GL_PERSPECTIVE_CORRECTION_HINT = 0x0C50;
constexpr GLenum GL_NICEST = 0x1102;
constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x00004000;
constexpr GLbitfield GL_DEPTH_BUFFER_BIT = 0x00000100;
constexpr GLbitfield GL_STENCIL_BUFFER_BIT = 0x00000400;
constexpr GLenum GL_MODELVIEW = 0x1700;
constexpr GLenum GL_PROJECTION = 0x1701;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum GL_TEXTURE_ENV = 0x2300;
constexpr GLenum GL_TEXTURE_ENV_MODE = 0x2200;
constexpr GLenum GL_MODULATE = 0x2100;
constexpr GLenum GL_REPLACE = 0x1E01;
constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
constexpr GLenum GL_REPEAT = 0x2901;
constexpr GLenum GL_S = 0x2000;
constexpr GLenum GL_T = 0x2001;
constexpr GLenum GL_TEXTURE_GEN_MODE = 0x2500;
constexpr GLenum GL_SPHERE_MAP = 0x2402;
constexpr GLenum GL_VENDOR = 0x1F00;
constexpr GLenum GL_RENDERER = 0x1F01;
constexpr GLenum GL_VERSION = 0x1F02;
constexpr GLenum GL_EXTENSIONS = 0x1F03;
// Enumerants of the 3D view.
constexpr GLenum GL_LINE_LOOP = 0x0002;
constexpr GLenum GL_ZERO = 0;
constexpr GLenum GL_ONE = 1;
constexpr GLenum GL_SRC_COLOR = 0x0300;
constexpr GLenum GL_ONE_MINUS_SRC_COLOR = 0x0301;
constexpr GLenum GL_DST_COLOR = 0x0306;
constexpr GLenum GL_STENCIL_TEST = 0x0B90;
constexpr GLenum GL_EQUAL = 0x0202;
constexpr GLenum GL_KEEP = 0x1E00;
constexpr GLenum GL_INCR = 0x1E02;
constexpr GLenum GL_MODELVIEW_MATRIX = 0x0BA6;
constexpr GLenum GL_FOG_MODE = 0x0B65;
constexpr GLenum GL_FOG_DENSITY = 0x0B62;
constexpr GLenum GL_FOG_START = 0x0B63;
constexpr GLenum GL_FOG_END = 0x0B64;
constexpr GLenum GL_FOG_COLOR = 0x0B66;
constexpr GLenum GL_FOG_HINT = 0x0C54;
constexpr GLenum GL_EXP = 0x0800;
constexpr GLenum GL_FASTEST = 0x1101;
constexpr GLenum GL_CLAMP = 0x2900;
constexpr GLenum GL_COMPILE = 0x1300;
// Replaces the whole table (tests install a recording table); GL_ClearFunctions empties it.
void GL_InstallFunctions(const GLFuncs& table);
void GL_ClearFunctions();
bool GL_Available();
// True while the table is the one GL_LoadFunctions filled from a real context.
bool GL_FromContext();
// Called with the context's table once the video start-up has filled it, before anything is
// drawn, so a test or benchmark can wrap entries; null (the default) for none.
extern void (*gl_context_table_hook)(GLFuncs& table);

// Recording table for tests: every call is kept in order; nothing is drawn.
#include <vector>

struct GLRecordedCall {
    enum Kind { kBind, kTexImage, kTexParam } kind;
    GLenum target;
    GLuint texture;      // kBind
    GLint level;         // kTexImage
    GLint internalformat;
    GLsizei width, height;
    GLenum format, type;
    std::vector<uint8_t> pixels;  // width x height x 4 bytes for RGBA uploads
    GLenum pname;        // kTexParam
    GLfloat param;
};

void GL_InstallRecorder();
std::vector<GLRecordedCall>& GL_RecordedCalls();
