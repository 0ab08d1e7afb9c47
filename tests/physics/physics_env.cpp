// Shared set-up of the physics tests.
#include "physics_env.h"

#include <cstring>

#include "client/client.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "host/host.h"
#include "mapc/mapc.h"
#include "render/terrain.h"
#include "support/test_env.h"
#include "yc/yc.h"

using namespace models_test;

// The shell boxes are 16 units thick and lie outside the room, so the open space is exactly
// -512..512. The func_plat is the first entity with boxes after worldspawn and so becomes submodel
// *1; another such entity placed ahead of it would shift the number tests pass to NewPusher.
std::string PhysicsRoom() {
    return R"(
{
"classname" "worldspawn"
box -528 -528 -16  528 528 0    floor1
box -528 -528 512  528 528 528  ceil1
box -528 -528 0   -512 528 512  wall1
box  512 -528 0    528 528 512  wall1
box -512 -528 0    512 -512 512 wall1
box -512  512 0    512 528 512  wall1
box 0 -400 0   400 -300 16  step1
box 0 -250 0   400 -150 18  step1
box 0 -100 0   400    0 24  step1
box 300 100 0  316 400 200  wall1
box -450 50 160  -250 250 176  wall1
box 100 300 0  290 480 64  *water1
}
{
"classname" "func_plat"
box -400 100 0  -300 200 8  plat1
}
)";
}

// Counters the tests read back; every entry function the tick runs is defined.
static const char* kProgram = R"(
float touches;
entity touched_by;
float blocks;
entity blocked_by;
float thinks;
float think_level_time;
float frames;
float player_ticks;
void entry_frame_start() { frames = frames + 1; }
void entry_player_pre() { player_ticks = player_ticks + 1; }
void entry_player_post() {}
void count_touch() { touches = touches + 1; touched_by = other_edict; }
void count_blocked() { blocks = blocks + 1; blocked_by = other_edict; }
void count_think() { thinks = thinks + 1; think_level_time = level_time; }
)";

void PhysicsEnv::SetUp() {
    Fresh(0);
    memset(&client_state, 0, sizeof client_state);
    test_env::ResetPrograms();
    SV_Startup();
    Env_Init();
    host_tick_seconds = 0.1;
    // Marked last, so the first Output() leaves out what start-up printed but includes what
    // MakeLevel prints.
    console_mark_ = Mark();
}

void PhysicsEnv::TearDown() { PR_ResetStacks(); }

// The program is loaded before the edicts are allocated because its field count decides their
// size. A failed ASSERT here leaves only this function; the calling test runs on.
void PhysicsEnv::MakeLevel(const std::string& map, const std::string& extra_source) {
    mapc::Options o;
    o.version = 29;
    o.all_visible = true;
    mapc::Result r = mapc::compile(map, o);
    ASSERT_TRUE(r.ok) << r.error;
    WriteFile("maps/test.bsp", r.bsp);
    world_ = Mod_FindAndLoad("maps/test.bsp", 0);
    ASSERT_NE(world_, nullptr);

    yc::CompileResult c = yc::compile_with_defs(std::string(kProgram) + extra_source);
    ASSERT_TRUE(c.ok) << c.errors;
    int size = PR_LoadProgsetFromMemory("progs.dat", c.bytes.data(), int(c.bytes.size()), &pr_game_set,
                                        PROGHEADER_CRC);
    ASSERT_NE(size, 0);
    pr_edict_size = PR_EdictSizeFor(pr_game_set.header.entityfields);
    // Counts the 4-byte field slots behind the edict header: a size 400 bytes above the header
    // gives 100.
    pr_edict_fields = (pr_edict_size - int(sizeof(edict))) / 4;
    PR_SwitchProgset(&pr_game_set);
    ED_ResolveOptionalFields();

    const int maxclients = 1;
    svs.maxclients = maxclients;
    svs.maxclientslimit = 8;
    svs.clients = static_cast<ClientSlot*>(Hunk_AllocName(int(sizeof(ClientSlot)) * 8, "clients"));
    // Clears all eight slots, though only one is in use, and has to precede SZ_Init, whose buffer
    // set-up it would wipe.
    memset(svs.clients, 0, sizeof(ClientSlot) * 8);
    for (int i = 0; i < 8; i++) SZ_Init(&svs.clients[i].message, svs.clients[i].message_data, MAX_CLIENT_MESSAGE);
    sv.max_edicts = MAX_EDICTS;
    sv.edicts = static_cast<edict*>(Hunk_AllocName(MAX_EDICTS * pr_edict_size, "edicts"));
    // Edict 0 is the world and edict 1 the single client, so the count starts at 2.
    sv.num_edicts = maxclients + 1;
    for (int i = 0; i < sv.num_edicts; i++) EDICT_NUM(i)->free = 0;
    svs.clients[0].edict = EDICT_NUM(1);
    SZ_Init(&sv.datagram, sv.datagram_buf, MAX_DATAGRAM);
    SZ_Init(&sv.reliable_datagram, sv.reliable_datagram_buf, MAX_DATAGRAM);
    SZ_Init(&sv.signon, sv.signon_buf, MAX_SIGNON);
    sv.time = 1.0;
    sv.model_precache[0] = "";
    sv.sound_precache[0] = "";
    sv.worldmodel = world_;
    sv.model_precache[1] = "maps/test.bsp";
    sv.models[1] = world_;
    // Submodel 0 is the world itself, already in slot 1, so submodel i lands in slot 1 + i: the
    // lift *1 in slot 2.
    for (int i = 1; i < world_->numsubmodels; i++) {
        sv.model_precache[1 + i] = svs.localmodels[i];
        sv.models[1 + i] = Mod_FindAndLoad(svs.localmodels[i], 0);
    }
    edict* w = sv.edicts;
    E_FLOAT(w, FLD_model_slot) = 1;
    E_FLOAT(w, FLD_solid_kind) = SOLID_BSP;
    E_FLOAT(w, FLD_move_kind) = MOVETYPE_PUSH;
    SV_ResetWorld();
}

// Linking comes last, once position, box and kinds are set. A test that changes the position
// afterwards has to relink, as the lift tests do.
edict* PhysicsEnv::NewEdict(const float org[3], const float mins[3], const float maxs[3], int solid, int movetype) {
    edict* e = ED_Alloc();
    Vec_Copy(org, E_VECTOR(e, FLD_position));
    Vec_Copy(mins, E_VECTOR(e, FLD_box_min));
    Vec_Copy(maxs, E_VECTOR(e, FLD_box_max));
    Vec_Subtract(maxs, mins, E_VECTOR(e, FLD_box_size));
    E_FLOAT(e, FLD_solid_kind) = float(solid);
    E_FLOAT(e, FLD_move_kind) = float(movetype);
    SV_RelinkEdict(e, 0);
    return e;
}

// The submodel's bounds are already in map coordinates, so the position starts at zero and acts as
// an offset: z 300 puts the lift's 0..8 at 300..308.
edict* PhysicsEnv::NewPusher(int submodel, int solid) {
    Model* m = sv.models[1 + submodel];
    EXPECT_NE(m, nullptr);
    float org[3] = {0, 0, 0};
    edict* e = NewEdict(org, m->mins, m->maxs, solid, MOVETYPE_PUSH);
    E_FLOAT(e, FLD_model_slot) = float(1 + submodel);
    // NewEdict linked the edict before it had a model slot, so it is linked again with the slot in
    // place.
    SV_RelinkEdict(e, 0);
    return e;
}

// Stops at the first HostAbort and skips the remaining ticks. Output is consumed only when `error`
// is given; otherwise it stays for a later Output().
bool PhysicsEnv::Tick(int count, std::string* error) {
    for (int i = 0; i < count; i++) {
        try {
            SV_Physics();
        } catch (const HostAbort&) {
            if (error) *error = Output();
            return false;
        }
    }
    return true;
}

int PhysicsEnv::Function(const std::string& name) { return test_env::FunctionNumber(name); }

float PhysicsEnv::Global(const std::string& name) { return test_env::GlobalFloat(name); }

// Returns the raw program value, to be compared with EDICT_TO_PROG and not with an edict number;
// -1 means no such global.
int PhysicsEnv::GlobalEntity(const std::string& name) {
    const ProgsDef* d = test_env::GlobalDef(name);
    return d ? G_INT(d->ofs) : -1;
}

// Moves the mark forward, so each call returns only the text printed since the previous one.
std::string PhysicsEnv::Output() {
    std::string s = Since(console_mark_);
    console_mark_ = Mark();
    return s;
}
