// The sample game's monsters and the field's fixtures, run in this process on the level
// "field" as built: a stand-in for the player (an edict named "player" with the player's box,
// under the engine's physics) is put where a monster sees it, and the test checks that the
// monster comes, hurts it, dies to damage and is counted; that the healer and the ammunition
// giver top the stand-in up; and that the program reaches the engine's monster movement and
// native objects at all (a game that never calls them would pass everything else silently).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "client/client.h"
#include "core/cvar.h"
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

class Monsters : public ::testing::Test {
protected:
    void SetUp() override { sample_server::SpawnLevel("samplegame_monsters", "field", "0"); }
    void TearDown() override { sample_server::EndLevel(); }

    static std::string Classname(edict* e) { return PR_GetString(E_INT(e, FLD_classname)); }

    static std::vector<edict*> All(const char* classname) {
        std::vector<edict*> out;
        for (int i = 1; i < sv.num_edicts; i++) {
            edict* e = EDICT_NUM(i);
            if (!e->free && Classname(e) == classname) out.push_back(e);
        }
        return out;
    }

    static int Field(const char* name) {
        const ProgsDef* d = ED_FieldDefByName(name);
        EXPECT_NE(d, nullptr) << name;
        return d ? d->ofs : 0;
    }

    // The player's stand-in: the player's box, walking under the engine's physics, hurt by damage.
    static edict* Player(float x, float y, float z, float health = 100) {
        edict* e = sample_server::PlayerStandIn(x, y, z);
        E_VECTOR(e, FLD_eye_offset)[2] = 22;
        E_FLOAT(e, FLD_hit_points) = health;
        E_FLOAT(e, Field("takes_damage")) = 1;
        SV_RelinkEdict(e, 0);
        return e;
    }

    // Server frames of physics and thinking; stops early when `done` holds.
    template <typename Done>
    static int Run(int ticks, Done done) {
        for (int i = 0; i < ticks; i++) {
            try {
                SV_Physics();
            } catch (const HostAbort&) {
                ADD_FAILURE() << test_env::LinesFrom(0);
                return i;
            }
            if (done()) return i + 1;
        }
        return ticks;
    }
    static void Run(int ticks) {
        Run(ticks, [] { return false; });
    }

    // Runs the program's damage(target, inflictor, attacker, amount).
    static void Damage(edict* target, edict* attacker, float amount) {
        const ProgsFunction* f = ED_FunctionByName("damage");
        ASSERT_NE(f, nullptr);
        G_INT(PR_ParmWord(0)) = EDICT_TO_PROG(target);
        G_INT(PR_ParmWord(1)) = EDICT_TO_PROG(attacker);
        G_INT(PR_ParmWord(2)) = EDICT_TO_PROG(attacker);
        G_FLOAT(PR_ParmWord(3)) = amount;
        G_INT(PG_acting_edict) = EDICT_TO_PROG(attacker);
        try {
            PR_ExecuteProgram(static_cast<int>(f - pr_functions));
        } catch (const HostAbort&) {
            ADD_FAILURE() << test_env::LinesFrom(0);
        }
    }

    static float Distance(edict* a, edict* b) {
        float d = 0;
        for (int k = 0; k < 2; k++) {
            float v = E_VECTOR(a, FLD_position)[k] - E_VECTOR(b, FLD_position)[k];
            d += v * v;
        }
        return std::sqrt(d);
    }

    static int KilledMessages() {
        int n = 0;
        for (int i = 0; i < sv.reliable_datagram.cursize; i++) n += sv.reliable_datagram.data[i] == svc_killedmonster;
        return n;
    }
};

// Each monster of the level spawns through the program, standing on the floor, and is counted.
TEST_F(Monsters, FieldSpawnsBothKindsAndCountsThem) {
    EXPECT_EQ(All("monster_brute").size(), 3u);
    EXPECT_EQ(All("monster_caster").size(), 2u);
    EXPECT_EQ(G_FLOAT(PG_monsters_total), 5.0f);
    EXPECT_EQ(G_FLOAT(PG_monsters_killed), 0.0f);
    for (const char* kind : {"monster_brute", "monster_caster"})
        for (edict* m : All(kind)) {
            SCOPED_TRACE(kind);
            EXPECT_TRUE(E_WHOLE(m, FLD_edict_flags) & 512) << "on the ground";
            EXPECT_NEAR(E_VECTOR(m, FLD_position)[2] + E_VECTOR(m, FLD_box_min)[2], 0, 0.5) << "feet on the floor";
        }
    EXPECT_EQ(Cvar_ValueOf("mod_smartroute"), 1.0f);
}

// A monster that has not seen anyone stays put; one that sees the player chases it over open
// floor with the engine's goal-seeking step, reaches it and hurts it.
TEST_F(Monsters, BruteSeesChasesAndHurtsThePlayer) {
    std::vector<edict*> brutes = All("monster_brute");
    ASSERT_FALSE(brutes.empty());
    edict* brute = brutes[1];  // the one at (-680, 300), with open floor to its east inside the wall
    const float start[3] = {E_VECTOR(brute, FLD_position)[0], E_VECTOR(brute, FLD_position)[1], 0};
    Run(20);
    EXPECT_EQ(E_VECTOR(brute, FLD_position)[0], start[0]) << "nobody in sight: it waits";

    edict* p = Player(start[0] + 300, start[1] - 40, 24);
    const float far = Distance(brute, p);
    const int ticks = Run(400, [&] { return E_FLOAT(p, FLD_hit_points) < 100; });
    EXPECT_LT(ticks, 400) << "the brute never hurt the player; it is " << Distance(brute, p) << " away\n"
                          << test_env::LinesFrom(0);
    EXPECT_LT(Distance(brute, p), far - 100) << "it came to the player";
    EXPECT_EQ(E_INT(brute, FLD_enemy_edict), EDICT_TO_PROG(p));
    EXPECT_EQ(E_INT(brute, FLD_goal_edict), EDICT_TO_PROG(p));
}

// The caster keeps its distance and throws firebolts, which hurt the player when they hit.
TEST_F(Monsters, CasterThrowsFireboltsThatHurt) {
    std::vector<edict*> casters = All("monster_caster");
    ASSERT_FALSE(casters.empty());
    edict* caster = casters[0];  // at (-880, -240)
    edict* p = Player(E_VECTOR(caster, FLD_position)[0] + 200, E_VECTOR(caster, FLD_position)[1], 24);
    bool bolt_seen = false;
    const int ticks = Run(600, [&] {
        bolt_seen |= !All("firebolt").empty();
        return E_FLOAT(p, FLD_hit_points) < 100;
    });
    EXPECT_TRUE(bolt_seen);
    EXPECT_LT(ticks, 600) << test_env::LinesFrom(0);
}

// Killing blows: an ordinary one leaves a corpse that lies in the last death frame; a heavy
// one tears the body into gibs. Each counts one kill and tells every client.
TEST_F(Monsters, KilledMonstersAreCountedAndLeaveACorpseOrGibs) {
    struct Case {
        const char* kind;
        float blow;
        bool gibs;
    };
    const Case cases[] = {{"monster_brute", 130, false}, {"monster_caster", 300, true}};
    edict* p = Player(0, 0, 24);
    float killed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        edict* m = All(c.kind)[0];
        const int messages = KilledMessages();
        Damage(m, p, c.blow);
        killed++;
        EXPECT_EQ(G_FLOAT(PG_monsters_killed), killed);
        EXPECT_EQ(KilledMessages(), messages + 1);
        EXPECT_EQ(E_FLOAT(m, FLD_solid_kind), 0.0f) << "nothing bumps into the dead";
        if (c.gibs) {
            EXPECT_TRUE(m->free);
            EXPECT_GE(All("gib").size(), 2u);
        } else {
            Run(20);
            EXPECT_FALSE(m->free);
            EXPECT_EQ(E_FLOAT(m, FLD_anim_frame), 30.0f) << "lying in the last death frame";
            // Dead is dead: more damage neither counts again nor moves it on.
            Damage(m, p, 50);
            EXPECT_EQ(G_FLOAT(PG_monsters_killed), killed);
        }
    }
}

// A hurt monster that never saw its attacker turns on it.
TEST_F(Monsters, PainWakesAMonsterAgainstItsAttacker) {
    edict* caster = All("monster_caster")[1];  // at (-650, 860), behind the wall from the start
    edict* p = Player(0, 0, 24);
    Run(5);
    EXPECT_EQ(E_INT(caster, FLD_enemy_edict), 0);
    Damage(caster, p, 10);
    EXPECT_EQ(E_INT(caster, FLD_enemy_edict), EDICT_TO_PROG(p));
    EXPECT_GE(E_FLOAT(caster, FLD_anim_frame), 22.0f);
    EXPECT_LE(E_FLOAT(caster, FLD_anim_frame), 24.0f) << "the pain frames";
}

// The pads by the start are the engine's own native objects: the healer tops a player up a
// point a frame to its own hit points and no further; the ammunition giver fills rockets
// (ammo_count2) first, then shells (ammo_count1).
TEST_F(Monsters, NativePadsTopThePlayerUp) {
    edict* healer = All("func_healer")[0];
    EXPECT_EQ(E_FLOAT(healer, FLD_model_slot), 0.0f) << "the engine hides it";
    edict* p = Player(0, 860, 33, 50);
    const int ticks = Run(200, [&] { return E_FLOAT(p, FLD_hit_points) >= 100; });
    EXPECT_EQ(E_FLOAT(p, FLD_hit_points), 100.0f) << test_env::LinesFrom(0);
    EXPECT_GE(ticks, 50) << "a point a frame";
    Run(10);
    EXPECT_EQ(E_FLOAT(p, FLD_hit_points), 100.0f) << "no further than the healer's own";

    edict* q = Player(0, -860, 33);
    Run(10);
    EXPECT_GT(E_FLOAT(q, FLD_ammo_count2), 0.0f);
    EXPECT_LT(E_FLOAT(q, FLD_ammo_count2), 20.0f);
    EXPECT_EQ(E_FLOAT(q, FLD_ammo_count1), 0.0f) << "rockets fill first";
    Run(60);
    EXPECT_EQ(E_FLOAT(q, FLD_ammo_count2), 20.0f);
    EXPECT_GT(E_FLOAT(q, FLD_ammo_count1), 0.0f);
}

// The belt is the program's own fixture on the native conveyor: it stays drawn and carries a
// player standing on it west, toward the exit.
TEST_F(Monsters, BeltCarriesThePlayerWest) {
    edict* belt = All("func_conveyor")[0];
    EXPECT_NE(E_FLOAT(belt, FLD_model_slot), 0.0f) << "the belt is drawn";
    edict* p = Player(-600, 490, 25);
    Run(20);
    EXPECT_LT(E_VECTOR(p, FLD_position)[0], -640.0f);
    EXPECT_NEAR(E_VECTOR(p, FLD_position)[1], 490, 8);
}

// The program's reach into the engine: each builtin the monsters and fixtures depend on is
// named by some statement of the game program (a call, or a function value stored into a
// field), found through the program's own function table.
TEST_F(Monsters, ProgramReachesMonsterMovementAndNativeObjects) {
    std::set<int> referenced;
    for (int i = 0; i < pr_numstatements; i++)
        for (int16_t w : {pr_statements[i].a, pr_statements[i].b, pr_statements[i].c}) referenced.insert(uint16_t(w));
    struct Need {
        int builtin;
        const char* what;
    };
    const Need needs[] = {{67, "step toward the goal"}, {32, "step along a heading"}, {40, "footing test"},
                          {34, "drop to the floor"},    {49, "turn toward the wanted yaw"},
                          {16, "line of sight"},       {120, "native object"}};
    for (const Need& n : needs) {
        SCOPED_TRACE(n.what);
        int fn = -1;
        for (int i = 1; i < pr_numfunctions; i++)
            if (pr_functions[i].first_statement == -n.builtin) fn = i;
        ASSERT_GT(fn, 0) << "builtin #" << n.builtin << " is not declared";
        // The global words that hold this function: a reference to one of them reaches it.
        bool reached = false;
        for (int g = 0; g < pr_numglobaldefs; g++) {
            const ProgsDef& d = pr_globaldefs[g];
            if ((d.type & 0x7fff) == 6 && G_INT(d.ofs) == fn && referenced.count(d.ofs)) reached = true;
        }
        EXPECT_TRUE(reached) << "builtin #" << n.builtin << " is declared but never reached";
    }
}

}  // namespace
