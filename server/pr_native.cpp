// Native map objects: builtin #120 runs for an edict whose touch, think, use or
// blocked function is the self-call value, and dispatches on the object type in
// weapon_kind (healer, ammunition giver, rotating and pushing objects, mirror,
// floor, lightning, fan, spark and glare, conveyor, vehicles, echo sound, and a
// default that lets the toucher climb). The logic set "clogic.dat" is current
// while a handler runs, so it can override the healer and the floor mirror.
// Needs: the program sets and the interpreter, the edicts, the collision world,
// the server's model list, the local client's sounds and particles.
#include <cmath>
#include <cstring>

#include "client/services.h"
#include "core/console.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "host/services.h"
#include "models/model.h"
#include "particles/services.h"
#include "render/services.h"
#include "server/edict.h"
#include "server/pr_builtins.h"
#include "server/pr_call.h"
#include "server/pr_native.h"
#include "server/server.h"
#include "server/sv_send.h"
#include "server/world.h"
#include "sound/sound.h"

namespace {

constexpr int kFlagOnGround = 512;

int Flags(edict* e) { return E_WHOLE(e, FLD_edict_flags); }
void SetFlags(edict* e, int f) { E_FLOAT(e, FLD_edict_flags) = float(f); }

float RandomFraction() { return float(Random_Int() & 32767) / 32767.0f; }

// The set that was current before the handler is current again afterwards, also
// when a called function ends in an error: a handler nested in a running
// program must not leave that program's interpreter on another set.
struct RestoreSet {
    Progset* saved;
    ~RestoreSet() {
        if (saved) PR_SwitchProgset(saved);
        else PR_SwitchProgset(&pr_game_set);
    }
};

// The centre of the object's model box on x and y, at half the toucher's height.
void ModelCentre(edict* s, edict* o, float out[3]) {
    int slot = E_WHOLE(s, FLD_model_slot);
    const Model* m = slot > 0 && slot < MAX_MODELS ? sv.models[slot] : nullptr;
    float mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
    if (m) {
        Vec_Copy(m->mins, mins);
        Vec_Copy(m->maxs, maxs);
    }
    out[0] = (mins[0] + maxs[0]) / 2;
    out[1] = (mins[1] + maxs[1]) / 2;
    out[2] = E_VECTOR(o, FLD_position)[2] / 2;
}

// Objects that end themselves; the world is never freed, whatever game logic put in its fields.
void FreeObject(edict* s) {
    if (s == sv.edicts) {
        Con_Write("Tries to remove world!\n");
        return;
    }
    ED_Release(s);
}

void Healer(edict* s, edict* o) {
    if (PR_CallNamedFunction("touch_func_healer")) return;
    if (E_FLOAT(o, FLD_hit_points) < E_FLOAT(s, FLD_hit_points)) E_FLOAT(o, FLD_hit_points) += 1;
}

void AmmoGiver(edict* s, edict* o) {
    static const int order[4] = {FLD_ammo_count2, FLD_ammo_count3, FLD_ammo_count4, FLD_ammo_count1};
    for (int f : order) {
        if (E_FLOAT(o, f) < E_FLOAT(s, f)) {
            E_FLOAT(o, f) += 1;
            return;
        }
    }
}

void Rotator(edict* s) {
    float* angles = E_VECTOR(s, FLD_angles);
    angles[1] += 1;
    float f[3], r[3], u[3];
    Vec_AnglesToAxes(angles, f, r, u);
    const float* sp = E_VECTOR(s, FLD_view_angles);
    float* pos = E_VECTOR(s, FLD_position);
    for (int i = 0; i < 3; i++) pos[i] += sp[0] * f[i] - sp[1] * r[i] + sp[2] * u[i];
}

void ForceField(edict* s, edict* o) {
    float m[3];
    ModelCentre(s, o, m);
    Vec_Copy(m, E_VECTOR(s, FLD_view_angles));
    float* vel = E_VECTOR(o, FLD_speed_vector);
    float* opos = E_VECTOR(o, FLD_position);
    for (int i = 0; i < 3; i++) vel[i] += opos[i] - m[i];
    opos[2] += 0.1f;
    SetFlags(o, Flags(o) & ~kFlagOnGround);
    Con_Write("hola!\n");
}

void Pushable(edict* s, edict* o) {
    float m[3];
    ModelCentre(s, o, m);
    Vec_Copy(m, E_VECTOR(s, FLD_view_angles));
    float* vel = E_VECTOR(s, FLD_speed_vector);
    const float* opos = E_VECTOR(o, FLD_position);
    for (int i = 0; i < 3; i++) vel[i] += m[i] - opos[i];
    if (vel[2] > 5) vel[2] = 5;
    if (vel[1] > 100) vel[1] = 100;
    if (vel[0] > 100) vel[0] = 100;
    if (Flags(s) & kFlagOnGround) {
        E_VECTOR(s, FLD_position)[2] += 0.1f;
        SetFlags(s, Flags(s) & ~kFlagOnGround);
    }
}

void WeakWall(edict* s) {
    if (E_FLOAT(s, FLD_hit_points) > 0) {
        E_FLOAT(s, FLD_hit_points) -= 1;
        Con_Write("touch!\n");
        return;
    }
    E_FLOAT(s, FLD_move_kind) = 10;
    E_FLOAT(s, FLD_solid_kind) = SOLID_SLIDEBOX;
    E_INT(s, FLD_touch) = PR_SELF_CALL;
    E_FLOAT(s, FLD_weapon_kind) = 5;
}

void FloorMirror(edict* s, edict* o) {
    if (PR_CallNamedFunction("touch_func_floormirror")) return;
    E_FLOAT(s, FLD_move_kind) = 0;
    E_FLOAT(s, FLD_solid_kind) = 0;
    E_FLOAT(s, FLD_model_slot) = E_FLOAT(o, FLD_model_slot);
    float* pos = E_VECTOR(s, FLD_position);
    Vec_Copy(E_VECTOR(o, FLD_position), pos);
    E_VECTOR(s, FLD_angles)[2] = 180;
    pos[2] = E_VECTOR(o, FLD_position)[2] - (E_VECTOR(o, FLD_world_max)[2] - E_VECTOR(o, FLD_world_min)[2]);
}

void Floor(edict* s, edict* o) {
    SetFlags(o, Flags(o) | kFlagOnGround);
    float* opos = E_VECTOR(o, FLD_position);
    float top = E_VECTOR(s, FLD_world_max)[2];
    if (opos[2] < top) {
        opos[2] = top;
        float* vel = E_VECTOR(o, FLD_speed_vector);
        if (vel[2] < 0) vel[2] = 0;
    }
}

void LaserToPlayer(edict* s) {
    E_FLOAT(s, FLD_think_time) = G_FLOAT(PG_level_time) + 0.1f;
    const float* pos = E_VECTOR(s, FLD_position);
    float end[3];
    for (int i = 0; i < 3; i++) end[i] = pos[i] + (RandomFraction() * 2 - 1) * 300;
    CL_LightningParticles(pos, end);
}

void Fan(edict* s) {
    float* angles = E_VECTOR(s, FLD_angles);
    angles[1] = AngleQuantize(angles[1] + E_VECTOR(s, FLD_spin_speed)[1] / 100);
    ED_SetThinkDelay(s, 0.1f);
}

void Spark(edict* s) {
    edict* g = ED_Alloc();
    Vec_Copy(E_VECTOR(s, FLD_position), E_VECTOR(g, FLD_position));
    E_FLOAT(g, FLD_model_slot) = float(SV_ModelIndex("progs/fx_glare.mdl"));
    E_INT(g, FLD_model_path) = E_INT(s, FLD_model_path);
    E_FLOAT(g, FLD_move_kind) = 10;
    E_FLOAT(g, FLD_solid_kind) = SOLID_BBOX;
    float* vel = E_VECTOR(g, FLD_speed_vector);
    const float* spread = E_VECTOR(s, FLD_angles);
    for (int i = 0; i < 3; i++) {
        float h = spread[i] / 2;
        vel[i] = (RandomFraction() * 2 - 1) * h;
    }
    Vec_Normalize(vel);
    g->native_effect = 53;
    SV_RelinkEdict(g, 0);
    R_FxRedLine(E_VECTOR(s, FLD_position), E_VECTOR(g, FLD_position));
    Con_Write("hello! %d\n", E_WHOLE(g, FLD_model_slot));
    ED_SetNativeThink(g, 13, 2.5f);
    ED_SetThinkDelay(s, 1 + RandomFraction());
}

void Conveyor(edict* s, edict* o) {
    if (E_FLOAT(o, FLD_button2) != 0 || !(Flags(o) & kFlagOnGround)) return;
    SetFlags(o, Flags(o) & ~kFlagOnGround);
    float* vel = E_VECTOR(o, FLD_speed_vector);
    const float* push = E_VECTOR(s, FLD_move_dir);
    for (int i = 0; i < 3; i++) vel[i] += push[i];
    E_VECTOR(o, FLD_position)[2] += 0.1f;
}

void Bobber(edict* s) {
    ED_SetThinkDelay(s, 0.05f);
    float pos[3];
    Vec_Copy(E_VECTOR(s, FLD_position), pos);
    pos[2] = E_VECTOR(s, FLD_move_dir)[2] + float(std::sin(sv.time * 0.2)) * temp1.value;
    PF_PlaceEdict(s, pos);
    Con_Write("zis :%f\n", double(pos[2]));
}

void EchoSound(edict* s) {
    int n = E_WHOLE(s, FLD_ammo_count2);
    sfx_t* sfx = n > 0 && n < MAX_CL_SOUNDS ? client_state.sound_precache[n] : nullptr;
    if (sfx) {
        float vol = E_FLOAT(s, FLD_ammo_count4) / 255.0f * sound_ecovol.value;
        S_EmitSound(NUM_FOR_EDICT(s), 0, sfx, E_VECTOR(s, FLD_position), vol, 1);
    }
    FreeObject(s);
}

// The vehicle (15) and the car (17): a standing pusher moves them along its
// heading while their box stays clear, and is carried along with them.
void Pusher(edict* s, edict* o, int type) {
    if (!(Flags(o) & kFlagOnGround)) return;
    if (!SV_BoxPointsClear(s, nullptr)) {
        PF_PlaceEdict(s, E_VECTOR(s, FLD_last_position));
        return;
    }
    float* sang = E_VECTOR(s, FLD_angles);
    if (type == 17) sang[1] = AngleApproach(AngleQuantize(E_VECTOR(o, FLD_view_angles)[1]), 1, sang[1]);
    float d[3], r[3], u[3];
    Vec_AnglesToAxes(type == 15 ? E_VECTOR(o, FLD_view_angles) : sang, d, r, u);
    d[2] = 0;
    if (!SV_BoxPointsClear(s, d)) return;
    Vec_Scale(d, E_FLOAT(s, FLD_frag_count), d);
    float p[3];
    Vec_Add(E_VECTOR(s, FLD_position), d, p);
    PF_PlaceEdict(s, p);
    if (type == 15) SV_RelinkEdict(s, 0);
    Vec_Add(E_VECTOR(o, FLD_position), d, p);
    PF_PlaceEdict(o, p);
    if (SV_BoxPointsClear(s, nullptr)) {
        Vec_Copy(E_VECTOR(s, FLD_position), E_VECTOR(s, FLD_last_position));
    } else {
        PF_PlaceEdict(o, E_VECTOR(o, FLD_last_position));
        if (type == 15) SV_RelinkEdict(o, 0);
    }
}

}  // namespace

void ED_SetNativeThink(edict* e, int type, float delay) {
    E_INT(e, FLD_think) = PR_SELF_CALL;
    E_FLOAT(e, FLD_weapon_kind) = float(type);
    E_FLOAT(e, FLD_think_time) = G_FLOAT(PG_level_time) + delay;
}

void ED_SetThinkDelay(edict* e, float delay) { E_FLOAT(e, FLD_think_time) = G_FLOAT(PG_level_time) + delay; }

int SV_BoxPointsClear(edict* e, const float offset[3]) {
    const float* lo = E_VECTOR(e, FLD_world_min);
    const float* hi = E_VECTOR(e, FLD_world_max);
    float mid[3];
    for (int i = 0; i < 3; i++) mid[i] = (lo[i] + hi[i]) / 2;
    float pts[10][3] = {
        {hi[0], hi[1], hi[2]},   {lo[0], lo[1], lo[2]},   {hi[0], lo[1], lo[2]},   {lo[0], hi[1], lo[2]},
        {hi[0], lo[1], hi[2]},   {lo[0], hi[1], hi[2]},   {mid[0], mid[1], lo[2]}, {mid[0], hi[1], mid[2]},
        {mid[0], hi[1], lo[2]},  {hi[0], hi[1], lo[2]},
    };
    if (offset)
        for (int i = 0; i < 2; i++) Vec_Add(pts[i], offset, pts[i]);
    int clear = 1;
    for (auto& p : pts)
        if (SV_PointContents(p) != kContentsEmpty) clear = 0;
    return clear;
}

void PF_SelfCall() {
    edict* s = PROG_TO_EDICT(G_INT(PG_acting_edict));
    edict* o = PROG_TO_EDICT(G_INT(PG_other_edict));
    RestoreSet restore{pr_current};
    if (PR_SwitchProgset(&pr_clogic_set)) {
        G_INT(PG_acting_edict) = EDICT_TO_PROG(s);
        G_INT(PG_other_edict) = EDICT_TO_PROG(o);
        G_FLOAT(PG_level_time) = float(sv.time);
    }
    float kind = E_FLOAT(s, FLD_weapon_kind);
    int type = kind > -2147483648.0f && kind < 2147483648.0f ? int(kind) : -1;
    switch (type) {
    case 1: Healer(s, o); break;
    case 2: AmmoGiver(s, o); break;
    case 3: Rotator(s); break;
    case 4: ForceField(s, o); break;
    case 5: Pushable(s, o); break;
    case 6: WeakWall(s); break;
    case 7: FloorMirror(s, o); break;
    case 8: Floor(s, o); break;
    case 9: LaserToPlayer(s); break;
    case 11: Fan(s); break;
    case 12: Spark(s); break;
    case 13: FreeObject(s); break;
    case 14: Conveyor(s, o); break;
    case 15: Pusher(s, o, 15); break;
    case 16: Bobber(s); break;
    case 17: Pusher(s, o, 17); break;
    case 20: EchoSound(s); break;
    default:
        // From a think the other edict is whatever the physics left there, usually
        // the world: only a real toucher climbs.
        if (o != sv.edicts && o != s) E_FLOAT(o, FLD_move_kind) = 19;
        break;
    }
}
