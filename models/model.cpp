// Model cache: the table of known models, loading by name with the loader chosen by the
// file's magic, the reload of evicted alias data, and the two questions world code asks of a
// map: the leaf holding a point and the visibility row of a leaf.
// Needs the hunk and cache (core/zone.h), the file system (core/filesys.h), console variables
// and commands, and the loaders of maps (map_load.cpp), alias models and sprites.
#include "models/model.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/filesys.h"
#include "models/alias.h"
#include "models/model_util.h"
#include "models/sprite.h"

Model* loadmodel = nullptr;
char loadname[32];
int mod_numknown = 0;
Model mod_known[MAX_MOD_KNOWN];
int mod_version30_loaded = 0;

cvar gl_subdivide_size = {"gl_subdivide_size", "128", 1, 0, 0, nullptr, 0, nullptr};

// Search-path elements of maps' embedded packs; they live in the level's hunk.
constexpr int kMaxMapPacks = 64;
static SearchPath* mod_map_packs[kMaxMapPacks];
static int mod_num_map_packs = 0;

// Records added for names a server or a demo sent; see Mod_FindAndLoadServerNamed.
static int mod_server_known = 0;

static uint8_t mod_vis_row[kModVisRowBytes];
static uint8_t mod_all_visible[kModVisRowBytes];

void Mod_InitCache() {
    Cvar_RegisterVariable(&gl_subdivide_size);
    std::memset(mod_all_visible, 0xFF, sizeof mod_all_visible - 1);
    mod_all_visible[sizeof mod_all_visible - 1] = 0;
}

void Mod_ResetForTests() {
    std::memset(mod_known, 0, sizeof mod_known);
    mod_numknown = 0;
    mod_server_known = 0;
    loadmodel = nullptr;
    loadname[0] = 0;
    mod_num_map_packs = 0;
}

static Model* ModFindKnown(const char* key) {
    for (int i = 0; i < mod_numknown; i++)
        if (!std::strcmp(mod_known[i].name, key)) return &mod_known[i];
    return nullptr;
}

Model* Mod_FindOrAddKnown(const char* name) {
    if (!name[0]) {
        // An empty name takes the first nameless record, else the next free one, uncounted.
        for (int i = 0; i < mod_numknown; i++)
            if (!mod_known[i].name[0]) return &mod_known[i];
        if (mod_numknown == MAX_MOD_KNOWN) Host_Error("mod_numknown == MAX_MOD_KNOWN");
        return &mod_known[mod_numknown];
    }
    // Names are kept to 255 characters; a longer one is looked up by what is kept of it, so
    // asking again finds the same record instead of filling the table.
    char key[kModNameSize];
    ModCopyText(key, sizeof key, name);
    if (Model* known = ModFindKnown(key)) return known;
    if (mod_numknown == MAX_MOD_KNOWN) Host_Error("mod_numknown == MAX_MOD_KNOWN");
    Model* m = &mod_known[mod_numknown];
    std::memcpy(m->name, key, sizeof m->name);
    m->loadpending = 1;
    mod_numknown++;
    return m;
}

// Records whose data live in the reloadable cache: alias models of generations Y1, Y2 and the
// Y3 multi-mesh models. Both are reloaded when their data was evicted.
static bool ModHasCacheData(const Model* m) {
    return m->type == kModAlias || m->type == kModY3;
}

// Saves the load context so that a load started from inside another (texture scripts load
// grass models while a map's textures load) leaves the outer load's globals intact.
struct LoadContextGuard {
    Model* saved_model;
    char saved_name[sizeof loadname];
    LoadContextGuard() : saved_model(loadmodel) { std::memcpy(saved_name, loadname, sizeof loadname); }
    ~LoadContextGuard() {
        loadmodel = saved_model;
        std::memcpy(loadname, saved_name, sizeof loadname);
    }
};

static void ModSetLoadName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* start = slash ? slash + 1 : path;
    const char* dot = std::strrchr(start, '.');
    size_t len = dot ? static_cast<size_t>(dot - start) : std::strlen(start);
    if (len >= sizeof loadname) len = sizeof loadname - 1;
    std::memcpy(loadname, start, len);
    loadname[len] = 0;
}

Model* Mod_LoadModel(Model* model, int crash) {
    if (!model) {
        Con_Write("Model is null in Mod_LoadModel\n");
        return nullptr;
    }
    model->procedural = 0;
    if (!model->loadpending) {
        if (!ModHasCacheData(model)) return model;
        if (Cache_Touch(&model->cache)) return model;
    }

    char filename[kModNameSize + 64];
    if (model->name[0] == '*')
        std::snprintf(filename, sizeof filename, "%s/%s", ModCvarString("gl_decalfolder", "mapmodel"),
                      model->name + 1);
    else
        std::snprintf(filename, sizeof filename, "%s", model->name);

    LoadContextGuard guard;
    uint8_t stackbuf[1024];
    const uint8_t* data = nullptr;
    size_t size = 0;
    // The file bytes stay valid for the whole load: a nested load reuses the temporary
    // block, so anything read there is copied out first.
    std::vector<uint8_t> owned;
    const bool builtin = !std::strncmp(model->name, "progs/fx_", 9);
    if (builtin) {
        model->procedural = 1;
    } else {
        uint8_t* buf = COM_LoadToBuffer(filename, stackbuf, sizeof stackbuf);
        if (!buf) {
            if (crash) Host_Error("Mod_NumForName: %s not found", model->name);
            return nullptr;
        }
        size = COM_FileSize > 0 ? static_cast<size_t>(COM_FileSize) : 0;
        if (buf != stackbuf) {
            owned.assign(buf, buf + size + 1);
            data = owned.data();
        } else {
            data = buf;
        }
    }

    ModSetLoadName(model->name);
    loadmodel = model;
    model->loadpending = 0;
    // A load cut short by a game error leaves a half-filled record pointing into memory that
    // is about to be freed: it must be loaded afresh when asked for again.
    struct FailedLoadGuard {
        Model* m;
        int exceptions = std::uncaught_exceptions();
        ~FailedLoadGuard() {
            if (std::uncaught_exceptions() > exceptions) m->loadpending = 1;
        }
    } failed_guard{model};

    if (builtin) {
        Mod_LoadBuiltinEffectModel(model);
        return model;
    }
    if (!std::strncmp(model->name, "pics/", 5)) {
        Mod_LoadPicModel(model);
        return model;
    }
    uint32_t magic = 0;
    if (size >= 4) magic = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    auto id = [](const char* s) {
        return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint8_t>(s[1]) << 8 |
               static_cast<uint8_t>(s[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
    };
    if (magic == id("ZUPO"))
        Mod_LoadAliasModel(model, data, size);
    else if (magic == id("ZUP2"))
        Mod_LoadY2AliasModel(model, data, size);
    else if (magic == id("ZUP3"))
        Mod_LoadY3AliasModel(model, data, size);
    else if (magic == id("ZUSP"))
        Mod_LoadSpriteModel(model, data, size);
    else
        Mod_LoadBrushModel(model, data, size);
    return model;
}

Model* Mod_FindAndLoad(const char* name, int crash) {
    return Mod_LoadModel(Mod_FindOrAddKnown(name), crash);
}

void* Mod_Extradata(Model* model) {
    // Sprite data sit on the hunk behind the same field; only cached kinds are touched.
    if (!ModHasCacheData(model)) {
        if (model->loadpending) Mod_LoadModel(model, 1);
        if (!model->cache.data) Host_Error("Mod_Extradata: caching failed");
        return model->cache.data;
    }
    if (void* d = Cache_Touch(&model->cache)) return d;
    Mod_LoadModel(model, 1);
    if (!model->cache.data) Host_Error("Mod_Extradata: caching failed");
    return model->cache.data;
}

// Only a record already known is touched: the names come from a server, and a record added
// here for a name that no file answers would stay in the table for the rest of the run.
void Mod_TouchKnown(const char* name) {
    char key[kModNameSize];
    ModCopyText(key, sizeof key, name);
    Model* m = ModFindKnown(key);
    if (m && !m->loadpending && ModHasCacheData(m)) Cache_Touch(&m->cache);
}

Model* Mod_FindAndLoadServerNamed(const char* name) {
    if (!name || !name[0]) return nullptr;
    char key[kModNameSize];
    ModCopyText(key, sizeof key, name);
    if (Model* known = ModFindKnown(key)) return Mod_LoadModel(known, 0);
    // Records never leave the table, so what servers may add is bounded, leaving the rest for
    // the player's own levels.
    if (mod_server_known >= kModServerKnown) {
        Con_Write("Model %s refused: servers have named %d new models\n", key, kModServerKnown);
        return nullptr;
    }
    const int before = mod_numknown;
    Model* m = Mod_FindOrAddKnown(key);
    mod_server_known++;
    Model* loaded = Mod_LoadModel(m, 0);
    // No file of that name: the record is taken back, so a missing name costs nothing.
    if (!loaded && m->loadpending && before + 1 == mod_numknown && m == &mod_known[before]) {
        std::memset(m, 0, sizeof *m);
        mod_numknown = before;
        mod_server_known--;
    }
    return loaded;
}

void Mod_ClearKnown() {
    for (int i = 0; i < mod_numknown; i++)
        if (mod_known[i].type != kModAlias) mod_known[i].loadpending = 1;
    Mod_RemoveMapPacks();
}

BrushLeaf* Mod_PointInLeaf(const float p[3], Model* model) {
    if (!model) Host_Error("Mod_PointInLeaf: bad model");
    if (!model->nodes || model->numnodes <= 0) return nullptr;
    int head = model->hulls[0].firstclipnode;
    if (head < 0 || head >= model->numnodes) return nullptr;
    // The loader refused cyclic trees and out-of-range children, so this walk ends.
    const BrushNodeBase* n = &model->nodes[head];
    while (n->contents == 0) {
        const BrushNode* node = static_cast<const BrushNode*>(n);
        const BrushPlane* pl = node->plane;
        float d = pl->type < 3 ? p[pl->type] : p[0] * pl->normal[0] + p[1] * pl->normal[1] + p[2] * pl->normal[2];
        n = node->children[d < pl->dist ? 1 : 0];
    }
    return const_cast<BrushLeaf*>(static_cast<const BrushLeaf*>(n));
}

uint8_t* Mod_DecompressLeafVis(const uint8_t* in, Model* model) {
    int row = (model->numleaves + 7) / 8;
    if (row < 0) row = 0;
    if (row > kModVisRowBytes) row = kModVisRowBytes;
    if (!in) {
        std::memset(mod_vis_row, 0xFF, static_cast<size_t>(row));
        return mod_vis_row;
    }
    // Reads stop at the end of the model's visibility data; what is missing stays invisible.
    if (!model->visdata || in < model->visdata || in >= model->visdata + model->visdatasize) {
        std::memset(mod_vis_row, 0xFF, static_cast<size_t>(row));
        return mod_vis_row;
    }
    const uint8_t* end = model->visdata + model->visdatasize;
    uint8_t* out = mod_vis_row;
    uint8_t* out_end = mod_vis_row + row;
    do {
        if (in >= end) break;
        if (*in) {
            *out++ = *in++;
            continue;
        }
        if (in + 1 >= end) {
            in = end;
            break;
        }
        int c = in[1];
        in += 2;
        while (c-- > 0 && out < out_end) *out++ = 0;
    } while (out < out_end);
    if (out < out_end) std::memset(out, 0, static_cast<size_t>(out_end - out));
    return mod_vis_row;
}

uint8_t* Mod_LeafVisRow(BrushLeaf* leaf, Model* model) {
    if (leaf == model->leaves) return mod_all_visible;
    return Mod_DecompressLeafVis(leaf->compressed_vis, model);
}

int Mod_HasFullbrights(const uint8_t* pixels, int count) {
    for (int i = 0; i < count; i++)
        if (pixels[i] > 223) return 1;
    return 0;
}

void Mod_NoteMapPack(SearchPath* element) {
    if (mod_num_map_packs == kMaxMapPacks) Mod_RemoveMapPacks();
    mod_map_packs[mod_num_map_packs++] = element;
}

void Mod_RemoveMapPacks() {
    for (int i = 0; i < mod_num_map_packs; i++) {
        for (SearchPath** link = &com_searchpaths; *link; link = &(*link)->next) {
            if (*link == mod_map_packs[i]) {
                *link = (*link)->next;
                break;
            }
        }
    }
    mod_num_map_packs = 0;
}

void Mod_ListCached_f() {
    Con_Write("Cached models:\n");
    for (int i = 0; i < mod_numknown; i++) Con_Write("%8p : %s\n", mod_known[i].cache.data, mod_known[i].name);
}
