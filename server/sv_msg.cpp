// The game-message catalogue: the one layout of every message, written by the
// typed writers below and decoded by the readers. Simple messages are layout
// strings interpreted by one writer and one reader, so the two cannot drift
// apart; the sound, the server information, the client data, the fast entity
// update and the temporary entities have their own code on both sides.
// Needs: the message primitives (core/sizebuf.h), the opcodes (server/protocol.h).
#include "server/sv_msg.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "server/protocol.h"

namespace {

// Layouts of the server-to-client opcodes 0-47; null: no message or its own code.
const char* const kSvcLayouts[svc_last + 1] = {
    nullptr,  // 0
    "",       // svc_nop
    "",       // svc_disconnect
    "bl",     // svc_updatestat
    "l",      // svc_version
    "s",      // svc_setview
    nullptr,  // svc_sound
    "f",      // svc_time
    "z",      // svc_print
    "z",      // svc_stufftext
    "a",      // svc_setangle
    nullptr,  // svc_serverinfo
    "bz",     // svc_lightstyle
    "bz",     // svc_updatename
    "bs",     // svc_updatefrags
    nullptr,  // svc_clientdata
    "s",      // svc_stopsound
    "bb",     // svc_updatecolors
    "pcccbb", // svc_particle
    "bbp",    // svc_damage
    "B",      // svc_spawnstatic
    nullptr,  // 21
    "sB",     // svc_spawnbaseline
    nullptr,  // svc_temp_entity
    "b",      // svc_setpause
    "b",      // svc_signonnum
    "z",      // svc_centerprint
    "",       // svc_killedmonster
    "",       // svc_foundsecret
    "pbbb",   // svc_spawnstaticsound
    "",       // svc_intermission
    "z",      // svc_finale
    "bb",     // svc_cdtrack
    "",       // svc_sellscreen
    "z",      // svc_cutscene
    "zzss",   // svc_showlmp
    "z",      // svc_hidelmp
    "z",      // svc_skybox
    "b",      // svc_changefov
    "z",      // svc_rexec
    nullptr,  // 40
    "bzzss",  // svc_updatelmp
    "bzzssbsss",  // svc_showlmpex
    "zbss",   // svc_movelmp
    "zz",     // svc_changelmp
    "Bb",     // svc_spawnstaticalpha
    "bp",     // svc_soundcompact
    "b",      // svc_lightstyle_classic
};

// Payloads after the type byte of the temporary entities the engine knows.
const char* TempLayout(int type) {
    // A null result does double duty: SVC_TempEntity refuses to write such a type, and
    // ReadTempEntity treats the rest of the message as opaque. A layout added here therefore
    // changes both sides at once.
    switch (type) {
    case TE_SPIKE: case TE_SUPERSPIKE: case TE_GUNSHOT: case TE_EXPLOSION: case TE_TAREXPLOSION:
    case TE_WIZSPIKE: case TE_KNIGHTSPIKE: case TE_LAVASPLASH: case TE_TELEPORT: case TE_PLASMA:
    case TE_EXPLOSIONSMALL: case TE_EXPLOSIONSMALL2: case TE_EXPLOSIONSMALL3: case TE_ALIENEXPLOSION:
    case TE_IMPLOSIONFX: case TE_STATICFOG:
        return "p";
    case TE_LIGHTNING1: case TE_LIGHTNING2: case TE_LIGHTNING3: case TE_BEAM: case TE_STARBEAM:
        return "spp";
    case TE_EXPLOSION2: return "pbb";
    case TE_SNOW: case TE_RAIN: return "pps";
    case TE_RAILTRAIL: case TE_TRAILS: return "ppp";
    case TE_CUSTOMFX: return "pppbbbbbb";
    case TE_MODELBEAM: return "sppbz";
    case TE_STATICFX: return "bppbbbbb";
    case TE_PARTICLEBLAST: return "pppbb";
    default: return nullptr;  // 23-45 and above 52: the client's effect program
    }
}

// Low 32 bits of the truncated value; defined for every input (NaN gives 0).
int ToInt(double v) {
    // Infinities give 0 as well as NaN; without this test fmod would yield NaN and the integer
    // cast below would be undefined.
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    // The remainder has a magnitude below 2^32, so it fits int64_t, and the unsigned cast then
    // wraps it. For example 4294967297 gives 1, 4294967295 gives -1, and -1.9 is first truncated
    // to -1 and stays -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(std::fmod(v, 4294967296.0))));
}

// Counts the terminator. Null is sized as 1 because the writers send an empty string in its place.
int TextSize(const char* s) { return s ? int(strlen(s)) + 1 : 1; }

// Bytes of one layout letter and the arguments it takes.
bool LetterSize(char c, const MsgArg* args, int count, int* used, int* size) {
    // Checks that the first n arguments exist and carry neither text nor a vector, so a pointer
    // argument cannot slip into a numeric letter.
    auto number = [&](int n) {
        for (int i = 0; i < n; i++)
            if (i >= count || args[i].text || args[i].vector) return false;
        return true;
    };
    // The index is tested against the arguments still left before the argument is touched.
    auto vector = [&](int at) { return at < count && args[at].vector; };
    switch (c) {
    case 'b': case 'c': case 'A': *used = 1; *size = 1; return number(1);
    case 's': case 'C': *used = 1; *size = 2; return number(1);
    case 'l': case 'f': *used = 1; *size = 4; return number(1);
    case 'z':
        *used = 1;
        // Only a vector is refused here. An argument with null text is accepted, sized as one byte
        // and written by PutLetter as an empty string.
        if (count < 1 || args[0].vector) return false;
        *size = TextSize(args[0].text);
        return true;
    // One vector argument becomes three coordinates of 2 bytes each, while 'a' below packs its
    // vector into three angles of 1 byte each.
    case 'p': *used = 1; *size = 6; return vector(0);
    case 'a': *used = 1; *size = 3; return vector(0);
    // A baseline takes six arguments: four numbers sent as bytes, then the origin and the angles.
    // That is 4 + 3 * (2 + 1) = 13 bytes.
    case 'B': *used = 6; *size = 13; return number(4) && vector(4) && vector(5);
    default: return false;
    }
}

// Does no checking of its own: the arguments must already have passed LetterSize for the same
// letter. The bytes put here must equal the size LetterSize reports, because the room test relies
// on that figure.
void PutLetter(sizebuf* buf, char c, const MsgArg* a) {
    switch (c) {
    case 'b': MSG_PutByte(buf, ToInt(a->number)); break;
    case 'c': MSG_PutChar(buf, ToInt(a->number)); break;
    case 's': MSG_PutShort(buf, ToInt(a->number)); break;
    case 'l': MSG_PutLong(buf, ToInt(a->number)); break;
    case 'f': MSG_PutFloat(buf, float(a->number)); break;
    case 'C': MSG_PutCoord(buf, float(a->number)); break;
    case 'A': MSG_PutAngle(buf, float(a->number)); break;
    case 'z': MSG_PutString(buf, a->text ? a->text : ""); break;
    case 'p': for (int i = 0; i < 3; i++) MSG_PutCoord(buf, a->vector[i]); break;
    case 'a': for (int i = 0; i < 3; i++) MSG_PutAngle(buf, a->vector[i]); break;
    case 'B':
        for (int i = 0; i < 4; i++) MSG_PutByte(buf, ToInt(a[i].number));
        // Origin and angles alternate axis by axis on the wire, although they arrive as two
        // separate vectors. ReadLetter takes them back in the same interleaved order.
        for (int i = 0; i < 3; i++) {
            MSG_PutCoord(buf, a[4].vector[i]);
            MSG_PutAngle(buf, a[5].vector[i]);
        }
        break;
    default: break;
    }
}

// Shared path of the simple writers: the layout comes from the opcode table, so the order, number
// and kind of the listed arguments must match that opcode's string. A mismatch writes nothing and
// returns false.
bool Write(sizebuf* buf, int opcode, std::initializer_list<MsgArg> args) {
    return MSG_WriteLayout(buf, opcode, SVC_Layout(opcode), args.begin(), int(args.size()));
}

// Fills the six arguments in the order the 'B' letter expects and returns the slot after them. The
// caller must provide room for all six.
MsgArg* Baseline(MsgArg* out, const MsgBaseline& b) {
    out[0] = b.modelindex;
    out[1] = b.frame;
    out[2] = b.colormap;
    out[3] = b.skin;
    out[4] = b.origin;
    out[5] = b.angles;
    return out + 6;
}

int ClampChar(float f) {
    // The comparison is negated so that NaN, which fails every ordering test, ends up here instead
    // of in the integer conversion at the end.
    if (!(f > -128)) return -128;  // NaN too
    if (f >= 127) return 127;
    // Truncates toward zero: 12.9 gives 12 and -0.5 gives 0.
    return int(f);
}

}  // namespace

// Null means that the opcode is out of range, has no message, or is handled by its own code; the
// simple writer and reader both stop on it.
const char* SVC_Layout(int opcode) { return opcode >= 0 && opcode <= svc_last ? kSvcLayouts[opcode] : nullptr; }

const char* TE_Layout(int type) { return TempLayout(type); }

// A buffer that allows overflow accepts any length here and leaves the handling to the put
// primitives. Otherwise an exact fit is accepted, and the 64-bit sum keeps a large length from
// wrapping around.
bool MSG_HasRoom(const sizebuf* buf, int length) {
    return buf->allowoverflow || int64_t(buf->cursize) + length <= int64_t(buf->maxsize);
}

// Returns the payload size without the opcode byte, or -1 for a null layout, an unknown letter, or
// arguments that do not match. "bl" with two numbers gives 1 + 4 = 5. An empty layout with no
// arguments gives 0, which is a valid size, so callers test for a negative result.
int MSG_LayoutSize(const char* layout, const MsgArg* args, int count) {
    if (!layout) return -1;
    int total = 0, at = 0;
    for (const char* c = layout; *c; c++) {
        int used = 0, size = 0;
        if (!LetterSize(*c, args + at, count - at, &used, &size)) return -1;
        at += used;
        total += size;
    }
    // Arguments left over after the last letter are an error too, so a call with too many is
    // refused instead of being cut short.
    return at == count ? total : -1;
}

// Works in two passes: the whole message is sized and checked first, then written. A refused
// message leaves the buffer as it was, with no lone opcode or half payload for the reader to
// stumble on.
bool MSG_WriteLayout(sizebuf* buf, int opcode, const char* layout, const MsgArg* args, int count) {
    int size = MSG_LayoutSize(layout, args, count);
    // The extra 1 is the opcode byte, which MSG_LayoutSize does not count.
    if (size < 0 || !MSG_HasRoom(buf, 1 + size)) return false;
    MSG_PutByte(buf, opcode);
    int at = 0;
    for (const char* c = layout; *c; c++) {
        int used = 0, letter = 0;
        // The result can be ignored because the sizing pass has already accepted these arguments;
        // the call is repeated to learn how many of them the letter consumes.
        LetterSize(*c, args + at, count - at, &used, &letter);
        PutLetter(buf, *c, args + at);
        at += used;
    }
    return true;
}

// ---------------------------------------------------------------- server to client: simple layouts

bool SVC_Nop(sizebuf* buf) { return Write(buf, svc_nop, {}); }
bool SVC_Disconnect(sizebuf* buf) { return Write(buf, svc_disconnect, {}); }
bool SVC_UpdateStat(sizebuf* buf, int stat, int value) { return Write(buf, svc_updatestat, {stat, value}); }
bool SVC_Version(sizebuf* buf, int protocol) { return Write(buf, svc_version, {protocol}); }
bool SVC_SetView(sizebuf* buf, int entity) { return Write(buf, svc_setview, {entity}); }
bool SVC_Time(sizebuf* buf, float time) { return Write(buf, svc_time, {time}); }
bool SVC_Print(sizebuf* buf, const char* text) { return Write(buf, svc_print, {text}); }
bool SVC_StuffText(sizebuf* buf, const char* text) { return Write(buf, svc_stufftext, {text}); }
bool SVC_SetAngle(sizebuf* buf, const float angles[3]) { return Write(buf, svc_setangle, {angles}); }
bool SVC_LightStyle(sizebuf* buf, int style, const char* pattern) {
    return Write(buf, svc_lightstyle, {style, pattern});
}
bool SVC_UpdateName(sizebuf* buf, int slot, const char* name) { return Write(buf, svc_updatename, {slot, name}); }
bool SVC_UpdateFrags(sizebuf* buf, int slot, int frags) { return Write(buf, svc_updatefrags, {slot, frags}); }
bool SVC_StopSound(sizebuf* buf, int entity, int channel) {
    // The channel takes the low three bits and the entity the bits above: entity 5 on channel 2
    // becomes 42. The generic reader hands this number back still packed, unlike ReadSound, which
    // splits it.
    return Write(buf, svc_stopsound, {entity * 8 + (channel & 7)});
}
bool SVC_UpdateColors(sizebuf* buf, int slot, int colors) { return Write(buf, svc_updatecolors, {slot, colors}); }
bool SVC_Particle(sizebuf* buf, const float org[3], const float dir[3], int count, int color) {
    // The direction travels as sixteenths in signed bytes: 0.5 is sent as 8, while 10 would be 160
    // and is clamped to 127. The reader returns the scaled numbers without dividing them again.
    return Write(buf, svc_particle,
                 {org, ClampChar(dir[0] * 16), ClampChar(dir[1] * 16), ClampChar(dir[2] * 16), count, color});
}
bool SVC_Damage(sizebuf* buf, int armor, int blood, const float from[3]) {
    return Write(buf, svc_damage, {armor, blood, from});
}
bool SVC_SpawnStatic(sizebuf* buf, const MsgBaseline& b) {
    // The zeros are placeholders; Baseline overwrites all six slots before the layout is checked.
    MsgArg a[6] = {0, 0, 0, 0, 0, 0};
    Baseline(a, b);
    return MSG_WriteLayout(buf, svc_spawnstatic, SVC_Layout(svc_spawnstatic), a, 6);
}
bool SVC_SpawnBaseline(sizebuf* buf, int entity, const MsgBaseline& b) {
    // The entity number goes first, so the baseline block is filled from the second slot on to
    // match "sB".
    MsgArg a[7] = {entity, 0, 0, 0, 0, 0, 0};
    Baseline(a + 1, b);
    return MSG_WriteLayout(buf, svc_spawnbaseline, SVC_Layout(svc_spawnbaseline), a, 7);
}
bool SVC_SpawnStaticAlpha(sizebuf* buf, const MsgBaseline& b, int alpha_byte) {
    // Here the extra value follows the block: Baseline fills slots 0 to 5 and leaves the alpha
    // byte in the last one, as "Bb" requires.
    MsgArg a[7] = {0, 0, 0, 0, 0, 0, alpha_byte};
    Baseline(a, b);
    return MSG_WriteLayout(buf, svc_spawnstaticalpha, SVC_Layout(svc_spawnstaticalpha), a, 7);
}
// Any non-zero value is sent as 1, so the result does not depend on how a larger number would
// narrow to a byte.
bool SVC_SetPause(sizebuf* buf, int paused) { return Write(buf, svc_setpause, {paused ? 1 : 0}); }
bool SVC_SignonNum(sizebuf* buf, int stage) { return Write(buf, svc_signonnum, {stage}); }
bool SVC_CenterPrint(sizebuf* buf, const char* text) { return Write(buf, svc_centerprint, {text}); }
bool SVC_KilledMonster(sizebuf* buf) { return Write(buf, svc_killedmonster, {}); }
bool SVC_FoundSecret(sizebuf* buf) { return Write(buf, svc_foundsecret, {}); }
bool SVC_SpawnStaticSound(sizebuf* buf, const float org[3], int sound, int volume, int attenuation_byte) {
    return Write(buf, svc_spawnstaticsound, {org, sound, volume, attenuation_byte});
}
bool SVC_Intermission(sizebuf* buf) { return Write(buf, svc_intermission, {}); }
bool SVC_Finale(sizebuf* buf, const char* text) { return Write(buf, svc_finale, {text}); }
bool SVC_CdTrack(sizebuf* buf, int track, int loop_track) { return Write(buf, svc_cdtrack, {track, loop_track}); }
bool SVC_SellScreen(sizebuf* buf) { return Write(buf, svc_sellscreen, {}); }
bool SVC_Cutscene(sizebuf* buf, const char* text) { return Write(buf, svc_cutscene, {text}); }
bool SVC_ShowLmp(sizebuf* buf, const char* tag, const char* pic, int x, int y) {
    return Write(buf, svc_showlmp, {tag, pic, x, y});
}
bool SVC_HideLmp(sizebuf* buf, const char* tag) { return Write(buf, svc_hidelmp, {tag}); }
bool SVC_Skybox(sizebuf* buf, const char* name) { return Write(buf, svc_skybox, {name}); }
bool SVC_ChangeFov(sizebuf* buf, int fov) { return Write(buf, svc_changefov, {fov}); }
bool SVC_Rexec(sizebuf* buf, const char* text) { return Write(buf, svc_rexec, {text}); }
bool SVC_UpdateLmp(sizebuf* buf, int anchor, const char* tag, const char* pic, int x, int y) {
    return Write(buf, svc_updatelmp, {anchor, tag, pic, x, y});
}
bool SVC_ShowLmpEx(sizebuf* buf, int anchor, const char* tag, const char* pic, int x, int y, int mode, int count,
                   int steps, int alpha) {
    // Mode is a single byte, while count, steps and alpha are shorts. Together with the anchor and
    // the position the fixed part is 12 bytes, plus the two strings and the opcode.
    return Write(buf, svc_showlmpex, {anchor, tag, pic, x, y, mode, count, steps, alpha});
}
bool SVC_MoveLmp(sizebuf* buf, const char* tag, int anchor, int x, int y) {
    // The tag comes before the anchor here, the reverse of SVC_UpdateLmp and SVC_ShowLmpEx.
    return Write(buf, svc_movelmp, {tag, anchor, x, y});
}
bool SVC_ChangeLmp(sizebuf* buf, const char* tag, const char* pic) { return Write(buf, svc_changelmp, {tag, pic}); }
bool SVC_SoundCompact(sizebuf* buf, int sound, const float org[3]) {
    return Write(buf, svc_soundcompact, {sound, org});
}
bool SVC_LightStyleClassic(sizebuf* buf, int style) { return Write(buf, svc_lightstyle_classic, {style}); }

bool SVC_TempEntity(sizebuf* buf, int type, const MsgArg* args, int count) {
    const char* layout = TE_Layout(type);
    // A type without a layout gives -1 here and is refused before anything is written.
    int size = MSG_LayoutSize(layout, args, count);
    // The 2 covers the opcode and the type byte. Both checks must pass before the opcode goes out,
    // since the layout writer below could otherwise refuse and leave it stranded in the buffer.
    if (size < 0 || !MSG_HasRoom(buf, 2 + size)) return false;
    MSG_PutByte(buf, svc_temp_entity);
    // The type byte then the payload: the layout writer's opcode byte is the type here.
    return MSG_WriteLayout(buf, type, layout, args, count);
}

// ---------------------------------------------------------------- server to client: own layouts

bool SVC_Sound(sizebuf* buf, int volume, float attenuation, int entity, int channel, int sound,
               const float org[3]) {
    // Volume and attenuation are sent only when they differ from the defaults, and the flags byte
    // tells the reader which of them follow.
    int flags = 0;
    if (volume != DEFAULT_SOUND_PACKET_VOLUME) flags |= SND_VOLUME;
    if (attenuation != DEFAULT_SOUND_PACKET_ATTENUATION) flags |= SND_ATTENUATION;
    // Opcode and flags, the optional bytes, then 2 for entity and channel, 1 for the sound and 6
    // for the origin: 11 bytes at least and 13 at most.
    int size = 2 + ((flags & SND_VOLUME) ? 1 : 0) + ((flags & SND_ATTENUATION) ? 1 : 0) + 2 + 1 + 6;
    if (!MSG_HasRoom(buf, size)) return false;
    MSG_PutByte(buf, svc_sound);
    MSG_PutByte(buf, flags);
    if (flags & SND_VOLUME) MSG_PutByte(buf, volume);
    // Attenuation is sent in steps of 1/64, so 0.5 becomes 32. ReadSound returns this raw byte.
    if (flags & SND_ATTENUATION) MSG_PutByte(buf, ToInt(double(attenuation) * 64));
    // Same packing as SVC_StopSound: entity 3 on channel 1 gives 25, which ReadSound splits into
    // 25 >> 3 = 3 and 25 & 7 = 1.
    MSG_PutShort(buf, entity * 8 + (channel & 7));
    MSG_PutByte(buf, sound);
    for (int i = 0; i < 3; i++) MSG_PutCoord(buf, org[i]);
    return true;
}

bool SVC_ServerInfo(sizebuf* buf, int protocol, int maxclients, int gametype, const char* title,
                    const char* const* models, int model_count, const char* const* sounds, int sound_count) {
    // Opcode, protocol, client count, game type and title; the final 2 are the zero bytes that end
    // the two lists.
    int size = 1 + 4 + 1 + 1 + TextSize(title) + 2;
    // Entry 0 of each list is not sent, and a list stops at its first null. The loops that write
    // further down use the same conditions and must keep doing so, or the size checked here would
    // be wrong.
    for (int i = 1; i < model_count && models[i]; i++) size += TextSize(models[i]);
    for (int i = 1; i < sound_count && sounds[i]; i++) size += TextSize(sounds[i]);
    if (!MSG_HasRoom(buf, size)) return false;
    MSG_PutByte(buf, svc_serverinfo);
    MSG_PutLong(buf, protocol);
    MSG_PutByte(buf, maxclients);
    MSG_PutByte(buf, gametype);
    MSG_PutString(buf, title ? title : "");
    // A listed name must not be empty, because ReadServerInfo takes an empty string as the end of
    // the list.
    for (int i = 1; i < model_count && models[i]; i++) MSG_PutString(buf, models[i]);
    MSG_PutByte(buf, 0);
    for (int i = 1; i < sound_count && sounds[i]; i++) MSG_PutString(buf, sounds[i]);
    MSG_PutByte(buf, 0);
    return true;
}

bool SVC_ClientData(sizebuf* buf, const MsgClientData& d) {
    // Items and weapon are flagged whatever the caller set, since their fields are always written
    // below. The mask keeps the bits that fit the short.
    int bits = (d.bits | SU_ITEMS | SU_WEAPON) & 0xFFFF;
    // The fixed part is 16 bytes: opcode 1, bits 2, items 4, weapon model 1, health 2, current
    // ammo 1, four ammo counts 4, active weapon 1.
    int size = 1 + 2 + 4 + 1 + 2 + 1 + 4 + 1;
    if (bits & SU_VIEWHEIGHT) size++;
    if (bits & SU_IDEALPITCH) size++;
    for (int i = 0; i < 3; i++) {
        if (bits & (SU_PUNCH1 << i)) size++;
        if (bits & (SU_VELOCITY1 << i)) size++;
    }
    if (bits & SU_WEAPONFRAME) size++;
    if (bits & SU_ARMOR) size++;
    if (!MSG_HasRoom(buf, size)) return false;
    MSG_PutByte(buf, svc_clientdata);
    MSG_PutShort(buf, bits);
    if (bits & SU_VIEWHEIGHT) MSG_PutChar(buf, d.viewheight);
    if (bits & SU_IDEALPITCH) MSG_PutChar(buf, d.idealpitch);
    // Punch and velocity alternate axis by axis, and ReadClientData depends on that order.
    for (int i = 0; i < 3; i++) {
        if (bits & (SU_PUNCH1 << i)) MSG_PutChar(buf, d.punch[i]);
        if (bits & (SU_VELOCITY1 << i)) MSG_PutChar(buf, d.velocity[i]);
    }
    MSG_PutLong(buf, d.items);
    if (bits & SU_WEAPONFRAME) MSG_PutByte(buf, d.weaponframe);
    if (bits & SU_ARMOR) MSG_PutByte(buf, d.armor);
    MSG_PutByte(buf, d.weaponmodel);
    MSG_PutShort(buf, d.health);
    MSG_PutByte(buf, d.currentammo);
    for (int i = 0; i < 4; i++) MSG_PutByte(buf, d.ammo[i]);
    MSG_PutByte(buf, d.activeweapon);
    return true;
}

bool SVC_EntityUpdate(sizebuf* buf, const MsgEntityUpdate& u) {
    // The caller's bits choose the fields only. The flags that describe the header are stripped
    // and worked out again below, so a stale one cannot promise a byte that is not sent. The mask
    // keeps the low 23 bits.
    int bits = u.bits & ~(U_SIGNAL | U_MOREBITS | U_EXTEND1 | U_EXTEND2 | U_LONGENTITY) & 0x7FFFFF;
    if (u.entity > 255) bits |= U_LONGENTITY;
    // This test precedes the next one on purpose: the flag set here may itself lie in the second
    // byte, which then has to be sent for the reader to see it.
    if (bits & 0xFF0000) bits |= U_EXTEND1;
    if (bits & 0xFF00) bits |= U_MOREBITS;
    // The header is the opcode-like first byte, up to two more bytes of bits, and an entity number
    // of one or two bytes.
    int size = 1 + ((bits & U_MOREBITS) ? 1 : 0) + ((bits & U_EXTEND1) ? 1 : 0) + ((bits & U_LONGENTITY) ? 2 : 1);
    // Fields grouped by wire size, used only to add up the length. A new field needs an entry
    // here, a write below and a read at the same place in ReadEntityUpdate.
    static const int one_byte[] = {U_MODEL, U_FRAME, U_COLORMAP, U_SKIN, U_EFFECTS, U_ANGLE1, U_ANGLE2, U_ANGLE3,
                                   U_FRAME2};
    static const int two_bytes[] = {U_ORIGIN1, U_ORIGIN2, U_ORIGIN3};
    static const int four_bytes[] = {U_ALPHA, U_SCALE, U_GLOWSIZE, U_GLOWRED, U_GLOWGREEN, U_GLOWBLUE};
    for (int b : one_byte) size += (bits & b) ? 1 : 0;
    for (int b : two_bytes) size += (bits & b) ? 2 : 0;
    for (int b : four_bytes) size += (bits & b) ? 4 : 0;
    if (!MSG_HasRoom(buf, size)) return false;

    // The signal bit replaces an opcode: SVC_ReadItem tests it first and takes the rest of the
    // byte as the low update bits.
    MSG_PutByte(buf, (bits & 0xFF) | U_SIGNAL);
    if (bits & U_MOREBITS) MSG_PutByte(buf, (bits >> 8) & 0xFF);
    if (bits & U_EXTEND1) MSG_PutByte(buf, (bits >> 16) & 0xFF);
    if (bits & U_LONGENTITY) MSG_PutShort(buf, u.entity);
    else MSG_PutByte(buf, u.entity);
    if (bits & U_MODEL) MSG_PutByte(buf, u.modelindex);
    if (bits & U_FRAME) MSG_PutByte(buf, u.frame);
    if (bits & U_COLORMAP) MSG_PutByte(buf, u.colormap);
    if (bits & U_SKIN) MSG_PutByte(buf, u.skin);
    if (bits & U_EFFECTS) MSG_PutByte(buf, u.effects);
    // From here origin and angle alternate per axis, so the write order differs from the order of
    // the size tables above.
    if (bits & U_ORIGIN1) MSG_PutCoord(buf, u.origin[0]);
    if (bits & U_ANGLE1) MSG_PutAngle(buf, u.angles[0]);
    if (bits & U_ORIGIN2) MSG_PutCoord(buf, u.origin[1]);
    if (bits & U_ANGLE2) MSG_PutAngle(buf, u.angles[1]);
    if (bits & U_ORIGIN3) MSG_PutCoord(buf, u.origin[2]);
    if (bits & U_ANGLE3) MSG_PutAngle(buf, u.angles[2]);
    if (bits & U_ALPHA) MSG_PutFloat(buf, u.alpha);
    if (bits & U_SCALE) MSG_PutFloat(buf, u.scale);
    if (bits & U_GLOWSIZE) MSG_PutFloat(buf, u.glow_size);
    if (bits & U_GLOWRED) MSG_PutFloat(buf, u.glow_red);
    if (bits & U_GLOWGREEN) MSG_PutFloat(buf, u.glow_green);
    if (bits & U_GLOWBLUE) MSG_PutFloat(buf, u.glow_blue);
    if (bits & U_FRAME2) MSG_PutByte(buf, u.frame_high);
    return true;
}

// ---------------------------------------------------------------- client to server

bool CLC_Nop(sizebuf* buf) { return MSG_WriteLayout(buf, clc_nop, "", nullptr, 0); }
bool CLC_Disconnect(sizebuf* buf) { return MSG_WriteLayout(buf, clc_disconnect, "", nullptr, 0); }
bool CLC_StringCmd(sizebuf* buf, const char* text) {
    MsgArg a[1] = {text};
    return MSG_WriteLayout(buf, clc_stringcmd, "z", a, 1);
}
bool CLC_Move(sizebuf* buf, int protocol, float time, const float angles[3], int forward, int side, int up,
              int buttons, int impulse) {
    // Newer protocols send full float angles under an opcode of their own, 25 bytes in all; the
    // others pack each angle into a byte, 16 bytes in all.
    if (protocol > PROTOCOL_VERSION) {
        MsgArg a[9] = {time, angles[0], angles[1], angles[2], forward, side, up, buttons, impulse};
        return MSG_WriteLayout(buf, clc_move_float, "ffffsssbb", a, 9);
    }
    MsgArg a[7] = {time, angles, forward, side, up, buttons, impulse};
    return MSG_WriteLayout(buf, clc_move, "fasssbb", a, 7);
}

// ---------------------------------------------------------------- readers

namespace {

// Resets the counters and leaves old values and text in place, so entries at or beyond the counts
// are stale and must not be used.
void Clear(MsgItem* item, int opcode) {
    item->opcode = opcode;
    item->bits = 0;
    item->value_count = 0;
    item->string_count = 0;
    item->text_used = 0;
}

// A value beyond the capacity is dropped, but the caller has already read it, so the read position
// stays in step with the message.
void AddValue(MsgItem* item, double v) {
    if (item->value_count < kMsgItemValues) item->values[item->value_count++] = v;
}

void AddString(MsgItem* item, const char* s) {
    int len = int(strlen(s));
    // One byte is held back for the terminator: with 5 bytes left a string keeps at most 4
    // characters. Longer text is cut, and a string that finds no byte or no slot left is dropped.
    int room = int(sizeof item->text) - item->text_used - 1;
    if (item->string_count >= kMsgItemStrings || room < 0) return;
    if (len > room) len = room;
    char* at = item->text + item->text_used;
    memcpy(at, s, size_t(len));
    at[len] = 0;
    item->text_used += len + 1;
    // Strings are recorded as offsets into the item's own text, so they stay valid if the item is
    // copied.
    item->string_offsets[item->string_count++] = int(at - item->text);
}

// Must consume exactly the bytes PutLetter puts for the same letter. Vectors come back as separate
// numbers: 'p' and 'a' add three values and 'B' adds ten.
void ReadLetter(MsgItem* item, char c) {
    switch (c) {
    case 'b': AddValue(item, MSG_GetByte()); break;
    case 'c': AddValue(item, MSG_GetChar()); break;
    case 's': AddValue(item, MSG_GetShort()); break;
    case 'l': AddValue(item, MSG_GetLong()); break;
    case 'f': AddValue(item, MSG_GetFloat()); break;
    case 'C': AddValue(item, MSG_GetCoord()); break;
    case 'A': AddValue(item, MSG_GetAngle()); break;
    case 'z': AddString(item, MSG_GetString()); break;
    case 'p': for (int i = 0; i < 3; i++) AddValue(item, MSG_GetCoord()); break;
    case 'a': for (int i = 0; i < 3; i++) AddValue(item, MSG_GetAngle()); break;
    case 'B':
        for (int i = 0; i < 4; i++) AddValue(item, MSG_GetByte());
        for (int i = 0; i < 3; i++) {
            AddValue(item, MSG_GetCoord());
            AddValue(item, MSG_GetAngle());
        }
        break;
    default: break;
    }
}

// Stops once a read has run past the end. The letter that hit the end has still added its value,
// so the item is usable only if Finish reports success.
void ReadLayout(MsgItem* item, const char* layout) {
    for (const char* c = layout; *c && !MSG_BadRead; c++) ReadLetter(item, *c);
}

int Finish() { return MSG_BadRead ? kMsgReadShort : kMsgReadItem; }

// Values end up as protocol, client count, game type, model count and sound count. The strings are
// the title, then the models, then the sounds, so the counts are needed to tell the two lists
// apart.
int ReadServerInfo(MsgItem* item) {
    AddValue(item, MSG_GetLong());
    AddValue(item, MSG_GetByte());
    AddValue(item, MSG_GetByte());
    AddString(item, MSG_GetString());
    // Two lists, each ended by an empty name; the count of each list is a value.
    for (int list = 0; list < 2 && !MSG_BadRead; list++) {
        int n = 0;
        for (;;) {
            const char* s = MSG_GetString();
            // The bad-read test keeps a list cut off before its terminator from looping on.
            if (MSG_BadRead || !s[0]) break;
            AddString(item, s);
            // Counts names read from the message, including any that AddString had no room to
            // store.
            n++;
        }
        AddValue(item, n);
    }
    return Finish();
}

int ReadSound(MsgItem* item) {
    int flags = MSG_GetByte();
    // Skipped fields add no value, so the positions of the later values shift; the bits tell the
    // caller which ones are present.
    item->bits = flags;
    if (flags & SND_VOLUME) AddValue(item, MSG_GetByte());
    if (flags & SND_ATTENUATION) AddValue(item, MSG_GetByte());
    int entchannel = MSG_GetShort();
    AddValue(item, entchannel >> 3);
    AddValue(item, entchannel & 7);
    AddValue(item, MSG_GetByte());
    ReadLetter(item, 'p');
    return Finish();
}

int ReadClientData(MsgItem* item) {
    // The mask removes the sign extension of the short, so a set top bit does not spread into the
    // upper half of the stored bits.
    int bits = MSG_GetShort() & 0xFFFF;
    item->bits = bits;
    if (bits & SU_VIEWHEIGHT) AddValue(item, MSG_GetChar());
    if (bits & SU_IDEALPITCH) AddValue(item, MSG_GetChar());
    for (int i = 0; i < 3; i++) {
        if (bits & (SU_PUNCH1 << i)) AddValue(item, MSG_GetChar());
        if (bits & (SU_VELOCITY1 << i)) AddValue(item, MSG_GetChar());
    }
    // Read without testing a bit, because the writer always sends the items.
    AddValue(item, MSG_GetLong());
    if (bits & SU_WEAPONFRAME) AddValue(item, MSG_GetByte());
    if (bits & SU_ARMOR) AddValue(item, MSG_GetByte());
    // Weapon model, health as the one short, current ammo, four ammo counts and the active weapon,
    // in the order SVC_ClientData writes them.
    ReadLayout(item, "bsbbbbbb");
    return Finish();
}

// The caller has already consumed the first byte and passes it in, as it had to be read to tell an
// update from an opcode.
int ReadEntityUpdate(MsgItem* item, int first) {
    int bits = first;
    // The order of these tests matters, since each byte may carry the flag that announces a later
    // one.
    if (bits & U_MOREBITS) bits |= MSG_GetByte() << 8;
    if (bits & U_EXTEND1) bits |= MSG_GetByte() << 16;
    // SVC_EntityUpdate does not set this flag, but a fourth byte is still consumed when announced
    // so that the fields after it line up.
    if (bits & U_EXTEND2) bits |= MSG_GetByte() << 24;
    // Checked before the bits are used, because a failed read above would have mixed a meaningless
    // byte into them.
    if (MSG_BadRead) return kMsgReadShort;
    item->bits = bits;
    AddValue(item, (bits & U_LONGENTITY) ? MSG_GetShort() : MSG_GetByte());
    if (bits & U_MODEL) AddValue(item, MSG_GetByte());
    if (bits & U_FRAME) AddValue(item, MSG_GetByte());
    if (bits & U_COLORMAP) AddValue(item, MSG_GetByte());
    if (bits & U_SKIN) AddValue(item, MSG_GetByte());
    if (bits & U_EFFECTS) AddValue(item, MSG_GetByte());
    if (bits & U_ORIGIN1) AddValue(item, MSG_GetCoord());
    if (bits & U_ANGLE1) AddValue(item, MSG_GetAngle());
    if (bits & U_ORIGIN2) AddValue(item, MSG_GetCoord());
    if (bits & U_ANGLE2) AddValue(item, MSG_GetAngle());
    if (bits & U_ORIGIN3) AddValue(item, MSG_GetCoord());
    if (bits & U_ANGLE3) AddValue(item, MSG_GetAngle());
    if (bits & U_ALPHA) AddValue(item, MSG_GetFloat());
    if (bits & U_SCALE) AddValue(item, MSG_GetFloat());
    if (bits & U_GLOWSIZE) AddValue(item, MSG_GetFloat());
    if (bits & U_GLOWRED) AddValue(item, MSG_GetFloat());
    if (bits & U_GLOWGREEN) AddValue(item, MSG_GetFloat());
    if (bits & U_GLOWBLUE) AddValue(item, MSG_GetFloat());
    if (bits & U_FRAME2) AddValue(item, MSG_GetByte());
    return Finish();
}

int ReadTempEntity(MsgItem* item) {
    int type = MSG_GetByte();
    if (MSG_BadRead) return kMsgReadShort;
    // The type is always the first value, also when the payload turns out to be opaque.
    AddValue(item, type);
    const char* layout = TE_Layout(type);
    if (!layout) {
        // The effect program's own payload: nothing after the type can be read here.
        MSG_ReadPos = NetMessage.cursize;
        return kMsgReadOpaque;
    }
    // The first letter of this layout is a version byte. It is read ahead of the rest because the
    // remaining fields are understood for version 1 only.
    if (type == TE_STATICFX) {
        int version = MSG_GetByte();
        if (MSG_BadRead) return kMsgReadShort;
        AddValue(item, version);
        if (version != 1) return kMsgReadBad;
        // Steps past the version letter, which has already been read and stored.
        layout++;
    }
    ReadLayout(item, layout);
    return Finish();
}

}  // namespace

// Decodes one message at the current read position and moves past it, so a caller repeats it until
// kMsgReadEnd. The readers do not clear MSG_BadRead; it must be clear before the first call, or
// the item is reported as short.
int SVC_ReadItem(MsgItem* item) {
    Clear(item, 0);
    if (MSG_ReadPos >= NetMessage.cursize) return kMsgReadEnd;
    int op = MSG_GetByte();
    if (MSG_BadRead) return kMsgReadShort;
    // Must come before the opcode switch: a byte with this bit is an update header, which is why
    // opcodes have to stay below it.
    if (op & U_SIGNAL) {
        item->opcode = kMsgFastUpdate;
        return ReadEntityUpdate(item, op);
    }
    item->opcode = op;
    switch (op) {
    case svc_sound: return ReadSound(item);
    case svc_serverinfo: return ReadServerInfo(item);
    case svc_clientdata: return ReadClientData(item);
    case svc_temp_entity: return ReadTempEntity(item);
    default: break;
    }
    const char* layout = SVC_Layout(op);
    // Reached by opcodes out of range and by the unused entries 0, 21 and 40; those with their own
    // code have returned above. The payload length is unknown, so reading cannot continue from
    // here.
    if (!layout) return kMsgReadIllegible;
    ReadLayout(item, layout);
    return Finish();
}

// float_angles tells how clc_move itself is laid out, since its opcode does not; clc_move_float
// always has float angles. Both layouts yield nine values in the same order, so the caller can
// handle them alike.
int CLC_ReadItem(MsgItem* item, bool float_angles) {
    Clear(item, 0);
    if (MSG_ReadPos >= NetMessage.cursize) return kMsgReadEnd;
    int op = MSG_GetByte();
    if (MSG_BadRead) return kMsgReadShort;
    item->opcode = op;
    switch (op) {
    case clc_nop: case clc_disconnect: return kMsgReadItem;
    case clc_stringcmd: ReadLayout(item, "z"); return Finish();
    case clc_move: ReadLayout(item, float_angles ? "ffffsssbb" : "fasssbb"); return Finish();
    case clc_move_float: ReadLayout(item, "ffffsssbb"); return Finish();
    default: return kMsgReadIllegible;
    }
}
