// Mesh builder of Y1 alias models: a greedy search that covers the triangle list with fans and
// strips (fans first, the first of equal lengths winning), giving the drawing command list and
// the vertex order in which the poses are stored, so the renderer needs no index list.
// Works on the shared tables of mesh_build (models/alias.h); needs the console.
#include <cstring>

#include "core/console.h"
#include "models/alias.h"

namespace {

int strip_verts[kAliasMaxTris + 2];
int strip_tris[kAliasMaxTris];
int best_verts[kAliasMaxTris + 2];
int best_tris[kAliasMaxTris];

void PushWord(int v) {
    MeshBuild& m = mesh_build;
    if (m.numcommands < kAliasMaxCommands) m.commands[m.numcommands++] = v;
}

void PushFloat(float f) {
    int v;
    std::memcpy(&v, &f, 4);
    PushWord(v);
}

// Shared by strips and fans: the open edge (m1, m2) moves as triangles are added; `fan`
// keeps the first vertex and always replaces the second.
int Run(int starttri, int startv, bool fan) {
    MeshBuild& m = mesh_build;
    m.used[starttri] = 2;
    const AliasTriangle* last = &m.triangles[starttri];
    strip_verts[0] = last->vertindex[startv % 3];
    strip_verts[1] = last->vertindex[(startv + 1) % 3];
    strip_verts[2] = last->vertindex[(startv + 2) % 3];
    strip_tris[0] = starttri;
    int count = 1;
    int m1, m2;
    if (fan) {
        m1 = last->vertindex[startv % 3];
        m2 = last->vertindex[(startv + 2) % 3];
    } else {
        m1 = last->vertindex[(startv + 2) % 3];
        m2 = last->vertindex[(startv + 1) % 3];
    }
    bool grown = true;
    while (grown) {
        grown = false;
        for (int j = starttri + 1; j < m.numtris && !grown; j++) {
            const AliasTriangle* check = &m.triangles[j];
            if (check->facesfront != last->facesfront) continue;
            for (int k = 0; k < 3; k++) {
                if (check->vertindex[k] != m1 || check->vertindex[(k + 1) % 3] != m2) continue;
                if (m.used[j]) goto done;  // the run may not reuse a triangle
                const int nv = check->vertindex[(k + 2) % 3];
                if (fan || (count & 1))
                    m2 = nv;
                else
                    m1 = nv;
                strip_verts[count + 2] = nv;
                strip_tris[count] = j;
                count++;
                m.used[j] = 2;
                grown = true;
                break;
            }
        }
    }
done:
    for (int j = starttri + 1; j < m.numtris; j++)
        if (m.used[j] == 2) m.used[j] = 0;
    return count;
}

}  // namespace

int Mesh_StripRun(int starttri, int startv) { return Run(starttri, startv, false); }

int Mesh_FanRun(int starttri, int startv) { return Run(starttri, startv, true); }

void Mesh_BuildCommands() {
    MeshBuild& m = mesh_build;
    std::memset(m.used, 0, sizeof m.used);
    m.numorder = 0;
    m.numcommands = 0;
    for (int i = 0; i < m.numtris; i++) {
        if (m.used[i]) continue;
        int bestlen = 0;
        bool beststrip = false;
        for (int type = 0; type < 2; type++) {
            for (int startv = 0; startv < 3; startv++) {
                const int len = type == 0 ? Mesh_FanRun(i, startv) : Mesh_StripRun(i, startv);
                if (len > bestlen) {
                    beststrip = type == 1;
                    bestlen = len;
                    std::memcpy(best_verts, strip_verts, static_cast<size_t>(len + 2) * sizeof(int));
                    std::memcpy(best_tris, strip_tris, static_cast<size_t>(len) * sizeof(int));
                }
            }
        }
        for (int j = 0; j < bestlen; j++) m.used[best_tris[j]] = 1;
        PushWord(beststrip ? bestlen + 2 : -(bestlen + 2));
        const bool back = !m.triangles[best_tris[0]].facesfront;
        for (int j = 0; j < bestlen + 2; j++) {
            const int k = best_verts[j];
            if (m.numorder < kAliasMaxOrder) m.vertexorder[m.numorder++] = k;
            float s = static_cast<float>(m.stverts[k].s);
            const float t = static_cast<float>(m.stverts[k].t);
            if (back && m.stverts[k].onseam) s += static_cast<float>(m.skinwidth) * 0.5f;
            PushFloat((s + 0.5f) / static_cast<float>(m.skinwidth));
            PushFloat((t + 0.5f) / static_cast<float>(m.skinheight));
        }
    }
    PushWord(0);
    Con_DevWrite("%3i tri %3i vert %3i cmd\n", m.numtris, m.numorder, m.numcommands);
}
