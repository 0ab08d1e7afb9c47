// Game messages between server and client: protocol levels, opcodes, the
// fast-update, client-data and sound bits, temporary-entity types and the
// client-to-server opcodes. Every writer (server, builtins, host commands) and
// the client's parser use these numbers.
// Needs nothing.
#pragma once

constexpr int PROTOCOL_VERSION = 15;
constexpr int PROTOCOL_UPGRADED = 16;

// Signon: the server announces stages 1 to 3 with svc_signonnum; the client's
// first fast entity update after "begin" makes stage 4, the game.
constexpr int SIGNONS = 4;

// Server-to-client opcodes.
enum : int {
    svc_nop = 1,
    svc_disconnect = 2,
    svc_updatestat = 3,         // byte stat, long value
    svc_version = 4,            // long protocol level
    svc_setview = 5,            // short edict number
    svc_sound = 6,              // see SND_* below
    svc_time = 7,               // float server time
    svc_print = 8,              // string
    svc_stufftext = 9,          // string: command text
    svc_setangle = 10,          // three angle bytes
    svc_serverinfo = 11,        // long level, byte maxclients, byte game type, string title, model and sound lists
    svc_lightstyle = 12,        // byte style, string pattern
    svc_updatename = 13,        // byte slot, string name
    svc_updatefrags = 14,       // byte slot, short frags
    svc_clientdata = 15,        // short bits, see SU_* below
    svc_stopsound = 16,         // short edict * 8 + channel
    svc_updatecolors = 17,      // byte slot, byte colours
    svc_particle = 18,          // point, three chars direction * 16, byte count, byte colour
    svc_damage = 19,            // byte armour, byte health, point
    svc_spawnstatic = 20,       // baseline block
    svc_spawnbaseline = 22,     // short edict number, baseline block
    svc_temp_entity = 23,       // byte type, payload (TE_* below)
    svc_setpause = 24,          // byte
    svc_signonnum = 25,         // byte stage 1-3
    svc_centerprint = 26,       // string
    svc_killedmonster = 27,
    svc_foundsecret = 28,
    svc_spawnstaticsound = 29,  // point, byte sound, byte volume, byte attenuation * 64
    svc_intermission = 30,
    svc_finale = 31,            // string
    svc_cdtrack = 32,           // byte track, byte loop track
    svc_sellscreen = 33,
    svc_cutscene = 34,          // string
    svc_showlmp = 35,           // string tag, string picture, short x, short y
    svc_hidelmp = 36,           // string tag
    svc_skybox = 37,            // string
    svc_changefov = 38,         // byte
    svc_rexec = 39,             // string: command text run at once
    svc_updatelmp = 41,         // byte anchor, string tag, string picture, short x, short y
    svc_showlmpex = 42,         // byte anchor, tag, picture, short x, y, byte mode, short count, steps, alpha
    svc_movelmp = 43,           // string tag, byte anchor, short x, short y
    svc_changelmp = 44,         // string tag, string picture
    svc_spawnstaticalpha = 45,  // baseline block, byte alpha * 255
    svc_soundcompact = 46,      // byte sound, point (protocol level 16)
    svc_lightstyle_classic = 47,  // byte style 0-11
    svc_last = 47,
};

// Anchored HUD positions that centre add this to the coordinate.
constexpr int HUD_CENTRE_BIAS = 8000;

// Fast entity update bits (the first byte carries U_SIGNAL).
enum : int {
    U_MOREBITS = 1 << 0,
    U_ORIGIN1 = 1 << 1,
    U_ORIGIN2 = 1 << 2,
    U_ORIGIN3 = 1 << 3,
    U_ANGLE2 = 1 << 4,
    U_NOLERP = 1 << 5,
    U_FRAME = 1 << 6,
    U_SIGNAL = 1 << 7,
    U_ANGLE1 = 1 << 8,
    U_ANGLE3 = 1 << 9,
    U_MODEL = 1 << 10,
    U_COLORMAP = 1 << 11,
    U_SKIN = 1 << 12,
    U_EFFECTS = 1 << 13,
    U_LONGENTITY = 1 << 14,
    U_EXTEND1 = 1 << 15,
    U_SCALE = 1 << 16,
    U_ALPHA = 1 << 17,
    U_GLOWSIZE = 1 << 18,
    U_GLOWRED = 1 << 19,
    U_GLOWGREEN = 1 << 20,
    U_GLOWBLUE = 1 << 21,
    U_FRAME2 = 1 << 22,
    U_EXTEND2 = 1 << 23,
};

// Client data bits (svc_clientdata).
enum : int {
    SU_VIEWHEIGHT = 1 << 0,
    SU_IDEALPITCH = 1 << 1,
    SU_PUNCH1 = 1 << 2,
    SU_PUNCH2 = 1 << 3,
    SU_PUNCH3 = 1 << 4,
    SU_VELOCITY1 = 1 << 5,
    SU_VELOCITY2 = 1 << 6,
    SU_VELOCITY3 = 1 << 7,
    SU_ITEMS = 1 << 9,
    SU_ONGROUND = 1 << 10,
    SU_INWATER = 1 << 11,
    SU_WEAPONFRAME = 1 << 12,
    SU_ARMOR = 1 << 13,
    SU_WEAPON = 1 << 14,
};
constexpr int DEFAULT_VIEWHEIGHT = 22;

// Sound flags (svc_sound).
enum : int {
    SND_VOLUME = 1 << 0,
    SND_ATTENUATION = 1 << 1,
};
constexpr int DEFAULT_SOUND_PACKET_VOLUME = 255;
constexpr float DEFAULT_SOUND_PACKET_ATTENUATION = 1.0f;

// Temporary entity types (svc_temp_entity).
enum : int {
    TE_SPIKE = 0,
    TE_SUPERSPIKE = 1,
    TE_GUNSHOT = 2,
    TE_EXPLOSION = 3,
    TE_TAREXPLOSION = 4,
    TE_LIGHTNING1 = 5,
    TE_LIGHTNING2 = 6,
    TE_WIZSPIKE = 7,
    TE_KNIGHTSPIKE = 8,
    TE_LIGHTNING3 = 9,
    TE_LAVASPLASH = 10,
    TE_TELEPORT = 11,
    TE_EXPLOSION2 = 12,
    TE_BEAM = 13,
    TE_SNOW = 14,
    TE_RAIN = 15,
    TE_PLASMA = 16,
    TE_RAILTRAIL = 17,
    TE_CUSTOMFX = 18,
    TE_EXPLOSIONSMALL = 19,
    TE_EXPLOSIONSMALL2 = 20,
    TE_EXPLOSIONSMALL3 = 21,
    TE_ALIENEXPLOSION = 22,
    TE_NETWORK_FIRST = 23,  // 23-45: the client's effect program
    TE_NETWORK_LAST = 45,
    TE_TRAILS = 46,
    TE_STARBEAM = 47,
    TE_MODELBEAM = 48,
    TE_STATICFX = 49,
    TE_IMPLOSIONFX = 50,
    TE_STATICFOG = 51,
    TE_PARTICLEBLAST = 52,
};

// Client-to-server opcodes.
enum : int {
    clc_nop = 1,
    clc_disconnect = 2,
    clc_move = 3,         // protocol level 15
    clc_stringcmd = 4,
    clc_move_float = 5,   // protocol level 16: view angles as floats
};

// Move buttons.
enum : int {
    BUTTON_ATTACK = 1,
    BUTTON_JUMP = 2,
};
