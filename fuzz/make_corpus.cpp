// make_corpus: writes the seed corpus of the fuzz targets, made by the content kit, the map
// compiler and the program compiler where a format has a writer, by hand where the input is a
// target's own framing (selector bytes, packet lengths). Usage: make_corpus DIR writes
// DIR/<target without "fuzz_">/<seed>; the committed fuzz/corpus is its output, so that every
// seed can be made again. Seeds stay small: a mutation of a large file costs as much as the
// file.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/conproc.h"
#include "kit/kit.h"
#include "mapc/mapc.h"
#include "net/net_dgrm.h"
#include "server/protocol.h"
#include "yc/yc.h"

#include "lit_room.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Set once by main before any generator runs; Seed builds its paths under it.
std::filesystem::path out_dir;
// Counts completed Seed calls, not distinct files: two calls with the same target and name would
// count as two. main prints it after the last generator.
int written = 0;

// The target is the fuzz target's name without its "fuzz_" prefix and becomes the directory. The
// count goes up after the write, so a write that throws is not counted.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    kit::write_file(out_dir / target / name, bytes);
    written++;
}
// Copies the string by its own length, so zero bytes inside it survive and no terminator is added.
// A plain literal is cut at its first zero when it becomes a std::string, which is why callers
// join std::string(1, '\0') for a zero separator or selector.
void Seed(const std::string& target, const std::string& name, const std::string& text) {
    Seed(target, name, Bytes(text.begin(), text.end()));
}

// Gives the bare characters; PutString is the form for message fields that end in a zero byte.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
void PutString(Bytes& b, const std::string& s) {
    kit::put_text(b, s);
    kit::put_u8(b, 0);
}
// High byte first, the order of datagram headers: 0x0001000e is written as 00 01 00 0e.
void PutBig32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
// A braced number among the parts is a one-byte block: {100} is the single byte 100, not a hundred
// zeros, because list initialisation prefers the element form. Callers use this for selector
// bytes.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// ---------------------------------------------------------------- models, pictures, sounds

void Models() {
    Seed("alias", "triangle.mdl", kit::y1_model(kit::y1_triangle_model()));
    kit::Y1Model group = kit::y1_triangle_model();
    // The braces copy the pose twice into a temporary before push_back can move the vector's
    // storage, so reading frames[0] while appending to frames is fine. The skins and the sprite
    // group below are built the same way.
    group.frames.push_back({true, {group.frames[0].poses[0], group.frames[0].poses[0]}, {}});
    group.skins.push_back({true, {kit::make_picture(8, 8, 2), kit::make_picture(8, 8, 3)}, {}});
    Seed("alias", "groups.mdl", kit::y1_model(group));
    Seed("alias_y2", "triangle.md2", kit::y2_model(kit::y2_triangle_model()));
    Seed("alias_y3", "triangle.md3", kit::y3_model(kit::y3_triangle_model()));
    Seed("alias_y3", "two_frames.md3", kit::y3_model(kit::y3_triangle_model("head", "head.tga", 2)));
    Seed("sprite", "single.spr", kit::sprite(kit::sprite_single(8, 8)));
    kit::SpriteModel group_sprite = kit::sprite_single(4, 4);
    group_sprite.frames.push_back({true, {group_sprite.frames[0].frames[0], group_sprite.frames[0].frames[0]}, {}});
    Seed("sprite", "group.spr", kit::sprite(group_sprite));
}

void Images() {
    // Width and height differ, so a reader that mixes them up gets a different picture.
    const kit::Image img = kit::test_image(8, 6);
    Seed("image_tga", "rgba.tga", kit::tga(img));
    kit::TgaOptions rle;
    rle.rle = true;
    rle.bits = 24;
    Seed("image_tga", "rle24.tga", kit::tga(img, rle));
    Seed("image_pcx", "small.pcx", kit::pcx(img));
    Seed("image_png", "rgba.png", kit::png(img));
    kit::PngOptions pal;
    pal.kind = kit::PngKind::palette;
    // A flat picture has one colour, so a single palette entry covers every pixel.
    Seed("image_png", "palette.png", kit::png(kit::flat_image(8, 6, 10, 20, 30), pal));
    Seed("image_jpeg", "colour.jpg", kit::jpeg(img));
    kit::JpegOptions grey;
    grey.grey = true;
    Seed("image_jpeg", "grey.jpg", kit::jpeg(img, grey));
}

void Sounds() {
    Seed("wave", "tone16.wav", kit::wave(kit::sine_tone(440, 0.02, 11025)));
    kit::WaveOptions looped;
    looped.bits = 8;
    // The loop covers samples 10 to 110. The tone here is about 220 samples (0.02 s at 11025 a
    // second), so a tail follows the loop; the "cued8.wav" tone below is half as long, about 110,
    // and there the same loop reaches the end of the sound.
    looped.loop_start = 10;
    looped.loop_length = 100;
    Seed("wave", "loop8.wav", kit::wave(kit::sine_tone(220, 0.02, 11025), looped));
    kit::WaveOptions stereo;
    stereo.channels = 2;
    // The rate in the options and the rate the tone is computed at are given separately and must
    // agree, here 22050 for both.
    stereo.rate = 22050;
    Seed("cdtrack", "stereo16.wav", kit::wave(kit::sine_tone(330, 0.01, 22050), stereo));
    Seed("cdtrack", "cued8.wav", kit::wave(kit::sine_tone(220, 0.01, 11025), looped));
}

// ---------------------------------------------------------------- files and archives

void Archives() {
    Seed("pack", "two.pak", kit::pack_file({{"progs.dat", Text("abc")}, {"maps/a.bsp", Text("defgh")}}));
    Seed("wad", "pictures.wad",
         kit::wad2({kit::picture_lump("disc", kit::make_picture(8, 8, 4)), {"conchars", kit::kLumpRaw, Bytes(64, 7), 0}}));
    // The wad target hands each input to both its directory reader and its texture converter, so
    // both kinds of file share one corpus directory.
    Seed("wad", "textures.wad", kit::wad3({kit::wad3_texture_lump("wall1", kit::texture_picture(16, 16, 3))}));
    // Demos behind the byte choosing where the stream ends (odd: with the input).
    kit::DemoBlock print{{0, 90, 0}, Text("\x08hello\n")};
    kit::DemoBlock stop{{1, 2, 3}, {2}};
    // The leading 1 is odd, so the stream ends with the input.
    Seed("demo", "two_blocks.bin", Cat({{1}, kit::demo_file("-1\n", {print, stop})}));
    // The block holds one byte, 7, but carries the figure 64001, far more than the stream has
    // behind it.
    kit::DemoBlock too_long{{}, {7}, true, 64001};
    Seed("demo", "long_block.bin", Cat({{1}, kit::demo_file("12\n", {too_long})}));
    // The leading 100 is even, which selects the other place for the stream to end.
    Seed("demo", "inside_pack.bin", Cat({{100}, kit::demo_file("-1\n", {print, print, stop})}));
}

void Palettes() {
    const Bytes pic = kit::lmp(kit::make_picture(8, 6, 5));
    Bytes lengths;
    // The framing is two 16-bit lengths, then the palette, the colour map and the picture. 768 is
    // 256 colours of three bytes. Each length must match the bytes that follow, or the picture
    // starts at the wrong place.
    kit::put_u16(lengths, 768);
    kit::put_u16(lengths, static_cast<uint16_t>(kit::kColormapSize));
    Seed("picture", "all.bin", Cat({lengths, kit::palette_lmp(), kit::colormap_lmp(), pic}));
    Bytes builtin;
    // With 0xffff as a length no bytes follow for that table, so the picture comes straight after
    // the four length bytes.
    kit::put_u16(builtin, 0xffff);
    kit::put_u16(builtin, 0xffff);
    Seed("picture", "builtin_tables.bin", Cat({builtin, pic}));
    Bytes shorter;
    // One byte less than a full palette. Exactly 767 bytes follow, so only the palette is short
    // and the picture still starts where the lengths say.
    kit::put_u16(shorter, 767);
    kit::put_u16(shorter, 0xffff);
    Seed("picture", "short_palette.bin", Cat({shorter, Bytes(767, 9), kit::lmp(kit::make_picture(64, 64, 1))}));
}

void Levels() {
    mapc::Result room = mapc::compile(fuzz_lit_room::kDescription, fuzz_lit_room::Options());
    // A failed compile stops the whole run through main's handler instead of leaving an empty or
    // partial seed.
    if (!room.ok) throw std::runtime_error("map: " + room.error);
    Seed("map", "room.bsp", room.bsp);
    Seed("lit", "room.lit", room.lit);
    // A ".lit" file starts with four identifying bytes followed by its version number, so putting
    // 2 at offset 4 changes the version and leaves the light data as it was.
    Seed("lit", "old_version.lit", kit::with_u32(room.lit, 4, 2));
    // Only the version is set: unlike the first room, this one is compiled without the small
    // texture sources of fuzz_lit_room::Options.
    mapc::Options v30;
    v30.version = 30;
    mapc::Result hl = mapc::compile(fuzz_lit_room::kDescription, v30);
    if (!hl.ok) throw std::runtime_error("map: " + hl.error);
    Seed("map", "room30.bsp", hl.bsp);

    Seed("entities", "room.ent", room.entities);
    Seed("entities", "statics.ent",
         "{\n\"classname\" \"worldspawn\"\n\"wad\" \"gfx.wad\"\n}\n"
         "{\n\"classname\" \"light\"\n\"origin\" \"0 0 64\"\n\"light\" \"200\"\n\"style\" \"3\"\n}\n"
         "{\n\"classname\" \"ambient_drip\"\n\"origin\" \"16 0 8\"\n}\n"
         "{\n\"classname\" \"misc_fire\"\n\"origin\" \"0 16 8\"\n\"spawnflags\" \"1792\"\n}\n");

    // The zero bytes split this into the three files the target writes: the default skin, then
    // skins 1 and 2. The mesh names "body" and "head" are those of its model, and the image names
    // are ones it writes; "skins/blue" leaves out the extension and "tag_weapon" names no image.
    Seed("skin_y3", "default_and_two.skin",
         kit::y3_skin_file({{"body", "skins/red.pcx"}, {"head", "skins/blue.tga"}}) + std::string(1, '\0') +
             kit::y3_skin_file({{"body", "skins/blue"}, {"tag_weapon", ""}}, false) + std::string(1, '\0') +
             kit::y3_skin_file({{"head", "models/body.tga"}}));
    // Without a zero byte this is the default skin alone, and the target writes the two other skin
    // files empty.
    Seed("skin_y3", "one.skin", kit::y3_skin_file({{"body", "progs/head.tga"}}));
}

void Programs() {
    // The loop in entry_frame_start gives the interpreter arithmetic and a backward jump with a
    // known end. With counter at 1 the three passes give 1*2+0 = 2, 2*2+1 = 5 and 5*2+2 = 12, and
    // step stops at 3. entry_player_pre adds a call from one function to another.
    const char* const kProgram = R"(
float counter, step;
string text;
void spawn_thing() { counter = counter + 1; }
void entry_frame_start() {
    step = 0;
    while (step < 3) { counter = counter * 2 + step; step = step + 1; }
    text = "done";
}
void entry_player_pre() { spawn_thing(); }
)";
    yc::CompileResult prog = yc::compile_with_defs(kProgram);
    if (!prog.ok) throw std::runtime_error("program: " + prog.errors);
    Seed("progs", "small.dat", prog.bytes);
}

// ---------------------------------------------------------------- scripts and text

void Scripts() {
    // The last quote is never closed, so the parser has to stop at the end of the text rather than
    // at a matching quote.
    Seed("tokenizer", "mixed.txt",
         "// a comment\n\"quoted text\" word 12.5 -3 { } ( ) ' : \"unterminated\n");
    // The target tests the lowest bit of the first byte: 0 parses the rest as texture scripts, 1
    // as model scripts. It has to be the byte 0, not the digit "0", though either has that bit
    // clear.
    Seed("scripts", "texture.script",
         std::string(1, '\0') + kit::script_file({{"textures/wall1", {"map textures/wall1", "blend add", "anim 2 a b"}},
                                                  {"textures/sky", {"stage", "{", "map sky", "}"}}}));
    Seed("scripts", "model.script",
         std::string(1, '\1') + kit::script_file({{"progs/player.mdl", {"glow 1 0.5 0", "flags 8"}}}));
    Seed("skycycle", "two_entries.txt",
         "0\n{\nfile dusk\ndelay 10\nset red 0.5\n}\n1\n{\nfile night\ndelay 20\nset alpha 1\nset xsize 32\n}\n");
    // Broken on purpose in several ways: "delay" meets a brace where its value belongs, "x" stands
    // where an entry number belongs, a brace is left over, a number is "nan", and the last block
    // is never closed.
    Seed("skycycle", "bad_blocks.txt", "12 { file a delay } x { set blue nan } } 3 { file ../b { delay 2");
    // Besides a plain line this has a comment, leading blanks with a tab, a carriage return before
    // the line end, a fractional coordinate, and a last line with two numbers and no name.
    Seed("loc", "places.loc", "// start\n128 -64 32 the hall\n  0\t0 8 gate\r\n1.5 2 3 bad\n-8 9\n");
    // The header is read by position, so the counts matter: 2 lines, 16 numbers, 3 lines and 255
    // light styles make 276 lines before the first brace. One too few or too many would shift
    // every later item. The last block is empty.
    Seed("savegame", "small.sav",
         "5\nunit test save\n" + [] {
             std::string parms;
             for (int i = 0; i < 16; i++) parms += std::to_string(i) + "\n";
             return parms;
         }() + "1\nstart\n12.5\n" + [] {
             std::string styles;
             for (int i = 0; i < 255; i++) styles += i ? "m\n" : "az\n";
             return styles;
         }() + "{\n\"counter\" \"3\"\n}\n{\n\"classname\" \"worldspawn\"\n\"origin\" \"0 0 0\"\n}\n{\n}\n");
    // Both aliases exist before "go" runs, so its body expands into a second alias after the wait;
    // "unalias" then removes the outer one.
    Seed("config", "binds_and_aliases.cfg",
         "bind a +jump\nbind ENTER \"say hi; wait; echo done\"\nalias go \"echo go; wait 2; stop\"\nalias stop "
         "\"echo stopped\"\ngo\nunbind a\nunalias go\n");
    // myvar goes from 12 to 13 and then 26, so the test against 10 holds and the command after the
    // colon is reached.
    Seed("config", "variables.cfg",
         "set myvar 12\ninc myvar\nmul myvar 2\nshowvar myvar\ndoif myvar > 10 : echo big\nhostname \"a "
         "server\"\ndeveloper 1\nsys_ticrate 0.05\nconcat a b c\nlink myvar skill\ncvarlist sk\n");
    Seed("config", "timed_and_exec.cfg",
         "setcrono 1 \"echo tick\"\ncrono 1\nexec config.cfg\nexec fuzz.cfg\nstuffcmds\ncmdlist b\npath\n");
}

// ---------------------------------------------------------------- network and bridge

void Network() {
    // The client's message to the server: a move, a string command, nothing, a goodbye.
    Bytes move;
    // After the time come three angle bytes, 0, 20 and 40, then three 16-bit speeds, 200, 100 and
    // 0, then the buttons and the impulse. No field carries a length, so a missing byte would
    // shift the command that follows.
    kit::put_u8(move, clc_move);
    kit::put_f32(move, 1.5f);
    for (int i = 0; i < 3; i++) kit::put_u8(move, static_cast<uint8_t>(i * 20));
    for (int i = 0; i < 3; i++) kit::put_u16(move, static_cast<uint16_t>(200 - i * 100));
    kit::put_u8(move, 1);
    kit::put_u8(move, 0);
    Bytes cmd;
    kit::put_u8(cmd, clc_stringcmd);
    PutString(cmd, "name player");
    kit::put_u8(cmd, clc_nop);
    Seed("client_message", "move_and_command.bin", Cat({move, cmd}));
    Bytes bye;
    kit::put_u8(bye, clc_stringcmd);
    PutString(bye, "say hello");
    kit::put_u8(bye, clc_disconnect);
    Seed("client_message", "say_and_leave.bin", bye);

    // The server's message to the client, behind the selector byte (signon stage, slots).
    Bytes info;
    // 4 goes above the two lowest bits and 1 into them: 16 + 1 = 17. The seeds for a running game
    // below put 3 in the low bits, which gives 19.
    kit::put_u8(info, (4 << 2) | 1);
    kit::put_u8(info, svc_print);
    PutString(info, "hello\n");
    kit::put_u8(info, svc_serverinfo);
    kit::put_i32(info, PROTOCOL_VERSION);
    kit::put_u8(info, 4);
    kit::put_u8(info, 0);
    PutString(info, "The Room");
    PutString(info, "maps/room.bsp");
    PutString(info, "progs/player.mdl");
    // An empty name ends the model list, and the next one ends the sound list. Without it the
    // sound names would be read as more models.
    PutString(info, "");
    PutString(info, "weapons/shot.wav");
    PutString(info, "");
    Seed("client_parse", "serverinfo.bin", info);
    Bytes running;
    kit::put_u8(running, (4 << 2) | 3);
    kit::put_u8(running, svc_time);
    kit::put_f32(running, 2.0f);
    kit::put_u8(running, svc_nop);
    kit::put_u8(running, svc_stufftext);
    PutString(running, "echo stuffed\n");
    Seed("client_parse", "time_and_text.bin", running);
    // One event of every layout, then a beam, a model beam and a static emitter record.
    Bytes events;
    kit::put_u8(events, (4 << 2) | 3);
    // Writes n points of three 16-bit coordinates in eighths of a unit, counting from zero on each
    // call: coords(2) gives 0, 64, 128, 192, 256, 320, which are the points (0, 8, 16) and (24,
    // 32, 40).
    auto coords = [&](int n) {
        for (int i = 0; i < 3 * n; i++) kit::put_u16(events, std::uint16_t(i * 64));
    };
    auto event = [&](int type) {
        kit::put_u8(events, svc_temp_entity);
        kit::put_u8(events, type);
    };
    // The comma operator runs its parts from left to right, so the bytes land in the order
    // written. Each event's extra fields must match its type exactly, since a record has no length
    // and one wrong byte makes the rest of the message unreadable.
    event(TE_EXPLOSION), coords(1);
    event(TE_EXPLOSION2), coords(1), kit::put_u8(events, 8), kit::put_u8(events, 16);
    event(TE_RAIN), coords(2), kit::put_u16(events, 40);
    event(TE_RAILTRAIL), coords(3);
    event(TE_CUSTOMFX), coords(3);
    for (int i = 0; i < 6; i++) kit::put_u8(events, i + 1);
    event(TE_PARTICLEBLAST), coords(3), kit::put_u8(events, 10), kit::put_u8(events, 250);
    event(TE_LIGHTNING1), kit::put_u16(events, 1), coords(2);
    // Takes the number, the two end points, one byte and then the model name as a zero-terminated
    // string, the only string among these events.
    event(TE_MODELBEAM), kit::put_u16(events, 2), coords(2), kit::put_u8(events, 3);
    PutString(events, "progs/bolt.mdl");
    event(TE_STATICFX), kit::put_u8(events, 1), coords(2);
    for (int v : {11, 2, 30, 50, 0}) kit::put_u8(events, v);
    Seed("client_parse", "events.bin", events);

    // Screen-picture messages behind the screen selector (640 x 480, one-shot floats).
    Bytes pics;
    // The selector is 16 + 8 + 2 = 26, and the three floats that follow belong to the target's
    // framing; the message itself starts at the first svc_showlmp.
    kit::put_u8(pics, 0x10 | (2 << 2) | 2);
    for (float f : {2000.0f, 2000.0f, 4.0f}) kit::put_f32(pics, f);
    kit::put_u8(pics, svc_showlmp);
    PutString(pics, "a");
    PutString(pics, "gfx/a.lmp");
    kit::put_u16(pics, 10);
    kit::put_u16(pics, 20);
    kit::put_u8(pics, svc_showlmpex);
    kit::put_u8(pics, 4);
    PutString(pics, "b");
    PutString(pics, "gfx/b.lmp");
    for (int v : {8000, 8000}) kit::put_u16(pics, static_cast<uint16_t>(v));
    kit::put_u8(pics, 1);
    for (int v : {3, 10, 0}) kit::put_u16(pics, static_cast<uint16_t>(v));
    // Messages refer to a picture by its label, so "a" and "b" are shown before they are moved,
    // changed or hidden. The "t" updated last is a label no earlier message here has made.
    kit::put_u8(pics, svc_movelmp);
    PutString(pics, "a");
    kit::put_u8(pics, 3);
    kit::put_u16(pics, 5);
    kit::put_u16(pics, 6);
    kit::put_u8(pics, svc_changelmp);
    PutString(pics, "b");
    PutString(pics, "gfx/c.lmp");
    kit::put_u8(pics, svc_hidelmp);
    PutString(pics, "a");
    kit::put_u8(pics, svc_updatelmp);
    kit::put_u8(pics, 8);
    PutString(pics, "t");
    PutString(pics, "&f9001text");
    kit::put_u16(pics, 1);
    kit::put_u16(pics, 2);
    Seed("hud", "all_opcodes.bin", pics);

    // Packets behind the reader selector, each with a 16-bit length.
    auto packets = [](int selector, const std::vector<Bytes>& list) {
        // One selector byte, then each packet behind its own 16-bit length, so that one input can
        // carry several packets. A packet must stay below 65536 bytes or its length would wrap.
        Bytes b;
        kit::put_u8(b, static_cast<uint8_t>(selector));
        for (const Bytes& p : list) {
            kit::put_u16(b, static_cast<uint16_t>(p.size()));
            b.insert(b.end(), p.begin(), p.end());
        }
        return b;
    };
    // The first word holds the flags in its high bits and the whole packet's size, its eight
    // header bytes included, in its low ones. "message" has 7 characters, so its size is 15; an
    // acknowledgement with no payload has 8.
    auto datagram = [](uint32_t flags, uint32_t sequence, const std::string& payload) {
        Bytes p;
        PutBig32(p, flags | static_cast<uint32_t>(8 + payload.size()));
        PutBig32(p, sequence);
        kit::put_text(p, payload);
        return p;
    };
    auto control = [](int command, const std::string& text, int byte) {
        Bytes p;
        // Four bytes held free for the header word, which includes the packet's final size and so
        // can only be filled in at the end.
        PutBig32(p, 0);
        kit::put_u8(p, static_cast<uint8_t>(command));
        PutString(p, text);
        // A negative value means no trailing byte, which tells it apart from a real byte of 0.
        if (byte >= 0) kit::put_u8(p, static_cast<uint8_t>(byte));
        const uint32_t word = NETFLAG_CTL | static_cast<uint32_t>(p.size());
        // Writes the word over the reserved bytes, high byte first. With an empty text and no
        // trailing byte the size is 4 + 1 + 1 = 6.
        for (int i = 0; i < 4; i++) p[static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (24 - 8 * i));
        return p;
    };
    // The first two packets are one message in two parts: sequence 0 has no end mark and sequence
    // 1 has, so together they read "first message". The unreliable packet counts its own sequence
    // from 0.
    Seed("datagram", "messages.bin",
         packets(0, {datagram(NETFLAG_DATA, 0, "first "), datagram(NETFLAG_DATA | NETFLAG_EOM, 1, "message"),
                     datagram(NETFLAG_UNRELIABLE, 0, "unreliable"), datagram(NETFLAG_ACK, 0, "")}));
    // The last two requests have an empty text, so all that follows their command is a single zero
    // byte.
    Seed("datagram", "requests.bin",
         packets(1, {control(CCREQ_SERVER_INFO, NET_GAMENAME, NET_PROTOCOL_VERSION),
                     control(CCREQ_CONNECT, NET_GAMENAME, NET_PROTOCOL_VERSION),
                     control(CCREQ_RULE_INFO, "", -1), control(CCREQ_PLAYER_INFO, "", -1)}));
    // Built by hand because it carries three strings and three bytes, more than the control helper
    // takes; the header word is reserved and filled in the same way.
    Bytes reply;
    PutBig32(reply, 0);
    kit::put_u8(reply, CCREP_SERVER_INFO);
    PutString(reply, "127.0.0.1:26000");
    PutString(reply, "a server");
    PutString(reply, "start");
    kit::put_u8(reply, 1);
    kit::put_u8(reply, 8);
    kit::put_u8(reply, NET_PROTOCOL_VERSION);
    const uint32_t word = NETFLAG_CTL | static_cast<uint32_t>(reply.size());
    for (int i = 0; i < 4; i++) reply[static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (24 - 8 * i));
    Seed("datagram", "search_reply.bin", packets(2, {reply}));

    // Console bridge blocks, behind the byte that chooses how much output comes first.
    auto block = [](int output, uint32_t code, const Bytes& body, size_t room) {
        // room is the size of the whole block, selector included. A shorter block is padded with
        // zeros, a longer one is never cut, and 0 means no padding.
        Bytes b;
        kit::put_u8(b, static_cast<uint8_t>(output));
        kit::put_u32(b, code);
        b.insert(b.end(), body.begin(), body.end());
        if (b.size() < room) b.resize(room, 0);
        return b;
    };
    Bytes rows;
    kit::put_i32(rows, 0);
    kit::put_i32(rows, 3);
    Bytes height;
    kit::put_i32(height, 50);
    // The zero is added to the string itself, since Text writes no terminator.
    Seed("bridge", "type_text.bin", block(3, kBridgeTypeText, Text(std::string("status\n") + '\0'), 0));
    // Rows 0 to 3 are four rows. The size is the selector (1), the code (4), the two row numbers
    // (8), 4 * 80 characters and a terminator, 334 in all, so the 13 bytes given are followed by
    // 321 zeros for the answer.
    Seed("bridge", "read_rows.bin", block(30, kBridgeReadRows, rows, 1 + 4 + 8 + 4 * 80 + 1));
    // The selector and the code take 5 bytes; padding to 9 leaves four for the height that comes
    // back.
    Seed("bridge", "get_height.bin", block(0, kBridgeGetHeight, {}, 1 + 8));
    Seed("bridge", "set_height.bin", block(1, kBridgeSetHeight, height, 0));
}

}  // namespace

// Entity text and saves for the targets that run game code on fuzz_level.h's level: function
// fields naming program functions, builtins and the native value, on things the spawn function
// "thing" places by their own "spot", "box_min" and "box_max".
std::string Thing(const std::string& spot, const std::string& pairs) {
    // Both arguments go into the text as they are, so pairs must already be quoted keys and
    // values. The box is 16 units wide on each side, centred on the spot.
    return "{ \"classname\" \"thing\" \"spot\" \"" + spot + "\" \"box_min\" \"-8 -8 -8\" \"box_max\" \"8 8 8\" " +
           pairs + " }\n";
}

// A save of the level: the header lines, then the globals block and one block per edict.
std::string SaveText(const std::vector<std::vector<std::pair<std::string, std::string>>>& blocks,
                     const std::vector<std::pair<int, std::string>>& styles = {}) {
    // The comment line has underscores where spaces belong, which keeps it a single word; the
    // menu's reader turns them back.
    std::string t = "5\nroom__________________kills:__0/__0____\n";
    char line[64];
    for (int i = 0; i < 16; i++) {
        std::snprintf(line, sizeof line, "%f\n", i * 1.5);
        t += line;
    }
    // The level time is 2.5. The saves in GameCode set their think times just after it, from 2.55
    // on, so that they come due within the few frames run after loading.
    t += "1\nroom\n2.500000\n";
    for (int i = 0; i < 255; i++) {
        std::string style = "m";
        // Looks for an override of this style number; if a number is listed twice the last one
        // wins, and a number outside 0 to 254 has no effect.
        for (const auto& s : styles)
            if (s.first == i) style = s.second;
        t += style + "\n";
    }
    // A block's place gives its meaning: the first holds the globals, the next is edict 0, the
    // world, and so on. An empty block still prints its two braces, so it keeps its place.
    for (const auto& block : blocks) {
        t += "{\n";
        for (const auto& kv : block) t += "\"" + kv.first + "\" \"" + kv.second + "\"\n";
        t += "}\n";
    }
    return t;
}

void GameCode() {
    // The world comes first in every entity text below, since the first entity of a level is edict
    // 0.
    const std::string world = "{ \"classname\" \"worldspawn\" }\n";
    // The two things share x and y. The upper box starts at 64 - 8 = 56 and the lower one ends at
    // 8 + 8 = 16, so the first has 40 units to fall before they meet.
    Seed("entity_funcs", "fall_and_touch.ent",
         world +
             Thing("0 0 64", "\"solid_kind\" \"2\" \"move_kind\" \"6\" \"touch\" \"count_touch\" \"think\" \"think_again\" "
                             "\"think_time\" \"1.05\"") +
             Thing("0 0 8", "\"solid_kind\" \"1\" \"touch\" \"touch_remove\""));
    // The spawning think is due at 1.05 and the searching one at 1.15, so the search runs after
    // the new entity exists.
    Seed("entity_funcs", "spawn_and_find.ent",
         world + Thing("-64 0 24", "\"think\" \"think_spawn\" \"think_time\" \"1.05\" \"tag\" \"a\"") +
             Thing("64 0 24", "\"think\" \"think_find\" \"think_time\" \"1.15\""));
    Seed("entity_funcs", "state_and_walk.ent",
         world + Thing("0 64 24", "\"think\" \"think_state\" \"think_time\" \"1.05\"") +
             Thing("0 -64 24", "\"solid_kind\" \"3\" \"move_kind\" \"4\" \"think\" \"think_walk\" \"think_time\" \"1.05\""));
    // Here the function fields name builtins instead of functions of the program, both as thinks
    // and as a touch.
    Seed("entity_funcs", "builtin_fields.ent",
         world + Thing("0 0 200", "\"think\" \"setposition\" \"think_time\" \"1.05\"") +
             Thing("32 0 200", "\"think\" \"remove\" \"think_time\" \"1.05\"") +
             Thing("64 0 64", "\"solid_kind\" \"2\" \"move_kind\" \"6\" \"touch\" \"spawn\""));
    Seed("entity_funcs", "door_and_box.ent",
         world + "{ \"classname\" \"door\" \"spot\" \"0 0 0\" }\n" +
             Thing("0 210 64", "\"solid_kind\" \"3\" \"move_kind\" \"6\" \"speed_vector\" \"0 0 -50\" \"touch\" \"touch_bounce\""));
    Seed("entity_funcs", "selfcall_and_builtin_classnames.ent",
         world +
             Thing("0 0 24", "\"think\" \"_SelfCall_\" \"touch\" \"_SelfCall_\" \"weapon_kind\" \"3\" \"think_time\" \"1.05\"") +
             "{ \"classname\" \"spawn\" }\n{ \"classname\" \"remove\" }\n");
    Seed("entity_funcs", "damage_next_trace.ent",
         world + Thing("0 0 24", "\"think\" \"think_damage\" \"think_time\" \"1.05\"") +
             Thing("16 0 24", "\"solid_kind\" \"2\" \"think\" \"think_next\" \"next\" \"think_next\" \"think_time\" \"1.05\"") +
             Thing("0 32 24", "\"think\" \"think_trace\" \"think_time\" \"1.05\" \"use\" \"use_light\""));
    Seed("entity_funcs", "error_loop_drop.ent",
         world + Thing("0 0 24", "\"think\" \"think_error\" \"think_time\" \"1.05\"") +
             Thing("0 32 24", "\"think\" \"think_loop\" \"think_time\" \"1.05\"") +
             Thing("0 64 300", "\"move_kind\" \"6\" \"think\" \"think_drop\" \"think_time\" \"1.05\""));
    // Whole-number fields (kinds, flags, spawn bits) holding floats no int holds.
    Seed("entity_funcs", "huge_kinds.ent",
         world + Thing("0 0 24", "\"solid_kind\" \"3e38\" \"edict_flags\" \"-3e38\" \"spawn_bits\" \"1e30\"") +
             Thing("0 24 24", "\"solid_kind\" \"3\" \"move_kind\" \"4\" \"edict_flags\" \"1e38\" \"think\" \"think_walk\" "
                              "\"think_time\" \"1.05\""));

    using Block = std::vector<std::pair<std::string, std::string>>;
    // The world's and the player's blocks follow the globals in every save below, as edicts 0 and
    // 1, so the first thing is always edict 2.
    const Block w = {{"classname", "worldspawn"}, {"model_slot", "1.000000"}, {"solid_kind", "4.000000"},
                     {"move_kind", "7.000000"}};
    const Block player = {{"classname", "player"}};
    // The extra pairs come after the fixed ones, in the order given.
    auto thing = [](const std::string& spot, Block extra) {
        Block b = {{"classname", "thing"}, {"spot", spot}, {"box_min", "-8 -8 -8"}, {"box_max", "8 8 8"}};
        b.insert(b.end(), extra.begin(), extra.end());
        return b;
    };
    Seed("save_apply", "thinks_and_touches.sav",
         SaveText({{{"touches", "3.000000"}, {"thinks", "1.000000"}}, w, player,
                   thing("0 0 64", {{"solid_kind", "2.000000"}, {"move_kind", "6.000000"}, {"touch", "count_touch"},
                                    {"think", "think_again"}, {"think_time", "2.550000"}}),
                   thing("64 0 24", {{"solid_kind", "3.000000"}, {"move_kind", "4.000000"}, {"think", "think_walk"},
                                     {"think_time", "2.600000"}})}));
    Seed("save_apply", "builtin_fields.sav",
         SaveText({{}, w, player, thing("0 0 64", {{"think", "remove"}, {"think_time", "2.550000"}}),
                   thing("0 32 64", {{"solid_kind", "2.000000"}, {"move_kind", "6.000000"}, {"touch", "spawn"}}),
                   thing("0 64 64", {{"think", "_SelfCall_"}, {"weapon_kind", "3.000000"}, {"think_time", "2.550000"}}),
                   {}}));
    // "mate" holds an edict number. The things are edicts 2, 3 and 4, so the second points at the
    // first and the third at the second. Styles 0 and 7 get patterns of their own; the others stay
    // "m".
    Seed("save_apply", "spawner_and_state.sav",
         SaveText({{{"thinks", "0.000000"}}, w, player,
                   thing("0 0 24", {{"think", "think_spawn"}, {"think_time", "2.550000"}, {"tag", "a"}}),
                   thing("32 0 24", {{"think", "think_state"}, {"think_time", "2.550000"}, {"mate", "2"}}),
                   thing("64 0 24", {{"think", "think_damage"}, {"think_time", "2.650000"}, {"mate", "3"}})},
                  {{0, "abcz"}, {7, "mmnn"}}));
    // 3e38 still fits a float, whose limit is about 3.4e38, but is far beyond the largest int,
    // about 2.1e9, so turning these fields into whole numbers has to cope with that.
    Seed("save_apply", "huge_kinds.sav",
         SaveText({{}, w, player, thing("0 0 24", {{"solid_kind", "3e38"}, {"edict_flags", "-3e38"}}),
                   thing("0 24 24", {{"solid_kind", "3"}, {"move_kind", "4"}, {"edict_flags", "1e38"},
                                     {"think", "think_walk"}, {"think_time", "2.550000"}})}));
}

// ---------------------------------------------------------------- terrain

// The terrain target's framing: a mode byte (1: the file's bytes repeat to the full grid), the
// placement (x y z, scale x y z), the trace's start and end and the edict's lower bound z,
// then the height file.
Bytes TerrainInput(uint8_t mode, std::initializer_list<float> numbers, const Bytes& file) {
    // The braces make a one-byte block holding the mode. Exactly 13 numbers must follow, 53 bytes
    // with the mode; with fewer, the target would read the start of the height file as numbers.
    Bytes b{mode};
    for (float f : numbers) kit::put_f32(b, f);
    return Cat({b, file});
}

void Terrain() {
    Bytes ramp(256);
    // Repeated over the full grid in mode 1, this makes height byte i equal to i modulo 256: a
    // slope that drops from 255 to 0 at each repeat.
    for (int i = 0; i < 256; i++) ramp[i] = static_cast<uint8_t>(i);
    // A straight fall from z 100 to z 0 at one x and y, with the edict's lower bound at -24.
    Seed("terrain", "ramp_fall.bin",
         TerrainInput(1, {0, 0, 0, 10, 10, 1, 105, 150, 100, 105, 150, 0, -24}, ramp));
    // From the x placement of -4096 in steps of the x scale, 20, the start's 6179 is 513.75 steps
    // away; the end goes slightly further in x and far down in z.
    Seed("terrain", "grid_edge.bin",
         TerrainInput(1, {-4096, -500, -4096, 20, 20, 4, 6179, 0, 0, 6179.9f, 10, -5000, 0}, ramp));
    // An infinite start and a finite end make the segment's length infinite. The target still
    // demands a fraction from 0 to 1 and a finite normal, so the trace must not let that
    // arithmetic through as a NaN.
    const float inf = std::numeric_limits<float>::infinity();
    Seed("terrain", "infinite_start.bin", TerrainInput(1, {0, 0, 0, 10, 10, 1, 105, 150, inf, 105, 150, 0, -24}, ramp));
    // Mode 0 keeps the file at its 100 bytes instead of repeating them, so the attach step sees a
    // file that is too short.
    Seed("terrain", "short_file.bin", TerrainInput(0, {0, 0, 0, 1, 1, 1, 5, 5, 5, 5, 5, 5, 0}, Bytes(100, 9)));
}

// Demos played by a client: a level of the fuzz target's own files (the room and the player
// model) brought through the signon to the game, then the running game's messages.
void DemoPlayback() {
    // Eighths of a unit in a signed 16-bit number: 24 becomes 192. Values must stay from -4096 to
    // just under 4096.
    auto coord = [](Bytes& b, float v) { kit::put_u16(b, static_cast<uint16_t>(static_cast<int16_t>(v * 8))); };
    Bytes info;
    kit::put_u8(info, svc_print);
    PutString(info, "recorded\n");
    kit::put_u8(info, svc_serverinfo);
    kit::put_i32(info, PROTOCOL_VERSION);
    kit::put_u8(info, 2);
    kit::put_u8(info, 0);
    PutString(info, "The Room");
    // Slots count from 1, so the room is model 1 and the player model is 2, the number the
    // baseline and the frames use. The empty name ends the list, and the one after it is an empty
    // sound list.
    for (const char* m : {"maps/room.bsp", "progs/player.mdl", "progs/fx_spark", ""}) PutString(info, m);
    PutString(info, "");
    // The signon goes up in order: this message ends stage 1, and the next ends stages 2 and 3.
    // The first entity update then completes it.
    kit::put_u8(info, svc_signonnum);
    kit::put_u8(info, 1);
    Bytes base;
    kit::put_u8(base, svc_spawnbaseline);
    kit::put_u16(base, 1);
    for (int v : {2, 0, 1, 0}) kit::put_u8(base, v);
    // Each coordinate is followed by the angle byte of the same axis, so the two alternate rather
    // than coming in two groups.
    for (float v : {0.0f, 0.0f, 24.0f}) coord(base, v), kit::put_u8(base, 0);
    kit::put_u8(base, svc_lightstyle);
    kit::put_u8(base, 0);
    PutString(base, "m");
    kit::put_u8(base, svc_updatename);
    kit::put_u8(base, 0);
    PutString(base, "player");
    kit::put_u8(base, svc_signonnum);
    kit::put_u8(base, 2);
    kit::put_u8(base, svc_setview);
    kit::put_u16(base, 1);
    kit::put_u8(base, svc_signonnum);
    kit::put_u8(base, 3);
    auto frame = [&](float time, float x) {
        Bytes b;
        kit::put_u8(b, svc_time);
        kit::put_f32(b, time);
        // The flags decide which fields follow, so the two must change together. U_SIGNAL marks
        // the byte as an entity update instead of a command, and U_MOREBITS announces the second
        // flag byte, which holds the model and angle flags shifted down by 8.
        kit::put_u8(b, U_SIGNAL | U_ORIGIN1 | U_MOREBITS);
        kit::put_u8(b, (U_MODEL | U_ANGLE1) >> 8);
        // Entity 1 in a single byte, then model 2, the x coordinate and the angle, in the order
        // the protocol fixes. Angles are 256 to a turn, so 64 is 90 degrees.
        kit::put_u8(b, 1);
        kit::put_u8(b, 2);
        coord(b, x);
        kit::put_u8(b, 64);
        return b;
    };
    // Starts as an ordinary frame, so the time and the entity move on before the one-off messages
    // joined to it are read.
    Bytes events = frame(1.1f, 16);
    kit::put_u8(events, svc_changefov);
    kit::put_u8(events, 255);
    kit::put_u8(events, svc_changefov);
    kit::put_u8(events, 255);
    kit::put_u8(events, svc_temp_entity);
    kit::put_u8(events, TE_EXPLOSION);
    for (float v : {8.0f, 8.0f, 8.0f}) coord(events, v);
    kit::put_u8(events, svc_stufftext);
    PutString(events, "alias t_demo \"echo demo\"\n");
    kit::put_u8(events, svc_setangle);
    for (int v : {0, 64, 0}) kit::put_u8(events, v);
    kit::put_u8(events, svc_centerprint);
    PutString(events, "hello");
    // Server information and baseline come first, or the frames would name models not yet loaded.
    // The frames then run at 1.0, 1.1 and 1.2 with x at 8, 16 and 24, and a one-byte disconnect
    // ends the demo.
    std::vector<kit::DemoBlock> level = {{{0, 0, 0}, info}, {{0, 0, 0}, base}, {{0, 90, 0}, frame(1.0f, 8)},
                                         {{0, 90, 0}, events}, {{0, 90, 0}, frame(1.2f, 24)}, {{0, 0, 0}, {svc_disconnect}}};
    Seed("demo_playback", "level.dem", kit::demo_file("-1\n", level));
    // The server information twice, as a demo of a level change has it.
    std::vector<kit::DemoBlock> twice = {{{}, info}, {{}, base}, {{}, frame(1.0f, 8)}, {{}, info}, {{}, base},
                                         {{}, frame(2.0f, 8)}};
    Seed("demo_playback", "level_change.dem", kit::demo_file("2\n", twice));
}

int main(int argc, char** argv) {
    // Exactly one argument is accepted. The exit code is 2 for wrong usage and 1 when making a
    // seed fails.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus DIR\n");
        return 2;
    }
    out_dir = argv[1];
    try {
        // The generators share only the output directory and the count, so their order does not
        // matter. An exception from one skips the rest, while the seeds already written stay on
        // disk.
        Models();
        Images();
        Sounds();
        Archives();
        Palettes();
        Levels();
        Programs();
        Scripts();
        Network();
        GameCode();
        Terrain();
        DemoPlayback();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_corpus: %s\n", e.what());
        return 1;
    }
    // Reached only when every generator has finished, so a printed total means a complete corpus.
    std::printf("make_corpus: %d seeds written to %s\n", written, out_dir.string().c_str());
    return 0;
}
