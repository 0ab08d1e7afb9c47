// Y3 models ("ZUP3"): several meshes (surfaces) of fixed-point vertices, one texture each, and
// optional ".skin" files next to the model that give each mesh further textures by mesh name.
// The cache block is the file followed by every surface's skin slots and float positions.
// The whole file is checked before anything is allocated: every surface, triangle list,
// texture-coordinate and vertex section must lie inside the file at 4-byte-aligned offsets,
// every triangle index must name a vertex and every surface must carry the model's frame
// count, because the renderer indexes them without checks.
// Needs the model records, the cache and zone, the file system's search path and directory
// listing, the image loaders, the particle and detail textures, the named effects and the
// model scripts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/filesys.h"
#include "core/reader.h"
#include "core/zone.h"
#include "models/alias.h"
#include "models/image.h"
#include "models/model.h"
#include "models/scripts.h"
#include "particles/services.h"

namespace {

// '*' matches any run of characters; everything else matches itself.
bool GlobMatch(const char* pat, const char* s) {
    if (!*pat) return !*s;
    if (*pat == '*') {
        for (const char* t = s;; t++) {
            if (GlobMatch(pat + 1, t)) return true;
            if (!*t) return false;
        }
    }
    return *s == *pat && GlobMatch(pat + 1, s + 1);
}

struct SkinListing {
    char** list;
    int limit;
    int count;
    const char* filepat;
    std::string prefix;  // what goes before the file name in the result
};

bool AddListed(const char* fullpath, void* ctx) {
    auto* l = static_cast<SkinListing*>(ctx);
    const char* file = COM_FileNamePart(fullpath);
    if (!GlobMatch(l->filepat, file)) return true;
    std::string name = l->prefix + file;
    l->list[l->count++] = Z_StrDup(name.c_str());
    return l->count < l->limit;
}

bool ValidAligned(int64_t offset) { return (offset & 3) == 0; }

struct SurfaceCheck {
    int64_t pos;  // surface offset in the file
    int numverts;
    int numframes;
};

[[noreturn]] void BadY3(const char* name, const char* what) {
    Host_Error("Mod_LoadY3AliasModel: %s is damaged (%s)", name, what);
}

}  // namespace

int Mod_FindSkinFiles(const char* pattern, char** list, int limit, int fullpaths) {
    if (limit <= 0) return 0;
    const char* filepat = COM_FileNamePart(pattern);
    const std::string dir(pattern, static_cast<size_t>(filepat - pattern));  // with its '/', or empty
    SkinListing l{list, limit, 0, filepat, {}};
    for (SearchPath* s = com_searchpaths; s && l.count < limit; s = s->next) {
        if (s->pack) {
            // Pack entries carry whole relative names: match them against the whole pattern.
            for (int k = 0; k < s->pack->numfiles && l.count < limit; k++) {
                const char* entry = s->pack->files[k].name;
                if (std::strncmp(entry, dir.c_str(), dir.size()) || COM_FileNamePart(entry)[0] == '.') continue;
                if (std::strchr(entry + dir.size(), '/') || !GlobMatch(filepat, entry + dir.size())) continue;
                std::string name = fullpaths ? std::string(s->pack->filename) + "/" + entry : std::string(entry);
                list[l.count++] = Z_StrDup(name.c_str());
            }
            continue;
        }
        std::string where = std::string(s->filename) + "/" + dir;
        if (!where.empty() && where.back() == '/') where.pop_back();
        l.prefix = fullpaths ? std::string(s->filename) + "/" + dir : dir;
        COM_ListDirectory(where.c_str(), "", AddListed, &l);
    }
    return l.count;
}

void Mod_LoadY3AliasModel(Model* model, const uint8_t* data, size_t size) {
    const char* name = model->name;
    Reader r = Reader_Make(data, size, "Mod_LoadY3AliasModel", name);
    Reader_Skip(r, 4);
    const int version = Reader_I32(r);
    Reader_Skip(r, 64 + 4);
    const int numframes = Reader_I32(r);
    Reader_I32(r);  // tag count: the tags are not used
    const int numsurfaces = Reader_I32(r);
    Reader_I32(r);  // skin count: each surface names its own
    const int ofs_frames = Reader_I32(r);
    Reader_I32(r);  // tag offset
    const int ofs_surfaces = Reader_I32(r);

    if (numframes < 1) BadY3(name, "no frames");
    if (!ValidAligned(ofs_frames) || !Reader_RangeOk(r, ofs_frames, numframes, kY3FrameSize))
        BadY3(name, "frames outside the file");
    if (numsurfaces < 0) BadY3(name, "bad surface count");

    // Every surface is checked, and the room its float positions need summed, before allocating.
    std::vector<SurfaceCheck> surfaces;
    int64_t posbytes = 0;
    int64_t pos = ofs_surfaces;
    for (int i = 0; i < numsurfaces; i++) {
        if (!ValidAligned(pos) || !Reader_RangeOk(r, pos, 1, kY3SurfaceHeaderSize)) BadY3(name, "surface outside the file");
        Reader s = Reader_Sub(r, pos, kY3SurfaceHeaderSize);
        Reader_Skip(s, 4);
        char meshname[65];
        Reader_Text(s, 64, meshname, sizeof meshname);
        Reader_I32(s);
        const int sframes = Reader_I32(s);
        const int numshaders = Reader_I32(s);
        const int numverts = Reader_I32(s);
        const int numtris = Reader_I32(s);
        const int ofs_tris = Reader_I32(s);
        const int ofs_shaders = Reader_I32(s);
        const int ofs_st = Reader_I32(s);
        const int ofs_xyz = Reader_I32(s);
        const int ofs_end = Reader_I32(s);
        if (numshaders != 1) Host_Error("Unexpected number of skins (%i) in %s", numshaders, meshname);
        if (sframes != numframes) BadY3(name, "surface frame count differs from the model's");
        if (numverts < 0 || numtris < 0) BadY3(name, "bad surface counts");
        for (int64_t o : {static_cast<int64_t>(ofs_tris), static_cast<int64_t>(ofs_st), static_cast<int64_t>(ofs_xyz),
                          static_cast<int64_t>(ofs_shaders), static_cast<int64_t>(ofs_end)})
            if (!ValidAligned(o)) BadY3(name, "misaligned surface offset");
        if (!Reader_RangeOk(r, pos + ofs_tris, numtris, 12)) BadY3(name, "triangles outside the file");
        if (!Reader_RangeOk(r, pos + ofs_st, numverts, 8)) BadY3(name, "texture coordinates outside the file");
        if (!Reader_RangeOk(r, pos + ofs_xyz, static_cast<int64_t>(numverts) * numframes, 8))
            BadY3(name, "vertices outside the file");
        if (ofs_shaders && !Reader_RangeOk(r, pos + ofs_shaders, 1, kY3ShaderSize)) BadY3(name, "shader outside the file");
        // Each surface's data lies inside it and the next one starts after it, so a damaged
        // chain of surfaces can neither revisit the same bytes nor run on without end.
        const int64_t extent = std::max<int64_t>({static_cast<int64_t>(kY3SurfaceHeaderSize),
                                         static_cast<int64_t>(ofs_tris) + 12LL * numtris,
                                         static_cast<int64_t>(ofs_st) + 8LL * numverts,
                                         static_cast<int64_t>(ofs_xyz) + 8LL * numverts * numframes,
                                         ofs_shaders ? static_cast<int64_t>(ofs_shaders) + kY3ShaderSize : 0});
        if (ofs_tris < 0 || ofs_st < 0 || ofs_xyz < 0 || ofs_shaders < 0 || ofs_end < extent)
            BadY3(name, "surface data outside its surface");
        const uint8_t* tris = data + pos + ofs_tris;
        for (int64_t k = 0; k < static_cast<int64_t>(numtris) * 3; k++) {
            const int32_t v = LE_I32(tris + 4 * k);
            if (v < 0 || v >= numverts) Host_Error("%s has invalid vertex indices", name);
        }
        surfaces.push_back({pos, numverts, numframes});
        posbytes += static_cast<int64_t>(numverts) * numframes * 12;
        pos += ofs_end;
    }

    // Skin files named after the model, in its directory.
    char dirname[kModNameSize];
    {
        const char* slash = std::strrchr(name, '/');
        const size_t n = slash ? static_cast<size_t>(slash - name) + 1 : 0;
        std::memcpy(dirname, name, n);
        dirname[n] = 0;
    }
    char pattern[kModNameSize + 64];
    std::snprintf(pattern, sizeof pattern, "%s%s*.skin", dirname, loadname);
    // The names are zone blocks; they go back on every way out, game errors included.
    struct NameList {
        char* names[kY3MaxSkinFiles];
        int count = 0;
        ~NameList() {
            for (int i = 0; i < count; i++) Z_Free(names[i]);
        }
    } found;
    found.count = Mod_FindSkinFiles(pattern, found.names, kY3MaxSkinFiles, 0);
    char** skinfiles = found.names;
    const int numfiles = found.count;
    Con_DevWrite("Found %d skins files...\n", numfiles);
    const int slots = numfiles > 0 ? numfiles : 1;

    if (model->type == kModY3 && model->cache.data) return;

    const int64_t filebytes = (static_cast<int64_t>(size) + 3) & ~static_cast<int64_t>(3);
    const int64_t total = filebytes + static_cast<int64_t>(slots) * 4 * numsurfaces + posbytes;
    if (total > Hunk_PoolSize()) Host_Error("Mod_LoadY3AliasModel: %s is too large", name);
    Mod_DropCacheData(model);
    auto* block = static_cast<uint8_t*>(Cache_Alloc(&model->cache, static_cast<int>(total), loadname));
    std::memset(block, 0, static_cast<size_t>(total));
    std::memcpy(block, data, size);
    model->type = kModY3;
    model->y3version = version;
    model->framecount = numframes;
    for (int j = 0; j < 3; j++) {
        model->mins[j] = LE_F32(data + ofs_frames + 4 * j);
        model->maxs[j] = LE_F32(data + ofs_frames + 12 + 4 * j);
    }
    Con_DevWrite("Procesing  %d meshes...\n", numsurfaces);
    Mod_SetNamedEffects(model);
    MS_ApplyModelScript(name, model);

    int64_t out = filebytes;
    std::vector<int64_t> slotofs;
    for (const SurfaceCheck& sc : surfaces) {
        uint8_t* surf = block + sc.pos;
        auto geti = [&](int at) { return LE_I32(surf + at); };
        auto seti = [&](int at, int32_t v) { std::memcpy(surf + at, &v, 4); };
        seti(76, slots);
        int* slot = reinterpret_cast<int*>(block + out);
        const int ofs_shaders = geti(92);
        int tex = 0;
        if (ofs_shaders) {
            char path[65];
            Reader sh = Reader_Sub(r, sc.pos + ofs_shaders, kY3ShaderSize);
            Reader_Text(sh, 64, path, sizeof path);
            if (path[0]) {
                Con_DevWrite("Loading %s skin...\n", path);
                tex = GL_LoadImageTexture(COM_FileNamePart(path), 0, 1);
                if (!tex) tex = GL_LoadImageTexture(path, 0, 1);
                if (!tex) {
                    char alt[96];
                    std::snprintf(alt, sizeof alt, "progs/%s", COM_FileNamePart(path));
                    tex = GL_LoadImageTexture(alt, 0, 1);
                }
                Con_DevWrite(tex ? "Load texture OK!\n" : "Load texture failed!\n");
            }
        } else {
            tex = r_particle_texture ? r_particle_texture : r_detail_texture;
        }
        for (int k = 0; k < slots; k++) slot[k] = tex;
        slotofs.push_back(out);
        seti(92, static_cast<int32_t>(out));
        out += static_cast<int64_t>(slots) * 4;

        const uint8_t* xyz = data + sc.pos + geti(100);
        auto* fl = reinterpret_cast<float*>(block + out);
        const int64_t count = static_cast<int64_t>(sc.numverts) * sc.numframes;
        for (int64_t v = 0; v < count; v++)
            for (int j = 0; j < 3; j++) fl[v * 3 + j] = static_cast<float>(LE_I16(xyz + 8 * v + 2 * j)) / 64.0f;
        seti(100, static_cast<int32_t>(out));
        out += count * 12;
    }

    // The default skin file takes slot 0, the others follow in the order found.
    char defname[kModNameSize + 64];
    std::snprintf(defname, sizeof defname, "%s%s_default.skin", dirname, loadname);
    int hasdefault = 0;
    for (int i = 0; i < numfiles; i++)
        if (!std::strcmp(skinfiles[i], defname)) hasdefault = 1;
    int nextslot = hasdefault;
    for (int i = 0; i < numfiles; i++) {
        const int fileslot = !std::strcmp(skinfiles[i], defname) ? 0 : nextslot++;
        Con_DevWrite("Loading new skin...\n");
        FILE* f = nullptr;
        const int len = COM_OpenStream(skinfiles[i], &f);
        std::vector<char> text;
        if (f) {
            if (len > 0) {
                text.resize(static_cast<size_t>(len));
                text.resize(std::fread(text.data(), 1, text.size(), f));
            }
            std::fclose(f);
        }
        size_t p = 0;
        while (p < text.size()) {
            const size_t comma = std::string_view(text.data(), text.size()).find(',', p);
            if (comma == std::string_view::npos) break;
            std::string mesh(text.data() + p, comma - p);
            size_t eol = comma + 1;
            while (eol < text.size() && text[eol] != '\n') eol++;
            std::string skin(text.data() + comma + 1, eol - comma - 1);
            if (!skin.empty()) skin.pop_back();  // the character before the line end
            p = eol + 1;
            if (skin.empty()) continue;
            for (size_t s = 0; s < surfaces.size(); s++) {
                char meshname[65];
                Reader nm = Reader_Sub(r, surfaces[s].pos + 4, 64);
                Reader_Text(nm, 64, meshname, sizeof meshname);
                if (mesh != meshname) continue;
                int* slot = reinterpret_cast<int*>(block + slotofs[s]);
                int t = GL_LoadImageTexture(skin.c_str(), 0, 1);
                if (t && t == r_particle_texture) {
                    Con_Write("Loading %s token-skin...\n", skin.c_str());
                    t = GL_LoadImageTexture(skin.c_str(), 0, 1);
                    if (!t) t = GL_LoadImageTexture(COM_FileNamePart(skin.c_str()), 0, 1);
                    Con_Write(t ? "Load texture OK skindata!\n" : "Load texture failed skindata!\n");
                }
                slot[fileslot] = t;
                break;
            }
        }
    }
}
