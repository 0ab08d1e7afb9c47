// The sample game's logic, run in this process on its first level as built:
// a stand-in for the player (an edict named "player" with the player's box,
// walking under the engine's physics) walks into the doors, buttons,
// triggers and items and rides the lift, and the test checks what moved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/host.h"
#include "models/models_env.h"
#include "render/terrain.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "server/world.h"
#include "support/test_env.h"
#include "sample_server.h"

namespace {

namespace fs = std::filesystem;

class GameLogic : public ::testing::Test {
protected:
    void SetUp() override { sample_server::SpawnLevel("samplegame", "start"); }
    void TearDown() override { sample_server::EndLevel(); }

    // The n-th edict in use of a classname (from 0), or null.
    static edict* Find(const char* classname, int n = 0) {
        for (int i = 1; i < sv.num_edicts; i++) {
            edict* e = EDICT_NUM(i);
            if (e->free || std::strcmp(PR_GetString(E_INT(e, FLD_classname)), classname)) continue;
            if (n-- == 0) return e;
        }
        return nullptr;
    }

    // The player's stand-in at a point, moving with a velocity.
    static edict* Walker(float x, float y, float z, float vx = 0, float vy = 0) {
        edict* e = sample_server::PlayerStandIn(x, y, z);
        E_VECTOR(e, FLD_speed_vector)[0] = vx;
        E_VECTOR(e, FLD_speed_vector)[1] = vy;
        SV_RelinkEdict(e, 0);
        return e;
    }

    // A game program global or field by name.
    static float Global(const char* name) {
        const ProgsDef* d = ED_GlobalDefByName(name);
        return d ? G_FLOAT(d->ofs) : -12345.0f;
    }
    static float& Field(edict* e, const char* name) {
        static float none;
        const ProgsDef* d = ED_FieldDefByName(name);
        if (!d) return none = -12345.0f;
        return E_FLOAT(e, d->ofs);
    }

    // Whether the buffer holds the bytes in a row.
    static bool Sent(const sizebuf& buf, std::initializer_list<int> bytes) {
        std::vector<int> want(bytes);
        for (int i = 0; i + int(want.size()) <= buf.cursize; i++) {
            bool all = true;
            for (size_t k = 0; k < want.size() && all; k++) all = buf.data[i + k] == want[k];
            if (all) return true;
        }
        return false;
    }

    // Runs a program entry function on `e`.
    static void Entry(edict* e, int global) {
        G_FLOAT(PG_level_time) = float(sv.time);
        G_INT(PG_acting_edict) = EDICT_TO_PROG(e);
        PR_ExecuteProgram(G_INT(global));
    }
    static void Pre(edict* e) { Entry(e, PG_entry_player_pre); }

    // The stand-in made a player as a client is: the game's spawn puts it at the start with
    // the blaster; then it is moved to (x, y, z).
    static edict* Player(float x, float y, float z) {
        edict* e = Walker(x, y, z);
        Entry(e, PG_entry_new_parms);
        Entry(e, PG_entry_client_spawn);
        float* org = E_VECTOR(e, FLD_position);
        org[0] = x, org[1] = y, org[2] = z;
        SV_RelinkEdict(e, 0);
        return e;
    }

    // Physics ticks with the player's after-move entry run for `p` after each, as for a client.
    static void Play(edict* p, int ticks) {
        for (int i = 0; i < ticks; i++) {
            try {
                SV_Physics();
                if (!p->free) Entry(p, PG_entry_player_post);
            } catch (const HostAbort&) {
                ADD_FAILURE() << test_env::LinesFrom(0);
                return;
            }
        }
    }

    // Runs physics ticks; returns the highest coordinate (z unless `axis`
    // says otherwise) a pusher reached meanwhile.
    static float Run(int ticks, edict* watch = nullptr, int axis = 2) {
        float top = watch ? E_VECTOR(watch, FLD_position)[axis] : 0;
        for (int i = 0; i < ticks; i++) {
            try {
                SV_Physics();
            } catch (const HostAbort&) {
                ADD_FAILURE() << test_env::LinesFrom(0);
                return top;
            }
            if (watch) top = std::fmax(top, E_VECTOR(watch, FLD_position)[axis]);
        }
        return top;
    }
};

TEST_F(GameLogic, TorchBecomesAStaticFlameModel) {
    EXPECT_EQ(Find("light_torch"), nullptr);  // made static: its edict is freed
    int index = 0;
    for (int i = 1; i < MAX_MODELS && sv.model_precache[i]; i++)
        if (std::strcmp(sv.model_precache[i], "progs/flame.mdl") == 0) index = i;
    ASSERT_GT(index, 0);
    bool sent = false;
    for (int i = 0; i + 1 < sv.signon.cursize; i++)
        sent |= sv.signon.data[i] == svc_spawnstatic && sv.signon.data[i + 1] == index;
    EXPECT_TRUE(sent);
}

TEST_F(GameLogic, DoorOpensWhenWalkedInto) {
    edict* door = Find("func_door");
    ASSERT_NE(door, nullptr);
    Walker(0, 200, 25, 0, 200);
    EXPECT_GT(Run(40, door), 100.0f);
}

// The second door opens from the button on the wall and from the plate in the floor before it.
TEST_F(GameLogic, ButtonOpensTheDoorItTargets) {
    struct Case {
        const char* button;
        float x, y, vx, vy;
    };
    const Case cases[] = {{"wall button", 220, 432, 200, 0}, {"floor plate", 0, 660, 0, 200}};
    // The brute stands on the way to the plate.
    while (edict* m = Find("monster_brute")) ED_Release(m);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        edict* door2 = Find("func_door", 1);
        ASSERT_NE(door2, nullptr);
        // Alone, the door stays shut.
        EXPECT_EQ(Run(10, door2), 0.0f);
        edict* w = Walker(c.x, c.y, 25, c.vx, c.vy);
        EXPECT_GT(Run(40, door2), 100.0f);
        ED_Release(w);
        Run(200);   // the door shuts again
    }
}

TEST_F(GameLogic, LiftCarriesThePlayerUp) {
    edict* lift = Find("func_lift");
    ASSERT_NE(lift, nullptr);
    edict* p = Walker(192, 720, 33);
    EXPECT_GT(Run(50, lift), 190.0f);
    EXPECT_GT(E_VECTOR(p, FLD_position)[2], 200.0f);
}

TEST_F(GameLogic, TeleporterSendsThePlayerBack) {
    edict* p = Walker(-208, 720, 226);
    Run(3);
    EXPECT_LT(E_VECTOR(p, FLD_position)[1], 0.0f);   // back in the first room
}

TEST_F(GameLogic, GemIsPickedUp) {
    edict* gem = Find("item_gem");
    ASSERT_NE(gem, nullptr);
    const float* at = E_VECTOR(gem, FLD_position);
    edict* p = Walker(at[0], at[1], 25);
    Run(3);
    EXPECT_TRUE(gem->free);
    EXPECT_EQ(E_FLOAT(p, FLD_frag_count), 1.0f);
}

TEST_F(GameLogic, LightSwitchMakesTheLightsFlicker) {
    ASSERT_NE(sv.lightstyles[0], nullptr);
    EXPECT_STREQ(sv.lightstyles[0], "m");
    Walker(-220, 0, 25, -200, 0);
    Run(10);
    EXPECT_STRNE(sv.lightstyles[0], "m");
}

// The exit shows the intermission first; a press of attack after it has shown a
// while asks for the next level.
TEST_F(GameLogic, ExitAsksForTheNextLevel) {
    edict* p = Walker(-176, 1150, 25);
    Run(3);
    EXPECT_EQ(Global("intermission_running"), 1.0f);
    EXPECT_TRUE(Sent(sv.reliable_datagram, {svc_intermission}));
    EXPECT_FALSE(svs.changelevel_issued);
    E_FLOAT(p, FLD_button0) = 1;
    Pre(p);
    EXPECT_FALSE(svs.changelevel_issued) << "too soon after the exit";
    Run(60);
    Pre(p);
    EXPECT_TRUE(svs.changelevel_issued);
}

// The last level's exit ("finale" set) shows the end text instead, then goes back to the start.
TEST_F(GameLogic, FinaleExitReturnsToTheStart) {
    edict* exit = Find("trigger_changelevel");
    ASSERT_NE(exit, nullptr);
    Field(exit, "finale") = 1;
    edict* p = Walker(-176, 1150, 25);
    Run(3);
    EXPECT_EQ(Global("intermission_running"), 1.0f);
    EXPECT_TRUE(Sent(sv.reliable_datagram, {svc_finale}));
    EXPECT_FALSE(Sent(sv.reliable_datagram, {svc_intermission}));
    Run(60);
    E_FLOAT(p, FLD_button2) = 1;
    Pre(p);
    EXPECT_TRUE(svs.changelevel_issued);
    EXPECT_NE(test_env::LinesFrom(0).find("finished the game"), std::string::npos);
}

// The field's exit, the last of the game, ends it with the finale.
TEST_F(GameLogic, FieldExitEndsTheGame) {
    try {
        SpawnServer("field");
    } catch (const HostAbort&) {
        FAIL() << test_env::LinesFrom(0);
    }
    ASSERT_TRUE(sv.active);
    Walker(-984, 0, 25);
    Run(3);
    EXPECT_EQ(Global("intermission_running"), 1.0f);
    EXPECT_TRUE(Sent(sv.reliable_datagram, {svc_finale}));
}

// The second level, spawned over the first as a level change does: its door
// slides aside, its lift rides to the ledge, and its exit leads back.
TEST_F(GameLogic, SecondLevelWorksToo) {
    try {
        SpawnServer("hall");
    } catch (const HostAbort&) {
        FAIL() << test_env::LinesFrom(0);
    }
    ASSERT_TRUE(sv.active);
    edict* door = Find("func_door");
    edict* lift = Find("func_lift");
    ASSERT_NE(door, nullptr);
    ASSERT_NE(lift, nullptr);
    Walker(0, 200, 25, 0, 200);
    EXPECT_GT(Run(30, door, 0), 100.0f);
    Walker(192, 192, 33);
    EXPECT_GT(Run(40, lift), 120.0f);
    Walker(208, -208, 161);
    Run(3);
    EXPECT_EQ(Global("intermission_running"), 1.0f);
}

// What each pickup gives the player that starts with the blaster and 25 shells.
TEST_F(GameLogic, PickupsFillTheStatusBarFields) {
    struct Case {
        const char* classname;
        int field;
        float value;
        int bits;           // item bits the pickup must set
        float weapon;       // the weapon in hand after it (0: unchanged)
    };
    const Case cases[] = {
        {"weapon_launcher", FLD_ammo_count2, 5, 16 | 1024, 16},
        {"item_rockets", FLD_ammo_count2, 5, 0, 0},
        {"item_shells", FLD_ammo_count1, 45, 256, 0},
        {"item_armour", FLD_armour_points, 100, 8192, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classname);
        edict* item = Find(c.classname);
        ASSERT_NE(item, nullptr);
        const float* at = E_VECTOR(item, FLD_position);
        edict* p = Player(at[0], at[1], at[2] + 25);
        EXPECT_EQ(E_FLOAT(p, FLD_item_bits), float(1 | 256));
        Play(p, 3);
        EXPECT_TRUE(item->free);
        EXPECT_EQ(E_FLOAT(p, c.field), c.value);
        EXPECT_EQ(int(E_FLOAT(p, FLD_item_bits)) & c.bits, c.bits);
        EXPECT_EQ(E_FLOAT(p, FLD_weapon_kind), c.weapon ? c.weapon : 1.0f);
        EXPECT_EQ(E_FLOAT(p, FLD_shown_ammo), E_FLOAT(p, c.weapon == 16 ? FLD_ammo_count2 : FLD_ammo_count1));
        ED_Release(p);
    }
}

// The blaster fires a spread of instant shots for a shell: the wall ahead shows the
// impact event, the view model plays its firing frames, and "impulse 2" without the
// launcher keeps the blaster in hand.
TEST_F(GameLogic, BlasterShotsStrikeTheWall) {
    edict* p = Player(0, -160, 25);
    E_VECTOR(p, FLD_view_angles)[1] = 90;
    E_FLOAT(p, FLD_impulse_code) = 2;
    E_FLOAT(p, FLD_button0) = 1;
    sv.datagram.cursize = 0;
    Play(p, 1);
    EXPECT_EQ(E_FLOAT(p, FLD_weapon_kind), 1.0f);
    EXPECT_EQ(E_FLOAT(p, FLD_ammo_count1), 24.0f);
    EXPECT_EQ(E_FLOAT(p, FLD_shown_ammo), 24.0f);
    EXPECT_TRUE(Sent(sv.datagram, {svc_temp_entity, 2})) << "a gunshot impact";
    EXPECT_EQ(E_FLOAT(p, FLD_weapon_frame_number), 1.0f);
    Play(p, 3);
    EXPECT_EQ(E_FLOAT(p, FLD_ammo_count1), 24.0f) << "one shot in half a second";
    EXPECT_GT(E_FLOAT(p, FLD_weapon_frame_number), 1.0f);
}

// A rocket flies from the launcher, explodes on the wall and hurts what stands near the
// blast through the radius damage; the shooter, farther off, is not hurt.
TEST_F(GameLogic, RocketExplodesAndHurtsAround) {
    edict* p = Player(0, 150, 25);
    E_FLOAT(p, FLD_item_bits) = float(1 | 16 | 256);
    E_FLOAT(p, FLD_ammo_count2) = 5;
    E_VECTOR(p, FLD_view_angles)[1] = 270;     // toward the south wall, 400 units away
    E_FLOAT(p, FLD_impulse_code) = 2;
    Play(p, 1);
    EXPECT_EQ(E_FLOAT(p, FLD_weapon_kind), 16.0f);
    EXPECT_EQ(E_FLOAT(p, FLD_shown_ammo), 5.0f);

    edict* target = Walker(-60, -220, 25);
    E_INT(target, FLD_classname) = PR_SetEngineString("target");
    Field(target, "takes_damage") = 1;
    E_FLOAT(target, FLD_hit_points) = 200;
    sv.datagram.cursize = 0;
    E_FLOAT(p, FLD_button0) = 1;
    Play(p, 1);
    E_FLOAT(p, FLD_button0) = 0;
    EXPECT_EQ(E_FLOAT(p, FLD_ammo_count2), 4.0f);
    ASSERT_NE(Find("rocket"), nullptr);
    Play(p, 10);
    EXPECT_TRUE(Sent(sv.datagram, {svc_temp_entity, 3})) << "an explosion";
    EXPECT_LT(E_FLOAT(target, FLD_hit_points), 200.0f);
    EXPECT_EQ(E_FLOAT(p, FLD_hit_points), 100.0f);
}

// Lava and slime hurt whoever stands in them, again and again, and the view learns of
// it (the damage the client's flash and face read); a dry floor does not.
TEST_F(GameLogic, LavaAndSlimeHurt) {
    struct Case {
        const char* where;
        float x, y, z;
        bool hurts;
    };
    const Case cases[] = {
        {"lava pit", 160, 960, 10, true},
        {"slime pit", -176, 552, -22, true},
        {"dry floor", 0, -160, 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        edict* p = Player(c.x, c.y, c.z);
        Play(p, 25);
        float hurt = 100 - E_FLOAT(p, FLD_hit_points);
        if (c.hurts) {
            EXPECT_GT(hurt, 0.0f);
            EXPECT_GT(E_FLOAT(p, FLD_damage_taken), 0.0f);
            Play(p, 25);
            EXPECT_GT(100 - E_FLOAT(p, FLD_hit_points), hurt) << "and again a second later";
        } else {
            EXPECT_EQ(hurt, 0.0f);
        }
        ED_Release(p);
    }
}

// A long fall hurts on landing; a jump's landing does not.
TEST_F(GameLogic, LongFallsHurt) {
    struct Case {
        float height;
        bool hurts;
    };
    for (Case c : {Case{280, true}, Case{40, false}}) {
        SCOPED_TRACE(c.height);
        edict* p = Player(160, 600, 25 + c.height);
        Play(p, 40);
        EXPECT_TRUE(int(E_FLOAT(p, FLD_edict_flags)) & FL_ONGROUND);
        EXPECT_EQ(E_FLOAT(p, FLD_hit_points) < 100, c.hurts);
        ED_Release(p);
    }
}

// The secret counts in the level's total from the start and is found once.
TEST_F(GameLogic, SecretIsCountedAndFound) {
    EXPECT_EQ(G_FLOAT(PG_secrets_total), 1.0f);
    EXPECT_EQ(G_FLOAT(PG_secrets_found), 0.0f);
    edict* p = Player(320, 1144, 25);
    Play(p, 3);
    EXPECT_EQ(G_FLOAT(PG_secrets_found), 1.0f);
    EXPECT_TRUE(Sent(sv.reliable_datagram, {svc_foundsecret}));
    EXPECT_EQ(Find("trigger_secret"), nullptr);
}

// Dead, the player lies still until attack is let go and pressed again, then comes back
// at the start with the blaster and full health.
TEST_F(GameLogic, DeathThenRespawnOnAPress) {
    edict* p = Player(160, 960, 10);
    E_FLOAT(p, FLD_hit_points) = 5;
    E_FLOAT(p, FLD_ammo_count1) = 3;
    Play(p, 20);
    ASSERT_LE(E_FLOAT(p, FLD_hit_points), 0.0f);
    EXPECT_EQ(Field(p, "takes_damage"), 0.0f);
    E_FLOAT(p, FLD_button0) = 1;
    Play(p, 30);
    Pre(p);
    EXPECT_LE(E_FLOAT(p, FLD_hit_points), 0.0f) << "attack held since death does not count";
    E_FLOAT(p, FLD_button0) = 0;
    Pre(p);
    E_FLOAT(p, FLD_button0) = 1;
    Pre(p);
    EXPECT_EQ(E_FLOAT(p, FLD_hit_points), 100.0f);
    EXPECT_EQ(E_FLOAT(p, FLD_ammo_count1), 25.0f);
    EXPECT_NEAR(E_VECTOR(p, FLD_position)[1], -160, 1);
}

}  // namespace
