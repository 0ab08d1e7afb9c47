// Client. Minimal version: the state records, connecting and dropping the
// connection; everything that needs a server's messages is a safe no-op.
#include "client/client.h"

#include "core/console.h"
#include "core/cvar.h"
#include "host/host.h"
#include "net/net.h"
#include "server/server.h"

ClientStatic client_static;

// The reliable message must have its storage before any command is forwarded,
// also on a dedicated server where the client never starts.
static const bool cl_message_ready = [] {
    SZ_Init(&client_static.message, client_static.message_data, sizeof client_static.message_data);
    return true;
}();
ClientState client_state;
sfx_t* cl_sfx_impact[4];

cvar _cl_name = {"_cl_name", "player", 1, 0, 0, nullptr, 0, nullptr};
cvar _cl_color = {"_cl_color", "0", 1, 0, 0, nullptr, 0, nullptr};
cvar mod_prydon = {"mod_prydon", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar mod_showlight = {"mod_showlight", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar mod_darklit = {"mod_darklit", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar mod_cityofangels = {"mod_cityofangels", "0", 0, 0, 0, nullptr, 0, nullptr};
cvar mod_handicap = {"mod_handicap", "0", 0, 0, 0, nullptr, 0, nullptr};

static ClientEntity cl_entities[MAX_CL_ENTITIES];

void CL_Startup() {}

void CL_EstablishConnection(const char* host) {
    if (client_static.state == ca_dedicated || client_static.demoplayback) return;
    CL_DropConnection();
    client_static.socket = NET_OpenConnection(host);
    if (!client_static.socket) Host_Error("CL_Connect: connect failed\n");
    Con_DevWrite("CL_EstablishConnection: connected to %s\n", host ? host : "");
    client_static.demonum = -1;
    client_static.state = ca_connected;
    client_static.signon = 0;
}

void CL_DropConnection() {
    if (client_static.demoplayback) {
        CL_EndDemoPlayback();
    } else if (client_static.state == ca_connected) {
        client_static.demorecording = 0;
        uint8_t bytes[4];
        sizebuf goodbye;
        SZ_Init(&goodbye, bytes, sizeof bytes);
        MSG_PutByte(&goodbye, 2);
        NET_SendDatagram(client_static.socket, &goodbye);
        NET_CloseSocket(client_static.socket);
        client_static.socket = nullptr;
        client_static.state = ca_disconnected;
        if (sv.active) Host_ShutdownServer(false);
    }
    client_static.demoplayback = 0;
    client_static.timedemo = 0;
    client_static.signon = 0;
}

void CL_DropConnection_f() {
    CL_DropConnection();
    if (sv.active) Host_ShutdownServer(false);
}

// No demo file is ever open yet, so ending playback only resets the state.
void CL_EndDemoPlayback() {
    if (!client_static.demoplayback) return;
    client_static.demoplayback = 0;
    client_static.state = ca_disconnected;
    client_static.timedemo = 0;
}

void CL_PlayNextListedDemo() {}
void CL_WriteToServer() {}
void CL_ReadFromServer() {}
void CL_FadeDynamicLights() {}

const char* CL_ParseMacroString(const char* text) { return text; }

ClientEntity* CL_EntityNum(int num) {
    if (num < 0 || num >= MAX_CL_ENTITIES) Host_Error("CL_EntityNum: %i is an invalid number", num);
    if (num >= client_state.num_entities) client_state.num_entities = num + 1;
    return &cl_entities[num];
}

void CL_ClearStaticFX() {}
void CL_BuildBoxHull() {}

int CL_ContentsAtPoint(const float point[3]) {
    (void)point;
    return -1;
}

void CL_LightningParticles(const float start[3], const float end[3]) {
    (void)start;
    (void)end;
}
