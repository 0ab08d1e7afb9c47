// Map loading through the model cache on compiled maps of both versions: record counts, point
// contents per hull, visibility rows, entity text, textures, sky, luma and coloured light,
// submodels, the embedded pack, and a table of damaged maps with their messages.
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cl_worldspawn.h"
#include "core/wad.h"
#include "kit/kit.h"
#include "render/render.h"
#include "mapc/mapc.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "models_env.h"

using namespace models_test;

namespace {

// Contents at a point of a hull, walked like the collision code walks it.
int HullContents(const Hull& h, int num, const float p[3]) {
    // A negative number ends the walk and is itself the contents, so hull 0 and the clip hulls can
    // share this walker. The start may already be negative, in which case it is returned at once.
    int steps = 0;
    while (num >= 0) {
        EXPECT_LE(num, h.lastclipnode);
        // Two guards against a broken tree: a child number past the last node, and a loop that
        // would never reach a negative child. Neither EXPECT_LE nor a long walk stops the function
        // by itself, so it returns 99, which no finished walk can give because those end below
        // zero.
        if (num > h.lastclipnode || ++steps > 100000) return 99;
        const ClipNode& n = h.clipnodes[num];
        const BrushPlane& pl = h.planes[n.planenum];
        // Plane types 0 to 2 are axial, and the type is also the index of the one coordinate that
        // counts. Other planes need the full dot product.
        float d = pl.type < 3 ? p[pl.type] - pl.dist
                              : p[0] * pl.normal[0] + p[1] * pl.normal[1] + p[2] * pl.normal[2] - pl.dist;
        // A distance of exactly zero goes to the front child, the same rule the visibility test
        // checks for Mod_PointInLeaf.
        num = d < 0 ? n.children[1] : n.children[0];
    }
    return num;
}

// EXPECT_TRUE records a failed compile but does not stop the test, so the caller still gets the
// result and goes on with whatever it holds.
mapc::Result Compile(const std::string& desc, mapc::Options opts = {}) {
    mapc::Result r = mapc::compile(desc, opts);
    EXPECT_TRUE(r.ok) << r.error;
    return r;
}

// Writes the compiled map into the test's game directory and loads it through the cache. The light
// file has to be on disk before the load, since the load is what picks it up. The 0 asks for a
// null result rather than an abort when the map is not found.
Model* LoadMap(const std::string& rel, const mapc::Result& r) {
    WriteFile(rel, r.bsp);
    if (!r.lit.empty()) {
        // Only the extension is swapped, so "maps/box.bsp" gets its coloured light from
        // "maps/box.lit".
        std::string lit = rel.substr(0, rel.rfind('.')) + ".lit";
        WriteFile(lit, r.lit);
    }
    return Mod_FindAndLoad(rel.c_str(), 0);
}

// Leaf 0 has no bit in a row, so bit 0 of byte 0 belongs to leaf 1. Leaf 10, for example, is bit
// 9: byte 1, mask 2.
bool BitSet(const uint8_t* row, int leaf) { return leaf >= 1 && (row[(leaf - 1) >> 3] & (1 << ((leaf - 1) & 7))); }

// Turns the leaf pointer into its index in the map's leaf array; -1 stands for no leaf and must be
// ruled out before the index is used.
int LeafIndex(Model* m, const float p[3]) {
    BrushLeaf* l = Mod_PointInLeaf(p, m);
    return l ? static_cast<int>(l - m->leaves) : -1;
}

// Compares the loaded record with the compiler's own tally, so a lump that is cut short, read
// twice or mixed up with another shows as a wrong count.
void CheckCounts(const Model* m, const mapc::Stats& s) {
    EXPECT_EQ(m->numplanes, s.planes);
    EXPECT_EQ(m->numvertices, s.vertices);
    EXPECT_EQ(m->numnodes, s.nodes);
    // Two different counts: all leaf records in the file, and the leaves that take part in
    // visibility. The second one sets the length of a visibility row.
    EXPECT_EQ(m->numleafrecords, s.leaves);
    EXPECT_EQ(m->numleaves, s.visleafs);
    EXPECT_EQ(m->nummapsurfaces, s.faces);
    EXPECT_EQ(m->numclipnodes, s.clipnodes);
    EXPECT_EQ(m->nummarksurfaces, s.marksurfaces);
    EXPECT_EQ(m->numedges, s.edges);
    EXPECT_EQ(m->numsurfedges, s.surfedges);
    EXPECT_EQ(m->nummappings, s.texinfos);
    EXPECT_EQ(m->numtextures, s.textures);
    EXPECT_EQ(m->numsubmodels, s.models);
    // Hulls 1 to 3 index one shared clip node array, so they end at the same last node. Hull 0 is
    // built from the drawing nodes and ends at theirs.
    for (int h = 1; h < 4; h++) EXPECT_EQ(m->hulls[h].lastclipnode, s.clipnodes - 1);
    EXPECT_EQ(m->hulls[0].lastclipnode, s.nodes - 1);
}

// Room, pillar and pool of the box room, tested in every hull.
void CheckBoxRoomContents(const Model* m, int hulls) {
    // The points keep well away from surfaces, because a clip hull's solids are grown by the size
    // of its box and a point near a wall would change its contents from hull to hull.
    const float room[3] = {-100, 100, 100};
    const float pillar[3] = {96, 96, 64};
    const float outside[3] = {1000, 1000, 1000};
    const float pool[3] = {-128, -128, 32};
    // The count includes hull 0: passing 3 tests hulls 0 to 2, passing 4 adds hull 3.
    for (int h = 0; h < hulls; h++) {
        const Hull& hull = m->hulls[h];
        SCOPED_TRACE("hull " + std::to_string(h));
        EXPECT_EQ(HullContents(hull, hull.firstclipnode, room), kContentsEmpty);
        EXPECT_EQ(HullContents(hull, hull.firstclipnode, pillar), kContentsSolid);
        EXPECT_EQ(HullContents(hull, hull.firstclipnode, outside), kContentsSolid);
    }
    // Water is asked of hull 0 alone; nothing is claimed here about the pool in the clip hulls.
    EXPECT_EQ(HullContents(m->hulls[0], m->hulls[0].firstclipnode, pool), kContentsWater);
}

class MapLoad : public ::testing::Test {
   protected:
    // Each test starts with a new pool, an empty game directory and a restarted model cache, so
    // neither files nor records carry over and names such as "maps/box.bsp" can be reused.
    void SetUp() override { Fresh(); }
};

TEST_F(MapLoad, Version29BoxRoomLoadsWhole) {
    std::string desc = mapc::box_room_description();
    // A red light, so that the ".lit" samples are coloured.
    desc += "{\n\"classname\" \"light\"\n\"origin\" \"-100 100 100\"\n\"light\" \"300\"\n\"_color\" \"1 0 0\"\n}\n";
    mapc::Result r = Compile(desc);
    // The coloured samples checked further down come from this file, so without it the rest of the
    // test would prove nothing.
    ASSERT_FALSE(r.lit.empty());
    Model* m = LoadMap("maps/box.bsp", r);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, kModBrush);
    EXPECT_EQ(m->version30, 0);
    EXPECT_EQ(m->framecount, 2);
    CheckCounts(m, r.stats);
    CheckBoxRoomContents(m, 3);  // version 29 maps carry two clip hulls
    // Version 29 hulls leave clip_size at zero and describe their box by mins and maxs, checked
    // next. The version 30 test expects real sizes in the same field.
    for (int h = 1; h < 4; h++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(m->hulls[h].clip_size[k], 0);
    EXPECT_EQ(m->hulls[1].clip_mins[2], -24);
    EXPECT_EQ(m->hulls[2].clip_maxs[2], 64);

    ASSERT_NE(m->entities, nullptr);
    EXPECT_STREQ(m->entities, r.entities.c_str());

    // The door is submodel *1: a loaded copy sharing the map's arrays.
    Model* door = Mod_FindAndLoad("*1", 0);
    // The submodel has a cache record of its own under the name "*1", already loaded, so no file
    // of that name is looked for.
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->loadpending, 0);
    EXPECT_EQ(door->planes, m->planes);
    // The plane array is shared, but the range of surfaces must be the door's own, or drawing the
    // door would draw the world.
    EXPECT_NE(door->firstsurface, m->firstsurface);
    EXPECT_GT(door->numsurfaces, 0);
    // These are the door's bounds. Bounds left over from the world would reach below y = -128,
    // where the pool lies.
    EXPECT_NEAR(door->mins[1], 199, 0.01);
    EXPECT_NEAR(door->maxs[1], 217, 0.01);

    // Coloured light: some sample has more red than green.
    ASSERT_NE(m->lightdata, nullptr);
    bool red = false;
    // Samples are red, green, blue triples, and the i + 2 bound keeps the last read inside the
    // data. White light gives equal parts, so a lead of more than 20 can only come from the red
    // light. The sum is done in int and does not wrap at 255.
    for (int i = 0; i + 2 < m->lightdatasize; i += 3) red = red || m->lightdata[i] > m->lightdata[i + 1] + 20;
    EXPECT_TRUE(red);

    // Every texture has a GL number; the pool surface is a liquid with warp polygons.
    // Every texture has a GL number except sky textures, which become the two cloud layers.
    for (int i = 0; i < m->numtextures; i++) {
        ASSERT_NE(m->textures[i], nullptr);
        if (!std::strncmp(m->textures[i]->name, "sky", 3)) continue;
        EXPECT_GT(m->textures[i]->texture, 0) << m->textures[i]->name;
    }
    bool liquid = false;
    for (int i = 0; i < m->nummapsurfaces; i++) {
        const BrushSurface& s = m->mapsurfaces[i];
        if (!(s.flags & kSurfDrawTurb)) continue;
        liquid = true;
        // Liquid surfaces carry a fixed range instead of one worked out from their corners: from
        // -8192, 16384 units long, which ends at 8192.
        EXPECT_EQ(s.texturemins[0], -8192);
        EXPECT_EQ(s.extents[1], 16384);
        EXPECT_NE(s.polys, nullptr);
    }
    // Without this the loop above would pass on a map where no surface was marked as liquid.
    EXPECT_TRUE(liquid);
}

// Follows a point to its leaf and the leaf to its row, then compares Mod_PointInLeaf with a walk
// of the node tree done by hand.
TEST_F(MapLoad, VisibilityRowsShowTheRoom) {
    mapc::Result r = Compile(mapc::box_room_description());
    Model* m = LoadMap("maps/box.bsp", r);
    ASSERT_NE(m, nullptr);
    const float a[3] = {-100, 100, 100}, b[3] = {150, -150, 200};
    int la = LeafIndex(m, a), lb = LeafIndex(m, b);
    // Index 0 has no visibility bit and -1 would index in front of the leaf array, so both end the
    // test here.
    ASSERT_GT(la, 0);
    ASSERT_GT(lb, 0);
    uint8_t* row = Mod_LeafVisRow(&m->leaves[la], m);
    // A leaf must see itself, and the other corner of the same open room.
    EXPECT_TRUE(BitSet(row, la));
    EXPECT_TRUE(BitSet(row, lb));
    // Leaf 0 gets the all-visible row.
    uint8_t* all = Mod_LeafVisRow(&m->leaves[0], m);
    // The row length is rounded up to whole bytes: 40 leaves take 5, 41 take 6. The spare high
    // bits of the last byte must be set as well.
    for (int i = 0; i < (m->numleaves + 7) / 8; i++) EXPECT_EQ(all[i], 0xFF);
    // A point exactly on a splitting plane belongs to the front child.
    const BrushNode& root = m->nodes[m->hulls[0].firstclipnode];
    // Only an axial plane lets the point be put on it exactly, by copying the distance into one
    // coordinate. With a slanted root this part is skipped.
    if (root.plane->type < 3) {
        float p[3] = {0, 0, 100};
        p[root.plane->type] = root.plane->dist;
        BrushLeaf* leaf = Mod_PointInLeaf(p, m);
        // The hand walk starts at the root's front child, which is the claim under test; the lower
        // nodes then use the same rule, with only a smaller distance going to the back.
        const BrushNodeBase* n = root.children[0];
        // Contents of 0 mark an inner node and anything else a leaf. The cast below is valid only
        // while this holds.
        while (n->contents == 0) {
            const BrushNode* node = static_cast<const BrushNode*>(n);
            const BrushPlane* pl = node->plane;
            float d = pl->type < 3 ? p[pl->type] : p[0] * pl->normal[0] + p[1] * pl->normal[1] + p[2] * pl->normal[2];
            n = node->children[d < pl->dist ? 1 : 0];
        }
        EXPECT_EQ(static_cast<const BrushNodeBase*>(leaf), n);
    }
}

TEST_F(MapLoad, Version30TakesTexturesFromWorldspawnWad) {
    mapc::Options opts;
    opts.version = 30;
    opts.make_wad3 = true;
    // Without pixels in the map, every texture must come from the wad named by worldspawn.
    for (const char* name : {"floor1", "ceil1", "wall1", "pillar1", "pillartop", "*water1", "door1"}) {
        mapc::TextureSource t;
        t.name = name;
        t.width = t.height = 16;
        t.pixels.assign(256, 7);
        // Leaves just the name and size in the map, which forces the loader to find the pixels
        // elsewhere.
        t.header_only = true;
        opts.textures.push_back(t);
    }
    mapc::Result r = Compile(mapc::box_room_description(), opts);
    ASSERT_FALSE(r.wad3.empty());
    // The wad must be in place before the map loads, because the textures are looked up during the
    // load.
    WriteFile("textures/textures.wad", r.wad3);
    int mark = Mark();
    Model* m = LoadMap("maps/box30.bsp", r);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(Printed(mark, "*Loading wad data 'textures/textures.wad'"));
    EXPECT_EQ(m->version30, 1);
    CheckCounts(m, r.stats);
    CheckBoxRoomContents(m, 4);
    // Hull 0 is a point. Hulls 1 and 3 have the same base and differ only in height, 72 against
    // 36, so swapping them would show here.
    const float sizes[4][3] = {{0, 0, 0}, {32, 32, 72}, {64, 64, 64}, {32, 32, 36}};
    for (int h = 0; h < 4; h++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(m->hulls[h].clip_size[k], sizes[h][k]);
    ASSERT_NE(m->lightdata, nullptr);
    for (int i = 0; i < m->numtextures; i++) {
        ASSERT_NE(m->textures[i], nullptr);
        // Unlike the version 29 test, this one makes no exception for sky textures: each must have
        // a number of its own.
        EXPECT_GT(m->textures[i]->texture, 0);
        if (std::strncmp(m->textures[i]->name, "sky", 3)) {
            EXPECT_EQ(m->textures[i]->width, 16) << m->textures[i]->name;
        }
    }
    // Uploads are RGBA from the wad, not the notexture checkerboard.
    bool found = false;
    // Searches the table of uploaded textures by name, since the map's texture record does not
    // tell in which format its pixels were sent.
    for (int i = 0; i < numgltextures; i++)
        if (!std::strcmp(gltextures[i].identifier, "floor1")) {
            found = true;
            EXPECT_EQ(gltextures[i].bytesperpixel, 4);
        }
    EXPECT_TRUE(found);
}

TEST_F(MapLoad, SkyLumaAndAnimationLayers) {
    // Six boxes close a room so that it compiles as a sealed map. Each wall has a different
    // texture, which brings the sky, both animation frames and the alternate into one map.
    const std::string desc =
        "{\n\"classname\" \"worldspawn\"\n"
        "box -272 -272 -16 272 272 0 floor1\n"
        "box -272 -272 256 272 272 272 sky1\n"
        "box -272 -272 0 -256 272 256 +0slide\n"
        "box 256 -272 0 272 272 256 +1slide\n"
        "box -256 -272 0 256 -256 256 +aslide\n"
        "box -256 256 0 256 272 256 wall1\n"
        "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n";
    mapc::Options opts;
    mapc::TextureSource glow;
    glow.name = "wall1";
    glow.width = glow.height = 16;
    glow.pixels.assign(256, 240);  // fullbright palette colours
    opts.textures.push_back(glow);
    mapc::Result r = Compile(desc, opts);
    // An external replacement with a luma layer for the floor.
    kit::Image img = kit::flat_image(32, 32, 200, 100, 50);
    // Replacement images are found by texture name, the luma layer by the same name with "_luma"
    // added. Both have to exist before the load.
    WriteFile("textures/floor1.tga", kit::tga(img));
    kit::Image luma = kit::flat_image(32, 32, 250, 250, 0);
    WriteFile("textures/floor1_luma.tga", kit::tga(luma));
    Model* m = LoadMap("maps/layers.bsp", r);
    ASSERT_NE(m, nullptr);
    BrushTexture* floor = nullptr;
    BrushTexture* sky = nullptr;
    BrushTexture* wall = nullptr;
    BrushTexture* anim[3] = {};
    for (int i = 0; i < m->numtextures; i++) {
        BrushTexture* t = m->textures[i];
        if (!t) continue;
        std::string n = t->name;
        if (n == "floor1") floor = t;
        if (n == "sky1") sky = t;
        if (n == "wall1") wall = t;
        if (n == "+0slide") anim[0] = t;
        if (n == "+1slide") anim[1] = t;
        if (n == "+aslide") anim[2] = t;
    }
    // The pointers are used without further checks below, so a missing texture has to end the test
    // here.
    ASSERT_TRUE(floor && sky && wall && anim[0] && anim[1] && anim[2]);
    // Two sources of a fullbright layer: the floor gets it from the luma image, the wall from the
    // bright palette entries in its own pixels.
    EXPECT_GT(floor->fullbright, 0);
    EXPECT_EQ(floor->width, 64);  // the mip texture's size, not the image's
    EXPECT_GT(wall->fullbright, 0);
    EXPECT_EQ(sky->native_pixels, 1);
    EXPECT_GT(sky_solid_texture, 0);
    EXPECT_GT(sky_alpha_texture, 0);
    // Two-frame sequence with a one-frame alternate.
    EXPECT_EQ(anim[0]->anim_next, anim[1]);
    EXPECT_EQ(anim[1]->anim_next, anim[0]);
    // The total counts time steps, not frames: two frames of two steps each give 4.
    EXPECT_EQ(anim[0]->anim_total, 4);
    EXPECT_EQ(anim[0]->alternate_anims, anim[2]);
    EXPECT_EQ(anim[2]->alternate_anims, anim[0]);
    // A sequence of one frame points to itself, so following anim_next never meets a null.
    EXPECT_EQ(anim[2]->anim_next, anim[2]);
    bool sky_surface = false;
    for (int i = 0; i < m->nummapsurfaces; i++)
        if (m->mapsurfaces[i].flags & kSurfDrawSky) {
            sky_surface = true;
            EXPECT_NE(m->mapsurfaces[i].polys, nullptr);
        }
    EXPECT_TRUE(sky_surface);
}

TEST_F(MapLoad, WrongVersionAndMissingMap) {
    mapc::Result r = Compile(mapc::box_room_description());
    WriteFile("maps/old.bsp", mapc::damage(r.bsp, mapc::Damage::WrongVersion));
    int mark = Mark();
    Model* m = Mod_FindAndLoad("maps/old.bsp", 0);
    ASSERT_NE(m, nullptr);
    // A wrong version does not abort. The caller gets a record that counts as loaded, and
    // numvertices of -1 is the only sign that it holds no map.
    EXPECT_EQ(m->numvertices, -1);
    EXPECT_EQ(m->loadpending, 0);
    EXPECT_TRUE(Printed(mark, "Mod_LoadBrushModel: maps/old.bsp has wrong version number (28 should be 29 (Y1) or 30 (HL))"));

    EXPECT_EQ(Mod_FindAndLoad("maps/none.bsp", 0), nullptr);
    // The failed load leaves its record in the table, still pending, so a later request tries the
    // file again.
    EXPECT_EQ(Mod_FindOrAddKnown("maps/none.bsp")->loadpending, 1);
    mark = Mark();
    // The second argument decides what a missing file means: with 0 the caller gets null, with 1
    // the game is stopped with a message.
    EXPECT_THROW(Mod_FindAndLoad("maps/none.bsp", 1), HostAbort);
    EXPECT_TRUE(Printed(mark, "Mod_NumForName: maps/none.bsp not found"));
}

struct DamageCase {
    const char* label;
    mapc::Damage kind;
    // Says which lump to damage. The kinds that pick their own target pass 0.
    int lump;
    const char* message;
};

TEST_F(MapLoad, DamagedMapsAreGameErrors) {
    mapc::Result r = Compile(mapc::box_room_description());
    const DamageCase cases[] = {
        {"funny planes", mapc::Damage::FunnyLumpSize, mapc::LUMP_PLANES, "MOD_LoadBmodel: funny lump size in maps/bad.bsp"},
        {"funny faces", mapc::Damage::FunnyLumpSize, mapc::LUMP_FACES, "MOD_LoadBmodel: funny lump size in maps/bad.bsp"},
        {"lump past end", mapc::Damage::LumpPastEnd, mapc::LUMP_LEAVES, "maps/bad.bsp is damaged (bad lump offset or size)"},
        {"face edges", mapc::Damage::FaceEdgeIndex, 0, "maps/bad.bsp has a face with bad edges"},
        {"surface edge", mapc::Damage::SurfedgeIndex, 0, "maps/bad.bsp has a surface edge with a bad edge number"},
        {"node child", mapc::Damage::NodeChild, 0, "maps/bad.bsp has a node with a bad child"},
        {"texture mapping", mapc::Damage::TexinfoIndex, 0, "maps/bad.bsp has a face with a bad texture mapping"},
        {"mark surfaces", mapc::Damage::LeafMarksurfaceRange, 0, "maps/bad.bsp has a leaf with bad mark surfaces"},
        {"cyclic nodes", mapc::Damage::CyclicNodes, 0, "maps/bad.bsp has a looping node tree"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The load before this one was cut off by an exception, so each case starts again from a
        // new pool and cache.
        Fresh();
        mapc::Bytes bad = mapc::damage(r.bsp, c.kind, c.lump);
        ASSERT_FALSE(bad.empty());
        WriteFile("maps/bad.bsp", bad);
        int mark = Mark();
        // The 0 only covers a file that is not there. A damaged one aborts even so.
        EXPECT_THROW(Mod_FindAndLoad("maps/bad.bsp", 0), HostAbort);
        EXPECT_TRUE(Printed(mark, c.message)) << Since(mark);
        // The half-loaded record is not handed out as loaded.
        EXPECT_EQ(Mod_FindOrAddKnown("maps/bad.bsp")->loadpending, 1);
    }
    // Truncated files of every length class end in a message, never a crash.
    for (size_t len : {size_t(2), size_t(60), size_t(123), r.bsp.size() / 2, r.bsp.size() - 1}) {
        SCOPED_TRACE(len);
        Fresh();
        WriteFile("maps/short.bsp", kit::truncated(r.bsp, len));
        // Both outcomes are accepted: an abort, or a record marked with -1 vertices. A null result
        // or a map that passes as whole fails.
        try {
            Model* m = Mod_FindAndLoad("maps/short.bsp", 0);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->numvertices, -1);  // too short for a version word
        } catch (const HostAbort&) {
        }
    }
}

TEST_F(MapLoad, EmbeddedPackGivesContentButNoProgramsAndLeavesWithTheLevel) {
    mapc::Options opts;
    opts.pack.push_back({"gfx/extra.lmp", {1, 2, 3, 4}});
    opts.pack.push_back({"progs.dat", {9, 9, 9}});
    opts.pack.push_back({"autoexec.cfg", {'q', 'u', 'i', 't', '\n'}});
    mapc::Result r = Compile(mapc::box_room_description(), opts);
    int mark = Mark();
    Model* m = LoadMap("maps/packed.bsp", r);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(Printed(mark, "adding gfx/extra.lmp (4)"));
    EXPECT_TRUE(Printed(mark, "progs.dat refused"));
    // A zone load hands over a block that the caller must give back with Z_Free.
    uint8_t* extra = COM_LoadFile("gfx/extra.lmp", kLoadZone);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra[3], 4);
    Z_Free(extra);
    // The refused files must also be out of reach by name, not merely reported.
    EXPECT_EQ(COM_LoadFile("progs.dat", kLoadZone), nullptr);
    EXPECT_EQ(COM_LoadFile("autoexec.cfg", kLoadZone), nullptr);
    // Freeing the level's memory takes the pack off the search path.
    Mod_ClearKnown();
    EXPECT_EQ(COM_LoadFile("gfx/extra.lmp", kLoadZone), nullptr);
    // Directory entries have no pack, and packs from disk have no memdata. An entry with memdata
    // would still point into the level's freed memory.
    for (SearchPath* s = com_searchpaths; s; s = s->next) EXPECT_TRUE(!s->pack || !s->pack->memdata);
}

TEST_F(MapLoad, CacheKeepsOneRecordPerExactName) {
    mapc::Result r = Compile(mapc::box_room_description());
    WriteFile("maps/box.bsp", r.bsp);
    Model* a = Mod_FindAndLoad("maps/box.bsp", 0);
    int count = mod_numknown;
    Model* b = Mod_FindAndLoad("maps/box.bsp", 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(mod_numknown, count);
    // Names are compared with case, so this lookup adds a second record. That is why the count is
    // taken again below.
    EXPECT_NE(Mod_FindOrAddKnown("maps/BOX.bsp"), a);
    std::string longname(300, 'q');
    count = mod_numknown;
    // A very long name must be stored and looked up in the same way; if only one side cut it, each
    // request would add another record.
    EXPECT_EQ(Mod_FindOrAddKnown(longname.c_str()), Mod_FindOrAddKnown(longname.c_str()));
    EXPECT_EQ(mod_numknown, count + 1);
    // After the level's memory goes, the map reloads on its next request.
    Mod_ClearKnown();
    // Clearing keeps the record and its address and only marks it as pending, so pointers held
    // elsewhere stay valid and the next request fills the same record.
    EXPECT_EQ(a->loadpending, 1);
    EXPECT_EQ(Mod_FindAndLoad("maps/box.bsp", 0), a);
    EXPECT_EQ(a->loadpending, 0);
    int mark = Mark();
    Mod_ListCached_f();
    EXPECT_TRUE(Printed(mark, "Cached models:"));
    EXPECT_TRUE(Printed(mark, ": maps/box.bsp"));
}

TEST_F(MapLoad, EvictedMultiMeshModelIsReloaded) {
    // A type 4 record whose cache data is gone must go back to its file like an alias model,
    // not be returned as loaded.
    Model* m = Mod_FindOrAddKnown("progs/gone.md3");
    // Fakes a finished load. The file does not exist, so a null result proves that the loader went
    // back to the disk.
    m->loadpending = 0;
    m->type = kModY3;
    m->cache.data = nullptr;
    EXPECT_EQ(Mod_LoadModel(m, 0), nullptr);
    // The counterpart: a brush model does not live in the cache, so loadpending of 0 is enough and
    // the record comes back without a file being read.
    Model* map = Mod_FindOrAddKnown("maps/x.bsp");
    map->loadpending = 0;
    map->type = kModBrush;
    EXPECT_EQ(Mod_LoadModel(map, 0), map);
}

TEST_F(MapLoad, DecompressedRowsStayInsideTheirBuffer) {
    Model m = {};
    uint8_t vis[] = {0x01, 0x00, 0xFF, 0x80, 0x00};  // literal, a run longer than the row, then a cut code
    m.visdata = vis;
    m.visdatasize = sizeof vis;
    m.numleaves = 40;  // 5 bytes
    // A zero byte is followed by a count of zero bytes to write. Here 0x01 is copied, then the run
    // of 255 is cut to the 4 bytes left in the row, and the last two input bytes are not reached.
    uint8_t* row = Mod_DecompressLeafVis(vis, &m);
    EXPECT_EQ(row[0], 0x01);
    for (int i = 1; i < 5; i++) EXPECT_EQ(row[i], 0);
    // More leaves than a row can hold: the row is cut at 4096 bytes.
    m.numleaves = 1 << 20;
    // Null data means that everything is visible. The leaf count would ask for 131072 bytes, so
    // byte 4095 is the last one that may be read.
    row = Mod_DecompressLeafVis(nullptr, &m);
    EXPECT_EQ(row[4095], 0xFF);
    uint8_t zeros[] = {0x00, 0xFF, 0x00, 0xFF};
    m.visdata = zeros;
    m.visdatasize = sizeof zeros;
    // The row is still 4096 bytes long, but the two runs give only 510 and then the input ends.
    // The decoder must stop at visdatasize instead of reading on.
    row = Mod_DecompressLeafVis(zeros, &m);
    EXPECT_EQ(row[0], 0);
    // The compressed data ends before the row is full: the rest is not visible.
    m.numleaves = 64;
    uint8_t tail[] = {0xAA};
    m.visdata = tail;
    m.visdatasize = 1;
    // 64 leaves need 8 bytes and the data holds one, so bytes 1 to 7 must be cleared and not keep
    // values from an earlier row.
    row = Mod_DecompressLeafVis(tail, &m);
    EXPECT_EQ(row[0], 0xAA);
    for (int i = 1; i < 8; i++) EXPECT_EQ(row[i], 0);
}

}  // namespace

namespace {

TEST_F(MapLoad, DedicatedServerNumbersTexturesWithoutUploading) {
    mapc::Result r = Compile(mapc::box_room_description());
    // Set after the fixture's Fresh, which puts the flag back to 0. The recorded calls are cleared
    // next so that only those of this load count.
    sys_dedicated = 1;
    GL_RecordedCalls().clear();
    Model* m = LoadMap("maps/box.bsp", r);
    // Restored before the first ASSERT, which could leave the test early with the flag still set.
    sys_dedicated = 0;
    ASSERT_NE(m, nullptr);
    CheckCounts(m, r.stats);
    for (int i = 0; i < m->numtextures; i++)
        if (std::strncmp(m->textures[i]->name, "sky", 3)) {
            EXPECT_GT(m->textures[i]->texture, 0);
        }
    EXPECT_GT(sky_solid_texture, 0);
    EXPECT_TRUE(GL_RecordedCalls().empty());
}

TEST(Worldspawn, SkyFogAndWadKeys) {
    Fresh();
    // Registering links these structures into the engine's variable list, so they must outlive the
    // test body.
    static cvar fogred = {"gl_fogred", "0", 0, 0, 0, nullptr, 0, nullptr};
    static cvar fogend = {"gl_fogend", "0", 0, 0, 0, nullptr, 0, nullptr};
    Cvar_RegisterVariable(&fogred);
    Cvar_RegisterVariable(&fogend);
    mapc::TextureSource t;
    t.name = "stone";
    t.width = t.height = 16;
    t.pixels.assign(256, 4);
    WriteFile("textures/good.wad", mapc::wad3_file({t}));
    int mark = Mark();
    // The text covers several cases at once: a key with a trailing blank, a wad path with
    // backslashes, a ".." entry, a drive prefix, and a second entity whose "sky" must not replace
    // that of worldspawn.
    CL_ParseWorldspawn(
        "{\n\"classname\" \"worldspawn\"\n\"sky \" \"desert\"\n\"_fog_color\" \"50 0 0\"\n\"_fog_end\" \"900\"\n"
        "\"wad\" \"\\\\old\\\\path\\\\good.wad;..;c:gone.wad\"\n}\n{\n\"classname\" \"light\"\n\"sky\" \"other\"\n}\n");
    EXPECT_STREQ(r_skybox_name, "desert");
    // The colour 50 is stored as 0.5, while the fog distance below is taken over unchanged.
    EXPECT_FLOAT_EQ(fogred.value, 0.5f);
    EXPECT_FLOAT_EQ(fogend.value, 900);
    EXPECT_TRUE(Printed(mark, "*Loading wad data 'textures/good.wad'"));
    EXPECT_FALSE(Printed(mark, "*Loading wad data 'textures/..'"));
    // Only the file name after the drive prefix is kept. The line is printed although no such wad
    // exists, so it reports the attempt and not a success.
    EXPECT_TRUE(Printed(mark, "*Loading wad data 'textures/gone.wad'"));
    uint8_t* rgba = W_GetTexture("stone");
    ASSERT_NE(rgba, nullptr);
    // The caller owns the pixels and releases them with free, not with the zone's function.
    std::free(rgba);
    // A map without a sky key has none; null text does nothing.
    CL_ParseWorldspawn("{\n\"classname\" \"worldspawn\"\n}\n");
    EXPECT_STREQ(r_skybox_name, "");
    CL_ParseWorldspawn(nullptr);
}

}  // namespace

namespace {

TEST_F(MapLoad, TableFullIsAGameError) {
    char name[32];
    // Starts from the present count, so the loop fills exactly the slots that are left.
    for (int i = mod_numknown; i < MAX_MOD_KNOWN; i++) {
        std::snprintf(name, sizeof name, "progs/m%d.mdl", i);
        Mod_FindOrAddKnown(name);
    }
    EXPECT_EQ(mod_numknown, MAX_MOD_KNOWN);
    // A full table still answers for names it knows; only a new name, as below, is an error.
    EXPECT_EQ(Mod_FindOrAddKnown("progs/m0.mdl"), &mod_known[0]);
    int mark = Mark();
    EXPECT_THROW(Mod_FindOrAddKnown("progs/one_more.mdl"), HostAbort);
    EXPECT_TRUE(Printed(mark, "mod_numknown == MAX_MOD_KNOWN"));
}

}  // namespace

#include "models/scripts.h"

namespace {

// A texture script of the map's floor loads a grass model while the map's textures load: the
// inner load reuses the temporary memory and the load context, and the outer map must still
// load whole.
TEST_F(MapLoad, NestedLoadFromTextureScriptKeepsTheOuterMap) {
    mapc::Result grass = Compile(
        "{\n\"classname\" \"worldspawn\"\nbox -64 -64 -16 64 64 0 turf\nbox -64 -64 64 64 64 80 turf\n"
        "box -80 -64 0 -64 64 64 turf\nbox 64 -64 0 80 64 64 turf\nbox -64 -80 0 64 -64 64 turf\n"
        "box -64 64 0 64 80 64 turf\n}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n");
    WriteFile("maps/grass.bsp", grass.bsp);
    ASSERT_GT(grass.bsp.size(), 1024u);
    const char script[] = "floor1\n{\ngrass maps/grass.bsp 0.5\n}\n";
    RS_ClearScripts();
    // The length leaves out the closing zero of the string. The script must be parsed before the
    // map loads, because it is the load of floor1 that starts the inner one.
    RS_ParseTextureScripts(script, static_cast<int>(sizeof script - 1));
    mapc::Result r = Compile(mapc::box_room_description());
    Model* m = LoadMap("maps/box.bsp", r);
    // Cleared before the ASSERT below, so the script cannot reach the maps of later tests.
    RS_ClearScripts();
    ASSERT_NE(m, nullptr);
    // If the inner load had left its own state behind, the outer map would show counts or contents
    // from the grass map here.
    CheckCounts(m, r.stats);
    CheckBoxRoomContents(m, 3);
    Model* g = Mod_FindOrAddKnown("maps/grass.bsp");
    EXPECT_EQ(g->loadpending, 0);
    EXPECT_EQ(g->numsubmodels, grass.stats.models);
    BrushTexture* floor = nullptr;
    for (int i = 0; i < m->numtextures; i++)
        if (m->textures[i] && !std::strcmp(m->textures[i]->name, "floor1")) floor = m->textures[i];
    ASSERT_NE(floor, nullptr);
    // Shows that the script was really tied to the floor, so the inner load came from there.
    EXPECT_GT(floor->script, 0);
}

}  // namespace
