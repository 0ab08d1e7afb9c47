// Shared level of the fuzz targets that run game code on a live level: the engine started
// once on a small room made by the map compiler, and for each input a fresh, inactive server
// on that room running a game program made by the program compiler. The program's spawn,
// think, touch and use functions move, spawn, remove, trace, push and hurt edicts, and some
// of its functions are builtins, so that function fields from the input reach every kind of
// function record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "host/host.h"
#include "host/sys.h"
#include "mapc/mapc.h"
#include "models/model.h"
#include "render/r_mapsupport.h"
#include "render/terrain.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "server/world.h"
#include "yc/yc.h"

namespace fuzz_level {

// Fields of its own ("spot", "box_min", ...) carry what the text places; the spawn function
// "thing" links an edict where its text says.
inline const char* const kProgram = R"(
void setposition(entity e, vector o) = #2;
void setmodel(entity e, string m) = #3;
void setbox(entity e, vector mn, vector mx) = #4;
float random() = #7;
void objerror(string s, ...) = #11;
entity spawn() = #14;
void remove(entity e) = #15;
void traceline(vector a, vector b, float nomonsters, entity forent) = #16;
entity find(entity start, .string fld, string match) = #18;
entity findradius(vector org, float rad) = #22;
void dprint(string s, ...) = #25;
float walkmove(float yaw, float dist) = #32;
float droptofloor() = #34;
void lightstyle(float style, string value) = #35;
float checkbottom(entity e) = #40;
float pointcontents(vector v) = #41;
entity nextent(entity e) = #47;
void particle(vector o, vector d, float colour, float count) = #48;
void changeyaw() = #49;
void radius_damage(entity inflictor, entity attacker, float damage, entity ignore, void() hurt) = #103;

.vector spot;
.string tag;
.entity mate;
.void() next;
.float hits;
float touches;
float thinks;

void count_touch() { touches = touches + 1; acting_edict.hits = acting_edict.hits + 1; }
void touch_remove() { if (other_edict != world) remove(other_edict); }
void touch_bounce() { acting_edict.speed_vector = acting_edict.speed_vector * -1; }
void touch_next() { acting_edict.next(); }
void remove_self() { remove(acting_edict); }
void think_again() { thinks = thinks + 1; acting_edict.think_time = level_time + 0.1; }
void think_spawn() {
    entity e;
    e = spawn();
    e.solid_kind = 2;
    e.move_kind = 6;
    setbox(e, '-4 -4 -4', '4 4 4');
    setposition(e, acting_edict.spot + '0 0 32');
    e.touch = count_touch;
    e.think = remove_self;
    e.think_time = level_time + 0.2;
    e.mate = acting_edict;
    acting_edict.think = think_spawn;
    acting_edict.think_time = level_time + 0.1;
}
void think_state2();
void think_state() { [1, think_state2]; }
void think_state2() { [2, think_state]; }
void think_walk() {
    walkmove(random() * 360, 8);
    changeyaw();
    acting_edict.think = think_walk;
    acting_edict.think_time = level_time + 0.1;
}
void think_trace() {
    traceline(acting_edict.spot, acting_edict.spot + '0 0 -512', 0, acting_edict);
    particle(tr_end, '0 0 1', 5, 3);
    if (pointcontents(tr_end) == -2) acting_edict.hits = 1;
}
void think_find() {
    entity e;
    e = findradius(acting_edict.spot, 256);
    while (e) { e.mate = acting_edict; e = e.chain_edict; }
    e = find(world, tag, "a");
    if (e) e.mate = nextent(e);
}
void think_damage() { radius_damage(acting_edict, acting_edict.mate, 100, world, count_touch); }
void think_next() { acting_edict.next(); }
void think_drop() { droptofloor(); checkbottom(acting_edict); }
void think_error() { objerror("fuzzed\n"); }
void think_loop() { float i; i = 0; while (i < 1000) i = i + 1; }
void use_light() { lightstyle(random() * 64, "abcz"); }
void blocked_stop() { acting_edict.speed_vector = '0 0 0'; }

void worldspawn() { dprint("world\n"); }
void thing() {
    setbox(acting_edict, acting_edict.box_min, acting_edict.box_max);
    setposition(acting_edict, acting_edict.spot);
}
void door() {
    setmodel(acting_edict, "*1");
    acting_edict.solid_kind = 4;
    acting_edict.move_kind = 7;
    acting_edict.blocked = blocked_stop;
    setposition(acting_edict, acting_edict.spot);
}
void entry_frame_start() {}
void entry_player_pre() {}
void entry_player_post() {}
void entry_client_kill() {}
void entry_client_connect() {}
void entry_client_spawn() {}
void entry_client_disconnect() {}
void entry_new_parms() {}
void entry_change_parms() {}
)";

struct State {
    std::vector<uint8_t> pool = std::vector<uint8_t>(size_t(48) << 20);
    std::vector<uint8_t> program;
    Model* world = nullptr;
    int mark = 0;
    bool ok = false;
};

inline State& Get() {
    static State s;
    return s;
}

// Once per process: the pool, the services a level needs and the room's world model. The
// room's file lives in a directory of this process only while it is read.
inline bool Start() {
    State& s = Get();
    static bool started = false;
    if (started) return s.ok;
    started = true;

    mapc::Options opts;
    opts.all_visible = true;
    mapc::Result map = mapc::compile(mapc::box_room_description(), opts);
    yc::CompileResult prog = yc::compile_with_defs(kProgram);
    if (!map.ok || !prog.ok) {
        std::fprintf(stderr, "fuzz level: %s%s\n", map.error.c_str(), prog.errors.c_str());
        return false;
    }
    s.program = prog.bytes;

    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("dravenho_fuzz_level_" + std::to_string(std::random_device{}()));
    std::error_code ec;
    fs::create_directories(dir / "maps", ec);
    FILE* f = std::fopen((dir / "maps" / "room.bsp").string().c_str(), "wb");
    if (!f) return false;
    std::fwrite(map.bsp.data(), 1, map.bsp.size(), f);
    std::fclose(f);

    const char* args[] = {""};
    COM_SetArgs(1, args);
    client_static.state = ca_disconnected;  // game errors throw instead of ending the run
    sys_dedicated = 1;
    Host_InstallHooks();
    Memory_Init(s.pool.data(), int(s.pool.size()));
    Cbuf_Startup();
    Cmd_Startup();
    Con_Startup();
    com_searchpaths = nullptr;
    COM_AddGameDir(dir.string().c_str());
    SV_Startup();
    Env_Init();
    Mod_InitCache();
    R_CreateNoTexture();
    try {
        s.world = Mod_FindAndLoad("maps/room.bsp", 0);
    } catch (const HostAbort&) {
        s.world = nullptr;
    }
    fs::remove_all(dir, ec);
    if (!s.world || s.world->numsubmodels < 2) return false;
    s.mark = Hunk_CurrentLowMark();
    s.ok = true;
    return true;
}

// A fresh server on the room: the program loaded, one client slot (not in play), the edicts,
// the world edict as the room and the room's models precached. False when the program load
// was refused.
inline bool NewLevel() {
    State& s = Get();
    Hunk_FreeToLowMark(s.mark);
    SZ_Release(&sv.datagram);
    SZ_Release(&sv.reliable_datagram);
    SZ_Release(&sv.signon);
    memset(&sv, 0, sizeof sv);
    // The slot names of inline models ("*1", ...) were made at start-up and stay.
    svs.serverflags = svs.changelevel_issued = 0;
    svs.hud_mouse[0] = svs.hud_mouse[1] = 0;
    memset(&pr_game_set, 0, sizeof pr_game_set);
    PR_SwitchProgset(nullptr);
    PR_ResetStacks();
    PR_ClearEngineStrings();

    if (!PR_LoadProgsetFromMemory("progs.dat", s.program.data(), int(s.program.size()), &pr_game_set,
                                  PROGHEADER_CRC))
        return false;
    pr_edict_size = PR_EdictSizeFor(pr_game_set.header.entityfields);
    pr_edict_fields = (pr_edict_size - int(sizeof(edict))) / 4;
    PR_SwitchProgset(&pr_game_set);
    ED_ResolveOptionalFields();

    svs.maxclients = 1;
    svs.maxclientslimit = 1;
    svs.clients = static_cast<ClientSlot*>(Hunk_AllocName(int(sizeof(ClientSlot)), "clients"));
    memset(svs.clients, 0, sizeof(ClientSlot));
    SZ_Init(&svs.clients[0].message, svs.clients[0].message_data, MAX_CLIENT_MESSAGE);
    sv.max_edicts = MAX_EDICTS;
    sv.edicts = static_cast<edict*>(Hunk_AllocName(MAX_EDICTS * pr_edict_size, "edicts"));
    sv.num_edicts = svs.maxclients + 1;
    svs.clients[0].edict = EDICT_NUM(1);
    SZ_Init(&sv.datagram, sv.datagram_buf, MAX_DATAGRAM);
    SZ_Init(&sv.reliable_datagram, sv.reliable_datagram_buf, MAX_DATAGRAM);
    SZ_Init(&sv.signon, sv.signon_buf, MAX_SIGNON);
    sv.time = 1.0;
    sv.model_precache[0] = "";
    sv.sound_precache[0] = "";
    sv.worldmodel = s.world;
    sv.model_precache[1] = "maps/room.bsp";
    sv.models[1] = s.world;
    for (int i = 1; i < s.world->numsubmodels && i + 1 < MAX_MODELS; i++) {
        sv.model_precache[1 + i] = svs.localmodels[i];
        sv.models[1 + i] = Mod_FindAndLoad(svs.localmodels[i], 0);
    }
    edict* w = sv.edicts;
    E_FLOAT(w, FLD_model_slot) = 1;
    E_FLOAT(w, FLD_solid_kind) = SOLID_BSP;
    E_FLOAT(w, FLD_move_kind) = MOVETYPE_PUSH;
    SV_ResetWorld();
    return true;
}

// A few physics ticks of a tenth of a second; a game error ends them.
inline void RunFrames(int count) {
    host_tick_seconds = 0.1;
    for (int i = 0; i < count; i++) {
        G_FLOAT(PG_frame_seconds) = float(host_tick_seconds);
        SV_EmptyDatagram();
        SV_Physics();
    }
}

}  // namespace fuzz_level
