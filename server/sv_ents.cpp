// Entity updates: which entities a client sees (a fat visibility set around
// its eye, the per-client visibility fields, shedding when the datagram
// fills), one fast update per entity with what differs from its baseline and
// the alpha, scale and glow values; without a network game the local
// client's entity records are written directly and only a reduced update is
// sent. Also the per-frame pass over all edicts (one-frame effects, fading,
// automatic frames, flies, HUD mouse events).
// Needs: the map's nodes and visibility rows, the edicts and optional fields,
// the message catalogue writer, the client's entity records, the red-line
// effect, the interpreter for HUD events.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/services.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/random.h"
#include "models/model.h"
#include "particles/services.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_msg.h"
#include "server/sv_phys.h"
#include "server/sv_send.h"

// Turns server edicts into updates for one client, after gathering the map leaves that client's
// eye may see. SV_WriteEntityUpdates picks the network or the local path, and both end in
// WriteUpdates: it refills the shared set sv_fat_pvs, then takes the edicts from 1 up through
// selection, comparison with the baseline, extension values and writing. The set is overwritten
// for the next viewer, so a pointer from SV_ViewerVisibility holds only until the next call.
// SV_UpdateEntityEffects is a separate pass that changes the edicts themselves, and it drives the
// HUD mouse events.
uint8_t sv_fat_pvs[SV_FAT_PVS_BYTES];
// Bytes of the set in use for the current map. MergeLeafVisibility and LeafVisible take their
// bounds from it, so it must be set before either runs.
int sv_fat_pvs_bytes;
int sv_hud_mouse_buttons[2];

namespace {

constexpr int kMaxNodeDepth = 4096;  // a damaged node tree cannot recurse without end

// A plain cast of NaN or of a value outside the int range is undefined. NaN gives 0 and the rest
// is clamped; 2147483520 is the largest float below 2^31.
int ToInt(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return 2147483520;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int(f);
}

// An invalid string gives "" and not null, so callers may test the first character or compare at
// once.
const char* EdictText(edict* e, int field) {
    int value = E_INT(e, field);
    return PR_IsValidString(value) ? PR_GetString(value) : "";
}

int Room(const sizebuf* m) { return m->maxsize - m->cursize; }

bool IsPictureEntity(edict* e) {
    // The slot is a float the game program can set to anything, so it is checked before it indexes
    // sv.models.
    int slot = ToInt(E_FLOAT(e, FLD_model_slot));
    if (slot < 1 || slot > 255) return false;
    Model* m = sv.models[slot];
    return m && m->type == 3;
}

// Adds the visibility rows of the leaves around p to sv_fat_pvs. A point close to a splitting
// plane goes down both sides, which is what makes the set fat: recursion takes the front child and
// the loop goes on with the back one.
void MergeLeafVisibility(const float p[3], BrushNodeBase* node, int depth) {
    while (node) {
        // Depth counts loop steps as well as recursive calls, since most of the descent happens in
        // the loop.
        if (depth++ > kMaxNodeDepth) return;
        if (node->contents < 0) {
            if (node->contents == -2) return;  // solid: sees nothing
            const uint8_t* row = Mod_LeafVisRow(static_cast<BrushLeaf*>(node), sv.worldmodel);
            for (int i = 0; i < sv_fat_pvs_bytes; i++) sv_fat_pvs[i] |= row[i];
            return;
        }
        BrushNode* n = static_cast<BrushNode*>(node);
        const BrushPlane* plane = n->plane;
        if (!plane) return;
        // Types 0 to 2 are planes along an axis, where one coordinate is enough. With type 2, dist
        // 64 and p[2] of 70, d is 6, within the margin of 8, so both children are merged.
        float d = plane->type < 3 ? p[plane->type] - plane->dist
                                  : p[0] * plane->normal[0] + p[1] * plane->normal[1] +
                                        p[2] * plane->normal[2] - plane->dist;
        if (d > 8) {
            node = n->children[0];
        } else if (d < -8) {
            node = n->children[1];
        } else {
            MergeLeafVisibility(p, n->children[0], depth);
            node = n->children[1];
        }
    }
}

// True when at least one leaf the edict touches is in the set. An edict with no leaves is not
// visible.
bool LeafVisible(edict* e, const uint8_t* pvs) {
    int count = e->leaf_count;
    if (count > MAX_ENT_LEAFS) count = MAX_ENT_LEAFS;
    for (int i = 0; i < count; i++) {
        int n = e->leaf_numbers[i];
        // Leaf n sits in byte n / 8 at bit n % 8: leaf 13 is bit 5 of byte 1. The range check
        // comes first, so a leaf number outside the set counts as unseen.
        if (n >= 0 && n < sv_fat_pvs_bytes * 8 && (pvs[n >> 3] & (1 << (n & 7)))) return true;
    }
    return false;
}

// Steps shared by both paths: selection, shedding when the message is nearly full, the
// debugging box. False when the edict is not sent to this client.
bool SelectEdict(edict* client, edict* e, sizebuf* m) {
    const char* model = EdictText(e, FLD_model_path);
    // The client's own edict skips the model, ownership and visibility tests, but it can still be
    // shed below.
    if (e != client) {
        if (E_FLOAT(e, FLD_model_slot) == 0 || !model[0]) return false;
        int self = EDICT_TO_PROG(client);
        if (pr_optional.nodrawtoclient && E_INT(e, pr_optional.nodrawtoclient) == self) return false;
        if (pr_optional.drawonlytoclient) {
            int only = E_INT(e, pr_optional.drawonlytoclient);
            // A value of 0 means no restriction; otherwise the edict goes to that one client.
            if (only != 0 && only != self) return false;
        }
        // Picture entities are sent wherever the client stands.
        if (!IsPictureEntity(e) && !LeafVisible(e, sv_fat_pvs)) return false;
    }
    if (Room(m) < 16) {
        // The datagram is already at the unreliable limit, so it may not grow further.
        bool grew = m->maxsize + 4096 <= MAX_DATAGRAM && SV_GrowMessageBuffer(m, 4096);
        Con_Write(grew ? "+" : "-");
        Con_Write("packet overflow\n");
        const char* classname = EdictText(e, FLD_classname);
        // These go even when the buffer has just grown. The tests for less than 8 and less than 6
        // bytes matter only when growing failed, because growth adds 4096 bytes of room.
        if (model[0] && !strcmp(classname, "spike")) return false;
        if (!strncmp(model, "progs/zom", 9) || !strncmp(model, "progs/gib", 9)) return false;
        if (Room(m) < 8) {
            Con_Write("packet overflow..heavy level\n");
            if (!classname[0]) return false;
            if (Room(m) < 6) {
                int kind = ToInt(E_FLOAT(e, FLD_move_kind));
                if (kind == MOVETYPE_FLY || kind == MOVETYPE_BOUNCE) return false;
            }
        }
    }
    if (mod_showbbox.value != 0) SV_ShowEntityBox(e);
    return true;
}

// Alpha, scale and glow (step 7 of both paths) and the frame's high byte. False when a
// negative alpha hides the entity.
bool ExtensionValues(edict* e, MsgEntityUpdate* u) {
    u->alpha = 1.0f;
    u->scale = 1.0f;
    u->glow_size = 0;
    u->glow_red = u->glow_green = u->glow_blue = 0;
    int native = e->native_effect;
    // This 0.3 lasts only if the program has no alpha field, since the field's value, even 0,
    // replaces it below.
    if (native == 56 || native == 57 || native == 58) u->alpha = 0.3f;
    if (pr_optional.alpha) {
        u->alpha = E_FLOAT(e, pr_optional.alpha);
        // Returns before renderamt is looked at, so a nonzero renderamt cannot bring a hidden
        // entity back.
        if (u->alpha < 0) return false;
    }
    // Renderamt runs from 0 to 255 and wins over alpha when nonzero: 51 gives 0.2.
    if (pr_optional.renderamt && E_FLOAT(e, pr_optional.renderamt) != 0)
        u->alpha = E_FLOAT(e, pr_optional.renderamt) / 255;
    if (pr_optional.scale) {
        u->scale = E_FLOAT(e, pr_optional.scale);
        if (u->scale > 4) u->scale = 4;
    }
    if (pr_optional.glow_size) {
        u->glow_size = E_FLOAT(e, pr_optional.glow_size);
        if (u->glow_size > 1024) u->glow_size = 1024;
    }
    if (pr_optional.glow_red) u->glow_red = E_FLOAT(e, pr_optional.glow_red);
    if (pr_optional.glow_green) u->glow_green = E_FLOAT(e, pr_optional.glow_green);
    if (pr_optional.glow_blue) u->glow_blue = E_FLOAT(e, pr_optional.glow_blue);
    if (u->alpha < 1.0f) u->bits |= U_ALPHA;
    // The default scale of 1 sets the bit too; zero or a negative scale leaves it out.
    if (u->scale > 0 && u->scale <= 4) u->bits |= U_SCALE;
    if (native != 0) {
        // A glow size of -1 marks a native effect, whose number then travels in the red component.
        // This must follow the glow fields, which would otherwise overwrite it.
        u->glow_size = -1;
        u->glow_red = float(native);
    }
    if (u->glow_size >= 0 || u->glow_size == -1) u->bits |= U_GLOWSIZE | U_GLOWRED | U_GLOWGREEN | U_GLOWBLUE;

    int frame = ToInt(E_FLOAT(e, FLD_anim_frame));
    // Frame 300 has high byte 1 and low byte 44. The extra byte is flagged only when it differs
    // from the baseline's high byte.
    u->frame_high = (frame >> 8) & 0xFF;
    if (((int(e->baseline.frame) >> 8) & 0xFF) != u->frame_high) u->bits |= U_FRAME2;
    return true;
}

// Both paths select from edict 1 up; the eye point differs.
void WriteUpdates(edict* client, sizebuf* m, bool local) {
    if (!sv.edicts || !client) return;
    float eye[3];
    const float* org = E_VECTOR(client, FLD_position);
    const float* ofs = E_VECTOR(client, FLD_eye_offset);
    for (int i = 0; i < 3; i++) eye[i] = org[i] + ofs[i];
    // The chase height is added before the set is built, so visibility is taken from the raised
    // eye.
    if (local && Cvar_ValueOf("chase_active") != 0) eye[2] += Cvar_ValueOf("chase_up");
    // Must come before the loop, because SelectEdict tests every edict but the client's own and
    // the picture entities against this set.
    SV_ViewerVisibility(eye);

    for (int n = 1; n < sv.num_edicts; n++) {
        edict* e = EDICT_NUM(n);
        if (!SelectEdict(client, e, m)) continue;

        MsgEntityUpdate u = {};
        u.entity = n;
        const EdictBaseline& b = e->baseline;
        const float* pos = E_VECTOR(e, FLD_position);
        const float* ang = E_VECTOR(e, FLD_angles);
        float skin = E_FLOAT(e, FLD_skin_number);
        float effects = E_FLOAT(e, FLD_effect_bits);
        if (ToInt(E_FLOAT(e, FLD_move_kind)) == MOVETYPE_STEP) u.bits |= U_NOLERP;
        // The baseline keeps the skin in one unsigned byte. Read back as signed, a skin of -1,
        // stored as 255, compares equal and is not sent again.
        if (skin != float(int8_t(b.skin))) u.bits |= U_SKIN;
        if (effects != float(b.effects)) u.bits |= U_EFFECTS;

        if (local) {
            ClientEntity* ce = CL_EntityNum(n);
            for (int i = 0; i < 3; i++) {
                // The local update sets no origin, angle, frame or model bits, so the client's
                // record has to receive these values here. That happens before ExtensionValues, so
                // a hidden entity's record is kept current as well.
                ce->origin[i] = ce->base_state.origin[i] = pos[i];
                ce->angles[i] = ce->base_state.angles[i] = ang[i];
            }
            ce->base_state.frame = uint16_t(ToInt(E_FLOAT(e, FLD_anim_frame)));
            ce->base_state.model_index = uint16_t(ToInt(E_FLOAT(e, FLD_model_slot)));
        } else {
            for (int i = 0; i < 3; i++) {
                // Compared with the baseline, not with the last update, so a moved entity sends
                // its axis every time. Against a baseline of 100, 100.05 is left out and 100.5 is
                // sent. The shift relies on the three origin flags being neighbouring bits.
                float d = pos[i] - b.origin[i];
                if (d < -0.1f || d > 0.1f) u.bits |= U_ORIGIN1 << i;
            }
            if (ang[0] != b.angles[0]) u.bits |= U_ANGLE1;
            if (ang[1] != b.angles[1]) u.bits |= U_ANGLE2;
            if (ang[2] != b.angles[2]) u.bits |= U_ANGLE3;
            if (E_FLOAT(e, FLD_colour_map) != float(int8_t(b.colormap))) u.bits |= U_COLORMAP;
            if (E_FLOAT(e, FLD_anim_frame) != float(b.frame)) u.bits |= U_FRAME;
            if (E_FLOAT(e, FLD_model_slot) != float(b.modelindex)) u.bits |= U_MODEL;
            u.modelindex = ToInt(E_FLOAT(e, FLD_model_slot));
            u.frame = ToInt(E_FLOAT(e, FLD_anim_frame));
            u.colormap = ToInt(E_FLOAT(e, FLD_colour_map));
            for (int i = 0; i < 3; i++) {
                u.origin[i] = pos[i];
                u.angles[i] = ang[i];
            }
        }
        if (!ExtensionValues(e, &u)) continue;
        u.skin = ToInt(skin);
        u.effects = ToInt(effects);
        // An update that does not fit is left out: the datagram never passes the unreliable limit.
        SVC_EntityUpdate(m, u);
    }
}

}  // namespace

// Clears and rebuilds the shared set for one eye point. Without a usable world the set stays
// empty, and LeafVisible then fails for every edict.
uint8_t* SV_ViewerVisibility(const float point[3]) {
    Model* world = sv.worldmodel;
    // Rounds up with some slack: 100 leaves give 16 bytes where 13 would hold them. The clamp
    // below keeps the count inside the array.
    int bytes = world ? (world->numleaves + 31) / 8 : 0;
    if (bytes < 0) bytes = 0;
    if (bytes > SV_FAT_PVS_BYTES) bytes = SV_FAT_PVS_BYTES;
    sv_fat_pvs_bytes = bytes;
    memset(sv_fat_pvs, 0, size_t(bytes));
    if (world && world->nodes && world->numnodes > 0) SV_MergeLeafVisibility(point, world->nodes);
    return sv_fat_pvs;
}

// Adds to the set without clearing it, so several points can be merged after one
// SV_ViewerVisibility call has set the size.
void SV_MergeLeafVisibility(const float point[3], BrushNodeBase* node) { MergeLeafVisibility(point, node, 0); }

void SV_WriteEntityUpdates(edict* client, sizebuf* msg) {
    if (!SV_IsNetworkGame()) {
        SV_UpdateLocalEntities(client, msg);
        return;
    }
    WriteUpdates(client, msg, false);
}

void SV_UpdateLocalEntities(edict* client, sizebuf* msg) { WriteUpdates(client, msg, true); }

// Enlarges the message by n bytes and returns 1. On failure it returns 0 and leaves the message as
// it was.
int SV_GrowMessageBuffer(sizebuf* msg, int n) {
    // Written as a subtraction so that the check itself cannot overflow.
    if (n <= 0 || msg->maxsize > INT32_MAX - n) return 0;
    size_t size = size_t(msg->maxsize) + size_t(n);
    uint8_t* data;
    if (msg->grown) {
        // A failed realloc leaves the old block valid, so the result is kept apart until it is
        // known to be good.
        data = static_cast<uint8_t*>(realloc(msg->data, size));
        if (!data) return 0;
    } else {
        // The first growth moves the data to the heap, because the original storage may be a fixed
        // array that realloc must not be given.
        data = static_cast<uint8_t*>(malloc(size));
        if (!data) return 0;
        if (msg->maxsize > 0 && msg->data) memcpy(data, msg->data, size_t(msg->maxsize));
    }
    msg->data = data;
    msg->maxsize += n;
    msg->grown = 1;  // SZ_Release frees it
    return 1;
}

void SV_ShowEntityBox(edict* ent) {
    const float* lo = E_VECTOR(ent, FLD_world_min);
    const float* hi = E_VECTOR(ent, FLD_world_max);
    float c[8][3];
    // The bits of i choose the high side in x, y and z: corner 5 is high x, low y, high z.
    for (int i = 0; i < 8; i++) {
        c[i][0] = (i & 1) ? hi[0] : lo[0];
        c[i][1] = (i & 2) ? hi[1] : lo[1];
        c[i][2] = (i & 4) ? hi[2] : lo[2];
    }
    // Corners differing in one coordinate bit form the twelve edges.
    for (int i = 0; i < 8; i++)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit)) R_FxRedLine(c[i], c[i | bit]);
}

// Compares the pointer and buttons with the state kept in button0 (1 inside, 2 first button, 4
// second button) and calls the entity's touch and use functions. For these entities world_max is
// read as width and height from the position, not as a corner.
void SV_MouseHudEvents(edict* e) {
    int prev = ToInt(E_FLOAT(e, FLD_button0));
    const float* pos = E_VECTOR(e, FLD_position);
    const float* size = E_VECTOR(e, FLD_world_max);
    float mx = float(svs.hud_mouse[0]), my = float(svs.hud_mouse[1]);
    bool inside = mx > pos[0] && mx < pos[0] + size[0] && my > pos[1] && my < pos[1] + size[1];
    bool first = sv_hud_mouse_buttons[0] != 0, second = sv_hud_mouse_buttons[1] != 0;
    bool was_in = prev & 1, first_held = prev & 2, second_held = prev & 4;

    // The handler receives its event through two trace globals: the source in PG_tr_fraction and
    // the code in PG_tr_in_open.
    auto fire = [&](int field, float source, float code) {
        int fn = E_INT(e, field);
        if (!fn || !pr_globals) return;
        G_FLOAT(PG_tr_fraction) = source;
        G_FLOAT(PG_tr_in_open) = code;
        PR_ExecuteProgram(fn);
    };
    int state = 0;
    if (inside) {
        if (!was_in) fire(FLD_touch, 1, 1);
        if (!first) {
            // Sent on every pass while the pointer is inside and the first button is up, unlike
            // the other events, which need a change.
            fire(FLD_use, 8, 4);
            if (first_held) fire(FLD_use, 2, 8);
        } else if (!first_held) {
            fire(FLD_use, 2, 2);
        }
        if (!second) {
            if (second_held) fire(FLD_use, 4, 64);
        } else if (!second_held) {
            fire(FLD_use, 4, 32);
        }
        state = 1 | (first ? 2 : 0) | (second ? 4 : 0);
    } else {
        // Leaving ends any held button as well. The state becomes 0, so coming back with the
        // button still down counts as a new press.
        if (was_in) fire(FLD_touch, 1, 256);
        if (first_held) fire(FLD_use, 2, 4);
        if (second_held) fire(FLD_use, 4, 64);
    }
    // Stored after the handlers have run, so a value they write to button0 is lost.
    E_FLOAT(e, FLD_button0) = float(state);
}

void SV_UpdateEntityEffects() {
    if (!sv.edicts) return;
    for (int n = 1; n < sv.num_edicts; n++) {
        edict* e = EDICT_NUM(n);
        int effects = ToInt(E_FLOAT(e, FLD_effect_bits));
        if (effects & 2) E_FLOAT(e, FLD_effect_bits) = float(effects & ~2);

        // Alpha 0 counts as not yet started and becomes 1. It then drops by 0.01 a pass, and the
        // edict is released once it is at 0.02 or less, after roughly a hundred passes.
        if (!e->free && pr_optional.alpha && ToInt(E_FLOAT(e, FLD_fade_kind)) == 23) {
            float a = E_FLOAT(e, pr_optional.alpha);
            if (a == 0) {
                E_FLOAT(e, pr_optional.alpha) = 1.0f;
            } else if (a > 0.02f) {
                E_FLOAT(e, pr_optional.alpha) = a - 0.01f;
            } else {
                ED_Release(e);
                // The edict has just been released, so the steps below must not touch it.
                continue;
            }
        }

        if (pr_optional.autoanimagic && E_FLOAT(e, pr_optional.autoanimagic) != 0) {
            int low = pr_optional.autoanimagic_lowframe ? ToInt(E_FLOAT(e, pr_optional.autoanimagic_lowframe)) : 0;
            // Counts down and wraps: with a field value of 5 and a low frame of 2 the frames run
            // 5, 4, 3, 2, 5.
            if (E_FLOAT(e, FLD_anim_frame) <= float(low))
                E_FLOAT(e, FLD_anim_frame) = E_FLOAT(e, pr_optional.autoanimagic);
            else
                E_FLOAT(e, FLD_anim_frame) -= 1;
        }

        if (r_efflies.value == 2 && E_FLOAT(e, FLD_hit_points) < 0) {
            // For random numbers from 0 to 32767, those up to 131 pass, about 0.4 percent a pass.
            // Nothing in this pass clears the bit again.
            if (double(Random_Int()) * 500.0 / 32767.0 < 2)
                E_FLOAT(e, FLD_effect_bits) = float(ToInt(E_FLOAT(e, FLD_effect_bits)) | 1);
        }

        if (!e->free && mod_mousehud.value != 0 && IsPictureEntity(e)) SV_MouseHudEvents(e);
    }
}
