// Model writers of the content kit: Y1, Y2 and Y3 alias models, sprites, ".skin" files and the
// texture and model script files, each from a small in-memory description.
// Y3 records whose sizes the header does not give use this generation's standard layout:
// frames 56 bytes (min, max, local origin, radius, 16-byte name), tags 112 bytes (64-byte
// name, origin, three axes) per tag per frame, surface headers 108 bytes, shaders 68 bytes
// (64-byte path, index), triangles three int32, texture coordinates two floats per vertex,
// vertices four int16 (x, y, z x 64 and a packed normal) per vertex per frame.
// Needs only the byte helpers of the kit.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kit.h"

namespace kit {

namespace {

// Four bytes per vertex, the size that y1_layout and the Y2 frame size count on.
void put_vertex(Bytes& b, const PackedVertex& v) {
    put_u8(b, v.x);
    put_u8(b, v.y);
    put_u8(b, v.z);
    put_u8(b, v.normal);
}

// Box of a pose: per-axis minimum and maximum, normal byte 0.
void pose_box(const std::vector<PackedVertex>& verts, std::array<std::uint8_t, 4>& mn, std::array<std::uint8_t, 4>& mx) {
    // Starts inside out, so the first vertex sets both ends. The loop covers three axes and leaves
    // the fourth byte at 0.
    mn = {255, 255, 255, 0};
    mx = {0, 0, 0, 0};
    // Without vertices the minimum would stay at 255, above the maximum, so the box collapses to
    // zero.
    if (verts.empty()) mn = {0, 0, 0, 0};
    for (const PackedVertex& v : verts) {
        const std::uint8_t c[3] = {v.x, v.y, v.z};
        for (int j = 0; j < 3; ++j) {
            mn[j] = std::min(mn[j], c[j]);
            mx[j] = std::max(mx[j], c[j]);
        }
    }
}

void put_box(Bytes& b, const std::array<std::uint8_t, 4>& box) {
    for (std::uint8_t c : box) put_u8(b, c);
}

// The file gives the skin size once, in the header, and no size per image. A picture of another
// size would shift everything written after it.
void check_picture(const Picture& p, int w, int h) {
    if (p.width != w || p.height != h || p.pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        throw std::invalid_argument("kit: model skin does not match the skin size");
}

// The cast keeps the bit pattern, so -2 is written as 0xFFFE.
void put_i16(Bytes& b, std::int16_t v) { put_u16(b, static_cast<std::uint16_t>(v)); }

}  // namespace

// ---------------------------------------------------------------- Y1

Y1Layout y1_layout(const Y1Model& m) {
    // Works out where y1_model puts each section without writing anything. The sizes here must
    // follow each change to that writer, or y1_with_triangle_vertex will patch the wrong bytes.
    Y1Layout l;
    // The header is 84 bytes: magic and version 8, scale and origin 24, radius 4, eye 12, six
    // counts and sizes 24, then synctype, flags and size 12.
    std::size_t pos = 84;
    const std::size_t skin = static_cast<std::size_t>(m.skinwidth) * static_cast<std::size_t>(m.skinheight);
    // A single skin has a 4-byte type before its pixels. A group has type and count, then a 4-byte
    // interval and the pixels per image. For 8 x 8 skins that is 68 bytes for a single one and 8 +
    // 2 * 68 = 144 for a group of two.
    for (const Y1Skin& s : m.skins)
        pos += s.group ? 8 + s.images.size() * (4 + skin) : 4 + skin;
    l.texcoords = pos;
    pos += m.texcoords.size() * 12;
    l.triangles = pos;
    pos += m.triangles.size() * 16;
    l.frames = pos;
    // A pose has two 4-byte box corners, a 16-byte name and 4 bytes per vertex. A frame group adds
    // type, count and its own box, 16 bytes, plus an interval per pose. For y1_triangle_model the
    // sections start at 152, 188 and 204, and the end is 244.
    const std::size_t pose = 24 + m.texcoords.size() * 4;
    for (const Y1Frame& f : m.frames) pos += f.group ? 16 + f.poses.size() * (4 + pose) : 4 + pose;
    l.end = pos;
    return l;
}

// Writes the sections in the order y1_layout counts them: header, skins, texture coordinates,
// triangles, frames. Throws as soon as a part does not fit the header's counts, so no partial file
// is returned.
Bytes y1_model(const Y1Model& m) {
    Bytes b;
    put_text(b, "ZUPO");
    put_i32(b, 6);
    for (float f : m.scale) put_f32(b, f);
    for (float f : m.origin) put_f32(b, f);
    put_f32(b, m.radius);
    for (float f : m.eye) put_f32(b, f);
    put_i32(b, static_cast<std::int32_t>(m.skins.size()));
    put_i32(b, m.skinwidth);
    put_i32(b, m.skinheight);
    // This count doubles as the number of vertices per pose, since poses carry no count of their
    // own; put_pose holds each pose to it.
    put_i32(b, static_cast<std::int32_t>(m.texcoords.size()));
    put_i32(b, static_cast<std::int32_t>(m.triangles.size()));
    put_i32(b, static_cast<std::int32_t>(m.frames.size()));
    put_i32(b, m.synctype);
    put_i32(b, m.flags);
    put_f32(b, m.size);
    for (const Y1Skin& s : m.skins) {
        if (!s.group) {
            // A single skin is written without an image count, so a reader has to assume one.
            if (s.images.size() != 1) throw std::invalid_argument("kit: a single skin has one image");
            check_picture(s.images[0], m.skinwidth, m.skinheight);
            put_i32(b, 0);
            put_bytes(b, s.images[0].pixels);
            continue;
        }
        put_i32(b, 1);
        put_i32(b, static_cast<std::int32_t>(s.images.size()));
        // All intervals come before the first image. Missing ones are filled in as rising times,
        // 0.1, 0.2, 0.3 and so on, and extra ones are ignored.
        for (std::size_t i = 0; i < s.images.size(); ++i)
            put_f32(b, i < s.intervals.size() ? s.intervals[i] : 0.1f * static_cast<float>(i + 1));
        for (const Picture& p : s.images) {
            check_picture(p, m.skinwidth, m.skinheight);
            put_bytes(b, p.pixels);
        }
    }
    for (const Y1TexCoord& t : m.texcoords) {
        put_i32(b, t.onseam);
        put_i32(b, t.s);
        put_i32(b, t.t);
    }
    for (const Y1Triangle& t : m.triangles) {
        put_i32(b, t.facesfront);
        for (int v : t.v) put_i32(b, v);
    }
    auto put_pose = [&](const Y1Pose& p) {
        if (p.verts.size() != m.texcoords.size()) throw std::invalid_argument("kit: pose vertex count differs");
        std::array<std::uint8_t, 4> mn, mx;
        // The box is measured on the packed bytes, so it is in the same steps as the vertices that
        // follow it.
        pose_box(p.verts, mn, mx);
        put_box(b, mn);
        put_box(b, mx);
        put_fixed_name(b, p.name, 16);
        for (const PackedVertex& v : p.verts) put_vertex(b, v);
    };
    for (const Y1Frame& f : m.frames) {
        if (!f.group) {
            if (f.poses.size() != 1) throw std::invalid_argument("kit: a single frame has one pose");
            put_i32(b, 0);
            put_pose(f.poses[0]);
            continue;
        }
        put_i32(b, 1);
        put_i32(b, static_cast<std::int32_t>(f.poses.size()));
        // The group's box goes ahead of its poses in the file, so the poses are measured once here
        // and again in put_pose.
        std::array<std::uint8_t, 4> gmn{255, 255, 255, 0}, gmx{0, 0, 0, 0};
        for (const Y1Pose& p : f.poses) {
            std::array<std::uint8_t, 4> mn, mx;
            pose_box(p.verts, mn, mx);
            for (int j = 0; j < 3; ++j) {
                gmn[j] = std::min(gmn[j], mn[j]);
                gmx[j] = std::max(gmx[j], mx[j]);
            }
        }
        put_box(b, gmn);
        put_box(b, gmx);
        // Same rule as for skin groups: all times first, with gaps filled in steps of 0.1.
        for (std::size_t i = 0; i < f.poses.size(); ++i)
            put_f32(b, i < f.intervals.size() ? f.intervals[i] : 0.1f * static_cast<float>(i + 1));
        for (const Y1Pose& p : f.poses) put_pose(p);
    }
    return b;
}

// Smallest complete model: one 8 x 8 skin, one triangle, one frame. Its vertices touch 0 and 255
// on each axis, so the pose box spans the full byte range.
Y1Model y1_triangle_model() {
    Y1Model m;
    m.skinwidth = m.skinheight = 8;
    Y1Skin skin;
    skin.images.push_back(make_picture(8, 8, 3));
    m.skins.push_back(skin);
    m.texcoords = {{0, 0, 0}, {0, 7, 0}, {0, 0, 7}};
    m.triangles = {{1, {0, 1, 2}}};
    Y1Frame f;
    f.poses.push_back({"base", {{0, 0, 0, 1}, {255, 0, 0, 2}, {0, 255, 255, 3}}});
    m.frames.push_back(f);
    return m;
}

// ---------------------------------------------------------------- Y2

Bytes y2_model(const Y2Model& m) {
    // The first frame sets the vertex count for the file. The header has one count and one frame
    // size, so frames of different length cannot be stored.
    const std::size_t numverts = m.frames.empty() ? 0 : m.frames[0].verts.size();
    for (const Y2Frame& f : m.frames)
        if (f.verts.size() != numverts) throw std::invalid_argument("kit: Y2 frames differ in vertex count");
    // Counts 32-bit words, not commands. It starts at 1 for the closing zero; each command adds
    // its count word and three words per vertex, so one triangle gives 1 + 1 + 9 = 11.
    std::size_t numcmds = 1;
    for (const Y2Command& c : m.commands) numcmds += 1 + 3 * c.verts.size();
    // Scale and translate take 24 bytes and the name 16, then 4 per vertex.
    const std::size_t framesize = 40 + 4 * numverts;
    // All offsets are worked out before writing, so they hold only while the sections below keep
    // this order. The header is 17 words, 68 bytes. y2_triangle_model gets texture coordinates at
    // 132, triangles at 144, frames at 156, commands at 208 and the end at 252.
    const std::size_t ofs_skins = 68;
    const std::size_t ofs_st = ofs_skins + 64 * m.skins.size();
    const std::size_t ofs_tris = ofs_st + 4 * m.texcoords.size();
    const std::size_t ofs_frames = ofs_tris + 12 * m.triangles.size();
    const std::size_t ofs_cmds = ofs_frames + framesize * m.frames.size();
    const std::size_t ofs_end = ofs_cmds + 4 * numcmds;
    Bytes b;
    put_text(b, "ZUP2");
    // With the magic as word 0, these are words 1 to 16, the numbering that y2_with_word uses.
    // Reordering the list changes which field a word number reaches.
    for (std::size_t v : {std::size_t{8}, static_cast<std::size_t>(m.skinwidth), static_cast<std::size_t>(m.skinheight),
                          framesize, m.skins.size(), numverts, m.texcoords.size(), m.triangles.size(), numcmds,
                          m.frames.size(), ofs_skins, ofs_st, ofs_tris, ofs_frames, ofs_cmds, ofs_end})
        put_i32(b, static_cast<std::int32_t>(v));
    for (const std::string& s : m.skins) put_fixed_name(b, s, 64);
    for (const auto& st : m.texcoords) {
        put_i16(b, st[0]);
        put_i16(b, st[1]);
    }
    // The three position indexes come first, then the three texture coordinate indexes.
    for (const Y2Triangle& t : m.triangles) {
        for (std::int16_t v : t.v) put_i16(b, v);
        for (std::int16_t v : t.st) put_i16(b, v);
    }
    for (const Y2Frame& f : m.frames) {
        for (float v : f.scale) put_f32(b, v);
        for (float v : f.translate) put_f32(b, v);
        put_fixed_name(b, f.name, 16);
        for (const PackedVertex& v : f.verts) put_vertex(b, v);
    }
    for (const Y2Command& c : m.commands) {
        const auto n = static_cast<std::int32_t>(c.verts.size());
        // The sign carries the kind of command: a fan of three is written as -3, anything else as
        // a positive count.
        put_i32(b, c.fan ? -n : n);
        for (const Y2CommandVertex& v : c.verts) {
            put_f32(b, v.s);
            put_f32(b, v.t);
            put_i32(b, v.vertex);
        }
    }
    // A count of zero ends the command list; it is the extra word numcmds started with.
    put_i32(b, 0);
    return b;
}

Y2Model y2_triangle_model() {
    Y2Model m;
    m.skins = {"models/tri/skin.pcx"};
    m.texcoords = {{0, 0}, {7, 0}, {0, 7}};
    m.triangles = {{{0, 1, 2}, {0, 1, 2}}};
    Y2Frame f;
    // A scale of 1 makes each byte step one unit, so positions are easy to check: bytes (20, 0, 0)
    // decode to (10, -20, -30) and (0, 40, 60) to (-10, 20, 30).
    f.scale = {1, 1, 1};
    f.translate = {-10, -20, -30};
    f.name = "stand1";
    f.verts = {{0, 0, 0, 0}, {20, 0, 0, 0}, {0, 40, 60, 0}};
    m.frames.push_back(f);
    // The values are (0 + 0.5) / 8 and (7 + 0.5) / 8, the middles of the first and last texel of
    // an 8-pixel skin.
    m.commands.push_back({true, {{0.0625f, 0.0625f, 0}, {0.9375f, 0.0625f, 1}, {0.0625f, 0.9375f, 2}}});
    return m;
}

// ---------------------------------------------------------------- Y3

Bytes y3_model(const Y3Model& m, Y3Layout* layout) {
    // Tags come as one list per frame, each of the same length, or not at all. The header stores a
    // single tag count, taken from the first list.
    const std::size_t numframes = m.frames.size();
    const std::size_t numtags = m.tags.empty() ? 0 : m.tags[0].size();
    for (const auto& t : m.tags)
        if (t.size() != numtags) throw std::invalid_argument("kit: Y3 tag lists differ in length");
    if (!m.tags.empty() && m.tags.size() != numframes) throw std::invalid_argument("kit: Y3 tags need one list per frame");
    Y3Layout l;
    // The header is 108 bytes, and the tables follow without gaps. Two frames with one tag each
    // put the tags at 108 + 112 = 220 and the surfaces at 220 + 224 = 444.
    l.frames = 108;
    l.tags = l.frames + 56 * numframes;
    l.surfaces = l.tags + 112 * numtags * numframes;
    Bytes b;
    put_text(b, "ZUP3");
    put_i32(b, m.version);
    put_fixed_name(b, m.name, 64);
    put_i32(b, m.flags);
    put_i32(b, static_cast<std::int32_t>(numframes));
    put_i32(b, static_cast<std::int32_t>(numtags));
    put_i32(b, static_cast<std::int32_t>(m.surfaces.size()));
    put_i32(b, m.skins);
    put_i32(b, static_cast<std::int32_t>(l.frames));
    put_i32(b, static_cast<std::int32_t>(l.tags));
    put_i32(b, static_cast<std::int32_t>(l.surfaces));
    // Surfaces vary in size, so the end is not known yet. The place of the field is kept instead.
    const std::size_t end_field = b.size();
    put_i32(b, 0);  // end offset, patched below
    for (const Y3FrameInfo& f : m.frames) {
        for (float v : f.mins) put_f32(b, v);
        for (float v : f.maxs) put_f32(b, v);
        for (float v : f.origin) put_f32(b, v);
        put_f32(b, f.radius);
        put_fixed_name(b, f.name, 16);
    }
    // All tags of frame 0 come first, then those of frame 1, so one tag's records lie numtags
    // apart.
    for (const auto& frame_tags : m.tags)
        for (const Y3Tag& t : frame_tags) {
            put_fixed_name(b, t.name, 64);
            for (float v : t.origin) put_f32(b, v);
            for (float v : t.axis) put_f32(b, v);
        }
    for (const Y3Surface& s : m.surfaces) {
        // The layout records where the surface starts in the file, while the offsets written in
        // its header count from that start.
        const std::size_t start = b.size();
        l.surface.push_back(start);
        const std::size_t numverts = s.texcoords.size();
        if (s.frames.size() != numframes) throw std::invalid_argument("kit: Y3 surface needs one vertex set per frame");
        for (const auto& f : s.frames)
            if (f.size() != numverts) throw std::invalid_argument("kit: Y3 surface frame vertex count differs");
        const std::size_t ofs_shaders = 108;
        // Without a shader the triangles follow the header directly and the shader offset is
        // written as 0. With a shader, 3 vertices, 1 triangle and 2 frames, the triangles are at
        // 176, texture coordinates at 188, vertices at 212 and the end at 260.
        const std::size_t ofs_tris = ofs_shaders + (s.has_shader ? 68 : 0);
        const std::size_t ofs_st = ofs_tris + 12 * s.triangles.size();
        const std::size_t ofs_xyz = ofs_st + 8 * numverts;
        const std::size_t ofs_end = ofs_xyz + 8 * numverts * numframes;
        put_text(b, "ZUP3");
        put_fixed_name(b, s.name, 64);
        put_i32(b, 0);
        put_i32(b, static_cast<std::int32_t>(numframes));
        // Taken from the description as it stands, not worked out from has_shader.
        put_i32(b, s.shader_count);
        put_i32(b, static_cast<std::int32_t>(numverts));
        put_i32(b, static_cast<std::int32_t>(s.triangles.size()));
        put_i32(b, static_cast<std::int32_t>(ofs_tris));
        put_i32(b, s.has_shader ? static_cast<std::int32_t>(ofs_shaders) : 0);
        put_i32(b, static_cast<std::int32_t>(ofs_st));
        put_i32(b, static_cast<std::int32_t>(ofs_xyz));
        put_i32(b, static_cast<std::int32_t>(ofs_end));
        if (s.has_shader) {
            put_fixed_name(b, s.shader, 64);
            put_i32(b, 0);
        }
        for (const auto& t : s.triangles)
            for (std::int32_t v : t) put_i32(b, v);
        for (const auto& st : s.texcoords) {
            put_f32(b, st[0]);
            put_f32(b, st[1]);
        }
        for (const auto& f : s.frames)
            for (const Y3Vertex& v : f) {
                // Positions are kept in steps of 1/64: 2.25 becomes 144 and 0.015625 becomes 1. A
                // coordinate must lie between -512 and just under 512 to fit 16 bits.
                for (float c : {v.x, v.y, v.z}) put_i16(b, static_cast<std::int16_t>(std::lround(c * 64.0f)));
                put_i16(b, 0);
            }
    }
    l.end = b.size();
    // Overwrites the field in place once the last surface is in; anything appended after this
    // would fall outside the recorded end.
    set_i32(b, end_field, static_cast<std::int32_t>(l.end));
    // Callers that don't need the offsets can pass null.
    if (layout) *layout = l;
    return b;
}

// Corner 0 moves by one unit along x per frame, so frames can be told apart. The boxes are set by
// hand, not measured: frame 1 has x from -2 to 5.
Y3Model y3_triangle_model(const std::string& mesh, const std::string& shader, int frames) {
    Y3Model m;
    m.name = "triangle";
    Y3Surface s;
    s.name = mesh;
    s.shader = shader;
    s.triangles = {{0, 1, 2}};
    s.texcoords = {{0, 0}, {1, 0}, {0, 1}};
    for (int f = 0; f < frames; ++f) {
        const float d = static_cast<float>(f);
        Y3FrameInfo info;
        info.mins = {-1 - d, -2, -3};
        info.maxs = {4 + d, 5, 6};
        info.name = "frame" + std::to_string(f);
        m.frames.push_back(info);
        // The smallest z, 0.015625, is exactly one 1/64 step, so it survives the rounding in
        // y3_model.
        s.frames.push_back({{d, 0, 0}, {1.5f, 2.25f, -3}, {0, 0, 0.015625f}});
    }
    m.surfaces.push_back(s);
    return m;
}

// The last line gets a line end too, and an empty list gives an empty string.
std::string y3_skin_file(const std::vector<std::pair<std::string, std::string>>& lines, bool crlf) {
    std::string out;
    for (const auto& [mesh, image] : lines) out += mesh + "," + image + (crlf ? "\r\n" : "\n");
    return out;
}

// ---------------------------------------------------------------- sprites

Bytes sprite(const SpriteModel& s) {
    // The largest width and height are taken separately, across grouped pictures as well, so they
    // may come from different pictures.
    int maxw = 0, maxh = 0;
    for (const SpriteEntry& e : s.frames)
        for (const SpriteFrame& f : e.frames) {
            maxw = std::max(maxw, f.pic.width);
            maxh = std::max(maxh, f.pic.height);
        }
    Bytes b;
    put_text(b, "ZUSP");
    put_i32(b, 1);
    put_i32(b, s.type);
    put_f32(b, s.radius);
    // A negative value asks for the measured maximum. Zero or more is written unchanged, even if
    // it does not match the pictures.
    put_i32(b, s.maxwidth >= 0 ? s.maxwidth : maxw);
    put_i32(b, s.maxheight >= 0 ? s.maxheight : maxh);
    put_i32(b, static_cast<std::int32_t>(s.frames.size()));
    put_f32(b, s.beamlength);
    put_i32(b, s.synctype);
    auto put_frame = [&](const SpriteFrame& f) {
        // The size is written just ahead of the pixels, so a wrong pixel count would make a reader
        // take the next frame from the wrong place.
        if (f.pic.pixels.size() != static_cast<std::size_t>(f.pic.width) * static_cast<std::size_t>(f.pic.height))
            throw std::invalid_argument("kit: sprite frame pixels do not match its size");
        put_i32(b, f.origin_x);
        put_i32(b, f.origin_y);
        put_i32(b, f.pic.width);
        put_i32(b, f.pic.height);
        put_bytes(b, f.pic.pixels);
    };
    for (const SpriteEntry& e : s.frames) {
        if (!e.group) {
            if (e.frames.size() != 1) throw std::invalid_argument("kit: a single sprite frame has one picture");
            put_i32(b, 0);
            put_frame(e.frames[0]);
            continue;
        }
        put_i32(b, 1);
        put_i32(b, static_cast<std::int32_t>(e.frames.size()));
        for (std::size_t i = 0; i < e.frames.size(); ++i)
            put_f32(b, i < e.intervals.size() ? e.intervals[i] : 0.1f * static_cast<float>(i + 1));
        for (const SpriteFrame& f : e.frames) put_frame(f);
    }
    return b;
}

// The origin puts the picture's middle at the sprite's position: 16 x 16 gives (-8, 8). Halves
// round towards zero, so 5 x 5 gives (-2, 2).
SpriteModel sprite_single(int w, int h) {
    SpriteModel s;
    SpriteEntry e;
    e.frames.push_back({-(w / 2), h / 2, make_picture(w, h, 4)});
    s.frames.push_back(e);
    return s;
}

// ---------------------------------------------------------------- damage

Bytes y1_with_triangle_vertex(const Y1Model& m, std::size_t tri, int corner, std::int32_t vertex) {
    if (tri >= m.triangles.size() || corner < 0 || corner > 2) throw std::invalid_argument("kit: no such triangle corner");
    // A triangle record is 16 bytes, and the 4 skips facesfront. Corner 2 of triangle 0 in
    // y1_triangle_model is at 188 + 4 + 8 = 200. The new vertex index is not checked against the
    // vertex count.
    return with_i32(y1_model(m), y1_layout(m).triangles + 16 * tri + 4 + 4 * static_cast<std::size_t>(corner), vertex);
}

Bytes y2_with_word(const Bytes& y2, int word, std::int32_t v) {
    if (word < 0 || word > 16) throw std::invalid_argument("kit: Y2 header words are 0-16");
    return with_i32(y2, 4 * static_cast<std::size_t>(word), v);
}

Bytes y3_with_surface_field(const Bytes& y3, const Y3Layout& layout, std::size_t surface, std::size_t field,
                            std::int32_t v) {
    // The field is a byte offset into the surface header, and its four bytes must end within the
    // 108. The last one that fits is 104, the surface's end offset. The layout has to come from
    // the same y3_model call as the bytes.
    if (surface >= layout.surface.size() || field + 4 > 108) throw std::invalid_argument("kit: no such surface field");
    return with_i32(y3, layout.surface[surface] + field, v);
}

// Changes the count in the header alone; the frames in the file stay as they were.
Bytes sprite_with_frame_count(const Bytes& spr, std::int32_t count) { return with_i32(spr, kSpriteOffFrameCount, count); }

// ---------------------------------------------------------------- scripts

std::string script_file(const std::vector<ScriptBlock>& blocks) {
    std::string out;
    for (const ScriptBlock& b : blocks) {
        out += b.name + "\n{\n";
        // Lines are copied without escaping, so a line that holds a brace ends up as one in the
        // script.
        for (const std::string& l : b.lines) out += "  " + l + "\n";
        out += "}\n";
    }
    return out;
}

}  // namespace kit
