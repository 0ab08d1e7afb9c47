// Set-up pieces the area fixtures share: laying the memory pool out afresh, the console
// start-ups, readers of the console's text ring, a recorder command, a game directory of each
// test's own, the model cache start, and look-ups into the loaded game program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "server/progs.h"

namespace test_env {

// The command and variable lists live in the pool, so they are forgotten before it is laid
// out again.
void ForgetPoolRecords();

// Forgets the pool's records, sets the command line (program name first) and lays the pool out.
void FreshPool(uint8_t* pool, int size, int argc, const char* const* argv);
inline void FreshPool(uint8_t* pool, int size, const std::vector<const char*>& args) {
    FreshPool(pool, size, static_cast<int>(args.size()), args.data());
}

// The command buffer, commands and console, started as the host does.
void StartConsole();

// The console ring's current line, for reading what is printed after it.
int Mark();
// One line of the ring, high bits cleared and trailing blanks cut.
std::string RingLine(int line);
// Ring lines `first` to the current one, each ended by "\n".
std::string LinesFrom(int first);
// Line breaks turned into blanks and runs of blanks collapsed.
std::string Collapse(const std::string& s);
// Ring rows `first` to the current one joined whole, then collapsed, so that a message can be
// found whatever the console's line width did to it.
std::string CollapsedFrom(int first);

// Every call of Record_f as "arg0|arg1|...".
std::vector<std::string>& Recorded();
void Record_f();

// TEST_BUILD_DIR/<area>_fixtures/<suite>_<test> ('/' of parameterised names made '_').
std::filesystem::path GameDir(const char* area);
// Empties `dir` (creating `dir`/`sub` too when given) and makes it the only search path.
void UseFreshGameDir(const std::filesystem::path& dir, const char* sub = nullptr);

// The model cache emptied and started on the recording GL table, with the placeholder texture.
void StartModelCache();

// The server, client slots and program sets cleared, and the interpreter's state reset.
void ResetPrograms();

// Look-ups into the current program; each fails the test when the name is unknown.
int FunctionNumber(const std::string& name);
const ProgsDef* GlobalDef(const std::string& name);
float GlobalFloat(const std::string& name);       // -12345 when unknown
const float* GlobalVector(const std::string& name);  // (-1, -1, -1) when unknown
int GlobalInt(const std::string& name);           // -12345 when unknown
std::string GlobalString(const std::string& name);  // "<none>" when unknown
int FieldOffset(const std::string& name);         // -1 when unknown

}  // namespace test_env
