// Efrags, light styles and dynamic lights: links static entities into the world leaves their
// boxes touch so the world walk can list them, turns light-style patterns into brightness values
// each scene, marks the surfaces each dynamic light reaches (through the visibility rows, or the
// node tree), and samples the lightmap under a point to light models.
// Needs the map records, the client's efrag pool, light styles and dynamic lights, and the scene
// state (r_main.cpp).
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "render/render.h"

// Each efrag sits on two lists at once, its entity's chain and its leaf's, so R_StoreEfrags can go
// from a leaf to entities and R_RemoveEntityEfrags from an entity back to its leaves. Light marks
// are stamped with r_scene.sceneCount, so they lapse when the next scene begins and nothing has to
// clear them. R_UpdateLightStyles must fill its table before a lightmap is sampled, since
// R_LightAtPointRecursive scales the samples by it. The link state below serves one entity at a
// time.
int r_lightstyle_values[256];
// Stamp for one light's pass over the leaves: several leaves can list the same surface, and a
// surface whose lightframe equals this has been tested already.
int r_light_mark_counter;
float r_entity_light[3];
// Where the light sample last crossed a node plane, and that plane below. Both are overwritten at
// each crossing tried, so after a miss they hold the last try, not a hit.
float r_floor_point[3];
BrushPlane* r_floor_plane;

namespace {

ClientEntity* link_entity;
float link_mins[3], link_maxs[3];
// Address of the pointer the next efrag goes into, so appending needs no special case for an empty
// chain.
Efrag** link_last;
// The first node whose plane splits the box, or the first leaf reached when none does.
BrushNodeBase* link_top;

float PlaneDist(const BrushPlane* p, const float v[3]) {
    // Types 0 to 2 are planes along an axis, where the dot product is one coordinate: type 2 with
    // dist 64 and v[2] 100 gives 36.
    if (p->type < 3) return v[p->type] - p->dist;
    return v[0] * p->normal[0] + v[1] * p->normal[1] + v[2] * p->normal[2] - p->dist;
}

void LinkEfragsOnNode(BrushNodeBase* nb) {
    if (nb->contents == kContentsSolid) return;
    if (nb->contents < 0) {
        if (!link_top) link_top = nb;
        Efrag* ef = client_state.free_efrag_list;
        // With the pool empty this leaf goes without a link, but the efrags linked before it stay
        // in place.
        if (!ef) {
            Con_Write("Too many efrags!\n");
            return;
        }
        // The free list is threaded through nextOfEntity, the same field as the entity's chain, so
        // it must be read here before it is cleared below.
        client_state.free_efrag_list = ef->nextOfEntity;
        ef->entity = link_entity;
        *link_last = ef;
        link_last = &ef->nextOfEntity;
        ef->nextOfEntity = nullptr;
        BrushLeaf* leaf = static_cast<BrushLeaf*>(nb);
        ef->leaf = leaf;
        ef->nextInLeaf = leaf->efrags;
        leaf->efrags = ef;
        return;
    }
    BrushNode* node = static_cast<BrushNode*>(nb);
    const BrushPlane* p = node->plane;
    int sides;
    // Bit 1 stands for the front child, bit 2 for the back. A box from 10 to 50 against dist 10
    // goes to the front only, since touching is not crossing; against dist 30 it goes down both.
    if (p->type < 3) {
        if (p->dist <= link_mins[p->type])
            sides = 1;
        else if (p->dist >= link_maxs[p->type])
            sides = 2;
        else
            sides = 3;
    } else {
        sides = BoxOnPlaneSideParts(link_mins, link_maxs, p->normal, p->dist, p->type, p->signbits);
    }
    if (sides == 3 && !link_top) link_top = node;
    if (sides & 1) LinkEfragsOnNode(node->children[0]);
    if (sides & 2) LinkEfragsOnNode(node->children[1]);
}

void MarkSurface(BrushSurface* s, int bit) {
    // The first light to reach a surface in a scene wipes the bits of an earlier scene; later
    // lights add theirs.
    if (s->dlightframe != r_scene.sceneCount) {
        s->dlightbits = 0;
        s->dlightframe = r_scene.sceneCount;
    }
    s->dlightbits |= bit;
}

float TexAxis(const BrushTexMapping* ti, int axis, const float p[3]) {
    return p[0] * ti->vecs[axis][0] + p[1] * ti->vecs[axis][1] + p[2] * ti->vecs[axis][2] + ti->vecs[axis][3];
}

// Goes through the leaves in the visibility row of the light's own leaf, so a surface listed only
// in leaves outside that row is not considered. Without a row it falls back to the node walk.
void MarkLightByVisibility(DynamicLight* l, int bit, Model* world) {
    BrushLeaf* leaf = Mod_PointInLeaf(l->origin, world);
    if (!leaf || !leaf->compressed_vis || !world->visdata) {
        if (world->nodes) R_MarkLightByNodes(l, bit, world->nodes);
        return;
    }
    r_light_mark_counter++;
    float r2 = 2 * l->radius;
    float bmin[3], bmax[3];
    for (int k = 0; k < 3; k++) {
        bmin[k] = l->origin[k] - r2;
        bmax[k] = l->origin[k] + r2;
    }
    // The row is read from the map's visibility lump: every byte and leaf number is checked
    // against the lump's end and the leaf table.
    const uint8_t* in = leaf->compressed_vis;
    const uint8_t* end = world->visdata + world->visdatasize;
    if (in < world->visdata || in >= end) return;
    int rowbytes = (world->numleaves + 7) / 8;
    int maxleaf = world->numleafrecords - 1;
    for (int v = 0; v < rowbytes && in < end;) {
        uint8_t bits = *in++;
        // A zero byte is followed by a count of row bytes to skip: 0 then 5 passes over 40 leaves.
        if (!bits) {
            if (in >= end) break;
            v += *in++;
            continue;
        }
        for (int b = 0; b < 8; b++) {
            if (!(bits & (1 << b))) continue;
            // Leaf 0 has no bit in the row, so bit 0 of byte 0 is leaf 1, and byte 2, bit 3 is
            // leaf 20.
            int li = v * 8 + b + 1;
            if (li > world->numleaves || li > maxleaf) break;
            BrushLeaf* lf = &world->leaves[li];
            if (lf->visframe != r_scene.visCount || lf->contents == kContentsSolid) continue;
            bool overlap = true;
            for (int k = 0; k < 3; k++)
                if (lf->minmaxs[k] > bmax[k] || lf->minmaxs[3 + k] < bmin[k]) overlap = false;
            if (!overlap) continue;
            for (int i = 0; i < lf->nummarksurfaces; i++) {
                BrushSurface* s = lf->firstmarksurface[i];
                if (s->lightframe == r_light_mark_counter) continue;
                s->lightframe = r_light_mark_counter;
                // d is signed by the plane's normal and places the impact point; k is signed by
                // the way the surface faces, which kSurfPlaneBack reverses. The margin of 0.25
                // keeps a light that lies almost on the face.
                float d = PlaneDist(s->plane, l->origin);
                float k = (s->flags & kSurfPlaneBack) ? -d : d;
                if (k < -0.25f || k >= r2) continue;
                float impact[3];
                for (int c = 0; c < 3; c++) impact[c] = l->origin[c] - s->plane->normal[c] * d;
                // Squared distance to the surface's rectangle: the plane distance plus the
                // overshoot on each texture axis. With an extent of 64 the limit is 80, so an st
                // of 100 adds 20 squared, 400, and an st from 0 to 80 adds nothing.
                float acc = k * k;
                for (int axis = 0; axis < 2; axis++) {
                    int st = static_cast<int>(TexAxis(s->texinfo, axis, impact) - s->texturemins[axis]);
                    if (st < 0)
                        acc += static_cast<float>(st) * st;
                    else if (st > s->extents[axis] + 16)
                        acc += static_cast<float>(st - s->extents[axis] - 16) * (st - s->extents[axis] - 16);
                }
                if (acc >= r2 * r2) continue;
                MarkSurface(s, bit);
            }
        }
        v++;
    }
}

}  // namespace

// Starts a new chain, so an entity that is already linked must go through R_RemoveEntityEfrags
// first; otherwise its old efrags stay in the leaf lists and never return to the pool.
void R_LinkEntityEfrags(ClientEntity* ent) {
    Model* world = client_state.world_model;
    if (!ent || !ent->model || !world || !world->nodes) return;
    link_entity = ent;
    link_last = &ent->efrag_chain;
    link_top = nullptr;
    for (int k = 0; k < 3; k++) {
        link_mins[k] = ent->origin[k] + ent->model->mins[k];
        link_maxs[k] = ent->origin[k] + ent->model->maxs[k];
    }
    LinkEfragsOnNode(world->nodes);
    ent->enclosing_node = static_cast<BrushNode*>(link_top);
}

void R_RemoveEntityEfrags(ClientEntity* ent) {
    Efrag* ef = ent->efrag_chain;
    while (ef) {
        // Walking by the address of each link removes the head of the leaf's list the same way as
        // an efrag further down.
        for (Efrag** link = &ef->leaf->efrags; *link; link = &(*link)->nextInLeaf) {
            if (*link == ef) {
                *link = ef->nextInLeaf;
                break;
            }
        }
        // Read before nextOfEntity is reused to thread the efrag onto the free list.
        Efrag* next = ef->nextOfEntity;
        ef->nextOfEntity = client_state.free_efrag_list;
        client_state.free_efrag_list = ef;
        ef = next;
    }
    ent->efrag_chain = nullptr;
}

void R_StoreEfrags(Efrag** chain) {
    for (Efrag* ef = *chain; ef; ef = ef->nextInLeaf) {
        ClientEntity* e = ef->entity;
        if (!e || !e->model) continue;
        int type = e->model->type;
        // The kind comes from a loaded model record: a bad one ends the level, not the program.
        if (type < 0 || type > 4) Host_Error("R_StoreEfrags: Bad entity type %d\n", type);
        // An entity is met once for each leaf it touches; the stamp lists it once per scene. When
        // the list is full it is left out unstamped.
        if (e->listed_frame != r_scene.sceneCount && visible_count < MAX_VISIBLE_ENTITIES) {
            visible_list[visible_count++] = e;
            e->listed_frame = r_scene.sceneCount;
        }
    }
}

void R_UpdateLightStyles() {
    // Patterns move on ten times a second: at time 2.37 n is 23, so a pattern of 10 letters is at
    // index 3.
    int n = TruncToInt(client_state.time * 10);  // the clock follows the server's time
    for (int s = 0; s < MAX_LIGHT_STYLES; s++) {
        const LightStyle& ls = light_styles[s];
        int len = ls.pattern_length;
        if (len <= 0) {
            // 256 is full brightness, because the sampler divides by 256.
            r_lightstyle_values[s] = 256;
            continue;
        }
        if (len > 63) len = 63;
        int idx = n % len;
        // The remainder takes the sign of n: -3 % 10 is -3, which becomes 7.
        if (idx < 0) idx += len;
        int c = static_cast<signed char>(ls.pattern[idx]);
        // Each letter above 'a' adds 25, so 'm' gives 300 plus r_baselight.
        r_lightstyle_values[s] = TruncToInt((c - 'a') * 25 + r_baselight.value);
    }
}

void R_MarkDynamicLights() {
    Model* world = client_state.world_model;
    if (!world || !world->nodes) return;
    for (int i = 0; i < MAX_DYNAMIC_LIGHTS; i++) {
        DynamicLight* l = &dynamic_lights[i];
        if (l->expire_time < client_state.time || l->radius == 0) continue;
        MarkLightByVisibility(l, 1 << (i & 31), world);
    }
}

// Loops while the light's sphere lies wholly on one side of the plane, and recurses only where
// both children must be visited.
void R_MarkLightByNodes(DynamicLight* l, int bit, BrushNodeBase* nb) {
    Model* world = client_state.world_model;
    while (nb && nb->contents >= 0) {
        BrushNode* node = static_cast<BrushNode*>(nb);
        float d = PlaneDist(node->plane, l->origin);
        float r = l->radius;
        if (d > r) {
            nb = node->children[0];
            continue;
        }
        if (d < -r) {
            nb = node->children[1];
            continue;
        }
        for (int i = 0; i < node->numsurfaces; i++) {
            int si = node->firstsurface + i;
            if (!world || si >= world->nummapsurfaces) break;
            BrushSurface* s = &world->mapsurfaces[si];
            float impact[3];
            for (int c = 0; c < 3; c++) impact[c] = l->origin[c] - s->plane->normal[c] * d;
            float e[2];
            for (int axis = 0; axis < 2; axis++) {
                float lv = TexAxis(s->texinfo, axis, impact) - s->texturemins[axis];
                // m is the nearest point inside the surface, so e is how far outside the light
                // falls: with an extent of 64, lv 100.2 gives m 64 and e 36, while a point inside
                // gives 0.
                float m = static_cast<float>(static_cast<int>(lv + 0.5f));
                if (m < 0) m = 0;
                if (m > s->extents[axis]) m = s->extents[axis];
                e[axis] = static_cast<float>(static_cast<int>(lv - m));
            }
            if (e[0] * e[0] + e[1] * e[1] + d * d < r * r) MarkSurface(s, bit);
        }
        BrushNodeBase* c0 = node->children[0];
        BrushNodeBase* c1 = node->children[1];
        bool l0 = c0->contents < 0, l1 = c1->contents < 0;
        // A leaf child ends its branch: two leaves end the walk, and one leaves only the other
        // child to follow.
        if (l0 && l1) return;
        if (l0) {
            nb = c1;
        } else if (!l1) {
            R_MarkLightByNodes(l, bit, c0);
            nb = c1;
        } else {
            nb = c0;
        }
    }
}

float R_SampleLightAt(const float point[3]) {
    Model* world = client_state.world_model;
    if (!world || !world->lightdata || !world->nodes) {
        r_entity_light[0] = r_entity_light[1] = r_entity_light[2] = 255;
        return 255;
    }
    // The sample is added on top of r_ambient, so a point with no lit surface within 2048 units
    // below keeps the ambient value alone.
    r_entity_light[0] = r_entity_light[1] = r_entity_light[2] = r_ambient.value;
    float end[3] = {point[0], point[1], point[2] - 2048};
    R_LightAtPointRecursive(r_entity_light, world->nodes, point, end);
    return (r_entity_light[0] + r_entity_light[1] + r_entity_light[2]) * 0.33333334f;
}

// Follows the segment through the tree, near side first, and adds the light of the first surface
// it meets to colour. Returns 1 on a hit, which stops the callers' search.
int R_LightAtPointRecursive(float colour[3], BrushNodeBase* nb, const float start[3], const float end[3]) {
    if (!nb || nb->contents < 0) return 0;
    BrushNode* node = static_cast<BrushNode*>(nb);
    float front = PlaneDist(node->plane, start);
    float back = PlaneDist(node->plane, end);
    if ((front < 0) == (back < 0)) return R_LightAtPointRecursive(colour, node->children[front < 0 ? 1 : 0], start, end);
    // The two distances differ in sign here, so the divisor is not zero: 30 in front and 10 behind
    // gives 30 / 40, a crossing at 0.75 of the way.
    float frac = front / (front - back);
    float mid[3];
    for (int k = 0; k < 3; k++) mid[k] = start[k] + (end[k] - start[k]) * frac;
    int side = front < 0;
    if (R_LightAtPointRecursive(colour, node->children[side], start, mid)) return 1;
    std::memcpy(r_floor_point, mid, sizeof mid);
    r_floor_plane = node->plane;
    Model* world = client_state.world_model;
    for (int i = 0; i < node->numsurfaces; i++) {
        int si = node->firstsurface + i;
        if (!world || si >= world->nummapsurfaces) break;
        BrushSurface* s = &world->mapsurfaces[si];
        // These kinds are passed through, so the sample goes on to what lies beyond them.
        if (s->flags & (kSurfDrawTiled | kSurfDrawSky | kSurfDrawTurb)) continue;
        const BrushTexMapping* ti = s->texinfo;
        int ds = static_cast<int>(TexAxis(ti, 0, mid));
        int dt = static_cast<int>(TexAxis(ti, 1, mid));
        if (ds < s->texturemins[0] || dt < s->texturemins[1]) continue;
        ds -= s->texturemins[0];
        dt -= s->texturemins[1];
        if (ds > s->extents[0] || dt > s->extents[1]) continue;
        // A surface without samples still counts as the hit, but adds no light.
        if (s->samples) {
            // There is a light texel every 16 units and one more to close the far edge: an extent
            // of 64 has 5. A ds of 37 is texel 2, 5 sixteenths of the way to texel 3.
            int smax = (s->extents[0] >> 4) + 1, tmax = (s->extents[1] >> 4) + 1;
            int fs = ds & 15, ft = dt & 15;
            int x = ds >> 4, y = dt >> 4;
            // A point on the far edge has no neighbour beyond it: the edge texel stands in, so
            // the sample never reads past this surface's lightmap.
            int x1 = x + 1 < smax ? x + 1 : smax - 1;
            int y1 = y + 1 < tmax ? y + 1 : tmax - 1;
            int sum[4][3] = {};
            const uint8_t* lm = s->samples;
            // Each style has its own block of smax * tmax RGB texels, one after another, and 255
            // ends the list.
            for (int slot = 0; slot < 4 && s->styles[slot] != 255; slot++) {
                float scale = r_lightstyle_values[s->styles[slot]] / 256.0f;
                const int texels[4] = {y * smax + x, y * smax + x1, y1 * smax + x, y1 * smax + x1};
                for (int q = 0; q < 4; q++)
                    for (int c = 0; c < 3; c++) sum[q][c] += static_cast<int>(lm[texels[q] * 3 + c] * scale);
                lm += smax * tmax * 3;
            }
            for (int c = 0; c < 3; c++) {
                // Blends in sixteenths, first across and then down: 100 and 132 at fs 5 give 100 +
                // (160 >> 4), which is 110.
                int top = sum[0][c] + (((sum[1][c] - sum[0][c]) * fs) >> 4);
                int bottom = sum[2][c] + (((sum[3][c] - sum[2][c]) * fs) >> 4);
                colour[c] += static_cast<float>(top + (((bottom - top) * ft) >> 4));
            }
        }
        return 1;
    }
    return R_LightAtPointRecursive(colour, node->children[1 - side], mid, end);
}
