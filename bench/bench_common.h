// Set-up the map benchmarks share: a random number in a range, a game directory in the
// system's temporary directory holding one compiled map, the engine started on that directory
// as a dedicated console, the game program loaded, and an inactive server on the map.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/host.h"
#include "mapc/mapc.h"

struct Model;

// Refuses a command line the benchmark does not understand: more arguments than `kinds` has
// letters, or one of the wrong kind ('i' a whole number above 0, 'f' a number above 0, 's' any
// text not starting with '-'). Prints `usage` and exits with 2 then; "-h" or "--help" prints it
// and exits with 0.
void Bench_CheckArgs(int argc, char** argv, const char* kinds, const char* usage);

// A number between `lo` and `hi` from the engine's seedable random source.
float Bench_Rand(float lo, float hi);

// Writes `bsp` as <temp>/dravenho_<bench>/maps/<map_file>; an empty path when it cannot.
std::filesystem::path Bench_WriteMapDir(const char* bench, const char* map_file, const std::vector<uint8_t>& bsp);

// The pool, command buffer, commands, console and `dir` as the only search path, with the
// client disconnected and console output on the dedicated console; with `server` also the
// server and environment start-ups; then the model cache and the placeholder texture.
void Bench_StartEngine(std::vector<uint8_t>& pool, const std::filesystem::path& dir, bool server);

// Loads compiled program bytes as the game set and makes it current; false when refused.
bool Bench_LoadGameProgram(const std::vector<uint8_t>& bytes);

// Appends one axis-aligned box line of the level description format.
void Bench_AddBox(std::string& d, int x1, int y1, int z1, int x2, int y2, int z2, const char* tex);

// The open worldspawn block of a sealed square hall from -half to half on x and y and 0 to
// `height` on z: floor, ceiling and four walls. The caller adds its own brushes and the "}".
std::string Bench_HallStart(int half, int height);

// The whole set-up of a level benchmark: compiles `description` (all visible) and `program`
// (after the system definitions), writes the map as maps/<map_file>, starts the engine with the
// server on it and loads both. The world model, or null after printing why; `map` gets the
// compiler's result and `dir` the game directory (for the figures and the clean-up).
Model* Bench_StartLevel(const char* bench, const char* map_file, const std::string& description,
                        const char* program, std::vector<uint8_t>& pool, mapc::Result* map,
                        std::filesystem::path* dir);

// A cleared server with no client slots on `world`: the edict array, the message buffers,
// the world model in slot 1 and empty first precache entries.
void Bench_MakeServer(Model* world);

// Enters `dir` and starts the whole engine on it, with a pool of `pool_bytes`, in a 1280 x 720
// window without sound. False when there is no GL context (after printing so under `bench`'s
// name) or `dir` cannot be entered; `exit_code` is then what the benchmark's main returns (0, 1).
bool Bench_StartWindow(const char* bench, const std::filesystem::path& dir, size_t pool_bytes, int* exit_code);

// The window benchmarks' base directory: <temp>/dravenho_<bench> made afresh by the content kit
// with `description` compiled (all visible) as "zu1/maps/<map_file>". An empty path, after
// printing why under `bench`'s name, when the map cannot be made.
std::filesystem::path Bench_WriteMapBase(const char* bench, const std::string& description, const char* map_file);

// Runs console text at once, as typed.
void Bench_RunLines(const char* text);

// Host frames of `seconds` each while `more` holds, at most `limit`; how many ran.
template <class F>
int Bench_Frames(float seconds, int limit, F more) {
    int n = 0;
    for (; n < limit && more(); n++) Host_RunFrame(seconds);
    return n;
}

// The scratch folder of one run of a bench: <temp>/dravenho_<bench>_<process>, so that two runs
// at once never share one (it is neither made nor emptied here).
std::filesystem::path Bench_ScratchDir(const char* bench);

// A base directory holding a copy of the sample game's pack as its "zu1/pak0.pak": `pak`, or the
// build's game/zu1/pak0.pak when null; made afresh as <temp>/dravenho_<bench>_<process> so that
// two runs never share it. An empty path, after printing why under `bench`'s name, when there
// is no pack.
std::filesystem::path Bench_SampleGameBase(const char* bench, const char* pak);

// Records demo `demo` of `seconds` of game time on `map` at a fiftieth of a second a frame,
// walking ahead for the middle third, then stops and disconnects.
void Bench_RecordWalk(const char* demo, const char* map, int seconds);

// The sample game's window benches' start: without a display, says so and ends (exit code 0);
// else makes Bench_SampleGameBase(bench, pak) as `dir` and starts the engine on it in a window
// (Bench_StartWindow, a pool of 256 MB). False with `exit_code` set when the bench ends here.
bool Bench_StartSampleGameWindow(const char* bench, const char* pak, std::filesystem::path* dir, int* exit_code);

// Bench_WriteMapBase with the hall of Bench_HallStart(half, height) as "hall.bsp".
std::filesystem::path Bench_WriteHallBase(const char* bench, int half, int height);

// The client on the loaded hall `world`: in its first precache slot and as the world model, the
// time at 1, the renderer reset for it, the keys to the game and a 90 degree view of `w` x `h`.
void Bench_EnterHall(Model* world, int w, int h);

// Camera i of n: a slow circle at 0.9 of the hall's `half` width, halfway up its `height`,
// looking towards its middle. Sets the projection and view of a `w` x `h` frame, clears it, and
// fills the scene vectors the particle drawing reads.
void Bench_HallCamera(int i, int n, int half, int height, int w, int h);

// Finishes the frame's GL work and shows it.
void Bench_Present();

// The plain reference loops' quads: additive billboards with the particle texture, 1.5 units a
// side per unit of size, facing the camera, all in one Begin/End.
void Bench_BeginPlainQuads();
void Bench_PlainQuad(const float origin[3], float size);
void Bench_EndPlainQuads();

// The sound benchmarks' start before the sound: `words` as the command line, the pool, command
// buffer, commands and console, and `dir` added as a game directory.
void Bench_StartConsole(std::vector<uint8_t>& pool, std::initializer_list<const char*> words,
                        const std::filesystem::path& dir);

// A fixed amount of plain work (box overlap tests over a fixed set), timed in the same run, so
// a benchmark's figures can be read against this machine's speed at the moment: the median of
// nine runs, in microseconds.
double Bench_CalibrationMicros();
