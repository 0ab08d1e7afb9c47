// The world fixture is shared with the collision tests: it is built into this
// program from its own source.
#include "world/world_env.cpp"

#include "gamelogic_env.h"

#include "client/client.h"
#include "core/cvar.h"
#include "server/server.h"
#include "support/test_env.h"

void GameLogicEnv::SetUp() {
    WorldEnv::SetUp();
    client_static.state = ca_disconnected;
    // The server start-up registers these; the fixture runs without it.
    sv_stepheight.value = 18;
    mod_smartroute.value = 1;
}

bool GameLogicEnv::Setup(const std::string& program, int clients) {
    if (!LoadMap(WorldRoom())) return false;
    if (!LoadProgram(program)) return false;
    MakeServer(clients);
    return true;
}

edict* GameLogicEnv::GlobalEdict(const std::string& name) {
    const ProgsDef* d = test_env::GlobalDef(name);
    return d ? PROG_TO_EDICT(G_INT(d->ofs)) : nullptr;
}

edict* GameLogicEnv::Monster(const float org[3], const float mins[3], const float maxs[3], int flags) {
    edict* e = NewEdict(org, mins, maxs, SOLID_SLIDEBOX);
    E_FLOAT(e, FLD_edict_flags) = float(flags);
    E_FLOAT(e, FLD_move_kind) = 4;
    E_FLOAT(e, FLD_turn_speed) = 360;
    return e;
}

int MsgReader::Byte() {
    if (at >= size) {
        bad = true;
        return -1;
    }
    return data[at++];
}

int MsgReader::Short() {
    int lo = Byte(), hi = Byte();
    return bad ? -1 : int(int16_t(uint16_t(lo | (hi << 8))));
}

std::string MsgReader::String() {
    std::string s;
    for (;;) {
        int c = Byte();
        if (c <= 0) break;
        s += char(c);
    }
    return s;
}
