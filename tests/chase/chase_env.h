// Shared set-up of the client trace and camera tests: a fresh pool, the kit's
// box room compiled and loaded as the client's world (no server running), and
// the camera's variables registered.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "client/cl_trace.h"
#include "client/chase.h"
#include "client/client.h"
#include "mapc/mapc.h"
#include "models/models_env.h"
#include "render/render.h"
#include "server/server.h"

class ChaseEnv : public ::testing::Test {
protected:
    void SetUp() override {
        models_test::Fresh(0);
        memset(&client_state, 0, sizeof client_state);
        memset(net_entities, 0, sizeof net_entities);
        memset(&r_refdef, 0, sizeof r_refdef);
        CL_ClearBrushEntities();
        Chase_ClearSpots();
        sv.active = 0;
        sv.worldmodel = nullptr;
        CL_BuildBoxHull();
        Chase_Startup();
    }
    void TearDown() override {
        client_state.world_model = nullptr;
        CL_ClearBrushEntities();
    }

    // Compiles the box room (version 29 or 30) once per version and loads it as the client's world.
    Model* LoadRoom(int version = 29) {
        static std::map<int, mapc::Bytes> compiled;
        if (!compiled.count(version)) {
            mapc::Options o;
            o.version = version;
            mapc::Result r = mapc::compile(mapc::box_room_description(), o);
            EXPECT_TRUE(r.ok) << r.error;
            if (!r.ok) return nullptr;
            compiled[version] = r.bsp;
        }
        models_test::WriteFile("maps/room.bsp", compiled[version]);
        Model* world = Mod_FindAndLoad("maps/room.bsp", 0);
        EXPECT_NE(world, nullptr);
        client_state.world_model = world;
        return world;
    }

    // Network entity n showing the brush model `name` at origin and angles.
    ClientEntity* PlaceBrush(int n, const char* name, const float origin[3], const float angles[3] = nullptr) {
        ClientEntity* e = &net_entities[n];
        e->model = Mod_FindAndLoad(name, 0);
        EXPECT_NE(e->model, nullptr) << name;
        memcpy(e->origin, origin, sizeof e->origin);
        if (angles) memcpy(e->angles, angles, sizeof e->angles);
        return e;
    }
};

constexpr float kEps = 1e-3f;
constexpr float kFront = 0.03125f;  // the distance a stopped line keeps from the surface
