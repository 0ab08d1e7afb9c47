// Shared set-up of the host command tests.
#include "hostcmds_env.h"

#include "client/view.h"
#include "kit/kit.h"
#include "mapc/mapc.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "support/test_env.h"
#include "yc/yc.h"

using namespace models_test;

namespace {

// Builds the server that the host command tests run against and gives them ways to act on it and
// read back what it sent. Start brings up the engine, writes a map, this game program and a player
// model as files, spawns the level and fills slots that have no socket. Client and Local push
// lines through RunLine, and Decode turns a message buffer back into items. The program counts
// calls in globals such as kills, which tests read through Global.
const char* const kProgram = R"(
void setmodel(entity e, string m) = #3;
string precache_model(string s) = #20;
.float ammo_shells1, ammo_nails1, ammo_lava_nails, ammo_rockets1, ammo_multi_rockets, ammo_cells1, ammo_plasma;
float connects, spawns, kills, hellos;
void worldspawn() { precache_model("progs/player.mdl"); }
void func_door() { setmodel(acting_edict, acting_edict.model); }
void info_player_start() {}
void entry_frame_start() {}
void entry_player_pre() {}
void entry_player_post() {}
void entry_client_kill() { kills = kills + 1; }
void entry_client_connect() { connects = connects + 1; }
void entry_client_spawn() { spawns = spawns + 1; acting_edict.hit_points = 100; }
void entry_client_disconnect() {}
void entry_new_parms() { carry_parm1 = 7; }
void entry_change_parms() {}
void hello() { hellos = hellos + 1; }
)";

}  // namespace

void HostCmdEnv::Start(int maxclients, int connected, const std::string& map) {
    memset(&sv, 0, sizeof sv);
    memset(&svs, 0, sizeof svs);
    memset(&pr_game_set, 0, sizeof pr_game_set);
    memset(&pr_clogic_set, 0, sizeof pr_clogic_set);
    memset(&pr_svhud_set, 0, sizeof pr_svhud_set);
    host_level_mark = 0;
    // Static, so that the pointer handed to Fresh stays valid after Start returns.
    static std::string count;
    count = std::to_string(maxclients);
    if (maxclients > 1) Fresh(0, {"", "-listen", count.c_str()});
    else Fresh(0);
    PR_Startup();
    PR_ResetStacks();
    PR_ClearEngineStrings();
    pr_edict_size = pr_edict_fields = 0;
    View_Startup();  // the player's name and colour variables
    Host_InitVariables();
    SV_Startup();
    // Taken after the startup calls, so that what they put on the hunk lies below the level's
    // mark.
    host_level_mark = Hunk_CurrentLowMark();
    Cvar_Set("deathmatch", "0");

    mapc::Result r = mapc::compile(mapc::box_room_description());
    ASSERT_TRUE(r.ok) << r.error;
    WriteFile("maps/" + map + ".bsp", r.bsp);
    yc::CompileResult prog = yc::compile_with_defs(kProgram);
    ASSERT_TRUE(prog.ok) << prog.errors;
    WriteFile("progs.dat", prog.bytes);
    WriteFile("progs/player.mdl", kit::y1_model(kit::y1_triangle_model()));
    try {
        SpawnServer(map.c_str());
    } catch (const HostAbort&) {
        // An abort can leave the program's stacks half unwound. The failed spawn itself is
        // reported by the check of sv.active below.
        PR_ResetStacks();
    }
    ASSERT_TRUE(sv.active) << Since(0);
    for (int i = 0; i < connected; i++) {
        svs.clients[i].socket = nullptr;
        SV_InitClientSlot(i);
        // Drops whatever the slot set-up wrote, so a test decodes only what its own commands add.
        SZ_Reset(&svs.clients[i].message);
    }
    mark_ = Mark();
}

void HostCmdEnv::TearDown() {
    PR_ResetStacks();
    host_current_slot = nullptr;
    host_level_mark = 0;
    memset(&sv, 0, sizeof sv);
    memset(&svs, 0, sizeof svs);
}

// False means the command ended in a HostAbort. A command that merely prints a refusal still
// returns true, so tests must check its effects separately.
static bool RunLine(const std::string& line, int source) {
    try {
        Cmd_RunLine(line.c_str(), source);
    } catch (const HostAbort&) {
        PR_ResetStacks();
        return false;
    }
    return true;
}

bool HostCmdEnv::Client(int n, const std::string& line) {
    // Left set afterwards, which lets a test check that a command which switched slots put this
    // one back.
    host_current_slot = &svs.clients[n];
    return RunLine(line, kCmdSourceClient);
}

bool HostCmdEnv::Local(const std::string& line) { return RunLine(line, kCmdSourceLocal); }

ClientSlot* HostCmdEnv::Slot(int n) { return &svs.clients[n]; }

edict* HostCmdEnv::Player(int n) { return svs.clients[n].edict; }

float HostCmdEnv::Field(int n, int word) { return E_FLOAT(Player(n), word); }

float HostCmdEnv::Global(const char* name) { return test_env::GlobalFloat(name); }

std::vector<MsgItem> Decode(const sizebuf& buf, int* status) {
    std::vector<MsgItem> out;
    EXPECT_LE(buf.cursize, kNetMessageSize);
    // EXPECT_LE does not stop the function, so the size is also limited here to keep the copy
    // inside NetMessage.
    int size = buf.cursize < kNetMessageSize ? buf.cursize : kNetMessageSize;
    memcpy(NetMessage.data, buf.data, size_t(size));
    NetMessage.cursize = size;
    MSG_RewindRead();
    static MsgItem item;
    int r = kMsgReadEnd;
    // Bounds the loop in case the reader never reports an end.
    for (int guard = 0; guard < 4096; guard++) {
        r = SVC_ReadItem(&item);
        if (r != kMsgReadItem) break;
        out.push_back(item);
    }
    // Lets a caller tell a complete decode, kMsgReadEnd, from one that stopped early.
    if (status) *status = r;
    return out;
}

std::vector<MsgItem> OfOpcode(const std::vector<MsgItem>& items, int opcode) {
    std::vector<MsgItem> out;
    for (const MsgItem& i : items)
        if (i.opcode == opcode) out.push_back(i);
    return out;
}
