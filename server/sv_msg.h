// The game-message catalogue: one writer per message that server, builtins and
// host commands use, and one reader per direction that decodes a message item
// by item from NetMessage (the client's parser follows the same layouts; tests
// parse back what the writers wrote).
// Every writer checks the room for its whole item first: a buffer that may not
// grow and lacks the room gets nothing and the writer returns false, so game
// logic can never reach the fatal overflow of the size buffers.
// Needs: the size buffers and message primitives (core/sizebuf.h), the opcode
// numbers (server/protocol.h).
#pragma once

#include <cstdint>

#include "core/sizebuf.h"
// The opcode numbers and TE_Layout are in the services header.
#include "server/services.h"

// One argument of a layout: a number, a text or a vector (point or angles).
struct MsgArg {
    double number = 0;
    const char* text = nullptr;
    const float* vector = nullptr;
    MsgArg(int v) : number(v) {}
    MsgArg(unsigned v) : number(v) {}
    MsgArg(float v) : number(v) {}
    MsgArg(double v) : number(v) {}
    MsgArg(const char* s) : text(s) {}
    MsgArg(const float* v) : vector(v) {}
};

// The payload layout of an opcode or a temporary-entity type as letters:
// b byte, c char, s short, l long, f float, z string, C coord, A angle,
// p point (three coords), a angles (three angle bytes),
// B baseline block (bytes model, frame, colour map, skin, then per axis the
// origin coord and the angle byte). Null for opcodes that are not messages and
// for those with a layout of their own (sound, server information, client
// data, temporary entity).
const char* SVC_Layout(int opcode);

// Bytes of an item with `layout` and `args` (opcode byte not counted); -1 when
// the arguments do not fit the layout.
int MSG_LayoutSize(const char* layout, const MsgArg* args, int count);
// Writes the opcode byte and the payload; false (nothing written) when the
// buffer may not grow and lacks the room, or the arguments do not fit.
bool MSG_WriteLayout(sizebuf* buf, int opcode, const char* layout, const MsgArg* args, int count);
// True when `length` more bytes go into the buffer without an overflow.
bool MSG_HasRoom(const sizebuf* buf, int length);

// ---------------------------------------------------------------- server to client

bool SVC_Nop(sizebuf* buf);
bool SVC_Disconnect(sizebuf* buf);
bool SVC_UpdateStat(sizebuf* buf, int stat, int value);
bool SVC_Version(sizebuf* buf, int protocol);
bool SVC_SetView(sizebuf* buf, int entity);
bool SVC_Time(sizebuf* buf, float time);
bool SVC_Print(sizebuf* buf, const char* text);
bool SVC_StuffText(sizebuf* buf, const char* text);
bool SVC_SetAngle(sizebuf* buf, const float angles[3]);
bool SVC_LightStyle(sizebuf* buf, int style, const char* pattern);
bool SVC_UpdateName(sizebuf* buf, int slot, const char* name);
bool SVC_UpdateFrags(sizebuf* buf, int slot, int frags);
bool SVC_StopSound(sizebuf* buf, int entity, int channel);
bool SVC_UpdateColors(sizebuf* buf, int slot, int colors);
// Direction values are multiplied by 16 and clamped to -128..127.
bool SVC_Particle(sizebuf* buf, const float org[3], const float dir[3], int count, int color);
bool SVC_Damage(sizebuf* buf, int armor, int blood, const float from[3]);

// A baseline block's values.
struct MsgBaseline {
    int modelindex, frame, colormap, skin;
    float origin[3];
    float angles[3];
};
bool SVC_SpawnStatic(sizebuf* buf, const MsgBaseline& b);
bool SVC_SpawnBaseline(sizebuf* buf, int entity, const MsgBaseline& b);
// Alpha byte: alpha * 255 (0 is opaque for the receiver).
bool SVC_SpawnStaticAlpha(sizebuf* buf, const MsgBaseline& b, int alpha_byte);
bool SVC_SetPause(sizebuf* buf, int paused);
bool SVC_SignonNum(sizebuf* buf, int stage);
bool SVC_CenterPrint(sizebuf* buf, const char* text);
bool SVC_KilledMonster(sizebuf* buf);
bool SVC_FoundSecret(sizebuf* buf);
bool SVC_SpawnStaticSound(sizebuf* buf, const float org[3], int sound, int volume, int attenuation_byte);
bool SVC_Intermission(sizebuf* buf);
bool SVC_Finale(sizebuf* buf, const char* text);
bool SVC_CdTrack(sizebuf* buf, int track, int loop_track);
bool SVC_SellScreen(sizebuf* buf);
bool SVC_Cutscene(sizebuf* buf, const char* text);
bool SVC_ShowLmp(sizebuf* buf, const char* tag, const char* pic, int x, int y);
bool SVC_HideLmp(sizebuf* buf, const char* tag);
bool SVC_Skybox(sizebuf* buf, const char* name);
bool SVC_ChangeFov(sizebuf* buf, int fov);
bool SVC_Rexec(sizebuf* buf, const char* text);
bool SVC_UpdateLmp(sizebuf* buf, int anchor, const char* tag, const char* pic, int x, int y);
bool SVC_ShowLmpEx(sizebuf* buf, int anchor, const char* tag, const char* pic, int x, int y, int mode, int count,
                   int steps, int alpha);
bool SVC_MoveLmp(sizebuf* buf, const char* tag, int anchor, int x, int y);
bool SVC_ChangeLmp(sizebuf* buf, const char* tag, const char* pic);
bool SVC_SoundCompact(sizebuf* buf, int sound, const float org[3]);
bool SVC_LightStyleClassic(sizebuf* buf, int style);

// Opcode 6. Volume 0-255 (255 is left out), attenuation 0-4 (1.0 is left out).
bool SVC_Sound(sizebuf* buf, int volume, float attenuation, int entity, int channel, int sound,
               const float org[3]);

// Opcode 11: the precache lists are read from index 1 up to the first null entry
// (at most `count` entries).
bool SVC_ServerInfo(sizebuf* buf, int protocol, int maxclients, int gametype, const char* title,
                    const char* const* models, int model_count, const char* const* sounds, int sound_count);

// Opcode 15. `bits` says which optional fields are present; 0x200 and 0x4000 are
// always added.
struct MsgClientData {
    int bits;
    int viewheight, idealpitch;
    int punch[3];
    int velocity[3];  // already divided by 16
    int items;
    int weaponframe, armor, weaponmodel, health, currentammo;
    int ammo[4];
    int activeweapon;
};
bool SVC_ClientData(sizebuf* buf, const MsgClientData& d);

// Fast entity update. `bits` names the fields present (U_* without the marker,
// the more-bits flags or U_LONGENTITY: the writer sets those).
struct MsgEntityUpdate {
    int bits;
    int entity;
    int modelindex, frame, colormap, skin, effects;
    float origin[3];
    float angles[3];
    float alpha, scale, glow_size, glow_red, glow_green, glow_blue;
    int frame_high;
};
bool SVC_EntityUpdate(sizebuf* buf, const MsgEntityUpdate& u);

// Opcode 23 with a type of known layout (TE_Layout).
bool SVC_TempEntity(sizebuf* buf, int type, const MsgArg* args, int count);

// ---------------------------------------------------------------- client to server

bool CLC_Nop(sizebuf* buf);
bool CLC_Disconnect(sizebuf* buf);
bool CLC_StringCmd(sizebuf* buf, const char* text);
// Opcode 3 (angle bytes) below protocol level 16, opcode 5 (float angles) at 16.
bool CLC_Move(sizebuf* buf, int protocol, float time, const float angles[3], int forward, int side, int up,
              int buttons, int impulse);

// ---------------------------------------------------------------- reader

constexpr int kMsgItemValues = 48;
constexpr int kMsgItemStrings = 2 * 256 + 8;
constexpr int kMsgFastUpdate = 0x80;  // opcode of a decoded fast entity update

// One decoded item: its numbers and texts in wire order (a point gives three
// numbers, a baseline block ten). For the sound, the client data and the fast
// update the numbers follow the field order of the layout with absent fields
// left out; `bits` holds their flag bits. For a temporary entity, values[0] is
// the type.
struct MsgItem {
    int opcode;
    int bits;
    int value_count;
    double values[kMsgItemValues];
    int string_count;
    int string_offsets[kMsgItemStrings];  // into text, so that a copied item stays whole
    int text_used;
    char text[kNetMessageSize + kMsgItemStrings];
};

inline const char* MSG_ItemString(const MsgItem& item, int i) { return item.text + item.string_offsets[i]; }

enum : int {
    kMsgReadEnd = 0,         // no more items
    kMsgReadItem = 1,        // one item decoded
    kMsgReadIllegible = -1,  // an opcode that is no message (0, 21, 40, above 47)
    kMsgReadShort = -2,      // the message ended inside the item
    kMsgReadBad = -3,        // an item with a value its layout forbids (a static effect version other than 1)
    kMsgReadOpaque = -4,     // a temporary entity of the client's effect program: the rest is not read
};

// Reads the next server-to-client item from NetMessage at MSG_ReadPos.
int SVC_ReadItem(MsgItem* item);
// Reads the next client-to-server item; `float_angles` reads opcode 3's angles as floats.
int CLC_ReadItem(MsgItem* item, bool float_angles);
