// The built-in per-model effects: well-known model names get their glow, dynamic effect kind
// and value, footstep set, mesh drawing, shadow and fullbright settings here, before a model
// script may change them. Every model loader (maps, sprites, all alias generations) calls it.
// Needs the model records.
#include <cstring>

#include "models/alias.h"
#include "models/model.h"

namespace {

// Compares the whole string with case, so directory and extension must match too: "progs/bolt.mdl"
// does not cover "progs/bolt2.mdl".
bool Is(const char* name, const char* what) { return !std::strcmp(name, what); }
// Compares just the prefix's own length, so "progs/bolt" accepts "progs/bolt.mdl",
// "progs/bolt2.mdl" and "progs/bolt3.mdl" alike.
bool Prefix(const char* name, const char* prefix) { return !std::strncmp(name, prefix, std::strlen(prefix)); }

// Sets the colour alone; a rule that also needs a radius must store glowradius itself or rely on
// Group1.
void Glow(Model* m, float r, float g, float b) {
    m->glowcolor[0] = r;
    m->glowcolor[1] = g;
    m->glowcolor[2] = b;
}

// Effect kinds of the "progs/fx_" family; every member draws no mesh.
struct FxKind {
    const char* name;
    int kind;
};
// Searched by exact name in Group4, so the order of rows does not matter. Several names may share
// one kind.
constexpr FxKind kFxKinds[] = {
    {"progs/fx_enginefire.mdl", 8},    {"progs/fx_ffire.mdl", 8},       {"progs/fx_enginefire2.mdl", 9},
    {"progs/fx_fflux.mdl", 9},         {"progs/fx_bigfire.mdl", 10},    {"progs/fx_bfire.mdl", 10},
    {"progs/fx_fireblue.mdl", 6},      {"progs/fx_fblue.mdl", 6},       {"progs/fx_fogmaker.mdl", 11},
    {"progs/fx_fm.mdl", 11},           {"progs/fx_sparkshower.mdl", 14}, {"progs/fx_sprks.mdl", 14},
    {"progs/fx_fogmakerlite.mdl", 12}, {"progs/fx_fmlit.mdl", 12},      {"progs/fx_waterfall.mdl", 13},
    {"progs/fx_wfall.mdl", 13},        {"progs/fx_alien.mdl", 16},      {"progs/fx_sun.mdl", 18},
    {"progs/fx_lux.mdl", 21},          {"progs/fx_xlux.mdl", 41},       {"progs/fx_laserbeam.mdl", 26},
    {"progs/fx_glare.mdl", 39},        {"progs/fx_glare2.mdl", 42},     {"progs/fx_glow.mdl", 22},
    {"progs/fx_vore.mdl", 33},         {"progs/fx_light.mdl", 34},
};

// The position in this list is stored as monsterkind, so reordering or inserting names changes the
// stored values. The loop in Group4 repeats the length as a literal 7.
constexpr const char* kMonsters[] = {"progs/player.mdl", "progs/soldier.mdl", "progs/enforcer.mdl", "progs/demon.mdl",
                                     "progs/ogre.mdl",   "progs/knight.mdl",  "progs/shambler.mdl"};

// First match wins within the chain. This group supplies most glow radii, and Group2 adds the
// matching colours: "progs/bolt2.mdl" gets 24 here through its prefix and its bluish colour there.
void Group1(Model* m, const char* n) {
    if (Is(n, "progs/fire.spr")) {
        m->effectkind = 10;
        m->effectvalue = 10;
    } else if (Is(n, "progs/s_explod.spr")) {
        m->effectvalue = 10;
    } else if (Is(n, "progs/missile.mdl") || Is(n, "progs/multimisil.mdl") || Is(n, "progs/plasma.mdl")) {
        m->glowradius = 6;
    } else if (Prefix(n, "progs/glow_") || Prefix(n, "progs/bolt") || Is(n, "progs/laser.mdl")) {
        m->glowradius = 24;
    } else if (Is(n, "progs/floater.mdl")) {
        m->glowradius = 94;
    } else if (Is(n, "progs/fx_enginefire.mdl") || Is(n, "progs/fx_ffire.mdl")) {
        m->glowradius = 30;
    } else if (Is(n, "progs/star2.mdl")) {
        m->glowradius = 10;
    }
}

void Group2(Model* m, const char* n) {
    if (Is(n, "progs/missile.mdl")) {
        Glow(m, 0.7f, 0.49f, 0.28f);
    } else if (Is(n, "progs/plasma.mdl")) {
        Glow(m, 0, 0.7f, 0);
    } else if (Is(n, "progs/bolt.mdl") || Is(n, "progs/fx_enginefire.mdl") || Is(n, "progs/fx_ffire.mdl") ||
               Is(n, "progs/laser.mdl")) {
        Glow(m, 0.2f, 0.06f, 0.06f);
    } else if (Is(n, "progs/bolt2.mdl") || Is(n, "progs/floater.mdl") || Is(n, "progs/star2.mdl") ||
               Is(n, "progs/bolt3.mdl")) {
        Glow(m, 0.06f, 0.06f, 0.2f);
    } else if (Is(n, "progs/gexp.mdl")) {
        // Group1 has no rule for this name, so the radius is set here beside the colour.
        m->glowradius = 20;
        Glow(m, 0.7f, 0.49f, 0.28f);
    }
}

// Runs after Group1 and overwrites the effect kind or value when both groups match a name.
void Group3(Model* m, const char* n) {
    if (Is(n, "progs/missile.mdl")) {
        // The narrower prefixes must be tested before "progs/fire" and "progs/flame", which would
        // otherwise catch them: "progs/flame2.mdl" gets kind 4, "progs/flame.mdl" kind 2.
        m->effectkind = 1;
    } else if (Prefix(n, "progs/fire2") || Prefix(n, "progs/flame2")) {
        m->effectkind = 4;
        m->effectvalue = 90;
    } else if (Prefix(n, "progs/fire") || Prefix(n, "progs/flame")) {
        m->effectkind = 2;
        m->effectvalue = 90;
    } else if (Is(n, "progs/quaddama.mdl")) {
        m->effectvalue = 90;
    } else if (Is(n, "progs/lavaball.mdl")) {
        m->effectkind = 9;
        m->effectvalue = 220;
    } else if (Is(n, "progs/bolt.mdl")) {
        m->effectkind = 3;
        m->effectvalue = 10;
    } else if (Is(n, "progs/k_spike.mdl")) {
        m->effectkind = 3;
        m->effectvalue = 40;
    } else if (Is(n, "progs/floater.mdl") || Is(n, "progs/star2.mdl")) {
        m->effectkind = 6;
    } else if (Is(n, "progs/bolt2.mdl")) {
        m->effectkind = 17;
    } else if (Is(n, "progs/s_spike.mdl") || Is(n, "progs/spike.mdl")) {
        m->effectkind = 20;
    } else if (Is(n, "progs/laser.mdl")) {
        m->effectkind = 19;
    } else if (Is(n, "progs/s_light.spr")) {
        m->effectvalue = 100;
        m->effectkind = 42;
        m->glowradius = 20;
        Glow(m, 0.8f, 0.8f, 0.8f);
        m->noshadow = 1;
    } else if (Prefix(n, "progs/glow_")) {
        m->effectkind = 15;
    }
}

void Group4(Model* m, const char* n) {
    if (Is(n, "progs/multimisil.mdl")) {
        m->effectkind = 7;
        return;
    }
    // The whole prefix family ends here. A name absent from the table still loses its mesh but
    // keeps the effect kind it had on entry.
    if (Prefix(n, "progs/fx_")) {
        for (const FxKind& fx : kFxKinds)
            if (Is(n, fx.name)) {
                m->effectkind = fx.kind;
                break;
            }
        m->drawmesh = 0;
        return;
    }
    if (Prefix(n, "progs/gib")) {
        m->effectkind = 23;
    } else if (Prefix(n, "progs/grx_")) {
        m->effectkind = 24;
    } else if (Prefix(n, "progs/candle") || Prefix(n, "progs/lantern")) {
        m->effectkind = 25;
    } else if (Is(n, "progs/cursor.spr")) {
        m->effectkind = 43;
    } else if (Is(n, "progs/v_spike.mdl")) {
        m->effectkind = 6;
        m->glowradius = 10;
        Glow(m, 0.8f, 0.2f, 0.8f);
        m->noshadow = 1;
    } else {
        // Example: "progs/demon.mdl" matches at index 3, giving effectkind 27 and monsterkind 3.
        for (int i = 0; i < 7; i++)
            if (Is(n, kMonsters[i])) {
                m->effectkind = 27;
                m->monsterkind = i;
                break;
            }
    }
}

// A false result does not guarantee a shadow, because the caller also turns it off for a nonzero
// effect value or a fullbright model.
bool CastsNoShadow(const char* n) {
    static constexpr const char* kExact[] = {"progs/lavaball.mdl", "progs/laser.mdl",   "progs/boss.mdl",
                                             "progs/oldone.mdl",   "progs/missile.mdl", "progs/grenade.mdl",
                                             "progs/spike.mdl",    "progs/s_spike.mdl", "progs/zom_gib.mdl",
                                             "progs/star2.mdl"};
    static constexpr const char* kPrefixes[] = {"progs/v_", "progs/bolt", "progs/gib", "progs/h_", "progs/fx_",
                                                "progs/flame"};
    for (const char* e : kExact)
        if (Is(n, e)) return true;
    for (const char* p : kPrefixes)
        if (Prefix(n, p)) return true;
    return false;
}

// Also decides shadows: "progs/gexp.mdl" is absent from the shadow lists, yet ends with noshadow 1
// because it is fullbright.
bool IsFullbright(const char* n) {
    return Is(n, "progs/laser.mdl") || Is(n, "progs/lavaball.mdl") || Prefix(n, "progs/bolt") ||
           Is(n, "progs/gexp.mdl") || Prefix(n, "progs/flame");
}

}  // namespace

// Resets the mesh and glow fields, then lets the groups add to them. The effect kind, effect value
// and monster kind are not reset, so a name without a rule keeps what the record held.
void Mod_SetNamedEffects(Model* m) {
    const char* n = m->name;
    m->drawmesh = 1;
    m->glowradius = 0;
    Glow(m, 0, 0, 0);
    // The groups are not exclusive; one name can collect settings from several, and a later group
    // wins on a shared field. "progs/missile.mdl" gets radius 6, then its colour, then effect kind
    // 1.
    Group1(m, n);
    Group2(m, n);
    Group3(m, n);
    Group4(m, n);
    if (Is(n, "progs/flare.spr") || Is(n, "progs/bigflare.spr")) {
        m->glowradius = 40;
        Glow(m, 0.7f, 0.7f, 0.7f);
    }
    // Plain assignment after the groups, so it replaces a noshadow value set by them. A new
    // shadowless name belongs in the lists of CastsNoShadow unless the test below covers it.
    m->noshadow = CastsNoShadow(n) ? 1 : 0;
    m->fullbright = IsFullbright(n) ? 1 : 0;
    if (m->effectvalue || m->fullbright) m->noshadow = 1;
    // Must follow the shadow test, which needs the value before it is cleared: "progs/fire.mdl"
    // arrives with kind 2 and value 90, gets noshadow 1, and leaves with value 0.
    if (m->effectkind == 2) m->effectvalue = 0;
}
