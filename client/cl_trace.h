// Client traces: segments against the client's own copy of the world model and
// the brush entities it has received, worked out in double precision, and the
// per-frame list of those brush entities with their world boxes.
// Needs: the clip hulls of the model cache (models/model.h), the client's box
// hull (client/client.cpp), Host_Error for damaged hulls.
#pragma once

struct ClientEntity;
struct Model;
struct BoxHull;

// One query's answer; zero-filled before each entity is clipped.
struct ClientTrace {
    int allsolid;    // starts at 1, cleared once the line reaches a non-solid leaf
    int startsolid;
    int inopen;
    int inwater;
    float fraction;  // 0..1, 1 when nothing was hit
    float endpos[3];
    float plane_normal[3];
    float plane_dist;
    ClientEntity* ent;  // what stopped the line, or null
};

constexpr int MAX_CL_BRUSH_ENTITIES = 2047;

// The brush entities of this frame, in entity-number order.
extern ClientEntity* cl_brush_entities[MAX_CL_BRUSH_ENTITIES];
extern int cl_brush_entity_count;

// The client's box hull (built by CL_BuildBoxHull at every world reset).
extern BoxHull cl_box_hull;

// Rebuilds the brush-entity list from the network entities and writes each
// listed entity's world_mins and world_maxs.
void CL_ListBrushEntities();
// Empties the list (a new map: the entity records it points at were cleared).
void CL_ClearBrushEntities();

// One segment against one model placed at origin and angles. Brush models are
// clipped through the hull that fits the move box; anything else is clipped as
// the entity box (relative to origin). `ent` may be null.
void CL_ClipToEntity(ClientTrace* trace, ClientEntity* ent, const Model* model, const float origin[3],
                     const float angles[3], const float ent_mins[3], const float ent_maxs[3], const float start[3],
                     const float move_mins[3], const float move_maxs[3], const float end[3]);

// The segment against the client's world model and, with `entities`, every
// listed brush entity. Returns the fraction (1 without a client world); fills
// impact and normal when given.
float CL_TraceLine(const float start[3], const float end[3], float impact[3], float normal[3], bool entities);
