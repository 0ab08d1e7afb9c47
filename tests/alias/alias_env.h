// Shared set-up of the alias, sprite and script tests: a fresh pool with the start-ups the host
// runs before the model cache, a game directory of each test's own in the build tree, the
// recording GL table, a known palette, loading helpers and the console's recent text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
#include "kit/kit.h"
#include "models/alias.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "models/scripts.h"
#include "platform/glfuncs.h"
#include "render/r_mapsupport.h"
#include "render/vid.h"
#include "server/server.h"
#include "support/test_env.h"

namespace alias_test {

namespace fs = std::filesystem;

inline std::vector<uint8_t>& Pool() {
    static std::vector<uint8_t> pool(64u << 20);
    return pool;
}

inline fs::path GameDir() { return test_env::GameDir("alias"); }

inline void Fresh() {
    sys_dedicated = 0;
    client_static.state = ca_disconnected;  // game errors recover instead of ending the program
    sv.name[0] = 0;
    const char* args[] = {""};
    test_env::FreshPool(Pool().data(), static_cast<int>(Pool().size()), 1, args);
    test_env::StartConsole();
    Cvar_SetOrCreate("developer", "1");
    test_env::UseFreshGameDir(GameDir());
    for (int i = 0; i < 256; i++) {
        const uint8_t c[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), 255};
        std::memcpy(&vid_palette_rgba[i], c, 4);
    }
    test_env::StartModelCache();
    RS_ClearScripts();
    host_play_seconds = 1.0;
    host_wall_seconds = 0.0;
}

inline void WriteFile(const std::string& rel, const std::vector<uint8_t>& data) {
    kit::write_file(GameDir() / rel, data);
}
inline void WriteText(const std::string& rel, const std::string& text) { kit::write_text_file(GameDir() / rel, text); }

using test_env::Collapse;
using test_env::Mark;

inline std::string Since(int mark) { return test_env::CollapsedFrom(mark); }

inline bool Printed(int mark, const std::string& text) { return Since(mark).find(Collapse(text)) != std::string::npos; }

// Writes the file and loads it through the model cache; null after a game error.
inline Model* Load(const std::string& rel, const std::vector<uint8_t>& data) {
    WriteFile(rel, data);
    try {
        return Mod_FindAndLoad(rel.c_str(), 0);
    } catch (const HostAbort&) {
        return nullptr;
    }
}

// Loads a damaged file and returns the console text the attempt printed ("" when it loaded).
inline std::string LoadError(const std::string& rel, const std::vector<uint8_t>& data) {
    WriteFile(rel, data);
    const int mark = Mark();
    try {
        Model* m = Mod_FindOrAddKnown(rel.c_str());
        m->loadpending = 1;
        Mod_LoadModel(m, 0);
    } catch (const HostAbort&) {
        return Since(mark);
    }
    return "";
}

// The GL texture numbers whose identifier is `name`, for checking what was uploaded.
inline int TextureNamed(const std::string& name) {
    for (int i = 0; i < numgltextures; i++)
        if (name == gltextures[i].identifier) return gltextures[i].texnum;
    return 0;
}

}  // namespace alias_test
