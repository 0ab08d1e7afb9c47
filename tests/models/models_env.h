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
#include "support/test_env.h"

namespace models_test {

namespace fs = std::filesystem;

inline std::vector<uint8_t>& Pool() {
    static std::vector<uint8_t> pool(96u << 20);
    return pool;
}

inline fs::path GameDir() { return test_env::GameDir("models"); }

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
    test_env::FreshPool(Pool().data(), static_cast<int>(Pool().size()), args);
    test_env::StartConsole();
    Cvar_SetOrCreate("developer", "1");
    test_env::UseFreshGameDir(GameDir());
    for (int i = 0; i < 256; i++) vid_palette_rgba[i] = PaletteEntry(i);
    test_env::StartModelCache();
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
using test_env::Collapse;
using test_env::Mark;

inline std::string Since(int mark) { return test_env::CollapsedFrom(mark); }

inline bool Printed(int mark, const std::string& text) { return Since(mark).find(Collapse(text)) != std::string::npos; }

}  // namespace models_test
