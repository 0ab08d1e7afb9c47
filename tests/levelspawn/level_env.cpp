// Shared set-up of the level spawn tests.
#include "level_env.h"

#include <cstring>

#include "kit/kit.h"
#include "mapc/mapc.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "support/test_env.h"
#include "yc/yc.h"

using namespace models_test;

const char* const kLevelProgram = R"(
void setmodel(entity e, string m) = #3;
string precache_model(string s) = #20;
void dprint(string s, ...) = #25;
// The map keys "model" and "message" land in these; the engine reads the system fields.
float frames, doors, worlds;
void worldspawn() { worlds = worlds + 1; precache_model("progs/player.mdl"); }
void func_door() { doors = doors + 1; setmodel(acting_edict, acting_edict.model); }
void info_player_start() {}
void entry_frame_start() { frames = frames + 1; }
void entry_player_pre() {}
void entry_player_post() {}
void entry_client_kill() {}
void entry_client_connect() {}
void entry_client_spawn() {}
void entry_client_disconnect() {}
void entry_new_parms() { carry_parm1 = 11; }
void entry_change_parms() { carry_parm1 = 22; }
)";

void LevelEnv::SetUp() {
    memset(&sv, 0, sizeof sv);
    memset(&svs, 0, sizeof svs);
    memset(&pr_game_set, 0, sizeof pr_game_set);
    memset(&pr_clogic_set, 0, sizeof pr_clogic_set);
    memset(&pr_svhud_set, 0, sizeof pr_svhud_set);
    host_level_mark = 0;
    Fresh(0);
    PR_Startup();
    PR_ResetStacks();
    PR_ClearEngineStrings();
    pr_edict_size = pr_edict_fields = 0;
    Host_InitVariables();
    SV_Startup();
    host_level_mark = Hunk_CurrentLowMark();
    mark_ = Mark();
}

void LevelEnv::TearDown() {
    PR_ResetStacks();
    host_level_mark = 0;
    memset(&sv, 0, sizeof sv);
}

void LevelEnv::WriteMap(const std::string& path, const std::string& description) {
    mapc::Result r = mapc::compile(description.empty() ? mapc::box_room_description() : description);
    ASSERT_TRUE(r.ok) << r.error;
    WriteFile(path, r.bsp);
}

void LevelEnv::WriteProgram(const std::string& source, const std::string& name) {
    yc::CompileResult r = yc::compile_with_defs(source);
    ASSERT_TRUE(r.ok) << r.errors;
    WriteFile(name, r.bytes);
}

void LevelEnv::WritePlayerModel() { WriteFile("progs/player.mdl", kit::y1_model(kit::y1_triangle_model())); }

bool LevelEnv::Spawn(const std::string& map) {
    try {
        SpawnServer(map.c_str());
    } catch (const HostAbort&) {
        PR_ResetStacks();
        return false;
    }
    return true;
}

float LevelEnv::GlobalFloat(const char* name) { return test_env::GlobalFloat(name); }

Decoded DecodeAll(const sizebuf& buf) {
    Decoded out;
    EXPECT_LE(buf.cursize, kNetMessageSize);
    memcpy(NetMessage.data, buf.data, size_t(buf.cursize));
    NetMessage.cursize = buf.cursize;
    MSG_RewindRead();
    static MsgItem item;
    for (int guard = 0; guard < 4096; guard++) {
        out.status = SVC_ReadItem(&item);
        if (out.status != kMsgReadItem) break;
        out.items.push_back(item);
    }
    return out;
}
