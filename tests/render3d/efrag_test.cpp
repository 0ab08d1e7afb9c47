// Efrags on a compiled room: a static entity whose box straddles node planes is linked into
// every leaf it touches, its enclosing node is the first splitting node, the world walk lists it
// once per scene however many leaves reach it, and unlinking returns every efrag to the pool.
#include "render3d_env.h"

using namespace render3d_test;

namespace {

const char* kRoom = R"(
{
"classname" "worldspawn"
box -272 -272 -16  272 272 0    floor1
box -272 -272 256  272 272 272  ceil1
box -272 -272 0   -256 272 256  wall1
box  256 -272 0    272 272 256  wall1
box -256 -272 0    256 -256 256 wall1
box -256  256 0    256 272 256  wall1
box -32 -32 0    32 32 64   crate1
}
{
"classname" "info_player_start"
"origin" "0 -128 24"
}
)";

int FreeCount() {
    int n = 0;
    for (Efrag* e = client_state.free_efrag_list; e; e = e->nextOfEntity) n++;
    return n;
}

TEST(Efrags, StraddlingEntityIsLinkedEverywhereAndListedOnce) {
    Fresh();
    Model* world = LoadWorld(kRoom);
    ASSERT_NE(world, nullptr);
    client_state.free_efrag_list = &cl_efrags[0];
    for (int i = 0; i < MAX_EFRAGS - 1; i++) cl_efrags[i].nextOfEntity = &cl_efrags[i + 1];
    cl_efrags[MAX_EFRAGS - 1].nextOfEntity = nullptr;

    static Model box;
    box = {};
    box.type = kModAlias;
    for (int k = 0; k < 3; k++) {
        box.mins[k] = -60;
        box.maxs[k] = 60;
    }
    static ClientEntity ent;
    ent = {};
    ent.model = &box;
    ent.origin[2] = 100;  // around the crate's top
    R_LinkEntityEfrags(&ent);
    int links = 0;
    for (Efrag* e = ent.efrag_chain; e; e = e->nextOfEntity) {
        links++;
        EXPECT_EQ(e->entity, &ent);
        EXPECT_NE(e->leaf->contents, kContentsSolid);
    }
    EXPECT_GT(links, 1);
    EXPECT_EQ(FreeCount(), MAX_EFRAGS - links);
    ASSERT_NE(ent.enclosing_node, nullptr);
    EXPECT_EQ(ent.enclosing_node->contents, 0);  // a node, not a leaf

    // Every leaf holding the entity stores it; the list gets it once.
    visible_count = 0;
    r_scene.sceneCount = 77;
    for (Efrag* e = ent.efrag_chain; e; e = e->nextOfEntity) R_StoreEfrags(&e->leaf->efrags);
    EXPECT_EQ(visible_count, 1);
    EXPECT_EQ(visible_list[0], &ent);

    R_RemoveEntityEfrags(&ent);
    EXPECT_EQ(ent.efrag_chain, nullptr);
    EXPECT_EQ(FreeCount(), MAX_EFRAGS);
    for (int i = 0; i < world->numleafrecords; i++) EXPECT_EQ(world->leaves[i].efrags, nullptr);
}

TEST(Efrags, AnExhaustedPoolLinksWhatItCan) {
    Fresh();
    ASSERT_NE(LoadWorld(kRoom), nullptr);
    client_state.free_efrag_list = &cl_efrags[0];
    cl_efrags[0].nextOfEntity = nullptr;
    static Model box;
    box = {};
    box.type = kModAlias;
    for (int k = 0; k < 3; k++) {
        box.mins[k] = -60;
        box.maxs[k] = 60;
    }
    static ClientEntity ent;
    ent = {};
    ent.model = &box;
    ent.origin[2] = 100;
    int mark = con.current_line;
    R_LinkEntityEfrags(&ent);
    ASSERT_NE(ent.efrag_chain, nullptr);
    EXPECT_EQ(ent.efrag_chain->nextOfEntity, nullptr);
    std::string text;
    for (int line = mark; line <= con.current_line; line++) {
        int row = line % con.line_count;
        text += std::string(con.text + static_cast<size_t>(row) * con.line_width, static_cast<size_t>(con.line_width));
    }
    EXPECT_NE(text.find("Too many efrags!"), std::string::npos);
}

}  // namespace
