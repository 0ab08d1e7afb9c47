// Shared set-up of the core tests: a fresh pool with the command buffer, commands and console
// started as the host start-up does, a recorder command, and readers of the console's text ring.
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
#include "render/vid.h"
#include "server/server.h"
#include "support/test_env.h"

namespace core_test {

using test_env::Record_f;  // records "arg0|arg1|..." of every call
using test_env::Recorded;

// A fresh pool and the start-ups that the host runs before the file system.
inline void FreshCore(std::vector<const char*> args = {""}, int pool_size = 16 << 20) {
    static uint8_t* pool = new uint8_t[32 << 20];
    if (pool_size > (32 << 20)) pool_size = 32 << 20;
    sys_dedicated = 0;
    host_initialized = 0;
    client_static.state = ca_disconnected;  // not a dedicated server: game errors throw
    sv.active = 0;
    vid_screen_width = 0;
    host_wall_seconds = 0;
    test_env::FreshPool(pool, pool_size, args);
    test_env::StartConsole();
    Recorded().clear();
}

// Ring line numbers: Mark() before an action, Since(mark) gives the lines printed after it.
using test_env::Mark;
using test_env::RingLine;

inline std::string Since(int mark) { return test_env::LinesFrom(mark + 1); }

// Runs text through the buffer as the frame does.
inline std::string RunText(const char* text) {
    int m = Mark();
    Cbuf_AddText(text);
    Cbuf_RunLines();
    return Since(m);
}

// A fresh directory in the build tree, one per test so that tests can run in parallel.
inline std::string TempDir(const std::string& name) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = t ? std::string(t->test_suite_name()) + "." + t->name() : "none";
    std::filesystem::path p = std::filesystem::path(TEST_BUILD_DIR) / "core_fixtures" / test / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

// Runs in a fresh directory of its own for as long as it lives (the logs go to the working
// directory).
class ScopedWorkDir {
public:
    explicit ScopedWorkDir(const std::string& name) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(TempDir(name));
    }
    ~ScopedWorkDir() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override { FreshCore(); }
};

}  // namespace core_test
