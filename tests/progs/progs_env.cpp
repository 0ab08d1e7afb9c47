// Shared set-up of the game-program tests.
#include "progs_env.h"

#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "host/host.h"
#include "host/sys.h"
#include "support/test_env.h"
#include "yc/yc.h"

namespace {
// Gives game-program tests a fresh engine state, then compiles, loads and runs programs in it.
// SetUp lays one static pool out again for each test, so pointers into it do not outlive a test.
// Load or LoadBytes must come before MakeEdicts, which sizes the array from the edict size they
// store. Game errors arrive as HostAbort and are turned into return values here.
constexpr int kPoolSize = 64 * 1024 * 1024;
// Built on first use and then reused, so the 64 MB are allocated once per process.
std::vector<uint8_t>& Pool() {
    static std::vector<uint8_t> pool(kPoolSize);
    return pool;
}
}  // namespace

// A compile error fails the test but does not stop it, so callers check for an empty result.
std::vector<uint8_t> CompileOrDie(const std::string& source) {
    yc::CompileResult r = yc::compile_with_defs(source);
    EXPECT_TRUE(r.ok) << r.errors;
    return r.bytes;
}

void ProgsEnv::SetUp() {
    // Records of the previous test's pool are forgotten before the pool is laid out again.
    com_searchpaths = nullptr;
    test_env::ForgetPoolRecords();
    Host_InstallHooks();
    Memory_Init(Pool().data(), kPoolSize);
    Cbuf_Startup();
    Cmd_Startup();
    test_env::ResetPrograms();
    mod_turbo.value = 0;
    // A listen-style host: a game error returns to the caller instead of ending the process.
    client_static.state = ca_disconnected;
    // Console text reaches standard output only on the dedicated console.
    sys_dedicated = 1;
}

void ProgsEnv::TearDown() {
    sys_dedicated = 0;
    // Clears what an aborted run may have left on the interpreter's stacks.
    PR_ResetStacks();
}

int ProgsEnv::LoadBytes(const std::vector<uint8_t>& bytes, std::string* error) {
    try {
        int size = PR_LoadProgsetFromMemory("progs.dat", bytes.data(), int(bytes.size()), &pr_game_set,
                                            PROGHEADER_CRC);
        if (size) {
            pr_edict_size = size;
            // The field count is what remains of the edict after its fixed part, in 4-byte words:
            // 400 bytes beyond sizeof(edict) make 100 fields.
            pr_edict_fields = (size - int(sizeof(edict))) / 4;
        }
        return size;
    } catch (const HostAbort&) {
        // Set only when the load aborts. The edict size and field count then keep their earlier
        // values.
        if (error) *error = "aborted";
        return 0;
    }
}

bool ProgsEnv::Load(const std::string& source) {
    program_ = CompileOrDie(source);
    if (program_.empty()) return false;
    testing::internal::CaptureStdout();
    int size = LoadBytes(program_);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(size, 0) << out;
    return size != 0;
}

void ProgsEnv::MakeEdicts(int maxclients) {
    svs.maxclients = maxclients;
    // At least 8 slots are allocated, so a test with 1 client still has 8.
    svs.maxclientslimit = maxclients < 8 ? 8 : maxclients;
    svs.clients = static_cast<ClientSlot*>(Hunk_AllocName(int(sizeof(ClientSlot)) * svs.maxclientslimit, "clients"));
    sv.max_edicts = MAX_EDICTS;
    sv.edicts = static_cast<edict*>(Hunk_AllocName(MAX_EDICTS * pr_edict_size, "edicts"));
    // One more than the clients, because edict 0 is the world and client edicts start at 1.
    sv.num_edicts = maxclients + 1;
}

bool ProgsEnv::RunCapture(const std::string& function, std::string* output) {
    // Looked up before the capture starts, so a complaint about the name is not swallowed.
    int fn = FunctionNumber(function);
    testing::internal::CaptureStdout();
    bool ok = true;
    try {
        PR_ExecuteProgram(fn);
    } catch (const HostAbort&) {
        ok = false;
    }
    *output = testing::internal::GetCapturedStdout();
    return ok;
}

std::string ProgsEnv::Run(const std::string& function) {
    std::string out;
    if (RunCapture(function, &out)) return "";
    // An abort that printed nothing still needs a non-empty result, since "" means success.
    return out.empty() ? "aborted" : out;
}

int ProgsEnv::FunctionNumber(const std::string& name) { return test_env::FunctionNumber(name); }

float ProgsEnv::GlobalFloat(const std::string& name) { return test_env::GlobalFloat(name); }

const float* ProgsEnv::GlobalVector(const std::string& name) { return test_env::GlobalVector(name); }

int ProgsEnv::GlobalInt(const std::string& name) { return test_env::GlobalInt(name); }

std::string ProgsEnv::GlobalString(const std::string& name) { return test_env::GlobalString(name); }

int ProgsEnv::FieldOffset(const std::string& name) { return test_env::FieldOffset(name); }
