// Shared set-up of the 3D renderer tests: a fresh pool with the start-ups the host runs before
// the renderer, a game directory of its own in the build tree, the renderer's and the view's
// variables, and a compiled map loaded as the client's world.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "host/host.h"
#include "host/sys.h"
#include "mapc/mapc.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "platform/glfuncs.h"
#include "render/r_mapsupport.h"
#include "render/render.h"
#include "render/vid.h"
#include "server/server.h"

namespace render3d_test {

namespace fs = std::filesystem;

inline std::vector<uint8_t>& Pool() {
    static std::vector<uint8_t> pool(96u << 20);
    return pool;
}

inline fs::path GameDir() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "none";
    for (char& c : name)
        if (c == '/') c = '_';
    return fs::path(TEST_BUILD_DIR) / "render3d_fixtures" / name;
}

// Fresh pool, commands, variables, console, file system and model cache; the renderer's and
// the view's variables registered. `record` installs the recording GL table.
inline void Fresh(bool record = true) {
    sys_dedicated = 0;
    client_static.state = ca_disconnected;  // game errors recover instead of ending the program
    sv.active = 0;
    sv.name[0] = 0;
    cmd_commands = nullptr;
    cmd_aliases = nullptr;
    Cvar_ForgetAll();
    static const char* args[] = {""};
    COM_SetArgs(1, args);
    Host_InstallHooks();
    Memory_Init(Pool().data(), static_cast<int>(Pool().size()));
    Cbuf_Startup();
    Cmd_Startup();
    Con_Startup();
    Vec_InitConstants();
    fs::path dir = GameDir();
    fs::remove_all(dir);
    fs::create_directories(dir);
    com_searchpaths = nullptr;
    COM_AddGameDir(dir.string().c_str());
    // Grey ramp, with two saturated colours the pixel tests look for; entry 255 transparent.
    for (int i = 0; i < 256; i++) {
        uint8_t c[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 255};
        if (i == 100) c[0] = 220, c[1] = 30, c[2] = 30;
        if (i == 101) c[0] = 30, c[1] = 200, c[2] = 30;
        if (i == 255) c[0] = c[1] = c[2] = c[3] = 0;
        std::memcpy(&vid_palette_rgba[i], c, 4);
    }
    Mod_ResetForTests();
    GL_ResetTexturesForTests();
    if (record) GL_InstallRecorder();
    Mod_InitCache();
    R_CreateNoTexture();
    View_Startup();
    R_Startup();
    std::memset(&client_state, 0, sizeof client_state);
    std::memset(light_styles, 0, sizeof light_styles);
    std::memset(dynamic_lights, 0, sizeof dynamic_lights);
    visible_count = 0;
}

inline void WriteFile(const std::string& rel, const std::vector<uint8_t>& data) {
    fs::path p = GameDir() / rel;
    fs::create_directories(p.parent_path());
    FILE* f = std::fopen(p.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Compiles a description, loads it as the client's world and resets the renderer for it.
inline Model* LoadWorld(const std::string& desc, mapc::Options opts = {}) {
    mapc::Result r = mapc::compile(desc, opts);
    EXPECT_TRUE(r.ok) << r.error;
    if (!r.ok) return nullptr;
    WriteFile("maps/test.bsp", r.bsp);
    if (!r.lit.empty()) WriteFile("maps/test.lit", r.lit);
    Model* m = Mod_FindAndLoad("maps/test.bsp", 0);
    if (!m) return nullptr;
    client_state.model_precache[1] = m;
    client_state.world_model = m;
    client_state.num_models = 2;
    R_ResetForMap();
    return m;
}

// A solid-colour 64 x 64 texture of one palette index.
inline mapc::TextureSource Solid(const std::string& name, uint8_t index) {
    mapc::TextureSource t;
    t.name = name;
    t.width = t.height = 64;
    t.pixels.assign(64 * 64, index);
    return t;
}

}  // namespace render3d_test
