// Reading a level description (format in README.md): entities with quoted
// key/value pairs, axis-aligned boxes and convex brushes given by planes,
// each face with a texture name and alignment. Also the plane set and the
// texture mappings that the later stages share.
#include "mapc/mapc_internal.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace mapc {

// ---------------------------------------------------------------- planes

int PlaneSet::find(Vec3 normal, double dist) {
    // Planes are stored in pairs, the canonical side first and its opposite right after it, and
    // the result picks the side that faces the way the caller asked. For normal (0, 0, -1) and
    // distance 16 the stored pair is (0, 0, 1) at -16 and its opposite, and the second index is
    // returned.
    normal = normalize(normal);
    // Snap nearly axial normals and nearly whole distances, so that brushes
    // written by hand meet exactly.
    for (int i = 0; i < 3; i++) {
        // Exact 0, 1 and -1 matter later: the axial test below and the exact coordinates in
        // split_into compare with ==.
        if (std::fabs(normal[i]) < 1e-9) normal[i] = 0;
        if (std::fabs(normal[i] - 1) < 1e-9) normal[i] = 1;
        if (std::fabs(normal[i] + 1) < 1e-9) normal[i] = -1;
    }
    if (std::fabs(dist - std::round(dist)) < 1e-4) dist = std::round(dist);

    // The canonical side has its largest component positive.
    int major = 0;
    // The small margin lets the earlier axis win a tie. A normal with equal x and y parts picks x
    // whichever way it faces, so both sides of a diagonal plane reach the same canonical form.
    for (int i = 1; i < 3; i++)
        if (std::fabs(normal[i]) > std::fabs(normal[major]) + 1e-12) major = i;
    bool flip = normal[major] < 0;
    Vec3 cn = flip ? -normal : normal;
    double cd = flip ? -dist : dist;

    // The key rounds the normal to millionths and the distance to hundredths, so distances 10.001
    // and 10.004 share one entry. The first plane stored under a key supplies the exact values for
    // later matches.
    auto key = std::make_tuple(std::llround(cn.x * 1e6), std::llround(cn.y * 1e6), std::llround(cn.z * 1e6),
                               std::llround(cd * 100));
    auto it = lookup.find(key);
    if (it != lookup.end()) return it->second + (flip ? 1 : 0);

    Plane p;
    p.normal = cn;
    p.dist = cd;
    bool axial = (cn.x == 1 && cn.y == 0 && cn.z == 0) || (cn.y == 1 && cn.x == 0 && cn.z == 0) ||
                 (cn.z == 1 && cn.x == 0 && cn.y == 0);
    // Types 0 to 2 are planes square to x, y or z; 3 to 5 are sloped planes, numbered by their
    // largest component. The opposite plane is copied from this one and so carries the same type.
    p.type = axial ? major : 3 + major;
    Plane q = p;
    q.normal = -cn;
    q.dist = -cd;
    int index = int(planes.size());
    planes.push_back(p);
    planes.push_back(q);
    lookup[key] = index;
    return index + (flip ? 1 : 0);
}

// ---------------------------------------------------------------- windings

Winding base_winding(const Plane& p) {
    // Builds a square in the plane that reaches kWorldRange from its centre along both edge
    // directions, as raw material for clipping down to a face.
    int major = 0;
    for (int i = 1; i < 3; i++)
        if (std::fabs(p.normal[i]) > std::fabs(p.normal[major])) major = i;
    // The helper axis must not run along the normal, or nothing would be left of it after the
    // projection below. Mostly vertical normals take x, the others z.
    Vec3 up{0, 0, 0};
    if (major == 2)
        up.x = 1;
    else
        up.z = 1;
    up = normalize(up - p.normal * dot(up, p.normal));
    Vec3 right = cross(up, p.normal);
    Vec3 org = p.normal * p.dist;
    up = up * kWorldRange;
    right = right * kWorldRange;
    // The corners run clockwise when seen from the side the normal points to. Splitting keeps this
    // order, so it also holds for the pieces.
    return {org - right + up, org + right + up, org + right - up, org - right - up};
}

namespace {

// Splits w by the plane; either output may be skipped (null). Returns the
// side counts so that callers can tell "on the plane" apart.
void split_into(const Winding& w, const Plane& p, Winding* front, Winding* back, double eps, int counts[3]) {
    // The outputs are emptied before w is read, so w must not be the same object as either of
    // them.
    if (front) front->clear();
    if (back) back->clear();
    size_t n = w.size();
    // Windings of up to 64 points use the stack arrays and need no allocation here for the
    // distances and sides; larger ones switch to the vectors.
    double dstack[64];
    int sstack[64];
    std::vector<double> dheap;
    std::vector<int> sheap;
    double* d = dstack;
    int* s = sstack;
    if (n > 64) {
        dheap.resize(n);
        sheap.resize(n);
        d = dheap.data();
        s = sheap.data();
    }
    counts[0] = counts[1] = counts[2] = 0;
    for (size_t i = 0; i < n; i++) {
        d[i] = dot(w[i], p.normal) - p.dist;
        // Side 0 is in front, 1 behind and 2 within eps of the plane. The same numbers index
        // counts.
        s[i] = d[i] > eps ? 0 : (d[i] < -eps ? 1 : 2);
        counts[s[i]]++;
    }
    if (!counts[0] && !counts[1]) return;   // on the plane: belongs to neither
    // With no point behind, the winding is copied whole, including points that only touch the
    // plane, and no new points are made.
    if (!counts[1]) {
        if (front) *front = w;
        return;
    }
    if (!counts[0]) {
        if (back) *back = w;
        return;
    }
    if (front) front->reserve(n + 4);
    if (back) back->reserve(n + 4);
    for (size_t i = 0; i < n; i++) {
        const Vec3& a = w[i];
        // A point on the plane belongs to both halves and is itself the cut, so the edges that
        // meet there need no computed crossing.
        if (s[i] == 2) {
            if (front) front->push_back(a);
            if (back) back->push_back(a);
            continue;
        }
        Winding* own = s[i] == 0 ? front : back;
        if (own) own->push_back(a);
        size_t j = (i + 1) % n;
        // Only an edge whose ends lie strictly on opposite sides gets a new point. The index
        // wraps, so the closing edge from last to first is tested too.
        if (s[j] == 2 || s[j] == s[i]) continue;
        // The fraction of the way from a to b where the distance reaches 0: with distances 6 and
        // -2 it is 6 / 8 = 0.75. The two signs differ here, so the divisor is not 0.
        double t = d[i] / (d[i] - d[j]);
        Vec3 m;
        const Vec3& b = w[j];
        // A plane with normal component -1 satisfies -x = dist, which is why its coordinate is the
        // negated distance.
        for (int k = 0; k < 3; k++) {
            // Keep coordinates exact where the plane is axial.
            if (p.normal[k] == 1)
                m[k] = p.dist;
            else if (p.normal[k] == -1)
                m[k] = -p.dist;
            else
                m[k] = a[k] + t * (b[k] - a[k]);
        }
        // Both halves get the identical point, so they meet along the cut without a gap.
        if (front) front->push_back(m);
        if (back) back->push_back(m);
    }
    // Fewer than three points enclose no area; such a remnant is reported as an empty winding.
    if (front && front->size() < 3) front->clear();
    if (back && back->size() < 3) back->clear();
}

} // namespace

// Either half may come back empty, and both do when the whole winding lies within eps of the
// plane.
void split_winding(const Winding& w, const Plane& p, Winding& front, Winding& back, double eps) {
    int counts[3];
    split_into(w, p, &front, &back, eps, counts);
}

// Keeps one side only, and an empty result means nothing was left there. Unlike split_winding, it
// returns a winding of three or more points unchanged when it lies on the plane, so a face is not
// lost to a plane it coincides with.
Winding clip_winding(const Winding& w, const Plane& p, bool keep_front, double eps) {
    Winding out;
    int counts[3];
    split_into(w, p, keep_front ? &out : nullptr, keep_front ? nullptr : &out, eps, counts);
    // On the plane: keep it whole.
    if (!counts[0] && !counts[1] && w.size() >= 3) return w;
    return out;
}

// Adds the cross products of a fan of triangles from the first corner; the length of the sum is
// twice the area. A 4 by 4 square gives 16 + 16, halved to 16. Fewer than three points give 0.
double winding_area(const Winding& w) {
    Vec3 total{0, 0, 0};
    for (size_t i = 2; i < w.size(); i++) total = total + cross(w[i - 1] - w[0], w[i] - w[0]);
    return 0.5 * length(total);
}

// The plain average of the corners, not weighted by area. For a convex winding it lies inside, and
// an empty one gives the origin instead of dividing by 0.
Vec3 winding_center(const Winding& w) {
    Vec3 c{0, 0, 0};
    for (auto& v : w) c = c + v;
    return w.empty() ? c : c * (1.0 / double(w.size()));
}

// ---------------------------------------------------------------- textures and mappings

int contents_for_texture(const std::string& name) {
    if (name.compare(0, 3, "sky") == 0) return CONTENTS_SKY;
    // The name must be non-empty here, also because the comparisons below start at its second
    // character. A marked name that is neither lava nor slime counts as water.
    if (!name.empty() && (name[0] == '*' || name[0] == '!')) {
        if (name.compare(1, 4, "lava") == 0) return CONTENTS_LAVA;
        if (name.compare(1, 5, "slime") == 0) return CONTENTS_SLIME;
        return CONTENTS_WATER;
    }
    return CONTENTS_SOLID;
}

// Equal names share one index. New names are appended, so indices already handed out stay valid.
int Level::texture_index(const std::string& name) {
    for (size_t i = 0; i < textures.size(); i++)
        if (textures[i] == name) return int(i);
    textures.push_back(name);
    return int(textures.size() - 1);
}

int Level::texinfo_for(const std::string& tex, Vec3 normal, double shift_s, double shift_t, double rotate,
                       double scale_s, double scale_t) {
    // Project onto the axis plane closest to the face, as level editors do.
    static const Vec3 axes[18] = {{0, 0, 1},  {1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0},
                                  {1, 0, 0},  {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1},
                                  {0, 1, 0},  {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}};
    // Each of the six rows in the table holds a facing direction followed by its s and t axes. On
    // a tie within 1e-9 the earlier row wins: a face sloping equally towards +z and +x takes the
    // +z row.
    int best = 0;
    double bestdot = -2;
    for (int i = 0; i < 6; i++) {
        double d = dot(normal, axes[i * 3]);
        if (d > bestdot + 1e-9) {
            bestdot = d;
            best = i;
        }
    }
    Vec3 v[2] = {axes[best * 3 + 1], axes[best * 3 + 2]};
    double a = rotate * M_PI / 180.0;
    double c = std::cos(a), s = std::sin(a);
    // Quarter turns get exact values, because the library's cosine of 90 degrees is a tiny
    // non-zero number.
    if (rotate == 0) c = 1, s = 0;
    else if (rotate == 90) c = 0, s = 1;
    else if (rotate == 180) c = -1, s = 0;
    else if (rotate == 270) c = 0, s = -1;
    // Each axis has a single non-zero component; these two indices name the plane in which the
    // rotation happens.
    int sv = v[0].x != 0 ? 0 : (v[0].y != 0 ? 1 : 2);
    int tv = v[1].x != 0 ? 0 : (v[1].y != 0 ? 1 : 2);
    TexInfo ti;
    double scale[2] = {scale_s == 0 ? 1 : scale_s, scale_t == 0 ? 1 : scale_t};
    for (int i = 0; i < 2; i++) {
        // For an upward face turned by 90 degrees, s goes from (1, 0, 0) to (0, 1, 0) and t from
        // (0, -1, 0) to (1, 0, 0).
        double ns = c * v[i][sv] - s * v[i][tv];
        double nt = s * v[i][sv] + c * v[i][tv];
        Vec3 r = v[i];
        r[sv] = ns;
        r[tv] = nt;
        // Dividing by the scale stretches the texture: at scale 2, 64 units of wall cover 32
        // texels. The shift set below is in texels and is not scaled.
        for (int k = 0; k < 3; k++) ti.vecs[i][k] = r[k] / scale[i];
    }
    ti.vecs[0][3] = shift_s;
    ti.vecs[1][3] = shift_t;
    ti.miptex = texture_index(tex);
    ti.flags = contents_for_texture(tex) == CONTENTS_SOLID ? 0 : 1;   // sky and liquids: no extent limit
    // An equal mapping is reused, compared with a small tolerance on all eight numbers, so sides
    // with the same texture and alignment share one entry.
    for (size_t i = 0; i < texinfos.size(); i++) {
        const TexInfo& o = texinfos[i];
        bool same = o.miptex == ti.miptex && o.flags == ti.flags;
        for (int j = 0; same && j < 2; j++)
            for (int k = 0; k < 4; k++)
                if (std::fabs(o.vecs[j][k] - ti.vecs[j][k]) > 1e-9) same = false;
        if (same) return int(i);
    }
    texinfos.push_back(ti);
    return int(texinfos.size() - 1);
}

// A missing key and a key with an empty value give the same result.
std::string EntityDesc::value(const std::string& key) const {
    for (auto& kv : keys)
        if (kv.first == key) return kv.second;
    return {};
}

// A repeated key keeps its first position in the list and takes the latest value.
void EntityDesc::set(const std::string& key, const std::string& v) {
    for (auto& kv : keys)
        if (kv.first == key) {
            kv.second = v;
            return;
        }
    keys.emplace_back(key, v);
}

// ---------------------------------------------------------------- tokens

namespace {

// The quoted flag separates a brace or number written as text from real syntax.
struct Token {
    std::string text;
    bool quoted = false;
    int line = 0;
};

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    int line = 1;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') {
            line++;
            i++;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            i++;
            continue;
        }
        // Comments are recognised only where a token could start, so a # inside a bare word stays
        // part of it. The newline is left for the top of the loop, which counts it.
        if (c == '#' || (c == '/' && i + 1 < s.size() && s[i + 1] == '/')) {
            while (i < s.size() && s[i] != '\n') i++;
            continue;
        }
        Token t;
        t.line = line;
        if (c == '"') {
            t.quoted = true;
            i++;
            // Quoted text has no escapes and ends at the next quote. It may not span lines, so the
            // line count needs no update here.
            while (i < s.size() && s[i] != '"') {
                if (s[i] == '\n') throw CompileError("line " + std::to_string(line) + ": unterminated quoted text");
                t.text += s[i++];
            }
            if (i >= s.size()) throw CompileError("line " + std::to_string(line) + ": unterminated quoted text");
            i++;
        } else if (c == '{' || c == '}') {
            t.text = std::string(1, c);
            i++;
        } else {
            // Braces and quotes end a bare word even without a space, so "{all" becomes two
            // tokens. The first character has already been ruled out as any of these, so at least
            // one is consumed.
            while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '{' && s[i] != '}' &&
                   s[i] != '"')
                t.text += s[i++];
        }
        out.push_back(std::move(t));
    }
    return out;
}

// The whole token must be a finite number: "12a", "inf" and quoted "12" fail, and so does "+5",
// since from_chars takes no plus sign.
bool as_number(const Token& t, double& v) {
    if (t.quoted || t.text.empty()) return false;
    const char* b = t.text.data();
    const char* e = b + t.text.size();
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

// The defaults stand for alignment fields left out in the text, and an empty texture name marks a
// face not yet given.
struct FaceSpec {
    std::string tex;
    double shift[2] = {0, 0};
    double rotate = 0;
    double scale[2] = {1, 1};
};

// Reads the tokens in one forward pass with a single cursor, one method per construct. The first
// error throws, leaving the level with what was added up to then.
class Parser {
public:
    Parser(std::vector<Token> t, Level& l) : toks(std::move(t)), level(l) {}

    void run() {
        while (pos < toks.size()) {
            const Token& t = next();
            if (t.text != "{" || t.quoted) fail(t, "expected '{' to start an entity, got '" + t.text + "'");
            entity(t.line);
        }
        if (level.entities.empty()) throw CompileError("the description holds no entity");
        if (level.entities[0].value("classname") != "worldspawn")
            throw CompileError("line " + std::to_string(level.entities[0].line) +
                               ": the first entity must be the worldspawn");
        for (size_t i = 1; i < level.entities.size(); i++)
            if (level.entities[i].value("classname") == "worldspawn")
                throw CompileError("line " + std::to_string(level.entities[i].line) + ": a second worldspawn");
    }

private:
    std::vector<Token> toks;
    size_t pos = 0;
    Level& level;

    [[noreturn]] void fail(const Token& t, const std::string& msg) {
        throw CompileError("line " + std::to_string(t.line) + ": " + msg);
    }
    // The reference stays valid after further calls because the token list does not change during
    // parsing. The methods rely on this when they report an earlier token.
    const Token& next() {
        if (pos >= toks.size()) {
            int line = toks.empty() ? 1 : toks.back().line;
            throw CompileError("line " + std::to_string(line) + ": unexpected end of the description");
        }
        return toks[pos++];
    }
    const Token* peek() const { return pos < toks.size() ? &toks[pos] : nullptr; }
    double number() {
        const Token& t = next();
        double v;
        if (!as_number(t, v)) fail(t, "expected a number, got '" + t.text + "'");
        return v;
    }
    bool next_is_number() const {
        double v;
        return peek() && as_number(*peek(), v);
    }
    bool next_is(const char* s) const { return peek() && !peek()->quoted && peek()->text == s; }

    // The entity joins the level only at its closing brace, so an error inside it leaves no
    // half-read entry in the list.
    void entity(int line) {
        EntityDesc e;
        e.line = line;
        for (;;) {
            const Token& t = next();
            if (!t.quoted && t.text == "}") break;
            if (t.quoted) {
                const Token& v = next();
                if (!v.quoted) fail(v, "expected a quoted value for key \"" + t.text + "\"");
                if (t.text.empty()) fail(t, "empty key");
                e.set(t.text, v.text);
            } else if (t.text == "box") {
                e.brushes.push_back(box(t));
            } else if (t.text == "brush") {
                e.brushes.push_back(brush(t));
            } else {
                fail(t, "unknown word '" + t.text + "' in an entity");
            }
        }
        level.entities.push_back(std::move(e));
    }

    FaceSpec face_spec() {
        FaceSpec f;
        const Token& t = next();
        // Braces are refused even when quoted; other names may be written with or without quotes.
        if (t.text == "{" || t.text == "}") fail(t, "expected a texture name");
        f.tex = t.text;
        if (f.tex.empty() || f.tex.size() > 15) fail(t, "texture name '" + f.tex + "' must have 1 to 15 characters");
        double* fields[5] = {&f.shift[0], &f.shift[1], &f.rotate, &f.scale[0], &f.scale[1]};
        // Up to five optional numbers, in the order shift s, shift t, rotation, scale s, scale t.
        // "wall1 16 0 90" sets the shift and rotation and leaves both scales at 1.
        for (int i = 0; i < 5 && next_is_number(); i++) *fields[i] = number();
        if (f.scale[0] == 0 || f.scale[1] == 0) fail(t, "texture scale 0");
        return f;
    }

    // The result 0 means an unknown word, and callers also use 0 for "not given", so no contents
    // constant may have that value.
    static int parse_contents(const std::string& s) {
        if (s == "solid") return CONTENTS_SOLID;
        if (s == "water") return CONTENTS_WATER;
        if (s == "slime") return CONTENTS_SLIME;
        if (s == "lava") return CONTENTS_LAVA;
        if (s == "sky") return CONTENTS_SKY;
        return 0;
    }

    // The mapping is taken from the stored plane's normal, so find must run first: its snapping
    // may have changed the normal slightly, and its index keeps the side's facing.
    void add_side(BrushDesc& b, Vec3 normal, double dist, const FaceSpec& f) {
        SideDesc s;
        s.plane = level.planes.find(normal, dist);
        s.texinfo = level.texinfo_for(f.tex, level.planes[s.plane].normal, f.shift[0], f.shift[1], f.rotate,
                                      f.scale[0], f.scale[1]);
        b.sides.push_back(s);
    }

    // The first face with a liquid or sky texture decides for the whole brush, so one such face
    // among solid ones is enough.
    static int contents_of(const std::vector<FaceSpec>& specs) {
        for (auto& f : specs) {
            int c = contents_for_texture(f.tex);
            if (c != CONTENTS_SOLID) return c;
        }
        return CONTENTS_SOLID;
    }

    BrushDesc box(const Token& start) {
        BrushDesc b;
        b.line = start.line;
        double v[6];
        for (double& x : v) x = number();
        // Equal values are refused too, since such a box would have no thickness.
        for (int i = 0; i < 3; i++)
            if (!(v[i] < v[i + 3])) fail(start, "box minimum must lie below its maximum on every axis");
        // Faces in the order -x +x -y +y -z +z.
        std::vector<FaceSpec> specs(6);
        int contents = 0;
        if (next_is("{")) {
            next();
            bool any = false;
            // Remembers faces named on their own, so that "all" fills only the others and the
            // order of the two does not matter.
            std::vector<bool> set(6, false);
            for (;;) {
                const Token& t = next();
                if (!t.quoted && t.text == "}") break;
                static const char* names[6] = {"-x", "+x", "-y", "+y", "-z", "+z"};
                if (t.text == "contents") {
                    const Token& c = next();
                    contents = parse_contents(c.text);
                    if (!contents) fail(c, "unknown contents '" + c.text + "'");
                    continue;
                }
                // The texture is read before the word in t is checked, so a missing texture is
                // reported ahead of an unknown face name.
                FaceSpec f = face_spec();
                if (t.text == "all") {
                    for (int i = 0; i < 6; i++)
                        if (!set[i]) specs[i] = f;
                    any = true;
                    continue;
                }
                int which = -1;
                for (int i = 0; i < 6; i++)
                    if (t.text == names[i]) which = i;
                if (which < 0) fail(t, "expected all, -x, +x, -y, +y, -z, +z or contents, got '" + t.text + "'");
                specs[which] = f;
                set[which] = true;
                any = true;
            }
            for (int i = 0; i < 6; i++)
                if (specs[i].tex.empty()) {
                    if (!any) fail(start, "box without a texture");
                    fail(start, "box face without a texture (give 'all' or every face)");
                }
        } else {
            FaceSpec f = face_spec();
            for (auto& s : specs) s = f;
        }
        for (int i = 0; i < 3; i++) {
            Vec3 n{0, 0, 0};
            n[i] = -1;
            // The outward normal on the low side is negative, and so is the distance along it: a
            // minimum of -272 becomes normal -1 with distance 272.
            add_side(b, n, -v[i], specs[i * 2]);
            n[i] = 1;
            add_side(b, n, v[i + 3], specs[i * 2 + 1]);
        }
        // An explicit contents word overrides what the textures suggest.
        b.contents = contents ? contents : contents_of(specs);
        return b;
    }

    BrushDesc brush(const Token& start) {
        BrushDesc b;
        b.line = start.line;
        const Token& open = next();
        if (open.text != "{" || open.quoted) fail(open, "expected '{' after brush");
        std::vector<FaceSpec> specs;
        int contents = 0;
        for (;;) {
            const Token& t = next();
            if (!t.quoted && t.text == "}") break;
            if (t.text == "contents") {
                const Token& c = next();
                contents = parse_contents(c.text);
                if (!contents) fail(c, "unknown contents '" + c.text + "'");
                continue;
            }
            if (t.text != "plane") fail(t, "expected plane or contents in a brush, got '" + t.text + "'");
            Vec3 n;
            n.x = number();
            n.y = number();
            n.z = number();
            double d = number();
            double len = length(n);
            if (len < 1e-6) fail(t, "plane normal of length 0");
            FaceSpec f = face_spec();
            // Normal and distance are divided by the same length, which leaves the plane in place:
            // "0 0 2 64" becomes z = 32. The length test above keeps this division away from 0.
            add_side(b, n * (1 / len), d / len, f);
            specs.push_back(f);
        }
        // Four is the smallest number of planes that can enclose a volume.
        if (b.sides.size() < 4) fail(start, "a brush needs at least 4 planes");
        b.contents = contents ? contents : contents_of(specs);
        return b;
    }
};

} // namespace

// The whole text is split into tokens first, so an unterminated quote near the end is reported
// before any grammar error earlier in the text.
void parse_description(std::string_view text, Level& level) {
    Parser p(tokenize(text), level);
    p.run();
}

} // namespace mapc
