// Temporary entities: the server's short-lived events (impacts, explosions, teleports, weather
// boxes, beams) read from the message whole, turned into sounds, lights and particle bursts and
// handed on to the optional effect program's hooks; the 240 beams redrawn every frame as chains
// of model pieces with lightning arcs; the pool of 1024 one-frame temporary entities; the impact
// direction and lightning-arc walks the effects share; the splash emitters and spark sounds.
// Needs: the message readers and the event layouts (server/services.h), the model cache, sound,
// the particle spawners, flares, the program sets for the effect program's hooks.
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/random.h"
#include "core/sizebuf.h"
#include "models/model.h"
#include "particles/services.h"
#include "render/services.h"
#include "server/services.h"
#include "sound/sound.h"

// A beam that runs out keeps its active flag and is merely skipped when drawn, so SetBeam can find
// the same entity's old slot again. CL_ClearTempEntities zeroes the flags.
Beam cl_beams[MAX_BEAMS];
// Entries of temp_entities in use, handed out from the front. CL_UpdateTempEntities puts it back
// to 0, which frees the whole pool without touching its contents.
int temp_entity_count;

sfx_t* cl_sfx_impact[4];
sfx_t* cl_sfx_lightning[3];
// Null entries stand for silence, so CL_SparkSoundFX must test the entry it draws.
sfx_t* cl_sfx_spark[5];

namespace {

sfx_t* sfx_wizhit;
sfx_t* sfx_knighthit;
sfx_t* sfx_explosion;
sfx_t* sfx_lavasplash;
// Entries may be null when a bolt model did not load; the draw loop tests for that before laying
// pieces.
Model* bolt_models[3];

// A light at the point; "small" lights only add the short-lived glow of an impact.
DynamicLight* EventLight(const float p[3], float radius, float life, float decay) {
    // No colour is set here. A caller that wants one writes it through the returned light, as the
    // tar explosion does.
    DynamicLight* dl = CL_TakeDynamicLight(0);
    memcpy(dl->origin, p, sizeof dl->origin);
    dl->radius = radius;
    dl->expire_time = static_cast<float>(client_state.client_time + life);
    dl->fade_rate = decay;
    return dl;
}

void EventSound(sfx_t* sfx, const float p[3]) {
    // A null sound is skipped, so callers need not test their handles.
    if (sfx) S_EmitSound(-1, 0, sfx, p, 1, 1);
}

// Four times in five the tink, else one of the three ricochets.
void RicochetSound(const float p[3]) {
    if (Random_Int() % 5) {
        EventSound(cl_sfx_impact[0], p);
        return;
    }
    // The mask gives 0 to 3, but only 1 and 2 have a sound of their own. Both 0 and 3 pick entry
    // 3, so that ricochet comes up in half of these draws, about one impact in ten overall.
    int r = Random_Int() & 3;
    EventSound(cl_sfx_impact[r == 1 ? 1 : r == 2 ? 2 : 3], p);
}

// Random 0-100 below p.
bool Chance(int percent) { return Random_Int() * 100 / kRandomMax < percent; }

void EventStaticFX(const float p[3], int emit_type) { CL_AddStaticFX(p, p, emit_type, 3, 43, 1, 2); }

float ExtraFX() { return extra_fx.value; }

// Gates the beam impact effects and the drawing of arcs in CL_UpdateTempEntities; the model pieces
// are laid regardless.
bool GameHasKeys() { return !client_state.paused && key_dest == key_game; }

// The effect program takes over where the engine has nothing, and is told of every event.
bool FxProgramActive() { return cl_fx_loaded && cl_fx_progs.loaded && cl_fxprog.value != 0; }

void FxParameter(int slot, const float v[3]) {
    Progset* set = &cl_fx_progs;
    int word = PR_ParmWord(slot);
    // All three words must fit in the globals. With a globals_count of 100, word 97 is the last
    // one accepted and 98 is refused whole, so a vector is never half written.
    if (!set->globals || word + 3 > set->globals_count) return;
    for (int i = 0; i < 3; i++) set->globals[word + i].f = v[i];
}

// One event body read by its layout: the vectors in order, the small numbers in order, the name.
struct EventBody {
    // Filled in layout order, so an event's case must index them as its layout lists them: the
    // first 'p' is vec[0], the first number num[0].
    float vec[3][3];
    int vectors;
    int num[8];
    int numbers;
    // Stays null when the layout has no 'z'. It is the pointer MSG_GetString gave, not a copy made
    // here.
    const char* name;
};

// Reads the entire body before any effect starts, so the message stands at the next item whatever
// the event does with its values. Returns false when the message ran short; fields not reached are
// zero, though hook parameters may already have been written.
bool ReadBody(const char* layout, EventBody* b, bool fx) {
    memset(b, 0, sizeof *b);
    for (const char* c = layout; *c && !MSG_BadRead; c++) {
        switch (*c) {
        case 'p':
            // A layout may hold at most three vectors: a fourth would not be read and would leave
            // its bytes in the message. Numbers past the eighth are read and dropped instead.
            if (b->vectors < 3) {
                float* v = b->vec[b->vectors];
                for (int i = 0; i < 3; i++) v[i] = MSG_GetCoord();
                // The hooks find the first vector in parameter 0 and the second in parameter 2.
                if (fx && b->vectors < 2 && !MSG_BadRead) FxParameter(b->vectors * 2, v);
                b->vectors++;
            }
            break;
        // These letters all take one byte through the same reader. Where a signed value is wanted,
        // the event's case converts it.
        case 'b': case 'c': case 'A': {
            int v = MSG_GetByte();
            if (b->numbers < 8) b->num[b->numbers++] = v;
            break;
        }
        case 's': case 'C': {
            int v = MSG_GetShort();
            if (b->numbers < 8) b->num[b->numbers++] = v;
            break;
        }
        case 'z': b->name = MSG_GetString(); break;
        default: break;
        }
    }
    return !MSG_BadRead;
}

// Keeps at most one active slot per entity. The entity's own slot is looked for first, even if it
// has expired, and only then the first unused or expired one. With no slot left the new beam is
// dropped with a console line, and running beams are untouched.
void SetBeam(int entity, Model* model, int kind, const float start[3], const float end[3]) {
    Beam* slot = nullptr;
    for (Beam& b : cl_beams)
        if (b.active && b.entity == entity) {
            slot = &b;
            break;
        }
    if (!slot) {
        for (Beam& b : cl_beams)
            if (!b.active || b.expire_time < client_state.client_time) {
                slot = &b;
                break;
            }
    }
    if (!slot) {
        Con_Write("beam list overflow!\n");
        return;
    }
    slot->active = 1;
    slot->entity = entity;
    slot->model = model;
    slot->kind = kind;
    memcpy(slot->start, start, sizeof slot->start);
    memcpy(slot->end, end, sizeof slot->end);
    // A beam lives 0.2 seconds unless the server sends it again: one set at 10.0 is last drawn at
    // 10.2, and a repeat at 10.1 moves that to 10.3.
    slot->expire_time = static_cast<float>(client_state.client_time + 0.2);
}

// Beams of a model that must exist: the loader's error ends the connection when it does not.
Model* NamedBeamModel(const char* name) { return Mod_FindAndLoad(name, 1); }

void Lightning(const float start[3], const float end[3], bool draw);

}  // namespace

// ---------------------------------------------------------------- start-up

void CL_InitTempEntities() {
    static const char* const impact[4] = {"weapons/tink1.wav", "weapons/ric1.wav", "weapons/ric2.wav",
                                          "weapons/ric3.wav"};
    static const char* const lightning[3] = {"weapons/lhit.wav", "weapons/lstart.wav", "ambience/thunder1.wav"};
    // The handles are kept for the whole run, so parsing an event needs no lookup by name.
    sfx_wizhit = S_PrepareSound("wizard/hit.wav");
    sfx_knighthit = S_PrepareSound("hknight/hit.wav");
    for (int i = 0; i < 4; i++) cl_sfx_impact[i] = S_PrepareSound(impact[i]);
    sfx_explosion = S_PrepareSound("weapons/r_exp3.wav");
    for (int i = 0; i < 3; i++) cl_sfx_lightning[i] = S_PrepareSound(lightning[i]);
    // Only prepared: the returned handle is not kept here.
    S_PrepareSound("demon/dland2.wav");
    sfx_lavasplash = S_PrepareSound("boss1/out1.wav");
    S_PrepareSound("autofoot.wav");
    S_PrepareSound("autofot2.wav");
    S_PrepareSound("beat1.wav");
    // A draw of 0 lands here and plays nothing, which makes some sparks silent.
    cl_sfx_spark[0] = nullptr;
    cl_sfx_spark[1] = S_PrepareSound("spark1.wav");
    cl_sfx_spark[2] = S_PrepareSound("spark2.wav");
    S_PrepareSound("spark3.wav");
    cl_sfx_spark[3] = S_PrepareSound("spark4.wav");
    cl_sfx_spark[4] = nullptr;
    // A missing bolt model is no reason to stop: its beams draw their arcs alone.
    static const char* const bolts[3] = {"progs/bolt.mdl", "progs/bolt2.mdl", "progs/bolt3.mdl"};
    for (int i = 0; i < 3; i++) {
        bolt_models[i] = Mod_FindAndLoad(bolts[i], 0);
        if (!bolt_models[i]) Con_Write("Couldn't load %s\n", bolts[i]);
    }
}

void CL_ClearTempEntities() {
    // Zeroing sets active to 0 in every slot and drops the model pointers that beams and pooled
    // entities hold.
    memset(cl_beams, 0, sizeof cl_beams);
    memset(temp_entities, 0, sizeof temp_entities);
    temp_entity_count = 0;
}

// ---------------------------------------------------------------- small services

void CL_TempEntityLight(const float point[3]) { EventLight(point, 32, 0.5f, 10); }

// Probes six points, d units either way along each axis, and adds a push for each one that is
// solid. Solids on both sides of an axis cancel out, and a point with no solid around it gives a
// zero direction.
void CL_ImpactDirection(const float point[3], float out[3]) {
    // The reach d falls between 5 and 25 and the push s between -20 and 20. Both are drawn once
    // per call, so every probe shares them and the sign of s turns all the pushes together.
    int d = static_cast<int>(5 + Random_Int() * 20.0 / kRandomMax);
    int s = static_cast<int>((Random_Int() * 2.0 / kRandomMax - 1) * 20);
    out[0] = out[1] = out[2] = 0;
    // In demo playback the direction stays zero and no contents are looked up. The output is
    // cleared before this, so the caller always gets defined values.
    if (client_static.playing_demo) return;
    // Each solid neighbour pushes the direction away from itself.
    static const int axes[3] = {2, 0, 1};
    for (int axis : axes) {
        for (int side = -1; side <= 1; side += 2) {
            float probe[3] = {point[0], point[1], point[2]};
            probe[axis] += float(side * d);
            if (CL_ContentsAtPoint(probe) != -2) continue;
            if (axis == 2) out[2] += side < 0 ? float(-s) : float(s);
            else out[axis] += side < 0 ? float(s) : float(-s);
        }
    }
}

void CL_StaticFXSplash(const float point[3]) {
    CL_AddStaticFX(point, point, 1, 1, 43, 1, 2);
    CL_AddStaticFX(point, point, 1, 2, 43, 1, 2);
}

void CL_StaticFXLavaSplash(const float point[3]) {
    CL_AddStaticFX(point, point, 1, 6, 43, 1, 2);
    CL_AddStaticFX(point, point, 1, 6, 43, 1, 2);
}

void CL_SparkSoundFX(const float point[3]) {
    // The product is cut to 0 through 3, and reaches 4 only when the draw equals kRandomMax, hence
    // five slots. About a quarter of the calls draw 0 and are silent; the particles below come out
    // either way.
    int index = static_cast<int>(Random_Int() * 4.0 / kRandomMax);
    if (index >= 0 && index < 5 && cl_sfx_spark[index]) S_EmitSound(-1, 0, cl_sfx_spark[index], point, 1, 1);
    R_Particles2EmitPreset(point, 32, 100, 5, 0);
}

ClientEntity* CL_TakeTempEntity() {
    // Both the pool and the visible list must have room, as the entity goes into both. Null means
    // the frame is full and the caller should stop asking.
    if (temp_entity_count >= MAX_TEMP_ENTITIES || visible_count >= MAX_VISIBLE_ENTITIES) return nullptr;
    ClientEntity* ent = &temp_entities[temp_entity_count++];
    memset(ent, 0, sizeof *ent);
    // The clearing above left this pointer null, so it must be set afterwards. Model, origin,
    // alpha and scale are left for the caller to fill in.
    ent->color_table = host_light_table;
    CL_AddVisibleEntity(ent);
    // Hold this pointer for the current frame only: once the count is reset, the same entry is
    // handed out again.
    return ent;
}

// ---------------------------------------------------------------- lightning arcs

namespace {

// Arcs longer than this are cut: the walk's step count follows the length.
constexpr float kMaxArcLength = 16384;

// Walks the straight line in random steps of 2 to 160 units and, on about one step in ten, draws
// an arc back to the last point kept. With draw false the walk still makes the same random draws
// but shows nothing.
void Lightning(const float start[3], const float end[3], bool draw) {
    float dir[3];
    for (int i = 0; i < 3; i++) {
        if (!std::isfinite(start[i]) || !std::isfinite(end[i])) return;
        dir[i] = end[i] - start[i];
    }
    float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // Finite coordinates can still overflow when squared: a difference of 1e20 already gives an
    // infinite length in float.
    if (!std::isfinite(length)) return;
    // Equal ends would divide by zero. They skip the walk as well and give a single arc from the
    // start to itself.
    if (length > 0)
        for (float& c : dir) c /= length;
    // Cut only after the direction was normalised, so a long beam keeps its heading and just ends
    // early. As a step is at least 2, the walk takes no more than 8192 steps.
    if (length > kMaxArcLength) length = kMaxArcLength;
    float point[3] = {start[0], start[1], start[2]};
    float last[3] = {start[0], start[1], start[2]};
    while (length > 0) {
        int step = static_cast<int>(2 + Random_Int() * 158.0 / kRandomMax);
        for (int i = 0; i < 3; i++) point[i] += float(step) * dir[i];
        if (Chance(10)) {
            if (draw) R_FxZingArc(point, last);
            memcpy(last, point, sizeof last);
        }
        // The last step is not shortened, so the walk may pass the end: with 100 units to go,
        // steps of 60 and 60 finish at 120.
        length -= float(step);
    }
    // Closes the gap from the last kept point to where the walk stopped, so a walk whose chance
    // never hit still shows one arc.
    if (draw) R_FxZingArc(point, last);
}

}  // namespace

void CL_LightningParticles(const float start[3], const float end[3]) { Lightning(start, end, true); }

// ---------------------------------------------------------------- event dispatch

namespace {

// The server's program set is current again however the event ends, a game error included.
struct GameSetBack {
    bool restore;
    ~GameSetBack() {
        if (restore) PR_SwitchProgset(&pr_game_set);
    }
};

}  // namespace

// Each event goes through the same stages: type byte, layout, whole body, the engine's own
// effects, then the effect program's hook. A message that runs short ends it quietly before any
// effect, with MSG_BadRead left set.
void CL_ParseTEnt() {
    int type = MSG_GetByte();
    if (MSG_BadRead) return;
    const bool fx = FxProgramActive();
    // Must come before the switch below, while pr_current still names the caller's set. Nothing is
    // put back when the game set was not current.
    GameSetBack back{fx && pr_current == &pr_game_set};
    if (fx) PR_SwitchProgset(&cl_fx_progs);

    const char* layout = TE_Layout(type);
    if (!layout) {
        // Only the effect program knows these events and how long their bodies are.
        if (!fx || !PR_CallProgsFunction("Te_NetworkMessage", &cl_fx_progs)) Host_Error("CL_ParseTEnt: bad type");
        return;
    }
    // CL_ParseStaticFX is called with the body still unread, so this has to stay ahead of
    // ReadBody.
    if (type == TE_STATICFX) {
        CL_ParseStaticFX();
        return;
    }

    EventBody b;
    if (!ReadBody(layout, &b, fx)) return;
    const float* p = b.vec[0];
    const float extra = ExtraFX();
    float dir[3];
    // Stays null for the beam events, which therefore call no hook.
    const char* hook = nullptr;

    switch (type) {
    case TE_SPIKE:
        if (extra != 0) {
            CL_TempEntityLight(p);
            EventStaticFX(p, 10);
        }
        R_Particles2EmitPreset(p, 3, 100, 1, 0);
        CL_ImpactDirection(p, dir);
        R_FxSpikeImpact(p, dir);
        if (Chance(10)) R_FxSpikeSparks(p);
        if (Chance(4)) R_FxSpikeChunk(p);
        RicochetSound(p);
        hook = "Te_Spike";
        break;
    case TE_SUPERSPIKE:
        CL_ImpactDirection(p, dir);
        R_FxSpikeImpact(p, dir);
        R_FxSpikeSparks(p);
        if (extra != 0) EventStaticFX(p, 10);
        R_Particles2EmitPreset(p, 32, 100, 1, 0);
        if (extra != 0) CL_TempEntityLight(p);
        if (Chance(5)) R_FxFocusSparks(p);
        RicochetSound(p);
        hook = "Te_SuperSpike";
        break;
    case TE_GUNSHOT:
        if (extra != 0) CL_TempEntityLight(p);
        CL_ImpactDirection(p, dir);
        R_FxGunshotSparks(p, dir);
        for (int i = 0; i < 3; i++) R_FxGunshotDust(p);
        if (Random_Int() * 100 / kRandomMax > 95) R_Particles2EmitPreset(p, 4, 100, 1, 0);
        if (Chance(4)) R_FxSpikeSparks(p);
        hook = "Te_GunShot";
        break;
    case TE_EXPLOSION:
        R_Particles2Explosion(p);
        R_FxExplosionDebris(p);
        R_Particles2WhiteDebris(p);
        if (extra > 1) {
            // The kick and the percentage are added to what is there, while the colour is
            // overwritten: three explosions in a row add 3 and 30. Only extra_fx above 1 gets this
            // far.
            client_state.view_kick[0] += 1;
            ColorShift& bonus = client_state.color_shifts[2];
            bonus.colour[0] = 215, bonus.colour[1] = 126, bonus.colour[2] = 112;
            bonus.percent += 10;
        }
        if (extra != 0) EventStaticFX(p, 10);
        EventLight(p, 500, 0.5f, 200);
        EventSound(sfx_explosion, p);
        R_FxExplosionFlash(p);
        R_AddWhiteFlare(p, 300, 0, 320);
        hook = "Te_Explosion";
        break;
    case TE_TAREXPLOSION: {
        R_FxTarExplosion(p);
        DynamicLight* dl = EventLight(p, 300, 0.5f, 300);
        dl->color[0] = 1, dl->color[1] = 0, dl->color[2] = 1;
        EventSound(sfx_explosion, p);
        hook = "Te_TarExplosion";
        break;
    }
    case TE_LIGHTNING1: case TE_LIGHTNING2: case TE_LIGHTNING3:
        // The model may be null here, and the beam then shows arcs only. Kind 0 means pieces every
        // 30 units, each with a random roll.
        SetBeam(b.num[0], bolt_models[type == TE_LIGHTNING1 ? 0 : type == TE_LIGHTNING2 ? 1 : 2], 0, b.vec[0],
                b.vec[1]);
        break;
    case TE_WIZSPIKE:
        R_PaletteParticles(p, nullptr, 20, 30);
        EventSound(sfx_wizhit, p);
        if (extra != 0) CL_TempEntityLight(p);
        hook = "Te_WizSpike";
        break;
    case TE_KNIGHTSPIKE:
        R_PaletteParticles(p, nullptr, 226, 20);
        EventSound(sfx_knighthit, p);
        if (extra != 0) CL_TempEntityLight(p);
        hook = "Te_KnightWizSpike";
        break;
    case TE_LAVASPLASH:
        R_FxLavaSplash(p);
        if (extra != 0) {
            CL_StaticFXLavaSplash(p);
            EventSound(sfx_lavasplash, p);
        }
        hook = "Te_LavaSplash";
        break;
    case TE_TELEPORT:
        R_FxTeleport(p);
        R_AddWhiteFlare(p, 2000, 0, 100);
        if (extra != 0) {
            CL_TempEntityLight(p);
            EventStaticFX(p, 11);
        }
        R_Particles2WhiteDebris(p);
        hook = "Te_Teleport";
        break;
    case TE_EXPLOSION2:
        R_FxExplosion2(p, b.num[0], b.num[1]);
        EventLight(p, 300, 0.5f, 300);
        EventSound(sfx_explosion, p);
        hook = "Te_Explosion2";
        break;
    case TE_BEAM: SetBeam(b.num[0], NamedBeamModel("progs/beam.mdl"), 0, b.vec[0], b.vec[1]); break;
    case TE_STARBEAM: SetBeam(b.num[0], NamedBeamModel("progs/star2.mdl"), 0, b.vec[0], b.vec[1]); break;
    case TE_SNOW: case TE_RAIN:
        // A count of zero or less spawns nothing, but the hook is still called.
        if (b.num[0] > 0) {
            if (type == TE_SNOW) R_FxSnowBox(b.vec[0], b.vec[1], b.num[0]);
            else R_FxRainBox(b.vec[0], b.vec[1], b.num[0]);
        }
        hook = type == TE_SNOW ? "Te_Snow" : "Te_Rain";
        break;
    case TE_PLASMA:
        EventSound(sfx_wizhit, p);
        if (extra != 0) CL_TempEntityLight(p);
        hook = "Te_Plasma";
        break;
    case TE_RAILTRAIL: case TE_TRAILS: {
        float start[3] = {b.vec[0][0], b.vec[0][1], b.vec[0][2]};
        float angles[3] = {b.vec[2][0], b.vec[2][1], b.vec[2][2]};
        if (type == TE_RAILTRAIL) R_FxRailTrail(start, b.vec[1], angles);
        else R_FxTrails(start, b.vec[1], angles);
        hook = type == TE_RAILTRAIL ? "Te_RailTrail" : "Te_Trails";
        break;
    }
    case TE_CUSTOMFX:
        // The sixth byte is carried but means nothing here.
        R_FxCustom(b.vec[0], b.vec[1], b.vec[2], b.num[0], b.num[1], b.num[2], b.num[3], b.num[4], 18);
        hook = "Te_CustomFX";
        break;
    case TE_EXPLOSIONSMALL:
        R_FxExplosionSmall(p);
        EventLight(p, 20, 0.1f, 100);
        EventSound(sfx_explosion, p);
        hook = "Te_ExplosionSmall";
        break;
    case TE_EXPLOSIONSMALL2:
        R_FxExplosionDebris(p);
        EventLight(p, 80, 0.1f, 200);
        EventSound(sfx_explosion, p);
        hook = "Te_ExplosionSmall2";
        break;
    case TE_EXPLOSIONSMALL3:
        R_FxExplosionSmall3(p);
        EventLight(p, 280, 0.3f, 200);
        EventSound(sfx_explosion, p);
        hook = "Te_ExplosionSmall3";
        break;
    case TE_ALIENEXPLOSION:
        R_FxAlienExplosion(p);
        EventLight(p, 80, 0.1f, 200);
        EventSound(sfx_explosion, p);
        hook = "Te_AlienExplosion";
        break;
    case TE_MODELBEAM: {
        // A beam draws its model every frame: a name that loads nothing is a bad message.
        const char* name = b.name ? b.name : "";
        Model* m = nullptr;
        // The name comes from the message, so it is checked before a loader sees it. A refused
        // name and a failed load both leave m null and end in the same error.
        if (COM_CheckRelativeName(name, "CL_ParseTEnt"))
            m = CL_ServerIsLocal() ? Mod_FindAndLoad(name, 0) : Mod_FindAndLoadServerNamed(name);
        if (!m) Host_Error("CL_ParseTEnt: beam model %s not found", name);
        // The second number becomes the kind bits BeamPieces reads: 1 varies the steps, 2 sets
        // 20-unit spacing, 4 turns off the random roll. A value of 6 gives even 20-unit steps with
        // no roll.
        SetBeam(b.num[0], m, b.num[1], b.vec[0], b.vec[1]);
        break;
    }
    case TE_IMPLOSIONFX: R_FxImplosion(p); hook = "Te_ImplosionFX"; break;
    case TE_STATICFOG: R_FxFogPuff(p); hook = "Te_StaticFog"; break;
    case TE_PARTICLEBLAST:
        // The byte is taken as signed here: 250 becomes -6.
        R_FxParticleBlast(b.vec[0], b.vec[1], b.num[0], b.vec[2], static_cast<int8_t>(b.num[1]));
        hook = "Te_ParticleBlast";
        break;
    default: break;
    }
    // Runs after the engine's effects and before the game set is put back, with the first two
    // vectors already in parameters 0 and 2 from ReadBody.
    if (fx && hook) PR_CallProgsFunction(hook, &cl_fx_progs);
}

// ---------------------------------------------------------------- frame update

namespace {

// Whole degrees of a direction, each in 0-360.
void BeamAngles(const float d[3], float* pitch, float* yaw) {
    // Straight up or down has no heading, so yaw is fixed at 0. A zero vector gets 270 here, but
    // BeamPieces lays nothing for it.
    if (d[0] == 0 && d[1] == 0) {
        *yaw = 0;
        *pitch = d[2] > 0 ? 90 : 270;
        return;
    }
    *yaw = std::trunc(std::atan2(d[1], d[0]) * 180 / float(M_PI));
    // Fractions are cut toward zero before the wrap: -45.7 becomes -45 and then 315.
    if (*yaw < 0) *yaw += 360;
    float flat = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    *pitch = std::trunc(std::atan2(d[2], flat) * 180 / float(M_PI));
    if (*pitch < 0) *pitch += 360;
}

// Lays the beam's pieces from start toward end; false when the temporary entities ran out.
bool BeamPieces(const Beam& b, const float start[3], const float end[3]) {
    float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    float pitch, yaw;
    BeamAngles(d, &pitch, &yaw);
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Nothing to lay is still success. Returning false would make the caller stop drawing the
    // remaining beams.
    if (!std::isfinite(length) || length <= 0) return true;
    // Bounds what one beam can take from the pool: at most 547 pieces at 30 units, or 820 at 20.
    if (length > kMaxArcLength) length = kMaxArcLength;
    for (float& c : d) c /= length;
    float point[3] = {start[0], start[1], start[2]};
    // Pieces every 20 units with kind bit 2, else every 30.
    const float spacing = (b.kind & 2) ? 20 : 30;
    while (length > 0) {
        ClientEntity* ent = CL_TakeTempEntity();
        if (!ent) return false;
        ent->model = b.model;
        memcpy(ent->origin, point, sizeof ent->origin);
        ent->angles[0] = pitch;
        ent->angles[1] = yaw;
        ent->angles[2] = (b.kind & 4) ? 0 : float(Random_Int() % 360);
        ent->alpha = 1;
        ent->scale = 1;
        // With kind bit 1 each axis draws its own step of 13 to 20, so pieces also stray sideways.
        // The length still drops by the fixed spacing, so the piece count does not change: 90
        // units at spacing 30 give three pieces, placed at 0, 30 and 60 without the bit.
        for (int i = 0; i < 3; i++)
            point[i] += d[i] * ((b.kind & 1) ? float(20 + (Random_Int() & 7) - 7) : spacing);
        length -= spacing;
    }
    return true;
}

}  // namespace

void CL_UpdateTempEntities() {
    ClientState& cl = client_state;
    // The pool starts over from its first entry, so temporary entities taken earlier in the frame
    // would be overwritten. Take them after this call.
    temp_entity_count = 0;
    const bool game_keys = GameHasKeys();
    const float step = static_cast<float>(cl.client_time - cl.previous_time);
    cvar* chase = Cvar_Lookup("chase_active");
    const bool chasing = chase && chase->value != 0;
    for (int index = 0; index < MAX_BEAMS; index++) {
        Beam& b = cl_beams[index];
        if (!b.active || b.expire_time < cl.client_time) continue;
        float start[3], end[3];
        memcpy(start, b.start, sizeof start);
        memcpy(end, b.end, sizeof end);
        // Ties the player's own beam to the entity's present position instead of the one the
        // server last sent. The entity number comes from the message, so its range is tested
        // before it indexes net_entities.
        if (r_beamadjust.value != 0 && !chasing && b.entity == cl.view_entity_number &&
            b.entity >= 0 && b.entity < MAX_CL_ENTITIES) {
            const float* eye = net_entities[b.entity].origin;
            // A value of 1 moves the beam in x and y only, any other nonzero value in z too. Both
            // ends get the same shift, so length and direction hold: a start at x 100 with the
            // entity at 108 moves each end by 8.
            const int axes = r_beamadjust.value == 1 ? 2 : 3;
            for (int i = 0; i < axes; i++) {
                float shift = eye[i] - start[i];
                start[i] += shift;
                end[i] += shift;
            }
        }
        float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
        float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // The start slides 1 to 8 units along the beam, drawn anew each frame, so the pieces do
        // not sit in the same places from frame to frame.
        float advance = float(1 + Random_Int() % 8);
        if (std::isfinite(length) && length > 0)
            for (int i = 0; i < 3; i++) start[i] += d[i] / length * advance;

        if (game_keys) {
            static const float none[3] = {0, 0, 0};
            R_FxBeamImpact(end, none);
            if (extra_fx.value != 0 && Random_Int() * 100 / kRandomMax * step > 55) R_Particles2DimBlueSparks(end);
            if (gl_xrayblast.value != 0) {
                R_FxFocusBurst(end);
                R_FxZingSparks(end);
                // The key differs for each beam slot, so two beams do not ask for the same light.
                DynamicLight* dl = CL_TakeDynamicLight(9000 + index);
                memcpy(dl->origin, end, sizeof dl->origin);
                dl->radius = 300;
                dl->expire_time = static_cast<float>(cl.client_time + 0.5);
                dl->fade_rate = 200;
                dl->color[0] = 0.1f, dl->color[1] = 0.5f, dl->color[2] = 1.0f;
                if (gl_xrayblast.value > 1 &&
                    (client_static.connection_state != ca_connected || client_static.playing_demo ||
                     Random_Int() * 100 / kRandomMax * step > 98))
                    EventStaticFX(end, 9);
            }
        }
        // Pieces on a random half of the frames make the bolt flicker.
        if ((Random_Int() & 1) && b.model && !BeamPieces(b, start, end)) break;
        // Runs whether or not pieces were laid, so the arcs do not flicker with the model. When
        // the pool runs out, the break above skips the arcs of this beam and all later ones.
        Lightning(start, end, game_keys);
    }
    // Stands outside the loop so the static emitters are updated even when the beams stopped
    // early.
    CL_UpdateStaticFX();
}
