// Assets from a user's own files: PNG pictures turned into palette pictures,
// Wavefront OBJ meshes turned into Y1 models, and the placeholder shapes.
// The files are untrusted: every fault is an std::invalid_argument that says
// what is wrong and where, never a read outside the data.
#include "kit.h"

#include <png.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace kit {

// ---------------------------------------------------------------- pictures

Image read_png(const Bytes& file) {
    static const std::uint8_t kMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length test comes first, so memcmp never reads beyond a file shorter than the eight
    // signature bytes.
    if (file.size() < 8 || std::memcmp(file.data(), kMagic, 8) != 0)
        throw std::invalid_argument("not a PNG picture");
    // libpng's simplified API requires the struct to be zeroed with only the version set before
    // the begin call, which then parses the header and fills in width and height.
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, file.data(), file.size()))
        throw std::invalid_argument(std::string("damaged PNG picture: ") + img.message);
    // The header's dimensions are checked before the pixel buffer is sized from them, so a tiny
    // file claiming a huge picture cannot force a huge allocation. The largest accepted picture,
    // 4096 x 4096, needs 67,108,864 bytes. The size text is built before the image is released.
    if (img.width < 1 || img.height < 1 || img.width > kMaxImageSide || img.height > kMaxImageSide) {
        const std::string size = std::to_string(img.width) + " x " + std::to_string(img.height);
        png_image_free(&img);
        throw std::invalid_argument("picture of " + size + " pixels (each side must be 1 to " +
                                    std::to_string(kMaxImageSide) + ")");
    }
    // The format must be set before PNG_IMAGE_SIZE, which computes the buffer length from it.
    // Asking for RGBA makes libpng convert whatever the file stores (grey, palette, 16-bit) to
    // four 8-bit channels, with alpha 255 where the file has none.
    img.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    out.rgba.resize(PNG_IMAGE_SIZE(img));
    // No background colour is needed because alpha is kept, and a row stride of 0 means tightly
    // packed rows from the top, the layout Image expects.
    if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
        // The message lives inside the struct, so it is copied out before the struct is released.
        const std::string why = img.message;
        png_image_free(&img);
        throw std::invalid_argument("damaged PNG picture: " + why);
    }
    return out;
}

Image read_image(const std::filesystem::path& path) {
    Bytes file;
    // Any failure to read becomes std::invalid_argument here, so callers have one exception type
    // to handle for both a missing file and a damaged one.
    try {
        file = read_file(path);
    } catch (const std::exception&) {
        throw std::invalid_argument("cannot read " + path.string());
    }
    try {
        return read_png(file);
    } catch (const std::invalid_argument& e) {
        // The path is put in front of read_png's message, since read_png sees only bytes and
        // cannot name the file. Other exceptions, such as running out of memory, pass through
        // unchanged.
        throw std::invalid_argument(path.string() + ": " + e.what());
    }
}

Picture to_picture(const Image& img, bool transparent, const Palette& pal) {
    // The pixel loop reads four bytes for each pixel without further checks, so it depends on this
    // match. The factors are widened before multiplying to keep the product out of int range
    // trouble.
    if (img.width < 1 || img.height < 1 ||
        img.rgba.size() != static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4)
        throw std::invalid_argument("kit: image size does not match its pixels");
    Picture pic{img.width, img.height, std::vector<std::uint8_t>(img.rgba.size() / 4)};
    // Remembers the index found for each colour, so the palette search runs once per distinct
    // colour instead of once per pixel.
    std::unordered_map<std::uint32_t, std::uint8_t> seen;
    for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
        const std::uint8_t* p = &img.rgba[i * 4];
        // Alpha 127 becomes the transparent index and alpha 128 is drawn solid. The search below
        // covers only entries 0 to 223, so a solid pixel can never turn into 255 by accident.
        if (transparent && p[3] < 128) {
            pic.pixels[i] = 255;
            continue;
        }
        // Red takes the low byte, then green, then blue: (255, 128, 0) gives 255 + 128 * 256 =
        // 33023. Alpha is left out because it does not affect the match.
        const std::uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
        auto it = seen.find(key);
        if (it == seen.end()) it = seen.emplace(key, nearest_index(pal, p[0], p[1], p[2], 0, 224)).first;
        pic.pixels[i] = it->second;
    }
    return pic;
}

Palette read_palette(const Bytes& file) {
    // The copy below trusts the file's length to fit the fixed array, so a longer or shorter file
    // has to be refused here.
    if (file.size() != 768)
        throw std::invalid_argument("a palette is 768 bytes (256 red, green, blue), this file has " +
                                    std::to_string(file.size()));
    Palette pal{};
    std::copy(file.begin(), file.end(), pal.begin());
    return pal;
}

// ---------------------------------------------------------------- Wavefront OBJ

namespace {

// Being marked noreturn lets the parsing helpers use their values after a failed check without a
// return path of their own.
[[noreturn]] void obj_fail(int line, const std::string& what) {
    throw std::invalid_argument("line " + std::to_string(line) + ": " + what);
}

// The words are views into the caller's text, not copies, so that text must outlive them. A
// carriage return counts as a blank, which is how files with CR LF line ends parse, and runs of
// blanks yield no empty words.
std::vector<std::string_view> words_of(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

float obj_number(std::string_view w, int line) {
    float v = 0;
    // from_chars ignores the locale, so the decimal point is a dot everywhere. The whole word must
    // be consumed, which refuses "1.5x"; "inf" and "nan" do parse, hence the finite test. A
    // leading plus sign is refused too.
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size() || !std::isfinite(v) || std::fabs(v) > 1e6f)
        obj_fail(line, "\"" + std::string(w) + "\" is not a number of at most 1000000");
    return v;
}

// An index of a face corner: 1-based, or negative counting back from the last one read.
int obj_index(std::string_view w, std::size_t count, int line, const char* what) {
    long v = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size())
        obj_fail(line, std::string(what) + " number \"" + std::string(w) + "\" is not a whole number");
    const long n = static_cast<long>(count);
    // With 5 entries read so far, "1" gives 0, "5" gives 4, "-1" gives 5 - 1 = 4 and "-5" gives 0;
    // "6" and "-6" fall outside and are refused. The count is that of the moment, so a face can
    // refer only to entries above it in the file.
    const long index = v > 0 ? v - 1 : n + v;
    if (v == 0 || index < 0 || index >= n)
        obj_fail(line, std::string(what) + " " + std::string(w) + " does not exist (" + std::to_string(n) +
                           " so far)");
    return static_cast<int>(index);
}

} // namespace

ObjMesh parse_obj(std::string_view text) {
    ObjMesh m;
    int line_no = 0;
    std::size_t at = 0;
    // The comparison includes the end so that a last line without a line feed is handled like the
    // others. Text ending in a line feed gets one extra empty line, which is skipped, and then at
    // passes the size and the loop stops.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++line_no;
        // A comment may start anywhere in a line, so the cut comes before the split into words; a
        // line holding nothing else then counts as blank but still advances the line number.
        if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const auto w = words_of(line);
        if (w.empty()) continue;
        const std::string_view key = w[0];
        if (key == "v") {
            // The fifth word is the optional weight, which is accepted but not read.
            if (w.size() != 4 && w.size() != 5) obj_fail(line_no, "a vertex \"v\" needs x y z");
            m.positions.push_back({obj_number(w[1], line_no), obj_number(w[2], line_no), obj_number(w[3], line_no)});
        } else if (key == "vt") {
            // A missing v becomes 0, and a third component is accepted without being read.
            if (w.size() < 2 || w.size() > 4) obj_fail(line_no, "a texture coordinate \"vt\" needs u [v]");
            m.texcoords.push_back({obj_number(w[1], line_no), w.size() > 2 ? obj_number(w[2], line_no) : 0.0f});
        } else if (key == "f") {
            if (w.size() < 4) obj_fail(line_no, "a face \"f\" needs at least three corners");
            // The fan below makes two triangles fewer than there are corners: a quad gives (0, 1,
            // 2) and (0, 2, 3). The winding of the polygon is kept, but the shape is only filled
            // correctly when it is convex or at least visible from its first corner.
            std::vector<ObjCorner> corners;
            for (std::size_t i = 1; i < w.size(); ++i) {
                const std::string_view c = w[i];
                const auto s1 = c.find('/');
                ObjCorner k;
                k.v = obj_index(c.substr(0, s1), m.positions.size(), line_no, "vertex");
                if (s1 != std::string_view::npos) {
                    const auto s2 = c.find('/', s1 + 1);
                    // For "7/3/2" the slashes are at 1 and 3, so one character, "3", is taken.
                    // "7/3" has no second slash and the rest of the word is used. "7//2" gives an
                    // empty view, and vt stays -1. The normal's number is never looked at.
                    const std::string_view vt = c.substr(s1 + 1, s2 == std::string_view::npos ? s2 : s2 - s1 - 1);
                    if (!vt.empty()) k.vt = obj_index(vt, m.texcoords.size(), line_no, "texture coordinate");
                }
                corners.push_back(k);
            }
            // A polygon becomes a fan of triangles around its first corner.
            for (std::size_t i = 1; i + 1 < corners.size(); ++i)
                m.triangles.push_back({corners[0], corners[i], corners[i + 1]});
        } else if (key == "vn" || key == "vp" || key == "o" || key == "g" || key == "s" || key == "usemtl" ||
                   key == "mtllib") {
            // Normals are recomputed from the faces; groups and materials do not matter to one skin.
        } else {
            obj_fail(line_no, "unknown statement \"" + std::string(key) +
                                  "\" (known: v, vt, f; ignored: vn, vp, o, g, s, usemtl, mtllib)");
        }
    }
    // A file with only vertices parses without error up to here, but a model needs at least one
    // triangle, and pack_pose at least one corner.
    if (m.triangles.empty()) throw std::invalid_argument("no faces (\"f\" lines): nothing to draw");
    return m;
}

// ---------------------------------------------------------------- Y1 models

std::uint8_t normal_index(std::array<float, 3> n) {
    // The renderer's 162 shading directions, spread evenly over the sphere.
    const double len = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
    // A face with no area, or faces that cancel out, leave a zero normal that cannot be scaled to
    // unit length. The negated test also catches NaN.
    if (!(len > 1e-12)) return 0;
    // The golden angle, about 137.5 degrees. Turning by it at each step while z falls evenly
    // spreads the points without lining them up in columns.
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    int best = 0;
    double best_dot = -2;
    for (int i = 0; i < 162; i++) {
        // Half-steps keep the points off the poles: z runs from 1 - 1/162 at index 0 to -(1 -
        // 1/162) at index 161. The order is what gives a stored index its meaning, so it must
        // agree with the renderer's table.
        const double z = 1.0 - (i + 0.5) * 2.0 / 162;
        const double r = std::sqrt(1.0 - z * z);
        const double a = golden * i;
        const double d = (r * std::cos(a) * n[0] + r * std::sin(a) * n[1] + z * n[2]) / len;
        // The largest dot product is the smallest angle. Starting at -2, below any cosine,
        // guarantees a first winner, and a tie keeps the lower index.
        if (d > best_dot) best_dot = d, best = i;
    }
    return static_cast<std::uint8_t>(best);
}

namespace {

// Fills scale, origin and radius for the corners and returns their packed poses.
Y1Pose pack_pose(Y1Model& m, const std::vector<std::array<float, 3>>& at,
                 const std::vector<std::array<float, 3>>& normals) {
    // The corner list must not be empty and the normals must match it one for one; both callers
    // ensure this.
    std::array<float, 3> lo = at[0], hi = at[0];
    for (const auto& c : at)
        for (int k = 0; k < 3; k++) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    float radius = 0;
    // Distance is measured from the model's own origin, not from the middle of its box.
    for (const auto& c : at) radius = std::max(radius, std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
    for (int k = 0; k < 3; k++) {
        m.origin[k] = lo[k];
        // Each axis spreads its extent over the 255 steps of a byte. From -16 to 16 a step is 32 /
        // 255, about 0.1255, so 4 is stored as 159 and unpacks to about 3.95. The floor of 0.01
        // prevents a division by zero for a flat model.
        m.scale[k] = std::max(hi[k] - lo[k], 0.01f) / 255.0f;
    }
    m.radius = std::max(radius, 1.0f);
    Y1Pose pose;
    pose.name = "frame1";
    for (std::size_t i = 0; i < at.size(); ++i) {
        PackedVertex v;
        const auto q = [&](int k) {
            return static_cast<std::uint8_t>(std::clamp(std::lround((at[i][k] - lo[k]) / m.scale[k]), 0L, 255L));
        };
        v.x = q(0), v.y = q(1), v.z = q(2);
        v.normal = normal_index(normals[i]);
        pose.verts.push_back(v);
    }
    return pose;
}

std::array<float, 3> face_normal(const std::array<float, 3>& a, const std::array<float, 3>& b,
                                 const std::array<float, 3>& c) {
    // The cross product is not normalised: its length is twice the triangle's area, so summing
    // these gives area weighting for free. It points towards a viewer who sees a, b, c
    // counter-clockwise.
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

void check_skin(const Picture& skin) {
    // Both sides are at least 1 after this, which the texel clamp in y1_from_obj relies on for a
    // valid range.
    if (skin.width < 1 || skin.height < 1 || skin.width > kMaxSkinSide || skin.height > kMaxSkinSide)
        throw std::invalid_argument("a skin of " + std::to_string(skin.width) + " x " + std::to_string(skin.height) +
                                    " pixels (each side must be 1 to " + std::to_string(kMaxSkinSide) + ")");
    if (skin.pixels.size() != static_cast<std::size_t>(skin.width) * static_cast<std::size_t>(skin.height))
        throw std::invalid_argument("kit: skin size does not match its pixels");
}

} // namespace

Y1Model y1_from_obj(const ObjMesh& mesh, const Picture& skin, const ObjModelOptions& opts) {
    check_skin(skin);
    if (mesh.triangles.empty()) throw std::invalid_argument("no faces: nothing to draw");
    // Written as a negation so that NaN is refused as well.
    if (!(opts.scale > 0) || !std::isfinite(opts.scale) || opts.scale > 1000)
        throw std::invalid_argument("the scale must be above 0 and at most 1000");
    const auto place = [&](const std::array<float, 3>& p) -> std::array<float, 3> {
        // The engine's up is +z; OBJ files mostly have +y up.
        if (opts.z_up) return {p[0] * opts.scale, p[1] * opts.scale, p[2] * opts.scale};
        // A quarter turn about x, not a mirror: (1, 2, 3) becomes (1, -3, 2). Triangles therefore
        // keep their winding and their front sides.
        return {p[0] * opts.scale, -p[2] * opts.scale, p[1] * opts.scale};
    };
    // Smooth normals: the area-weighted sum of the faces around each position.
    std::vector<std::array<float, 3>> pos_normal(mesh.positions.size(), {0, 0, 0});
    // This pass must finish before vertices are made, because a position's normal is complete only
    // once every face touching it has been added.
    for (const auto& t : mesh.triangles) {
        // ObjMesh is a plain struct a caller may fill by hand, so its indices are checked again
        // before they are used. A negative vt is allowed and means none.
        for (const auto& c : t)
            if (c.v < 0 || static_cast<std::size_t>(c.v) >= mesh.positions.size() ||
                (c.vt >= 0 && static_cast<std::size_t>(c.vt) >= mesh.texcoords.size()))
                throw std::invalid_argument("kit: face corner out of range");
        // Positions are placed first so that the normals come out in the model's axes.
        const auto n = face_normal(place(mesh.positions[t[0].v]), place(mesh.positions[t[1].v]),
                                   place(mesh.positions[t[2].v]));
        for (const auto& c : t)
            for (int k = 0; k < 3; k++) pos_normal[c.v][k] += n[k];
    }
    // Each distinct pair of position and texture coordinate is one vertex of the model.
    Y1Model m;
    m.skinwidth = skin.width;
    m.skinheight = skin.height;
    m.skins.push_back({false, {skin}, {}});
    // Maps a (position, texture coordinate) pair to its vertex number. The lists at, normals and
    // m.texcoords grow together, so one number indexes all three. A cube with its own texture
    // coordinates on each side has 8 positions but 24 vertices.
    std::map<std::pair<int, int>, int> vertex_of;
    std::vector<std::array<float, 3>> at, normals;
    const auto texel = [](float f, int size) {
        // On a skin 64 wide, 0.5 gives 32 and 1.0 gives 64, clamped to 63. Coordinates outside 0
        // to 1 stick to the edge; the texture does not repeat.
        return static_cast<int>(std::clamp(std::lround(f * size), 0L, static_cast<long>(size - 1)));
    };
    for (const auto& t : mesh.triangles) {
        Y1Triangle tri;
        for (int k = 0; k < 3; k++) {
            const auto key = std::make_pair(t[k].v, t[k].vt);
            auto it = vertex_of.find(key);
            if (it == vertex_of.end()) {
                it = vertex_of.emplace(key, static_cast<int>(at.size())).first;
                at.push_back(place(mesh.positions[t[k].v]));
                // The normal is looked up by position alone, so vertices split by a texture seam
                // share it and the seam does not show in the shading.
                normals.push_back(pos_normal[t[k].v]);
                Y1TexCoord tc;
                if (t[k].vt < 0) {
                    // A corner without a texture coordinate takes the middle of the skin.
                    tc.s = skin.width / 2, tc.t = skin.height / 2;
                } else {
                    const auto& uv = mesh.texcoords[t[k].vt];
                    tc.s = texel(uv[0], skin.width);
                    tc.t = texel(1.0f - uv[1], skin.height);  // OBJ's v runs up the picture
                }
                m.texcoords.push_back(tc);
            }
            tri.v[k] = it->second;
        }
        m.triangles.push_back(tri);
    }
    // Shared corners are merged by now, so this counts real vertices. The limit is exclusive: 4095
    // pass, 4096 do not.
    if (at.size() >= kMaxModelVertices)
        throw std::invalid_argument(std::to_string(at.size()) + " distinct corners (the limit is " +
                                    std::to_string(kMaxModelVertices - 1) + ")");
    if (m.triangles.size() >= kMaxModelTriangles)
        throw std::invalid_argument(std::to_string(m.triangles.size()) + " triangles (the limit is " +
                                    std::to_string(kMaxModelTriangles - 1) + ")");
    // pack_pose also writes the scale, origin and radius into m, so the pose it returns is only
    // valid together with this model.
    m.frames.push_back({false, {pack_pose(m, at, normals)}, {}});
    return m;
}

Y1Model y1_solid_model(const std::vector<std::array<float, 3>>& corners,
                       const std::vector<std::array<int, 3>>& triangles, int colour) {
    if (corners.empty() || triangles.empty()) throw std::invalid_argument("kit: a solid needs corners and triangles");
    if (colour < 0 || colour > 255) throw std::invalid_argument("a colour is a palette index 0 to 255");
    Y1Model m;
    m.skinwidth = m.skinheight = 8;
    Picture skin{8, 8, std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(colour))};
    // The engine floods the region of the top-left texel's colour with black when it loads a
    // skin (the background of a painted skin); a skin of one colour would come out all black.
    // A corner texel of another colour keeps the flood to that one texel.
    skin.pixels[0] = colour == 0 ? 1 : 0;
    m.skins.push_back({false, {skin}, {}});
    std::vector<std::array<float, 3>> normals(corners.size(), {0, 0, 0});
    for (const auto& t : triangles) {
        for (int k : t)
            if (k < 0 || static_cast<std::size_t>(k) >= corners.size())
                throw std::invalid_argument("kit: triangle corner out of range");
        // Corners shared by several triangles add up their normals, so a solid is shaded smoothly
        // even across sharp edges.
        const auto n = face_normal(corners[t[0]], corners[t[1]], corners[t[2]]);
        for (int k : t)
            for (int j = 0; j < 3; j++) normals[k][j] += n[j];
        m.triangles.push_back({1, {t[0], t[1], t[2]}});
    }
    // All corners point at texel (4, 4), well away from the odd texel at the top left, so the
    // whole surface shows the one colour.
    m.texcoords.assign(corners.size(), Y1TexCoord{0, 4, 4});
    m.frames.push_back({false, {pack_pose(m, corners, normals)}, {}});
    return m;
}

Y1Model y1_box_model(std::array<float, 3> lo, std::array<float, 3> hi, int colour) {
    for (int k = 0; k < 3; k++)
        if (!(lo[k] < hi[k]) || !std::isfinite(lo[k]) || !std::isfinite(hi[k]))
            throw std::invalid_argument("a box needs each minimum below its maximum");
    std::vector<std::array<float, 3>> c;
    // The bits of the corner number choose the side on each axis: bit 0 for x, bit 1 for y, bit 2
    // for z. Corner 5 is therefore high x, low y, high z.
    for (int i = 0; i < 8; i++) c.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
    // Two triangles a side, in the order low z, high z, low y, high y, low x, high x. Each is
    // counter-clockwise seen from outside, so face_normal points outwards; swapping two numbers
    // would turn that triangle inside out.
    const std::vector<std::array<int, 3>> t = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                               {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return y1_solid_model(c, t, colour);
}

// ---------------------------------------------------------------- sprites

SpriteModel sprite_from_pictures(const std::vector<Picture>& frames, int type, float group_interval) {
    if (frames.empty()) throw std::invalid_argument("a sprite needs at least one picture");
    if (type < 0 || type > 4) throw std::invalid_argument("a sprite type is 0 to 4");
    SpriteModel s;
    s.type = type;
    float radius = 0;
    SpriteEntry group;
    group.group = true;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Picture& p = frames[i];
        if (p.width < 1 || p.height < 1 || p.width > kMaxImageSide || p.height > kMaxImageSide)
            throw std::invalid_argument("a sprite frame of " + std::to_string(p.width) + " x " +
                                        std::to_string(p.height) + " pixels");
        // Half the diagonal reaches the corners of a centred picture: 30 x 40 gives 25. The
        // largest frame decides for the whole sprite.
        radius = std::max(radius, std::sqrt(float(p.width) * p.width + float(p.height) * p.height) / 2);
        // The origin is the left and top edge relative to the centre, with y upwards: 64 x 32
        // gives -32 and 16. Odd sizes round down, so a width of 5 starts at -2.
        SpriteFrame f{-(p.width / 2), p.height / 2, p};
        if (group_interval > 0) {
            group.frames.push_back(f);
            // Intervals are running end times, not durations: at 0.1 three pictures get 0.1, 0.2
            // and 0.3.
            group.intervals.push_back(group_interval * static_cast<float>(i + 1));
        } else {
            s.frames.push_back({false, {f}, {}});
        }
    }
    // The group is added once, after the loop, when all its pictures and times are in it.
    if (group_interval > 0) s.frames.push_back(group);
    s.radius = radius;
    return s;
}

} // namespace kit
