// Shared set-up of the model and texture tests: a fresh pool with the start-ups the host runs
// before the model cache, a game directory of its own in the build tree, the recording GL
// table, a known palette, and readers of the console's text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/sys.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "platform/glfuncs.h"
#include "render/r_mapsupport.h"
#include "render/vid.h"
#include "server/server.h"

namespace models_test {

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
    return fs::path(TEST_BUILD_DIR) / "models_fixtures" / name;
}

// Palette entry i is (i, 255 - i, i / 2, 255); entry 255 is transparent black.
inline uint32_t PaletteEntry(int i) {
    uint8_t c[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), 255};
    if (i == 255) c[0] = c[1] = c[2] = c[3] = 0;
    uint32_t v;
    std::memcpy(&v, c, 4);
    return v;
}

inline void Fresh(int dedicated = 0, std::vector<const char*> args = {""}) {
    sys_dedicated = dedicated;
    client_static.state = ca_disconnected;  // game errors recover instead of ending the program
    sv.name[0] = 0;
    cmd_commands = nullptr;
    cmd_aliases = nullptr;
    Cvar_ForgetAll();
    COM_SetArgs(static_cast<int>(args.size()), args.data());
    Memory_Init(Pool().data(), static_cast<int>(Pool().size()));
    Cbuf_Startup();
    Cmd_Startup();
    Con_Startup();
    Cvar_SetOrCreate("developer", "1");
    fs::path dir = GameDir();
    fs::remove_all(dir);
    fs::create_directories(dir);
    com_searchpaths = nullptr;
    COM_AddGameDir(dir.string().c_str());
    for (int i = 0; i < 256; i++) vid_palette_rgba[i] = PaletteEntry(i);
    Mod_ResetForTests();
    GL_ResetTexturesForTests();
    GL_InstallRecorder();
    Mod_InitCache();
    R_CreateNoTexture();
    sky_solid_texture = sky_alpha_texture = 0;
}

inline void WriteFile(const std::string& rel, const std::vector<uint8_t>& data) {
    fs::path p = GameDir() / rel;
    fs::create_directories(p.parent_path());
    FILE* f = std::fopen(p.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Console text since a mark, rows joined and runs of blanks collapsed, so that a message
// can be found whatever the console's line width did to it.
inline int Mark() { return con.current_line; }

inline std::string Collapse(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

inline std::string Since(int mark) {
    std::string out;
    for (int line = mark; line <= con.current_line; line++) {
        int row = line % con.line_count;
        std::string s(con.text + static_cast<size_t>(row) * con.line_width, static_cast<size_t>(con.line_width));
        for (char& c : s) c = static_cast<char>(c & 0x7f);
        out += s;
    }
    return Collapse(out);
}

inline bool Printed(int mark, const std::string& text) { return Since(mark).find(Collapse(text)) != std::string::npos; }

}  // namespace models_test
