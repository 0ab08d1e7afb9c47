// Shared set-up of the flare and terrain tests: the 3D renderer's fresh start with a compiled
// box room as the world of client and server, and a GL table that logs the drawing calls the
// flare pass, the glow fan and the terrain strips make.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "render/terrain.h"
#include "render3d/render3d_env.h"
#include "support/test_env.h"

namespace terrain_test {

struct GLEvent {
    enum Kind { kBegin, kEnd, kVertex, kTexCoord, kColor, kBind, kBlend, kNewList, kEndList, kCallList, kGenLists };
    Kind kind;
    unsigned a = 0, b = 0;
    float v[4] = {0, 0, 0, 0};
};

inline std::vector<GLEvent>& Log() {
    static std::vector<GLEvent> log;
    return log;
}

namespace detail {
inline void Push(GLEvent::Kind k, unsigned a = 0, unsigned b = 0, float x = 0, float y = 0, float z = 0, float w = 0) {
    GLEvent e{k, a, b, {x, y, z, w}};
    Log().push_back(e);
}
inline unsigned next_list = 1;
}  // namespace detail

// The recording table with the drawing entries added; every call logged or ignored.
inline void InstallDrawLog(bool lists = true) {
    using namespace detail;
    GL_InstallRecorder();
    GLFuncs t = gl;
    t.Begin = [](GLenum m) { Push(GLEvent::kBegin, m); };
    t.End = [] { Push(GLEvent::kEnd); };
    t.Vertex3f = [](GLfloat x, GLfloat y, GLfloat z) { Push(GLEvent::kVertex, 0, 0, x, y, z); };
    t.Vertex2f = [](GLfloat x, GLfloat y) { Push(GLEvent::kVertex, 0, 0, x, y); };
    t.TexCoord2f = [](GLfloat s, GLfloat tc) { Push(GLEvent::kTexCoord, 0, 0, s, tc); };
    t.Color3f = [](GLfloat r, GLfloat g, GLfloat b) { Push(GLEvent::kColor, 0, 0, r, g, b, 1); };
    t.Color4f = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) { Push(GLEvent::kColor, 0, 0, r, g, b, a); };
    t.BindTexture = [](GLenum, GLuint n) { Push(GLEvent::kBind, n); };
    t.BlendFunc = [](GLenum s, GLenum d) { Push(GLEvent::kBlend, s, d); };
    t.Enable = [](GLenum) {};
    t.Disable = [](GLenum) {};
    t.DepthMask = [](GLboolean) {};
    t.TexEnvf = [](GLenum, GLenum, GLfloat) {};
    t.PushMatrix = [] {};
    t.PopMatrix = [] {};
    t.Translatef = [](GLfloat, GLfloat, GLfloat) {};
    t.Scalef = [](GLfloat, GLfloat, GLfloat) {};
    t.Rotatef = [](GLfloat, GLfloat, GLfloat, GLfloat) {};
    t.Fogi = [](GLenum, GLint) {};
    t.Fogf = [](GLenum, GLfloat) {};
    t.Fogfv = [](GLenum, const GLfloat*) {};
    if (lists) {
        t.GenLists = [](GLsizei) {
            Push(GLEvent::kGenLists);
            return static_cast<GLuint>(next_list++);
        };
        t.NewList = [](GLuint n, GLenum) { Push(GLEvent::kNewList, n); };
        t.EndList = [] { Push(GLEvent::kEndList); };
        t.CallList = [](GLuint n) { Push(GLEvent::kCallList, n); };
    }
    GL_InstallFunctions(t);
    Log().clear();
}

inline int Count(GLEvent::Kind k, unsigned a = ~0u) {
    int n = 0;
    for (const GLEvent& e : Log())
        if (e.kind == k && (a == ~0u || e.a == a)) n++;
    return n;
}

inline const char* const kBoxRoom = R"(
{
"classname" "worldspawn"
box -272 -272 -16  272 272 0    floor1
box -272 -272 256  272 272 272  ceil1
box -272 -272 0   -256 272 256  wall1
box  256 -272 0    272 272 256  wall1
box -256 -272 0    256 -256 256 wall1
box -256  256 0    256 272 256  wall1
box  100 -100 0    116 100 256  wall1
}
{
"classname" "info_player_start"
"origin" "0 0 24"
}
)";

// Fresh renderer with the room as the client's and the server's world, the terrain's
// variables and commands registered and the record emptied.
inline Model* FreshRoom() {
    render3d_test::Fresh(true);
    Env_ResetForTests();
    Env_Init();
    mapc::Options o;
    o.textures = {render3d_test::Solid("floor1", 20), render3d_test::Solid("ceil1", 30),
                  render3d_test::Solid("wall1", 40)};
    Model* m = render3d_test::LoadWorld(kBoxRoom, o);
    sv.worldmodel = m;
    R_ClearFlares();
    return m;
}

}  // namespace terrain_test
