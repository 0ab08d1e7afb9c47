// Shared set-up of the collision, builtin and spawning tests.
#include "world_env.h"

#include <cstring>

#include "client/client.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "host/host.h"
#include "support/test_env.h"
#include "yc/yc.h"

using namespace models_test;

std::string WorldRoom() { return mapc::box_room_description(); }

// The console mark is taken last, so text printed by the steps before it does not turn up in a
// test's first Output().
void WorldEnv::SetUp() {
    Fresh(0);
    memset(&client_state, 0, sizeof client_state);
    test_env::ResetPrograms();
    deathmatch.value = 0;
    teamplay.value = 0;
    temp1.value = 0;
    developer.value = 1;
    console_mark_ = Mark();
}

void WorldEnv::TearDown() { PR_ResetStacks(); }

// Call this before MakeServer, which copies world_ into the server. A failed compile returns early
// and leaves world_ as it was.
bool WorldEnv::LoadMap(const std::string& description, int version) {
    mapc::Options o;
    o.version = version;
    o.all_visible = false;
    mapc::Result r = mapc::compile(description, o);
    EXPECT_TRUE(r.ok) << r.error;
    if (!r.ok) return false;
    WriteFile("maps/test.bsp", r.bsp);
    world_ = Mod_FindAndLoad("maps/test.bsp", 0);
    EXPECT_NE(world_, nullptr);
    return world_ != nullptr;
}

// A HostAbort during loading is turned into size 0, so an aborted load and a load that returns 0
// end in the same check and fail the test without unwinding through it.
static bool LoadInto(const std::string& source, Progset* set, const char* name) {
    yc::CompileResult r = yc::compile_with_defs(source);
    EXPECT_TRUE(r.ok) << r.errors;
    if (!r.ok) return false;
    int size = 0;
    try {
        size = PR_LoadProgsetFromMemory(name, r.bytes.data(), int(r.bytes.size()), set, PROGHEADER_CRC);
    } catch (const HostAbort&) {
        size = 0;
    }
    EXPECT_NE(size, 0);
    return size != 0;
}

bool WorldEnv::LoadProgram(const std::string& source) {
    if (!LoadInto(source, &pr_game_set, "progs.dat")) return false;
    // The edict stride depends on the number of entity fields in the loaded program, so this must
    // run before MakeServer sizes the edict array with it. pr_edict_fields counts the 4-byte words
    // after the edict header: a stride 400 bytes larger than the header gives 100.
    pr_edict_size = PR_EdictSizeFor(pr_game_set.header.entityfields);
    pr_edict_fields = (pr_edict_size - int(sizeof(edict))) / 4;
    PR_SwitchProgset(&pr_game_set);
    ED_ResolveOptionalFields();
    return true;
}

bool WorldEnv::LoadLogicProgram(const std::string& source) {
    bool ok = LoadInto(source, &pr_clogic_set, "clogic.dat");
    // Runs after a failed load too, so later calls and lookups work on the game set either way.
    PR_SwitchProgset(&pr_game_set);
    return ok;
}

void WorldEnv::MakeServer(int maxclients) {
    svs.maxclients = maxclients;
    // At least 8 slots are allocated however few clients play: maxclients 1 gives a limit of 8, 12
    // gives 12.
    svs.maxclientslimit = maxclients < 8 ? 8 : maxclients;
    svs.clients = static_cast<ClientSlot*>(Hunk_AllocName(int(sizeof(ClientSlot)) * svs.maxclientslimit, "clients"));
    memset(svs.clients, 0, sizeof(ClientSlot) * size_t(svs.maxclientslimit));
    for (int i = 0; i < svs.maxclientslimit; i++) {
        SZ_Init(&svs.clients[i].message, svs.clients[i].message_data, MAX_CLIENT_MESSAGE);
        svs.clients[i].message.allowoverflow = 1;
    }
    // These names must exist before the submodel loop below, which loads and precaches models by
    // them.
    for (int i = 0; i < MAX_MODELS; i++) snprintf(svs.localmodels[i], sizeof svs.localmodels[i], "*%i", i);
    sv.max_edicts = MAX_EDICTS;
    sv.edicts = static_cast<edict*>(Hunk_AllocName(MAX_EDICTS * pr_edict_size, "edicts"));
    // Edict 0 is the world and edicts 1 to maxclients belong to the clients, so one client makes
    // two edicts in use.
    sv.num_edicts = maxclients + 1;
    for (int i = 0; i < sv.num_edicts; i++) EDICT_NUM(i)->free = 0;
    for (int i = 1; i <= maxclients; i++) svs.clients[i - 1].edict = EDICT_NUM(i);
    SZ_Init(&sv.datagram, sv.datagram_buf, MAX_DATAGRAM);
    SZ_Init(&sv.reliable_datagram, sv.reliable_datagram_buf, MAX_DATAGRAM);
    SZ_Init(&sv.signon, sv.signon_buf, MAX_SIGNON);
    sv.time = 1.0;
    sv.model_precache[0] = "";
    sv.sound_precache[0] = "";
    sv.worldmodel = world_;
    edict* w = sv.edicts;
    if (world_) {
        sv.model_precache[1] = "maps/test.bsp";
        sv.models[1] = world_;
        // Submodel 0 is the world itself, already in slot 1, so the loop starts at 1 and submodel
        // i goes to slot 1 + i: "*1" lands in slot 2.
        for (int i = 1; i < world_->numsubmodels; i++) {
            sv.model_precache[1 + i] = svs.localmodels[i];
            sv.models[1 + i] = Mod_FindAndLoad(svs.localmodels[i], 0);
        }
        E_INT(w, FLD_model_path) = PR_SetEngineString(sv.model_precache[1]);
        E_FLOAT(w, FLD_model_slot) = 1;
        E_FLOAT(w, FLD_solid_kind) = SOLID_BSP;
        E_FLOAT(w, FLD_move_kind) = 7;
    }
    SV_ResetWorld();
}

edict* WorldEnv::NewEdict(const float org[3], const float mins[3], const float maxs[3], int solid) {
    edict* e = ED_Alloc();
    Vec_Copy(org, E_VECTOR(e, FLD_position));
    Vec_Copy(mins, E_VECTOR(e, FLD_box_min));
    Vec_Copy(maxs, E_VECTOR(e, FLD_box_max));
    Vec_Subtract(maxs, mins, E_VECTOR(e, FLD_box_size));
    E_FLOAT(e, FLD_solid_kind) = float(solid);
    // Linking comes last because it has to see the final position, box and solidity.
    SV_RelinkEdict(e, 0);
    return e;
}

bool WorldEnv::Run(const std::string& function, std::string* output) {
    int fn = FunctionNumber(function);
    bool ok = true;
    try {
        PR_ExecuteProgram(fn);
    } catch (const HostAbort&) {
        ok = false;
    }
    // Without an output pointer the text is not consumed and stays for the next Output() call.
    if (output) *output = Output();
    return ok;
}

int WorldEnv::FunctionNumber(const std::string& name) { return test_env::FunctionNumber(name); }

float WorldEnv::GlobalFloat(const std::string& name) { return test_env::GlobalFloat(name); }

const float* WorldEnv::GlobalVector(const std::string& name) { return test_env::GlobalVector(name); }

std::string WorldEnv::GlobalString(const std::string& name) { return test_env::GlobalString(name); }

int WorldEnv::FieldOffset(const std::string& name) { return test_env::FieldOffset(name); }

std::string WorldEnv::Output() {
    std::string s = Since(console_mark_);
    // Moving the mark makes each piece of text come back once.
    console_mark_ = Mark();
    return s;
}
