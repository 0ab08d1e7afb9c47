/*
 * Prepares a base directory and runs the engine in it under a virtual display. `Install` must
 * write the map, program and model before `RunWindowed` starts the engine on the same `base`. A
 * run without a display or GL comes back empty, which the tests turn into a skip.
 */
#include "engine_room.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace engine_room {

// The model path must match the file `Install` writes. With the origin at height 100 and the
// offset of 22, the eye is at 122.
const char* const kPlayerProgram = R"(
void setorigin(entity e, vector o) = #2;
void setmodel(entity e, string m) = #3;
string precache_model(string s) = #20;
void worldspawn() { precache_model("progs/player.mdl"); }
void info_player_start() {}
void entry_frame_start() {}
void entry_player_pre() {}
void entry_player_post() {}
void entry_client_kill() {}
void entry_client_connect() {}
void entry_client_spawn() {
    setmodel(acting_edict, "progs/player.mdl");
    setorigin(acting_edict, '0 0 100');
    acting_edict.eye_offset = '0 0 22';
    acting_edict.hit_points = 100;
}
void entry_client_disconnect() {}
void entry_new_parms() {}
void entry_change_parms() {}
)";

mapc::TextureSource Flat(const char* name, uint8_t index) {
    mapc::TextureSource t;
    t.name = name;
    t.width = t.height = 64;
    t.pixels.assign(64 * 64, index);
    return t;
}

void Install(const std::string& base, const mapc::Result& map, const yc::CompileResult& prog,
             const kit::Bytes& player_model) {
    fs::path game = fs::path(base) / "zu1";
    fs::create_directories(game / "maps");
    kit::write_file(game / "maps/room.bsp", map.bsp);
    // The light file is written only if the compiler produced one.
    if (!map.lit.empty()) kit::write_file(game / "maps/room.lit", map.lit);
    kit::write_file(game / "progs.dat", prog.bytes);
    fs::create_directories(game / "progs");
    kit::write_file(game / "progs/player.mdl", player_model);
}

std::optional<Run> RunWindowed(const std::string& xvfb, const std::string& base, int display_seed) {
    // The final 0 keeps any value already set by the caller's environment.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
    // A seed of 1234 gives 100 + 434 = 534; "-a" lets xvfb-run move on to another number if that
    // one is taken.
    int first = 100 + display_seed % 800;
    Run run;
    run.child = RunChild(xvfb,
                         {"-a", "-n", std::to_string(first), "-s", "-screen 0 1024x768x24", DRAVENHO_EXE,
                          "-window", "-width", "320", "-height", "240", "-nosound", "-condebug"},
                         base, "", 90.0);
    run.log = ReadTextFile(base + "/dravenho/dravenho_client.log");
    // Just these two messages count as no display; any other failure is returned in `Run` for the
    // test to judge.
    if (run.child.all().find("xvfb-run: error") != std::string::npos ||
        run.log.find("Could not initialize GL") != std::string::npos)
        return std::nullopt;
    return run;
}

}  // namespace engine_room
