// Fuzz target for the particle message and the spawners that take values from outside: the
// input is one particle message (11 bytes) followed by up to eight spawner calls, each an
// operation byte and raw floats and integers, run against a small pool and a world whose
// contents change along x. Every value reaches a spawner unfiltered, as from a game program
// or a message; a crash, a sanitizer report or a hang is a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "host/sys.h"
#include "models/model.h"
#include "particles/p_local.h"
#include "particles/particles.h"

namespace {

struct StripWorld {
    Model model{};
    BrushPlane planes[5]{};
    BrushNode nodes[5]{};
    BrushLeaf leaves[6]{};
    StripWorld() {
        const int contents[6] = {-2, -6, -5, -4, -3, -1};
        for (int i = 0; i < 6; i++) leaves[i].contents = contents[i];
        for (int i = 0; i < 5; i++) {
            planes[i].normal[0] = 1;
            planes[i].dist = 400.0f - 100.0f * static_cast<float>(i);
            nodes[i].plane = &planes[i];
            nodes[i].children[0] = &leaves[i];
            nodes[i].children[1] = i < 4 ? static_cast<BrushNodeBase*>(&nodes[i + 1]) : &leaves[5];
        }
        model.nodes = nodes;
        model.numnodes = 5;
    }
};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Take(void* out, size_t n) {
        if (size - at < n) return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
};

struct Call {
    uint8_t op;
    float p[3], q[3], v[3];
    int32_t n[4];
    float s;
};

void Run(Call& c) {
    switch (c.op % 24) {
        case 0: R_PaletteParticles(c.p, c.v, c.n[0], c.n[1]); break;
        case 1: R_FxExplosion2(c.p, c.n[0], c.n[1]); break;
        case 2: R_FxCustom(c.p, c.q, c.v, c.n[0] & 1023, c.n[1], c.n[2], c.n[3], c.n[0] >> 16, c.n[1] >> 8); break;
        case 3: R_FxParticleBlastTimed(c.p, c.v, c.n[0] & 1023, c.q, c.n[1], c.n[2]); break;
        case 4: R_FxColourLine(c.p, c.q, c.v); break;
        case 5: R_FxTrails(c.p, c.q, c.v); break;
        case 6: R_FxRailTrail(c.p, c.q, c.v); break;
        case 7: R_FxTintedFog(c.p, c.n[0], c.n[1], c.n[2], c.n[3]); break;
        case 8: R_FxTextureHaze(c.p, c.n[0]); break;
        case 9: R_FxFlameSpark(c.p, c.n[0], c.n[1]); break;
        case 10: R_FxSlimeFume(c.p, c.n[0]); break;
        case 11: R_FxPaleSpark(c.p, c.n[0]); break;
        case 12: R_FxDebrisChip(c.p, c.v); break;
        case 13: R_FxSpikeImpact(c.p, c.v); break;
        case 14: R_FxGunshotSparks(c.p, c.v); break;
        case 15: R_FxBloodDrops(c.p, c.n[0] & 1023); break;
        case 16: R_FxSnowBox(c.p, c.q, c.n[0] & 1023); break;
        case 17: R_FxBoxDarkSmoke(c.p, c.q, c.n[0] & 1023); break;
        case 18: R_FxFireCluster(c.p, c.s); break;
        case 19: R_FxFlameCluster(c.p, c.s); break;
        case 20: R_FxScaledSmoke(c.p, c.s); break;
        case 21: R_FxRingBurst(c.p, c.s); break;
        case 22: R_FxSurfaceFire(c.p, c.s); break;
        default: R_FxLavaSplash(c.p); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> pool(16 << 20);
    static StripWorld world;
    static bool started = [] {
        const char* args[] = {"dravenho", "-particles", "2048"};
        COM_SetArgs(3, args);
        Host_InstallHooks();
        Memory_Init(pool.data(), static_cast<int>(pool.size()));
        Cbuf_Startup();
        Cmd_Startup();
        Con_Startup();
        sys_dedicated = 1;  // textures are numbered, never uploaded
        Mod_InitCache();
        R_ParticlePoolInit();
        return true;
    }();
    (void)started;
    client_state.world_model = &world.model;
    client_state.client_time = 1;
    mod_extendedparticle.value = 1;
    R_ParticlePoolClear();

    const size_t message = size < 11 ? size : 11;
    std::memcpy(NetMessage.data, data, message);
    NetMessage.cursize = static_cast<int>(message);
    MSG_RewindRead();
    R_ReadParticleMessage();

    Reader r{data, size, message};
    for (int i = 0; i < 8; i++) {
        Call c;
        if (!r.Take(&c.op, 1) || !r.Take(c.p, sizeof c.p) || !r.Take(c.q, sizeof c.q) ||
            !r.Take(c.v, sizeof c.v) || !r.Take(c.n, sizeof c.n) || !r.Take(&c.s, sizeof c.s))
            break;
        Run(c);
    }
    return 0;
}
