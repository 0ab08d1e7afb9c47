// Frames rendered through real OpenGL (Mesa under a virtual X display) from fixed views of a
// small compiled room: the lit wall shows its texture's colour and the wall out of the light's
// reach is dark, a dynamic light brightens a wall, a wall behind the eye is culled (the drawn-
// surface counter stays below the surfaces that face the eye), a light style changes a wall's
// brightness between frames, multitexture matches two passes, a brush entity, an alias model
// and a sprite draw where they stand, the two-pass fullbright layer adds by its colour and the
// multitexture one goes on after the detail pass, an inline model shows a light change in the
// frame it happens while the world shows it in the next, without writing a lightmap texture the
// frame has drawn from (one wall, and four sharing a block), light styles set after the map's
// reset show in its first frame once the lightmaps are refreshed, and the load's drawing warm-up
// leaves no pixel or state of its own behind.
// The test program runs itself under xvfb-run for these and checks that every one of them ran
// and passed there; in the program's own run they show as skipped.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/random.h"
#include "particles/p_local.h"
#include "particles/particles.h"
#include "platform/window_sdl.h"
#include "render/screen.h"
#include "pixel_window.h"
#include "render3d_env.h"
#include "kit/kit.h"
#include "support/display_child.h"
#include "support/test_env.h"

using namespace render3d_test;

namespace {

constexpr int kW = 320, kH = 240;
const char* const kChildFlag = "DRAVENHO_RENDER3D_CHILD";


// The floor, ceiling and four walls of the rooms below: 512 units across, 256 high.
const std::string kRoomShell = R"(
{
"classname" "worldspawn"
box -272 -272 -16  272 272 0    floor1
box -272 -272 256  272 272 272  ceil1
box -272 -272 0   -256 272 256  wallw
box  256 -272 0    272 272 256  walle
box -256 -272 0    256 -256 256 walls
box -256  256 0    256 272 256  walln
)";

const std::string kRoom = kRoomShell + R"(box -200 -40 0    -150 40 256   pillar1
}
{
"classname" "light"
"origin" "200 0 128"
"light" "250"
}
{
"classname" "info_player_start"
"origin" "0 0 24"
}
{
"classname" "func_door"
box 200 -120 0  216 -60 128  door1
}
)";

// A wall (func_wall, submodel *1) standing in the light before the lit east wall.
const std::string kLitWallRoom = kRoomShell + R"(}
{
"classname" "light"
"origin" "100 0 128"
"light" "300"
}
{
"classname" "info_player_start"
"origin" "0 0 24"
}
{
"classname" "func_wall"
box 150 -110 64  160 -40 192  door1
}
)";

// The lit-wall room with three more walls about the first, all in the light.
const std::string kLitWallsRoom = kLitWallRoom + R"(
{
"classname" "func_wall"
box 150 40 64  160 110 192  door1
}
{
"classname" "func_wall"
box 150 -20 200  160 20 240  door1
}
{
"classname" "func_wall"
box 150 -20 16  160 20 56  door1
}
)";

struct Pixel {
    int r, g, b;
};

class Scene : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs in the child under a virtual display";
        if (!OpenPixelWindow("render3d", kW, kH)) GTEST_SKIP() << "no GL window: " << Plat_WindowError();
        vid_gl_ready = 1;
        Fresh(false);
        UseWindowMode(kW, kH);
        mapc::Options o;
        o.textures = Textures();
        world = LoadWorld(Room(), o);
        ASSERT_NE(world, nullptr);
        client_state.time = 1.0;
        FullWindowView(kW, kH);
    }
    virtual const char* Room() { return kRoom.c_str(); }
    virtual std::vector<mapc::TextureSource> Textures() {
        return {Solid("walle", 100), Solid("wallw", 101), Solid("door1", 101)};
    }
    void TearDown() override {
        if (!std::getenv(kChildFlag)) return;
        ClosePixelWindow();
    }
    // One frame from (0, 0, 128) at this yaw; the counters are the frame's.
    void Render(float yaw) {
        r_refdef.eyeOrigin[0] = r_refdef.eyeOrigin[1] = 0;
        r_refdef.eyeOrigin[2] = 128;
        r_refdef.eyeAngles[0] = r_refdef.eyeAngles[2] = 0;
        r_refdef.eyeAngles[1] = yaw;
        visible_count = 0;
        R_ClearBuffers();
        R_RenderView();
        gl.Finish();
    }
    Pixel At(int x, int y) {
        uint8_t p[4] = {};
        gl.ReadBuffer(GL_BACK);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    // Surfaces of the world the eye at (0, 0, 128) sees the front of.
    int FacingSurfaces() {
        int n = 0;
        const float eye[3] = {0, 0, 128};
        for (int i = 0; i < world->numsurfaces; i++) {
            const BrushSurface& s = world->mapsurfaces[world->firstsurface + i];
            if (s.flags & (kSurfDrawSky | kSurfDrawTurb)) continue;
            const BrushPlane* p = s.plane;
            float d = eye[0] * p->normal[0] + eye[1] * p->normal[1] + eye[2] * p->normal[2] - p->dist;
            if ((d < 0) == ((s.flags & kSurfPlaneBack) != 0)) n++;
        }
        return n;
    }
    Model* world = nullptr;
};

TEST_F(Scene, LitWallShowsItsTextureAndTheFarWallIsDark) {
    Render(0);
    Pixel lit = At(kW / 2, kH / 2);
    EXPECT_GT(lit.r, 60);
    EXPECT_GT(lit.r, lit.g + 40);  // the red texture, lit
    EXPECT_GT(lit.r, lit.b + 40);
    Render(180);
    Pixel dark = At(kW / 2, kH / 2);
    EXPECT_LT(dark.r + dark.g + dark.b, 30);  // out of the light's reach
}

TEST_F(Scene, DynamicLightBrightensTheWallNearIt) {
    DynamicLight& l = dynamic_lights[5];
    l.origin[0] = -220;  // beside the pillar, before the west wall at y = 128
    l.origin[1] = 128;
    l.origin[2] = 128;
    l.radius = 200;
    l.expire_time = 100;
    l.color[0] = l.color[1] = l.color[2] = 1;
    // Lights are marked through the leaves the previous frame saw, the lightmap is rebuilt after
    // the wall is drawn and uploaded when it is drawn again: the third frame shows the light.
    Render(180);
    Render(180);
    Render(180);
    Pixel lit = At(kW * 3 / 4, kH / 2);
    EXPECT_GT(lit.g, lit.r + 30);  // the green wall
    l.radius = 0;
    Render(180);
    Render(180);
    Render(180);
    Pixel dark = At(kW * 3 / 4, kH / 2);
    EXPECT_LT(dark.g, 30);
    EXPECT_GT(lit.g, dark.g + 40);
}

TEST_F(Scene, SurfacesBehindTheEyeAreCulled) {
    Render(0);
    int ahead = r_scene.wpolyCount;
    int facing = FacingSurfaces();
    EXPECT_GT(ahead, 0);
    EXPECT_LT(ahead, facing);
    // The west wall lies wholly behind the eye.
    for (int i = 0; i < world->numsurfaces; i++) {
        const BrushSurface& s = world->mapsurfaces[world->firstsurface + i];
        bool west = s.plane->type == 0 && s.plane->dist == -256;
        if (west) {
            EXPECT_NE(s.visframe, r_scene.sceneCount);
        }
    }
}

TEST_F(Scene, LightStyleChangesTheWallBetweenFrames) {
    std::strcpy(light_styles[0].pattern, "m");
    light_styles[0].pattern_length = 1;
    Render(0);
    Render(0);  // lightmaps rebuilt after the first frame are uploaded in the second
    Pixel bright = At(kW / 2, kH / 2);
    std::strcpy(light_styles[0].pattern, "c");
    Render(0);
    Render(0);
    Pixel dim = At(kW / 2, kH / 2);
    EXPECT_GT(bright.r, dim.r + 30);
    r_dynamic.value = 0;  // frozen lightmaps keep the last brightness
    std::strcpy(light_styles[0].pattern, "z");
    Render(0);
    Render(0);
    EXPECT_EQ(At(kW / 2, kH / 2).r, dim.r);
}

TEST_F(Scene, MultitextureDrawsLikeTwoPasses) {
    Render(0);
    Pixel two = At(kW / 2, kH / 2 - 40);
    gl.ActiveTexture = reinterpret_cast<decltype(gl.ActiveTexture)>(Plat_GLProcAddress("glActiveTextureARB"));
    gl.MultiTexCoord2f = reinterpret_cast<decltype(gl.MultiTexCoord2f)>(Plat_GLProcAddress("glMultiTexCoord2fARB"));
    if (!gl.ActiveTexture || !gl.MultiTexCoord2f) GTEST_SKIP() << "no multitexture";
    gl_mtex_available = 1;
    gl_mtex_unit0 = 0x84C0;
    gl_mtex_unit1 = 0x84C1;
    Render(0);
    Pixel multi = At(kW / 2, kH / 2 - 40);
    gl_mtex_available = 0;
    EXPECT_NEAR(multi.r, two.r, 3);
    EXPECT_NEAR(multi.g, two.g, 3);
    EXPECT_NEAR(multi.b, two.b, 3);
    EXPECT_GT(multi.r, multi.g + 20);
}

// A brush entity (the door, submodel *1) draws through its own surfaces where the listed
// entity stands, and moves with it.
TEST_F(Scene, BrushEntityDrawsAndMoves) {
    Model* door = Mod_FindAndLoad("*1", 0);
    ASSERT_NE(door, nullptr);
    static ClientEntity ent;
    ent = {};
    ent.model = door;
    ent.alpha = ent.scale = 1;
    auto frame = [&]() {
        r_refdef.eyeOrigin[0] = r_refdef.eyeOrigin[1] = 0;
        r_refdef.eyeOrigin[2] = 128;
        r_refdef.eyeAngles[1] = 0;
        visible_count = 1;
        visible_list[0] = &ent;
        R_ClearBuffers();
        R_RenderView();
        gl.Finish();
    };
    frame();
    Pixel p = At(232, kH - 166);  // the door's middle, before the red wall (its face is unlit)
    ent.origin[2] = 200;          // raised out of that place
    frame();
    Pixel q = At(232, kH - 166);
    EXPECT_GT(q.r, q.g + 20) << q.r << " " << q.g << " " << q.b;
    EXPECT_LT(p.r, q.r - 40) << p.r << " " << p.g << " " << p.b;
}

// A Y1 model of one large triangle in colour 101 (green), standing across the view ahead.
kit::Y1Model GreenTriangle() {
    kit::Y1Model y1;
    y1.scale = {1, 2, 2};
    y1.origin = {0, -200, -200};
    y1.skinwidth = y1.skinheight = 8;
    kit::Y1Skin skin;
    skin.images.push_back({8, 8, std::vector<uint8_t>(64, 101)});
    y1.skins.push_back(skin);
    y1.texcoords = {{0, 0, 0}, {0, 7, 0}, {0, 0, 7}};
    y1.triangles = {{1, {0, 1, 2}}};
    kit::Y1Frame f;
    f.poses.push_back({"base", {{0, 0, 0, 1}, {0, 255, 0, 2}, {0, 0, 255, 3}}});
    y1.frames.push_back(f);
    return y1;
}

// A Y1 model (one large green triangle) before the lit red wall and a green sprite before the
// dark wall: both show their own colour where the wall would be.
TEST_F(Scene, AliasModelAndSpriteDrawInView) {
    kit::Y1Model y1 = GreenTriangle();
    y1.skins[0].images[0].pixels[0] = 50;  // the loader floods the background from the first texel
    WriteFile("progs/tri.mdl", kit::y1_model(y1));
    kit::SpriteModel spr = kit::sprite_single(64, 64);
    spr.frames[0].frames[0].pic.pixels.assign(64 * 64, 101);
    WriteFile("progs/dot.spr", kit::sprite(spr));
    Model* tri = Mod_FindAndLoad("progs/tri.mdl", 0);
    Model* dot = Mod_FindAndLoad("progs/dot.spr", 0);
    ASSERT_NE(tri, nullptr);
    ASSERT_NE(dot, nullptr);

    static ClientEntity alias_ent, sprite_ent;
    alias_ent = {};
    alias_ent.model = tri;
    alias_ent.origin[0] = 150;
    alias_ent.origin[2] = 128;
    alias_ent.alpha = alias_ent.scale = 1;
    sprite_ent = alias_ent;
    sprite_ent.model = dot;
    sprite_ent.origin[0] = -150;
    auto frame = [&](float yaw) {
        r_refdef.eyeOrigin[0] = r_refdef.eyeOrigin[1] = 0;
        r_refdef.eyeOrigin[2] = 128;
        r_refdef.eyeAngles[1] = yaw;
        visible_count = 2;
        visible_list[0] = &alias_ent;
        visible_list[1] = &sprite_ent;
        R_ClearBuffers();
        R_RenderView();
        gl.Finish();
    };
    frame(0);
    Pixel a = At(kW / 2, kH / 2);
    EXPECT_GT(a.g, a.r + 20) << a.r << " " << a.g << " " << a.b;
    EXPECT_GT(r_scene.epolyCount, 0);
    frame(180);
    Pixel s = At(kW / 2, kH / 2);
    EXPECT_GT(s.g, 150) << s.r << " " << s.g << " " << s.b;
    EXPECT_LT(s.r, 60);
}

// The west wall is all fullbright texels (index 230, grey 230 here) and lies out of the light.
// Without multitexture the fullbright layer is added by its own colour: each channel c of the
// layer becomes c x c + (1 - c) x what lay below, about 207 over the dark wall, where laying it
// on by its alpha would give 230.
class SceneFullbright : public Scene {
protected:
    std::vector<mapc::TextureSource> Textures() override {
        return {Solid("walle", 100), Solid("wallw", 230), Solid("door1", 101)};
    }
};

TEST_F(SceneFullbright, TwoPassAddsTheLayerByItsColour) {
    Render(180);
    Pixel p = At(kW * 3 / 4, kH / 2);  // beside the pillar
    for (int c : {p.r, p.g, p.b}) {
        EXPECT_GT(c, 195) << p.r << " " << p.g << " " << p.b;
        EXPECT_LT(c, 218) << p.r << " " << p.g << " " << p.b;
    }
    gl_fbr.value = 0;  // without the layer the unlit wall stays dark
    Render(180);
    Pixel dark = At(kW * 3 / 4, kH / 2);
    gl_fbr.value = 1;
    EXPECT_LT(dark.r + dark.g + dark.b, 60);
}

// With multitexture the world's fullbright layer goes on after the detail pass: a dark detail
// texture halves the unlit wall's other layers but leaves the glowing texels at their own 230.
TEST_F(SceneFullbright, MultitextureLaysTheLayerAfterTheDetailPass) {
    gl.ActiveTexture = reinterpret_cast<decltype(gl.ActiveTexture)>(Plat_GLProcAddress("glActiveTextureARB"));
    gl.MultiTexCoord2f = reinterpret_cast<decltype(gl.MultiTexCoord2f)>(Plat_GLProcAddress("glMultiTexCoord2fARB"));
    if (!gl.ActiveTexture || !gl.MultiTexCoord2f) GTEST_SKIP() << "no multitexture";
    gl_mtex_available = 1;
    gl_mtex_unit0 = 0x84C0;
    gl_mtex_unit1 = 0x84C1;
    std::vector<uint8_t> grey(8 * 8 * 4);
    for (size_t i = 0; i < grey.size(); i += 4) grey[i] = grey[i + 1] = grey[i + 2] = 64, grey[i + 3] = 255;
    char name[32] = "testdetail";
    const int saved_detail = r_detail_texture;
    r_detail_texture = GL_LoadTexture(name, sizeof name, 8, 8, grey.data(), 0, 1, 4);
    ASSERT_NE(r_detail_texture, 0);
    gl_detail.value = 1;
    Render(180);
    Pixel p = At(kW * 3 / 4, kH / 2);  // beside the pillar
    gl_detail.value = 0;
    gl_mtex_available = 0;
    r_detail_texture = saved_detail;
    for (int c : {p.r, p.g, p.b}) EXPECT_NEAR(c, 230, 6) << p.r << " " << p.g << " " << p.b;
}

// An inline model rebuilds its lightmap before it is drawn and shows a new light-style value in
// that frame; the world draws with its lightmaps as they were and shows it in the next.
class SceneLitWall : public Scene {
protected:
    const char* Room() override { return kLitWallRoom.c_str(); }
    static constexpr int kWorldX = kW / 2, kInlineX = 238, kY = kH / 2;  // the east wall; the func_wall

    // The room's func_wall as the one visible entity.
    ClientEntity* WallEntity() {
        Model* wall = Mod_FindAndLoad("*1", 0);
        if (!wall) return nullptr;
        static ClientEntity ent;
        ent = {};
        ent.model = wall;
        ent.alpha = ent.scale = 1;
        return &ent;
    }
    // One frame from the room's middle, looking east, with `ent` in view.
    void Frame(ClientEntity* ent) {
        r_refdef.eyeOrigin[0] = r_refdef.eyeOrigin[1] = 0;
        r_refdef.eyeOrigin[2] = 128;
        r_refdef.eyeAngles[0] = r_refdef.eyeAngles[1] = r_refdef.eyeAngles[2] = 0;
        visible_count = 1;
        visible_list[0] = ent;
        R_ClearBuffers();
        R_RenderView();
        gl.Finish();
    }
};

TEST_F(SceneLitWall, InlineModelShowsALightChangeAtOnceAndTheWorldAFrameLater) {
    ClientEntity* ent = WallEntity();
    ASSERT_NE(ent, nullptr);
    auto frame = [&]() { Frame(ent); };
    std::strcpy(light_styles[0].pattern, "m");
    light_styles[0].pattern_length = 1;
    for (int i = 0; i < 3; i++) frame();
    const Pixel world_bright = At(kWorldX, kY), inline_bright = At(kInlineX, kY);
    ASSERT_GT(world_bright.r, 60) << world_bright.r << " " << world_bright.g << " " << world_bright.b;
    ASSERT_GT(inline_bright.g, 60) << inline_bright.r << " " << inline_bright.g << " " << inline_bright.b;

    std::strcpy(light_styles[0].pattern, "c");
    frame();
    const Pixel world_first = At(kWorldX, kY), inline_first = At(kInlineX, kY);
    EXPECT_LT(inline_first.g, inline_bright.g - 30) << "the inline model is a frame late";
    EXPECT_NEAR(world_first.r, world_bright.r, 3) << "the world drew with its rebuilt lightmap";
    frame();
    EXPECT_LT(At(kWorldX, kY).r, world_bright.r - 30);
    EXPECT_NEAR(At(kInlineX, kY).g, inline_first.g, 3);
}

// The map's lightmaps are built at its reset, before the spawn data sets the light styles. Once
// the lightmaps are refreshed for the styles that came, the level's first frame shows the world
// and the inline model as every later frame does, darker or brighter than the styles' default.
TEST_F(SceneLitWall, StylesSetAfterTheResetShowInTheFirstFrame) {
    ClientEntity* ent = WallEntity();
    ASSERT_NE(ent, nullptr);
    client_state.model_table[2] = ent->model;
    client_state.num_models = 3;
    auto frame = [&]() { Frame(ent); };
    for (const char* pattern : {"c", "z"}) {
        SCOPED_TRACE(pattern);
        std::memset(light_styles, 0, sizeof light_styles);
        R_ResetForMap();
        std::strcpy(light_styles[0].pattern, pattern);
        light_styles[0].pattern_length = 1;
        R_RefreshMapLightmaps();
        frame();
        const Pixel world_first = At(kWorldX, kY), inline_first = At(kInlineX, kY);
        frame();
        frame();
        const Pixel world_later = At(kWorldX, kY), inline_later = At(kInlineX, kY);
        EXPECT_NEAR(world_first.r, world_later.r, 3);
        EXPECT_NEAR(inline_first.g, inline_later.g, 3);
    }
    // Without the refresh the world's first frame keeps the default brightness.
    std::memset(light_styles, 0, sizeof light_styles);
    R_ResetForMap();
    std::strcpy(light_styles[0].pattern, "c");
    light_styles[0].pattern_length = 1;
    frame();
    const Pixel stale = At(kWorldX, kY);
    frame();
    frame();
    EXPECT_GT(stale.r, At(kWorldX, kY).r + 30);
}

// Which textures the frame's draws read (on every unit with texturing on) and how many uploads
// wrote one of them afterwards: the driver must finish the frame's drawing so far before such
// an upload, so the renderer should never make one.
namespace frame_reads {
GLFuncs real;
int unit;
GLuint bound[2];
bool on[2] = {true, false};
std::vector<GLuint> read;
int uploads, overwrites;
bool Read(GLuint t) { return std::find(read.begin(), read.end(), t) != read.end(); }
void Wrote() {
    uploads++;
    if (Read(bound[unit])) overwrites++;
}
void DRAVENHO_GLAPI Active(GLenum u) { unit = u == gl_mtex_unit1 ? 1 : 0, real.ActiveTexture(u); }
void DRAVENHO_GLAPI Bind(GLenum target, GLuint t) { bound[unit] = t, real.BindTexture(target, t); }
void DRAVENHO_GLAPI Enable(GLenum cap) {
    if (cap == GL_TEXTURE_2D) on[unit] = true;
    real.Enable(cap);
}
void DRAVENHO_GLAPI Disable(GLenum cap) {
    if (cap == GL_TEXTURE_2D) on[unit] = false;
    real.Disable(cap);
}
void DRAVENHO_GLAPI Begin(GLenum mode) {
    for (int u = 0; u < 2; u++)
        if (on[u] && !Read(bound[u])) read.push_back(bound[u]);
    real.Begin(mode);
}
void DRAVENHO_GLAPI Sub(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                        const void* pixels) {
    Wrote();
    real.TexSubImage2D(target, level, x, y, w, h, format, type, pixels);
}
void DRAVENHO_GLAPI Image(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                          GLenum type, const void* pixels) {
    Wrote();
    real.TexImage2D(target, level, internal, w, h, border, format, type, pixels);
}
}  // namespace frame_reads

// Frames over which light style 0 changes every time, with `models` inline models (*1 first)
// in view: no frame writes a texture it has drawn from, each sends the change, and the first
// model shows each new value in the frame it comes.
template <class ReadPixel>
void ExpectStyleChangesWriteNoTextureTheFrameRead(int models, ReadPixel at) {
    static ClientEntity ents[4];
    ASSERT_LE(models, 4);
    for (int i = 0; i < models; i++) {
        const std::string name = "*" + std::to_string(i + 1);
        ents[i] = {};
        ents[i].model = Mod_FindAndLoad(name.c_str(), 0);
        ASSERT_NE(ents[i].model, nullptr) << name;
        ents[i].alpha = ents[i].scale = 1;
    }
    namespace fr = frame_reads;
    struct Case {
        const char* style;
        bool bright;
    };
    const Case cases[] = {{"m", true}, {"c", false}, {"m", true}, {"c", false}, {"z", true}, {"a", false}};
    const int kInlineX = 238, kY = kH / 2;
    // Two passes (the lightmap on unit 0), then multitexture (on unit 1).
    for (bool mtex : {false, true}) {
        if (mtex) {
            gl.ActiveTexture = reinterpret_cast<decltype(gl.ActiveTexture)>(Plat_GLProcAddress("glActiveTextureARB"));
            gl.MultiTexCoord2f =
                reinterpret_cast<decltype(gl.MultiTexCoord2f)>(Plat_GLProcAddress("glMultiTexCoord2fARB"));
            if (!gl.ActiveTexture || !gl.MultiTexCoord2f) GTEST_SKIP() << "no multitexture";
            gl_mtex_available = 1;
            gl_mtex_unit0 = 0x84C0;
            gl_mtex_unit1 = 0x84C1;
        }
        fr::real = gl;
        fr::unit = 0;
        for (int u = 0; u < (mtex ? 2 : 1); u++) {
            GLint t = 0;
            if (mtex) gl.ActiveTexture(u ? gl_mtex_unit1 : gl_mtex_unit0);
            gl.GetIntegerv(0x8069, &t);  // the texture bound
            fr::bound[u] = static_cast<GLuint>(t);
            gl.GetIntegerv(GL_TEXTURE_2D, &t);
            fr::on[u] = t != 0;
        }
        if (mtex) gl.ActiveTexture(gl_mtex_unit0), gl.ActiveTexture = fr::Active;
        gl.BindTexture = fr::Bind, gl.Enable = fr::Enable, gl.Disable = fr::Disable;
        gl.Begin = fr::Begin, gl.TexSubImage2D = fr::Sub, gl.TexImage2D = fr::Image;
        int frames_read_overwritten = 0, frames_without_upload = 0;
        std::vector<Pixel> shown;
        for (const Case& c : cases) {
            std::strcpy(light_styles[0].pattern, c.style);
            light_styles[0].pattern_length = 1;
            fr::read.clear();
            fr::uploads = fr::overwrites = 0;
            r_refdef.eyeOrigin[0] = r_refdef.eyeOrigin[1] = 0;
            r_refdef.eyeOrigin[2] = 128;
            r_refdef.eyeAngles[0] = r_refdef.eyeAngles[1] = r_refdef.eyeAngles[2] = 0;
            visible_count = models;
            for (int i = 0; i < models; i++) visible_list[i] = &ents[i];
            R_ClearBuffers();
            R_RenderView();
            gl.Finish();
            frames_read_overwritten += fr::overwrites != 0;
            frames_without_upload += !shown.empty() && fr::uploads == 0;
            shown.push_back(at(kInlineX, kY));
            GL_SwapFrame();
        }
        gl = fr::real;
        gl_mtex_available = 0;
        const std::string what = std::string(mtex ? "multitexture, " : "two passes, ") + std::to_string(models) + " models";
        EXPECT_EQ(frames_read_overwritten, 0) << what;
        EXPECT_EQ(frames_without_upload, 0) << what;
        for (size_t i = 1; i < shown.size(); i++) {
            const Pixel& p = shown[i];
            if (cases[i].bright)
                EXPECT_GT(p.g, shown[i - 1].g + 30) << what << ", frame " << i << ": " << p.r << " " << p.g << " " << p.b;
            else
                EXPECT_LT(p.g, shown[i - 1].g - 30) << what << ", frame " << i << ": " << p.r << " " << p.g << " " << p.b;
        }
    }
}

// The inline model's lightmap shares its block with the world's, which the frame has drawn
// from before the model changes it: the change goes to a texture the frame has not read.
TEST_F(SceneLitWall, ALightmapChangedAfterItsBlockWasDrawnWritesNoTextureTheFrameRead) {
    ExpectStyleChangesWriteNoTextureTheFrameRead(1, [this](int x, int y) { return At(x, y); });
}

// Four walls (*1 to *4) in the light, sharing the world's block: each changes it after the
// world and the walls before it have drawn from it.
class SceneLitWalls : public Scene {
protected:
    const char* Room() override { return kLitWallsRoom.c_str(); }
};

TEST_F(SceneLitWalls, FourInlineModelsChangingOneBlockWriteNoTextureTheFrameRead) {
    ExpectStyleChangesWriteNoTextureTheFrameRead(4, [this](int x, int y) { return At(x, y); });
}

TEST_F(Scene, CloudLayerCoversTheViewAtItsHeightAndNeedsItsTexture) {
    // A green layer at z 200, between the eye (z 128) and the ceiling: looking up shows it.
    r_cloudplane.value = 1;
    r_cloudz.value = 200;
    r_cloudscale.value = 1000;
    r_cloud_texture = 0;
    int mark = test_env::Mark();
    Render(0);
    EXPECT_NE(test_env::CollapsedFrom(mark).find("no cloud tex"), std::string::npos);
    std::vector<uint8_t> green(8 * 8 * 4);
    for (size_t i = 0; i < green.size(); i += 4) green[i] = 20, green[i + 1] = 230, green[i + 2] = 20, green[i + 3] = 255;
    char name[32] = "testcloud";
    r_cloud_texture = GL_LoadTexture(name, sizeof name, 8, 8, green.data(), 0, 1, 4);
    ASSERT_NE(r_cloud_texture, 0);
    r_refdef.eyeAngles[0] = -80;
    r_refdef.eyeOrigin[0] = r_refdef.eyeOrigin[1] = 0;
    r_refdef.eyeOrigin[2] = 128;
    R_ClearBuffers();
    R_RenderView();
    gl.Finish();
    Pixel up = At(kW / 2, kH / 2);
    r_cloudplane.value = 0;
    r_cloud_texture = 0;
    EXPECT_GT(up.g, 200) << up.r << " " << up.g << " " << up.b;
    EXPECT_LT(up.r, 60) << up.r << " " << up.g << " " << up.b;
}

// The load's warm-up draws the level and its models once, but touches no pixel of the window
// and starts nothing: with a fire-effect model loaded and the keys to the game (its effects
// start only then), the frame in the back buffer, the random sequence, the dynamic lights, the
// particles, the view and the entity list are what they were, and the next frame (drawn, as
// the first, with the console's keys) shows the same picture.
TEST_F(Scene, WarmUpTouchesNoPixelAndStartsNothing) {
    kit::Y1Model y1 = GreenTriangle();
    WriteFile("progs/fire.mdl", kit::y1_model(y1));
    Model* fire = Mod_FindAndLoad("progs/fire.mdl", 0);
    ASSERT_NE(fire, nullptr);
    fire->effectkind = 4;  // a fire: trail, sparks, flares and random numbers each time it is drawn
    client_state.model_table[2] = fire;
    client_state.num_models = 3;
    const int saved_keys = key_dest;
    key_dest = key_console;

    static ClientEntity ent;
    ent = {};
    ent.model = fire;
    ent.origin[0] = 150;
    ent.origin[2] = 128;
    ent.alpha = ent.scale = 1;
    auto frame = [&] {
        r_refdef.eyeOrigin[0] = r_refdef.eyeOrigin[1] = 0;
        r_refdef.eyeOrigin[2] = 128;
        r_refdef.eyeAngles[0] = r_refdef.eyeAngles[1] = r_refdef.eyeAngles[2] = 0;
        visible_count = 1;
        visible_list[0] = &ent;
        R_ClearBuffers();
        R_RenderView();
        gl.Finish();
    };
    auto pixels = [] {
        std::vector<uint8_t> p(static_cast<size_t>(kW) * kH * 4);
        gl.ReadBuffer(GL_BACK);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    };
    frame();
    const std::vector<uint8_t> before = pixels();
    const uint32_t random = Random_State();
    std::vector<uint8_t> lights(sizeof dynamic_lights);
    std::memcpy(lights.data(), dynamic_lights, lights.size());
    const RefDef view = r_refdef;
    const int scenes = r_scene.sceneCount;
    ASSERT_EQ(R_ActiveParticles(), nullptr);

    key_dest = key_game;
    R_WarmUpDrawing();
    EXPECT_EQ(key_dest, key_game);
    key_dest = key_console;

    EXPECT_GT(r_scene.sceneCount, scenes);  // it did draw
    EXPECT_EQ(R_ActiveParticles(), nullptr);
    EXPECT_TRUE(pixels() == before);
    EXPECT_EQ(Random_State(), random);
    EXPECT_EQ(std::memcmp(lights.data(), dynamic_lights, lights.size()), 0);
    EXPECT_EQ(std::memcmp(&view, &r_refdef, sizeof view), 0);
    EXPECT_EQ(visible_count, 1);
    EXPECT_EQ(visible_list[0], &ent);
    EXPECT_EQ(r_world_entity.model, world);
    frame();
    key_dest = saved_keys;
    EXPECT_TRUE(pixels() == before);
}

// Runs the Scene tests of this program again under a virtual display.
TEST(SceneUnderDisplay, ChildPasses) {
    // Every one ran and passed in the child: none was skipped there.
    ExpectChildPassesUnderDisplay(
        kChildFlag, "Scene.*:SceneFullbright.*:SceneLitWall.*:SceneLitWalls.*", static_cast<int>(getpid() * 7),
        "[  PASSED  ] " +
            std::to_string(TestCountOfSuites({"Scene", "SceneFullbright", "SceneLitWall", "SceneLitWalls"})) +
            " tests");
}

}  // namespace
