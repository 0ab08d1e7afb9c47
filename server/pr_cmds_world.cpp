// Builtins that place and find edicts, trace through the world, play sounds
// and particles, and do vector and number arithmetic. In a one-player game
// without demos some act on the local client at once instead of sending.
// Point contents are always those of the server's own world.
// Needs: the collision world, edicts, the server's precache lists, the message
// queue, the client's records and sound list, the sound and particle services.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/services.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "host/services.h"
#include "models/model.h"
#include "particles/services.h"
#include "server/edict.h"
#include "server/pr_builtins.h"
#include "server/server.h"
#include "server/sv_move.h"
#include "server/sv_send.h"
#include "server/world.h"
#include "sound/sound.h"

namespace {

constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;
// These are bits of FLD_edict_flags. The field is stored as a float, so it has to go through
// E_WHOLE before a mask is applied and back through float() when written.
constexpr int kFlagFly = 1, kFlagSwim = 2, kFlagNoTarget = 128, kFlagOnGround = 512;

// Visibility row of the client picked last, one bit per leaf. PF_PickCheckClient fills it and
// PF_CheckVisibleClient reads it until the next pick, so the row and sv.lastcheck have to change
// together.
uint8_t pf_checkpvs[kModVisRowBytes];

// Converting a NaN or an out-of-range float to int is undefined in C++, so those cases are settled
// first: NaN gives 0 and the rest saturate. The limit is written as 2147483648.0f because a float
// cannot hold INT32_MAX exactly.
int TruncInt(float f) {
    if (f != f) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int(f);
}

// Publishes a trace to the game program through globals, so the next trace overwrites it and the
// program must read what it needs before tracing again. A trace that met no edict reports the
// world, never a null value.
void SetTraceGlobals(const TraceResult& t) {
    G_FLOAT(PG_tr_all_solid) = float(t.allsolid);
    G_FLOAT(PG_tr_start_solid) = float(t.startsolid);
    G_FLOAT(PG_tr_fraction) = t.fraction;
    G_FLOAT(PG_tr_in_water) = float(t.inwater);
    G_FLOAT(PG_tr_in_open) = float(t.inopen);
    Vec_Copy(t.endpos, G_VECTOR(PG_tr_end));
    Vec_Copy(t.plane_normal, G_VECTOR(PG_tr_normal));
    G_FLOAT(PG_tr_plane_dist) = t.plane_dist;
    G_INT(PG_tr_hit_edict) = EDICT_TO_PROG(t.ent ? t.ent : sv.edicts);
}

// The box is stored relative to the position, so the middle is the position plus half of mins +
// maxs. With z at 24, mins -24 and maxs 32 the centre is 24 + 0.5 * 8 = 28.
void BoxCentre(edict* e, float out[3]) {
    const float* org = E_VECTOR(e, FLD_position);
    const float* mins = E_VECTOR(e, FLD_box_min);
    const float* maxs = E_VECTOR(e, FLD_box_max);
    for (int i = 0; i < 3; i++) out[i] = org[i] + 0.5f * (mins[i] + maxs[i]);
}

// A team number of zero or less means no team, so two edicts without one are not mates even though
// their numbers match.
bool IsTeamMate(edict* self, edict* other) {
    if (teamplay.value == 0) return false;
    float team = E_FLOAT(self, FLD_team_number);
    return team > 0 && E_FLOAT(other, FLD_team_number) == team;
}

// Whole degrees toward zero, made non-negative.
float WholeDegrees(double radians) {
    // The fraction is cut before the wrap: -45.7 becomes -45 and then 315, while -0.5 becomes
    // plain 0. Callers pass atan2 results, which stay within 180 degrees either way, so adding 360
    // once is enough.
    int d = int(radians * kRadToDeg);
    if (d < 0) d += 360;
    return float(d);
}

}  // namespace

// ---------------------------------------------------------------- shared routines

void PF_ApplyBox(edict* e, const float mins[3], const float maxs[3]) {
    // All three axes are checked before anything is written, so a bad box leaves the edict as it
    // was. Equal mins and maxs pass, which PF_SetModelByName relies on for its zero box.
    for (int i = 0; i < 3; i++)
        if (mins[i] > maxs[i]) PR_RuntimeError("backwards mins/maxs");
    // Working from copies keeps the inputs intact even if they point into the fields being
    // written.
    float lo[3], hi[3];
    Vec_Copy(mins, lo);
    Vec_Copy(maxs, hi);
    Vec_Copy(lo, E_VECTOR(e, FLD_box_min));
    Vec_Copy(hi, E_VECTOR(e, FLD_box_max));
    Vec_Subtract(hi, lo, E_VECTOR(e, FLD_box_size));
    // Relinking comes last because the edict's place in the world follows from the box just
    // stored.
    SV_RelinkEdict(e, 0);
}

void PF_PlaceEdict(edict* e, const float org[3]) {
    // Copied first for the same reason as in PF_ApplyBox; the relink must again follow the write.
    float p[3];
    Vec_Copy(org, p);
    Vec_Copy(p, E_VECTOR(e, FLD_position));
    SV_RelinkEdict(e, 0);
}

float PF_YawOfVector(const float v[3]) {
    // A vector with no horizontal part has no heading, so 0 is returned by choice. Otherwise x is
    // 0 degrees and y is 90, and (0, -1) gives -90, returned as 270.
    if (v[0] == 0 && v[1] == 0) return 0;
    return WholeDegrees(std::atan2(double(v[1]), double(v[0])));
}

void Vec_ToAngles(const float v[3], float angles[3]) {
    float yaw, pitch;
    if (v[0] == 0 && v[1] == 0) {
        yaw = 0;
        // Pitch counts upward from level, so straight up is 90 and straight down is 270. The zero
        // vector also lands here and gets 270.
        pitch = v[2] > 0 ? 90 : 270;
    } else {
        yaw = WholeDegrees(std::atan2(double(v[1]), double(v[0])));
        double forward = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1]);
        pitch = WholeDegrees(std::atan2(double(v[2]), forward));
    }
    // Both angles are worked out before the first write, so v and angles may be the same array.
    angles[0] = pitch;
    angles[1] = yaw;
    angles[2] = 0;
}

// Goes round the client slots from the one after last and stops at the first that is in use, alive
// and not flagged as no-target. With 4 clients and last = 3 the order is 4, 1, 2, 3. The choice's
// visibility row is left in pf_checkpvs. With no client slots, or only the world present, last
// comes back unchanged and the row is not touched.
int PF_PickCheckClient(int last) {
    int maxclients = svs.maxclients;
    if (maxclients < 1 || sv.num_edicts <= 1) return last;
    if (last < 1) last = 1;
    if (last > maxclients) last = maxclients;
    int i = last;
    edict* ent;
    for (;;) {
        i = i + 1 > maxclients ? 1 : i + 1;
        // EDICT_NUM accepts numbers up to max_edicts, so slots not yet counted in must be stepped
        // over here.
        if (i >= sv.num_edicts) i = 1;
        ent = EDICT_NUM(i);
        // This test comes before the fitness tests, so after a full round the old client is
        // returned even if it is dead or free. That is why PF_CheckVisibleClient tests the client
        // again.
        if (i == last) break;
        if (ent->free || E_FLOAT(ent, FLD_hit_points) <= 0) continue;
        if (E_WHOLE(ent, FLD_edict_flags) & kFlagNoTarget) continue;
        break;
    }
    // Cleared first, so a missing world model, leaf or row reads as nothing visible instead of
    // leaving the previous client's bits.
    memset(pf_checkpvs, 0, sizeof pf_checkpvs);
    if (sv.worldmodel && sv.worldmodel->type == kModBrush) {
        float eye[3];
        Vec_Add(E_VECTOR(ent, FLD_position), E_VECTOR(ent, FLD_eye_offset), eye);
        BrushLeaf* leaf = Mod_PointInLeaf(eye, sv.worldmodel);
        if (leaf) {
            const uint8_t* row = Mod_LeafVisRow(leaf, sv.worldmodel);
            // One bit per leaf, rounded up to whole bytes: 20 leaves need (20 + 7) >> 3 = 3.
            int bytes = (sv.worldmodel->numleaves + 7) >> 3;
            if (bytes > kModVisRowBytes) bytes = kModVisRowBytes;
            if (row && bytes > 0) memcpy(pf_checkpvs, row, size_t(bytes));
        }
    }
    return i;
}

// ---------------------------------------------------------------- edicts

void PF_AnglesToAxes() {
    // The result goes into the three axis globals, not the return value. PF_AimDirection later
    // takes its forward direction from there.
    float a[3];
    Vec_Copy(PF_Vector(0), a);
    Vec_AnglesToAxes(a, G_VECTOR(PG_axis_forward), G_VECTOR(PG_axis_right), G_VECTOR(PG_axis_up));
}

void PF_SetPosition() { PF_PlaceEdict(PF_Edict(0), PF_Vector(1)); }

void PF_SetModelByName() {
    edict* e = PF_Edict(0);
    const char* name = PF_FireModelName(PF_String(1));
    int i = 0;
    while (i < MAX_MODELS && sv.model_precache[i] && strcmp(sv.model_precache[i], name)) i++;
    // The search ends at the first empty slot or at the end of the list. The index is compared
    // first so that sv.model_precache is not read past its end.
    if (i == MAX_MODELS || !sv.model_precache[i]) PR_RuntimeError("no precache: %s\n", name);
    // The field gets the precache list's own name rather than the argument, so it does not depend
    // on how long the caller's string lives.
    E_INT(e, FLD_model_path) = PR_SetEngineString(sv.model_precache[i]);
    E_FLOAT(e, FLD_model_slot) = float(i);
    static const float zero[3] = {0, 0, 0};
    // A precached name may have no loaded model, in which case the edict gets a zero-sized box.
    Model* m = sv.models[i];
    if (m) PF_ApplyBox(e, m->mins, m->maxs);
    else PF_ApplyBox(e, zero, zero);
}

void PF_SetBox() { PF_ApplyBox(PF_Edict(0), PF_Vector(1), PF_Vector(2)); }

void PF_NewEdict() { PF_ReturnEdict(ED_Alloc()); }

void PF_RemoveEdict() {
    edict* e = PF_Edict(0);
    if (e == sv.edicts) {
        Con_Write("Tries to remove world!\n");
        PF_ServerError();
    }
    ED_Release(e);
}

// The search begins after the given edict, so a program walks all matches by passing each result
// back in. Starting from the world covers everything, and getting the world back means there are
// no more.
void PF_Find() {
    int start = NUM_FOR_EDICT(PF_Edict(0));
    int field = PF_Int(1);
    const char* s = PF_String(2);
    if (field < 0 || field >= pr_edict_fields) PR_RuntimeError("PF_Find: bad field %d", field);
    for (int i = start + 1; i < sv.num_edicts; i++) {
        edict* ed = EDICT_NUM(i);
        if (ed->free) continue;
        int32_t v = E_INT(ed, field);
        // The field may be of any type, so its word is checked before it is read as text.
        if (!PR_IsValidString(v)) continue;
        if (!strcmp(PR_GetString(v), s)) {
            PF_ReturnEdict(ed);
            return;
        }
    }
    PF_ReturnEdict(sv.edicts);
}

void PF_NextEdict() {
    int i = NUM_FOR_EDICT(PF_Edict(0));
    for (i++; i < sv.num_edicts; i++) {
        edict* ed = EDICT_NUM(i);
        if (!ed->free) {
            PF_ReturnEdict(ed);
            return;
        }
    }
    PF_ReturnEdict(sv.edicts);
}

// Strings the matches together through FLD_chain_edict, each new one in front, ending at the
// world. If edicts 3 and 7 match, the result is 7, then 3, then the world. The links live in the
// edicts, so a later call can overwrite a chain that is still being walked.
void PF_RadiusChain() {
    float org[3];
    Vec_Copy(PF_Vector(0), org);
    float radius = PF_Float(1);
    edict* chain = sv.edicts;
    for (int i = 1; i < sv.num_edicts; i++) {
        edict* ent = EDICT_NUM(i);
        if (ent->free || E_FLOAT(ent, FLD_solid_kind) == 0) continue;
        float centre[3], d[3];
        BoxCentre(ent, centre);
        Vec_Subtract(org, centre, d);
        // Distance is measured to the middle of the box, not its nearest side, and a distance
        // equal to the radius still counts.
        if (Vec_Length(d) > radius) continue;
        E_INT(ent, FLD_chain_edict) = EDICT_TO_PROG(chain);
        chain = ent;
    }
    PF_ReturnEdict(chain);
}

// ---------------------------------------------------------------- world queries

void PF_TraceLine() {
    float start[3], end[3];
    Vec_Copy(PF_Vector(0), start);
    Vec_Copy(PF_Vector(1), end);
    int kind = TruncInt(PF_Float(2));
    edict* skip = PF_Edict(3);
    // Zero mins and maxs shrink the moving box to a point, which makes the move a line trace.
    static const float zero[3] = {0, 0, 0};
    SetTraceGlobals(SV_TraceMove(start, zero, zero, end, kind, skip));
}

void PF_CheckVisibleClient() {
    // The pick is shared by every caller and renewed at most once per 0.1 seconds, so in between
    // all of them are tested against the same client and the same row.
    if (sv.time - sv.lastchecktime >= 0.1) {
        sv.lastcheck = PF_PickCheckClient(sv.lastcheck);
        sv.lastchecktime = sv.time;
    }
    if (sv.lastcheck < 1 || sv.lastcheck >= sv.num_edicts) {
        PF_ReturnEdict(sv.edicts);
        return;
    }
    edict* ent = EDICT_NUM(sv.lastcheck);
    // The client may have died or been freed since it was picked, and the pick itself can return
    // an unfit one.
    if (ent->free || E_FLOAT(ent, FLD_hit_points) <= 0 || !sv.worldmodel) {
        PF_ReturnEdict(sv.edicts);
        return;
    }
    edict* self = PROG_TO_EDICT(G_INT(PG_acting_edict));
    float eye[3];
    Vec_Add(E_VECTOR(self, FLD_position), E_VECTOR(self, FLD_eye_offset), eye);
    BrushLeaf* leaf = Mod_PointInLeaf(eye, sv.worldmodel);
    // Leaf 0 has no bit in the row, so bit numbers are one below leaf numbers: leaf 5 is bit 4, in
    // byte 0 under mask 16. Leaf 0 gives -1, the same as finding no leaf, and fails below. No line
    // is traced, so passing means only that the leaf is potentially visible.
    int l = leaf ? int(leaf - sv.worldmodel->leaves) - 1 : -1;
    if (l < 0 || (l >> 3) >= kModVisRowBytes || !(pf_checkpvs[l >> 3] & (1 << (l & 7)))) {
        PF_ReturnEdict(sv.edicts);
        return;
    }
    PF_ReturnEdict(ent);
}

void PF_DropToGround() {
    edict* ent = PROG_TO_EDICT(G_INT(PG_acting_edict));
    float org[3], end[3];
    Vec_Copy(E_VECTOR(ent, FLD_position), org);
    Vec_Copy(org, end);
    end[2] -= 256;
    TraceResult t = SV_TraceMove(org, E_VECTOR(ent, FLD_box_min), E_VECTOR(ent, FLD_box_max), end, MOVE_NORMAL, ent);
    // A fraction of 1 means no floor within 256 units, and allsolid means the box is stuck where
    // it stands. Either way the edict has not been changed yet.
    if (t.fraction == 1 || t.allsolid) {
        PF_ReturnFloat(0);
        return;
    }
    Vec_Copy(t.endpos, E_VECTOR(ent, FLD_position));
    SV_RelinkEdict(ent, 0);
    E_FLOAT(ent, FLD_edict_flags) = float(E_WHOLE(ent, FLD_edict_flags) | kFlagOnGround);
    E_INT(ent, FLD_ground_edict) = EDICT_TO_PROG(t.ent ? t.ent : sv.edicts);
    SV_NoteGround(ent);
    PF_ReturnFloat(1);
}

void PF_WalkStep() {
    edict* ent = PROG_TO_EDICT(G_INT(PG_acting_edict));
    float yaw = PF_Float(0);
    float dist = PF_Float(1);
    // An edict that neither flies, swims nor stands on something has nothing to step with, so the
    // step is refused.
    if (!(E_WHOLE(ent, FLD_edict_flags) & (kFlagFly | kFlagSwim | kFlagOnGround))) {
        PF_ReturnFloat(0);
        return;
    }
    // Yaw arrives in degrees: yaw 90 with distance 8 gives a move of about (0, 8, 0).
    double r = double(yaw) * 3.14159265358979323846 / 180.0;
    float move[3] = {float(std::cos(r) * dist), float(std::sin(r) * dist), 0};
    // Touch functions run during the step may change both.
    int old_function = pr_xfunction;
    int32_t old_self = G_INT(PG_acting_edict);
    int ok = SV_TryMonsterStep(ent, move, 1);
    pr_xfunction = old_function;
    G_INT(PG_acting_edict) = old_self;
    PF_ReturnFloat(float(ok));
}

void PF_CheckFooting() { PF_ReturnFloat(float(SV_CheckFooting(PF_Edict(0)))); }

void PF_ContentsAt() { PF_ReturnFloat(float(SV_PointContents(PF_Vector(0)))); }

// Tries straight ahead first, then looks for the visible target nearest that direction, and falls
// back to plain forward. It reads the forward axis global, so the program must have set the axes
// for this edict beforehand.
void PF_AimDirection() {
    edict* ent = PF_Edict(0);
    static const float zero[3] = {0, 0, 0};
    float start[3], end[3], forward[3];
    Vec_Copy(G_VECTOR(PG_axis_forward), forward);
    Vec_Copy(E_VECTOR(ent, FLD_position), start);
    start[2] += 20;
    Vec_MA(start, 2048, forward, end);
    TraceResult t = SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, ent);
    if (t.ent && E_FLOAT(t.ent, FLD_damage_mode) == 2 && !IsTeamMate(ent, t.ent)) {
        PF_ReturnVector(forward);
        return;
    }
    // sv_aim is the smallest accepted cosine between forward and the target, so a larger value
    // narrows the cone: 0.93 allows about 21.6 degrees.
    float bestdist = sv_aim.value;
    edict* bestent = nullptr;
    for (int i = 1; i < sv.num_edicts; i++) {
        edict* check = EDICT_NUM(i);
        // Freed edicts need no test of their own, since ED_Release zeroes FLD_damage_mode.
        if (E_FLOAT(check, FLD_damage_mode) != 2 || check == ent || IsTeamMate(ent, check)) continue;
        float dir[3];
        BoxCentre(check, end);
        Vec_Subtract(end, start, dir);
        Vec_Normalize(dir);
        float dist = Vec_Dot(dir, forward);
        // The cheap angle test comes before the trace, so only candidates at least as good as the
        // best so far cost one.
        if (dist < bestdist) continue;
        t = SV_TraceMove(start, zero, zero, end, MOVE_NORMAL, ent);
        if (t.ent == check) {
            bestdist = dist;
            bestent = check;
        }
    }
    if (!bestent) {
        PF_ReturnVector(forward);
        return;
    }
    float dir[3], out[3];
    Vec_Subtract(E_VECTOR(bestent, FLD_position), E_VECTOR(ent, FLD_position), dir);
    float dist = Vec_Dot(dir, forward);
    // Only the slope is corrected and the heading stays the shooter's own. With forward (1, 0, 0)
    // and a target at (100, 10, 50), dist is 100 and out is (100, 0, 50), which normalizes to
    // about (0.894, 0, 0.447).
    Vec_Scale(forward, dist, out);
    out[2] = dir[2];
    Vec_Normalize(out);
    PF_ReturnVector(out);
}

void PF_CanSeeFrom() {
    edict* target = PF_Edict(0);
    edict* viewer = PF_Edict(1);
    static const float zero[3] = {0, 0, 0};
    float start[3], end[3];
    Vec_Copy(E_VECTOR(viewer, FLD_position), start);
    Vec_Copy(E_VECTOR(target, FLD_position), end);
    TraceResult t = SV_TraceMove(start, zero, zero, end, MOVE_NOMONSTERS, target);
    // A line that passes through both open space and water has crossed a surface, and that blocks
    // sight.
    if (t.inopen && t.inwater) PF_ReturnFloat(0);
    else if (t.ent == target || t.fraction > 0.99999f) PF_ReturnFloat(1);
    else PF_ReturnFloat(0);
}

void PF_CanSee() {
    // The same test with the acting edict as the viewer.
    int32_t target = PF_Int(0);
    G_INT(PR_ParmWord(1)) = G_INT(PG_acting_edict);
    G_INT(PR_ParmWord(0)) = target;
    PF_CanSeeFrom();
}

// ---------------------------------------------------------------- sounds and particles

void PF_PlaySound() {
    edict* e = PF_Edict(0);
    // The remainder keeps its sign, so 9 becomes channel 1 while -1 stays -1 and is refused below.
    int channel = TruncInt(PF_Float(1)) % 8;
    const char* sample = PF_String(2);
    int volume = TruncInt(PF_Float(3) * 255) % 256;
    float attenuation = PF_Float(4);
    bool net = SV_IsNetworkGame();
    // Game logic chose these values: out of range ends its run, not the process.
    if (!(attenuation >= 0 && attenuation <= 4))
        PR_RuntimeError(net ? "SV_StartSound: attenuation = %f" : "S_StartSound: attenuation = %f", attenuation);
    if (channel < 0) PR_RuntimeError("SV_StartSound: channel = %i", channel);
    if (volume < 0) PR_RuntimeError("SV_StartSound: volume = %i", volume);
    if (net) {
        SV_StartSound(e, channel, sample, volume, attenuation);
        return;
    }
    // Slot 0 is never searched, so index 0 can stand for not found.
    int index = 0;
    for (int i = 1; i < MAX_SOUNDS && sv.sound_precache[i]; i++)
        if (!strcmp(sv.sound_precache[i], sample)) {
            index = i;
            break;
        }
    if (!index) {
        Con_Write("S_StartSound: %s not precacheed\n", sample);
        return;
    }
    float origin[3];
    BoxCentre(e, origin);
    if (sp_nofarsound.value != 0) {
        const ClientEntity* view = CL_EntityNum(client_state.viewentity);
        float d[3];
        Vec_Subtract(origin, view->origin, d);
        if (Vec_Length(d) > 1000) return;
    }
    // The index found in the server's list is used directly on the client's, so both must hold the
    // same sounds in the same order. Volume goes back to a fraction here, 255 becoming 1.0.
    S_EmitSound(NUM_FOR_EDICT(e), channel, client_state.sound_precache[index], origin, volume / 255.0f, attenuation);
}

void PF_ParticleBurst() {
    float org[3], dir[3];
    Vec_Copy(PF_Vector(0), org);
    Vec_Copy(PF_Vector(1), dir);
    int colour = TruncInt(PF_Float(2));
    int count = TruncInt(PF_Float(3));
    if (SV_IsNetworkGame()) SV_QueueParticle(org, dir, colour, count);
    else R_PaletteParticles(org, dir, colour, count);
}

// ---------------------------------------------------------------- numbers and vectors

void PF_RandomFraction() { PF_ReturnFloat(float(Random_Int() & 0x7fff) / 32767.0f); }

void PF_UnitVector() {
    float v[3];
    Vec_Copy(PF_Vector(0), v);
    double len = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    // A zero vector stays zero, since dividing by its length would give NaN.
    float out[3] = {0, 0, 0};
    if (len != 0)
        for (int i = 0; i < 3; i++) out[i] = float(v[i] / len);
    PF_ReturnVector(out);
}

void PF_VectorLength() {
    const float* v = PF_Vector(0);
    PF_ReturnFloat(float(std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2])));
}

void PF_VectorYaw() { PF_ReturnFloat(PF_YawOfVector(PF_Vector(0))); }

void PF_VectorAngles() {
    float a[3];
    Vec_ToAngles(PF_Vector(0), a);
    PF_ReturnVector(a);
}

void PF_FloatText() {
    float v = PF_Float(0);
    char* s = PF_TempString();
    // Whole numbers print without decimals, so 3 gives "3" and 2.5 gives "2.500000". The range
    // test must come before int(v), which is undefined for values that do not fit.
    if (std::fabs(v) < 2147483648.0f && v == float(int(v))) snprintf(s, PF_TEMP_STRING_SIZE, "%i", int(v));
    else snprintf(s, PF_TEMP_STRING_SIZE, "%f", v);
    PF_ReturnString(s);
}

void PF_VectorText() {
    const float* v = PF_Vector(0);
    char* s = PF_TempString();
    snprintf(s, PF_TEMP_STRING_SIZE, "'%5.1f %5.1f %5.1f'", v[0], v[1], v[2]);
    PF_ReturnString(s);
}

void PF_RoundNearest() {
    float f = PF_Float(0);
    // Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
    PF_ReturnFloat(f > 0 ? std::trunc(f + 0.5f) : std::trunc(f - 0.5f));
}
void PF_RoundDown() { PF_ReturnFloat(std::floor(PF_Float(0))); }
void PF_RoundUp() { PF_ReturnFloat(std::ceil(PF_Float(0))); }
void PF_Absolute() { PF_ReturnFloat(std::fabs(PF_Float(0))); }
void PF_WrapAngle() { PF_ReturnFloat(AngleQuantize(PF_Float(0))); }

void PF_TurnToYaw() {
    edict* ent = PROG_TO_EDICT(G_INT(PG_acting_edict));
    float* angles = E_VECTOR(ent, FLD_angles);
    float current = AngleQuantize(angles[1]);
    float ideal = E_FLOAT(ent, FLD_wanted_yaw);
    float speed = E_FLOAT(ent, FLD_turn_speed);
    if (current == ideal) return;
    // The turn takes the shorter way round. From 350 to 10 the difference is -340, which becomes
    // 20. With a turn speed of 15 that is cut to 15, making 365 before AngleQuantize.
    float move = ideal - current;
    if (ideal > current) {
        if (move >= 180) move -= 360;
    } else {
        if (move <= -180) move += 360;
    }
    if (move > 0) {
        if (move > speed) move = speed;
    } else {
        if (move < -speed) move = -speed;
    }
    angles[1] = AngleQuantize(current + move);
}
