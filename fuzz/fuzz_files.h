// Shared start-up of the fuzz targets that read their input through the file system: a fresh
// pool once, the command buffer, commands, console and model cache started as the host does,
// a recording GL table (so texture uploads run on the decoded pixels), and a game directory of
// this process's own in memory (or the temporary directory), removed when the process ends.
// Each input writes its files there and frees the hunk back to the mark Start returns.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "platform/glfuncs.h"
#include "render/r_mapsupport.h"

#include "fuzz_start.h"

namespace fuzz_files {

inline std::string& GameDir() {
    static std::string dir;
    return dir;
}

inline void RemoveGameDir() {
    std::error_code ec;
    if (!GameDir().empty()) std::filesystem::remove_all(GameDir(), ec);
}

// Makes the game directory (once) named after the target, so parallel runs never share one.
inline void MakeGameDir(const char* target) {
    if (!GameDir().empty()) return;
    std::error_code ec;
    // A memory file system when there is one: every input writes files, and a disk's truncates
    // would cost more than the input's run.
    std::filesystem::path base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0) base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    GameDir() = (base / (std::string("dravenho-") + target + "-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(GameDir(), ec);
    std::filesystem::create_directories(GameDir(), ec);
    std::atexit(RemoveGameDir);
}

// Writes (or, for a null `data`, removes) a file of the game directory.
inline void Write(const std::string& rel, const uint8_t* data, size_t size) {
    const std::filesystem::path p = std::filesystem::path(GameDir()) / rel;
    std::error_code ec;
    if (!data) {
        std::filesystem::remove(p, ec);
        return;
    }
    std::filesystem::create_directories(p.parent_path(), ec);
    if (FILE* f = std::fopen(p.string().c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}
inline void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
    Write(rel, bytes.data(), bytes.size());
}

// The pool, the start-ups and the game directory once; the hunk mark each input frees back to.
inline int Start(const char* target) {
    static std::vector<uint8_t> pool(64u << 20);
    static bool started = false;
    static int mark = 0;
    if (!started) {
        MakeGameDir(target);
        fuzz_start::Pool(pool);
        Cbuf_Startup();
        Cmd_Startup();
        Con_Startup();
        com_searchpaths = nullptr;
        COM_AddGameDir(GameDir().c_str());
        Mod_ResetForTests();
        GL_ResetTexturesForTests();
        GL_InstallRecorder();
        Mod_InitCache();
        R_CreateNoTexture();
        mark = Hunk_CurrentLowMark();
        started = true;
    }
    GL_RecordedCalls().clear();
    return mark;
}

// The model record of the name, cleared as a fresh start leaves it, and made the one being
// loaded (with the base name the loaders label and find their files by). Clearing only this record keeps an input from paying for the whole table.
inline Model* FreshModel(const char* name) {
    Model* m = Mod_FindOrAddKnown(name);
    std::memset(static_cast<void*>(m), 0, sizeof *m);
    std::snprintf(m->name, sizeof m->name, "%s", name);
    loadmodel = m;
    COM_BaseName(name, loadname, sizeof loadname);
    return m;
}

// Splits the input at zero bytes into at most `count` parts (the last takes the rest).
inline std::vector<std::vector<uint8_t>> SplitAtZero(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::vector<uint8_t>> parts(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0 && parts.size() < count) {
            parts.emplace_back();
            continue;
        }
        parts.back().push_back(data[i]);
    }
    return parts;
}

}  // namespace fuzz_files
