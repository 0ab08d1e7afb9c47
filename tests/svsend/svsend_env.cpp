/*
 * Builds a small running server for the send tests, without a game on disk: a box room compiled to
 * a map, a compiled program, client slots and edicts. SetUp clears the shared server, client and
 * program globals, MakeLevel fills them, and Thing and Connect then add edicts and loopback
 * clients. Tests call the server's senders and pass the bytes to Decode and UpdateOf. MakeLevel
 * has to run before Thing or Connect, which use its edicts, world, slots and network.
 */
#include "svsend_env.h"

#include <cstring>

#include "client/client.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "host/host.h"
#include "mapc/mapc.h"
#include "net/net.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "yc/yc.h"

using namespace models_test;

namespace {
// Program source that MakeLevel compiles together with the test's extra declarations, so a test
// adds entity fields simply by naming them in that text. client_gone marks its call by setting
// seen_button to -1.
const char kBase[] = R"(
    float seen_button; float seen_impulse;
    void client_gone() { seen_button = -1; }
    void watch() { seen_button = acting_edict.button0; seen_impulse = acting_edict.impulse_code; }
)";
}

void SendEnv::SetUp() {
    // The pool is laid out afresh first; the structures cleared below may still point into its old
    // contents.
    Fresh(0, {"", "-nolan"});
    memset(&sv, 0, sizeof sv);
    memset(&svs, 0, sizeof svs);
    memset(&pr_game_set, 0, sizeof pr_game_set);
    memset(&client_state, 0, sizeof client_state);
    pr_current = nullptr;
    PR_SwitchProgset(nullptr);
    PR_ResetStacks();
    PR_ClearEngineStrings();
    pr_edict_size = pr_edict_fields = 0;
    host_current_slot = nullptr;
    com_standard_game = 1;
    mark_ = Mark();
}

void SendEnv::TearDown() {
    PR_ResetStacks();
    // net_ is set once MakeLevel has started the network, so a test that never got that far
    // doesn't shut it down.
    if (net_) NET_Terminate();
    net_ = false;
    sv.active = 0;
    net_activeconnections = 0;
    host_current_slot = nullptr;
}

void SendEnv::MakeLevel(const std::string& extra, int maxclients) {
    // The host's variables come first: they set up client slots of their own, which the level
    // below replaces.
    Host_InitVariables();
    SV_Startup();
    client_static.state = ca_disconnected;
    NET_Init();
    net_ = true;
    mapc::Options o;
    o.version = 29;
    o.all_visible = true;
    mapc::Result r = mapc::compile(mapc::box_room_description(), o);
    ASSERT_TRUE(r.ok) << r.error;
    // The map is written out because Mod_FindAndLoad takes a file name, not bytes.
    WriteFile("maps/test.bsp", r.bsp);
    world_ = Mod_FindAndLoad("maps/test.bsp", 0);
    ASSERT_NE(world_, nullptr);

    yc::CompileResult c = yc::compile_with_defs(std::string(kBase) + extra);
    ASSERT_TRUE(c.ok) << c.errors;
    ASSERT_NE(PR_LoadProgsetFromMemory("progs.dat", c.bytes.data(), int(c.bytes.size()), &pr_game_set,
                                       PROGHEADER_CRC),
              0);
    // The edict size depends on the program's fields and is the stride of the edict array, so it
    // must be known before that array is allocated and before EDICT_NUM is used.
    pr_edict_size = PR_EdictSizeFor(pr_game_set.header.entityfields);
    pr_edict_fields = (pr_edict_size - int(sizeof(edict))) / 4;
    PR_SwitchProgset(&pr_game_set);
    // Comes after the switch, since the optional fields are looked up in the current program; the
    // tests reach them through pr_optional.
    ED_ResolveOptionalFields();
    G_INT(PG_entry_client_disconnect) = Function("client_gone");

    svs.maxclients = maxclients;
    svs.maxclientslimit = 8;
    // Eight slots exist whatever maxclients is, so a test can raise the count later without a new
    // allocation.
    svs.clients = static_cast<ClientSlot*>(Hunk_AllocName(int(sizeof(ClientSlot)) * 8, "clients"));
    memset(svs.clients, 0, sizeof(ClientSlot) * 8);
    for (int i = 0; i < 8; i++) {
        SZ_Init(&svs.clients[i].message, svs.clients[i].message_data, MAX_CLIENT_MESSAGE);
        svs.clients[i].message.allowoverflow = 1;
        snprintf(svs.clients[i].name, sizeof svs.clients[i].name, "player%d", i);
    }
    for (int i = 0; i < MAX_MODELS; i++) snprintf(svs.localmodels[i], sizeof svs.localmodels[i], "*%i", i);
    sv.max_edicts = MAX_EDICTS;
    sv.edicts = static_cast<edict*>(Hunk_AllocName(MAX_EDICTS * pr_edict_size, "edicts"));
    // Edict 0 is the world and edicts 1 to maxclients are the players, with slot i - 1 owning
    // edict i.
    sv.num_edicts = maxclients + 1;
    for (int i = 0; i < sv.num_edicts; i++) EDICT_NUM(i)->free = 0;
    for (int i = 1; i <= maxclients; i++) svs.clients[i - 1].edict = EDICT_NUM(i);
    SZ_Init(&sv.datagram, sv.datagram_buf, MAX_DATAGRAM);
    SZ_Init(&sv.reliable_datagram, sv.reliable_datagram_buf, MAX_DATAGRAM);
    SZ_Init(&sv.signon, sv.signon_buf, MAX_SIGNON);
    sv.time = 1.0;
    sv.model_precache[0] = "";
    sv.model_precache[1] = "maps/test.bsp";
    sv.model_precache[2] = "progs/thing.mdl";
    sv.sound_precache[0] = "";
    sv.worldmodel = world_;
    sv.models[1] = world_;
    edict* w = sv.edicts;
    E_INT(w, FLD_model_path) = PR_SetEngineString(sv.model_precache[1]);
    E_FLOAT(w, FLD_model_slot) = 1;
    E_FLOAT(w, FLD_solid_kind) = SOLID_BSP;
    E_FLOAT(w, FLD_move_kind) = 7;
    // The world model has to be in place before this, and the players are linked only after it,
    // because it resets what edicts are linked into.
    SV_ResetWorld();
    for (int i = 1; i <= maxclients; i++) {
        edict* p = EDICT_NUM(i);
        Vec_Set(E_VECTOR(p, FLD_position), 0, 0, 24);
        Vec_Set(E_VECTOR(p, FLD_box_min), -16, -16, -24);
        Vec_Set(E_VECTOR(p, FLD_box_max), 16, 16, 32);
        Vec_Set(E_VECTOR(p, FLD_eye_offset), 0, 0, 22);
        E_FLOAT(p, FLD_hit_points) = 100;
        E_FLOAT(p, FLD_move_kind) = 3;
        E_FLOAT(p, FLD_solid_kind) = SOLID_SLIDEBOX;
        SV_RelinkEdict(p, 0);
    }
    sv.active = 1;
    sv.state = ss_active;
}

edict* SendEnv::Thing(float x, float y, float z, const char* model) {
    edict* e = ED_Alloc();
    Vec_Set(E_VECTOR(e, FLD_position), x, y, z);
    Vec_Set(E_VECTOR(e, FLD_box_min), -8, -8, -8);
    Vec_Set(E_VECTOR(e, FLD_box_max), 8, 8, 8);
    E_INT(e, FLD_model_path) = PR_SetEngineString(model);
    // The slot is 2 whatever the path says, so an empty path gives an edict without a model name
    // but with a nonzero slot.
    E_FLOAT(e, FLD_model_slot) = 2;
    E_FLOAT(e, FLD_solid_kind) = SOLID_NOT;
    // Linking uses the position and box, so it comes after both are set. A test that moves the
    // edict later must link it again.
    SV_RelinkEdict(e, 0);
    return e;
}

ysocket* SendEnv::Connect(int index) {
    ysocket* client = NET_OpenConnection("local");
    EXPECT_NE(client, nullptr);
    // The connection opened above has to exist before the server can accept its end. Only socket
    // and active are set on the slot; spawned or sendsignon is left to the test, as it decides
    // what the slot is sent.
    ysocket* server = NET_AcceptNewConnection();
    EXPECT_NE(server, nullptr);
    ClientSlot* slot = &svs.clients[index];
    slot->socket = server;
    slot->active = 1;
    net_activeconnections++;
    return client;
}

std::vector<MsgItem> SendEnv::Decode(const uint8_t* data, int size) {
    std::vector<MsgItem> items;
    EXPECT_LE(size, kNetMessageSize);
    if (size > kNetMessageSize) return items;
    // The reader works on the global NetMessage, so decoding overwrites any message received
    // there.
    memcpy(NetMessage.data, data, size_t(size));
    NetMessage.cursize = size;
    MSG_RewindRead();
    static MsgItem item;
    for (int guard = 0; guard < 10000; guard++) {
        int r = SVC_ReadItem(&item);
        if (r == kMsgReadEnd) break;
        // A malformed item is reported with its index and ends the reading; the items before it
        // are still returned.
        EXPECT_EQ(r, kMsgReadItem) << "at item " << items.size();
        if (r != kMsgReadItem) break;
        items.push_back(item);
    }
    return items;
}

const MsgItem* SendEnv::UpdateOf(const std::vector<MsgItem>& items, int n) {
    // The result points into `items`, so the caller must keep that vector alive; null means that
    // no update names entity n.
    for (const MsgItem& i : items)
        if (i.opcode == kMsgFastUpdate && i.value_count > 0 && int(i.values[0]) == n) return &i;
    return nullptr;
}

int SendEnv::Function(const std::string& name) {
    const ProgsFunction* f = ED_FunctionByName(name.c_str());
    EXPECT_NE(f, nullptr) << name;
    // A function's number is its index in pr_functions. An unknown name fails the test and gives
    // 0.
    return f ? int(f - pr_functions) : 0;
}
