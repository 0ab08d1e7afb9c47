// The collision world of the server: every linked edict sits in a small fixed
// tree of area nodes; traces run through the map's clipping hulls and through
// the solid edicts whose boxes their bounds cross; linking an edict runs the
// touch functions of the triggers it enters.
// Needs: the hull trace (server/hull.h), the edicts, the server's model table,
// the interpreter for touch functions.
#pragma once

#include "core/common.h"
#include "server/hull.h"

// SV_ResetWorld, SV_TraceAgainstEdict and SV_EdictIsStuck are in the services header.

struct edict;

// Solid kinds (the edict field solid_kind).
enum : int {
    SOLID_NOT = 0,
    SOLID_TRIGGER = 1,
    SOLID_BBOX = 2,
    SOLID_SLIDEBOX = 3,
    SOLID_BSP = 4,
    SOLID_CORPSE = 5,
};

// Trace kinds of SV_TraceMove.
enum : int {
    MOVE_NORMAL = 0,
    MOVE_NOMONSTERS = 1,  // only brush models clip
    MOVE_MISSILE = 2,     // monsters are clipped with the box grown by 15
};

constexpr int AREA_DEPTH = 4;
constexpr int AREA_NODES = 32;

struct AreaNode {
    int axis;  // 0 x, 1 y; -1 for a leaf node
    float dist;
    AreaNode* children[2];  // [0] above the split, [1] below
    LinkNode trigger_edicts;
    LinkNode solid_edicts;
};

extern AreaNode sv_areanodes[AREA_NODES];
extern int sv_numareanodes;

// The working record of one SV_TraceMove.
struct TraceClip {
    float boxmins[3], boxmaxs[3];  // bounds of the whole move
    const float* mins;
    const float* maxs;
    float mins2[3], maxs2[3];  // the box grown for missiles
    const float* start;
    const float* end;
    TraceResult trace;
    int type;
    edict* passedict;
};

void SV_BuildBoxHull();
Hull* SV_BoxHullForSize(const float mins[3], const float maxs[3]);
Hull* SV_SelectEntityHull(edict* ent, const float mins[3], const float maxs[3], float offset[3]);
AreaNode* SV_BuildAreaNode(int depth, const float mins[3], const float maxs[3]);
void SV_DetachEdict(edict* ent);
void SV_RelinkEdict(edict* ent, int touch_triggers);
void SV_CollectEdictLeafs(edict* ent, BrushNodeBase* node);
void SV_RunTriggerTouches(edict* ent, AreaNode* node);
void SV_TraceBounds(const float start[3], const float mins[3], const float maxs[3], const float end[3],
                    float boxmins[3], float boxmaxs[3]);
void SV_TraceAreaLinks(AreaNode* node, TraceClip* clip);
TraceResult SV_TraceMove(const float start[3], const float mins[3], const float maxs[3], const float end[3],
                         int type, edict* passedict);
// Where a pusher looks for what it moves: every edict's absolute box and ground edict in one packed
// table. Relinking keeps the box and ground current; whatever sets a ground edict without
// relinking notes it with SV_NoteGround. The refresh reads every edict again (once a frame, for
// records changed by other means).
void SV_NoteGround(edict* ent);
void SV_RefreshPushTable();
// Set by whatever may have changed an edict's box or ground edict behind the table's back (a
// program taking the address of those fields, a copied or zeroed record); the next push
// candidate search refreshes the table first, so riders are found exactly as before.
extern bool sv_push_table_stale;
// The first edict from number `from` on whose box may overlap mins..maxs (touching is not
// overlapping) or whose ground edict is `pusher_value` (a prog value); the edict count when none.
// The table's boxes are rounded outwards, so an edict that only comes within a unit may be
// named too: the caller tests the record itself.
int SV_NextPushCandidate(int from, int pusher_value, const float mins[3], const float maxs[3]);
// The edicts a trace of the given kind with bounds boxmins..boxmaxs would clip against, in the
// order it would meet them (at most `max` edict numbers).
int SV_GatherTraceCandidates(const float boxmins[3], const float boxmaxs[3], int type, int* out, int max);
// When set, traces test every solid edict (met in the same order, boxes with the general hull
// check) and pushers every edict, without the area structures: the plain form the benchmarks and
// tests compare against.
extern bool sv_plain_world;

// Contents at a point of the server's own world (hull 0); -1 when no map is loaded.
int SV_PointContents(const float p[3]);
