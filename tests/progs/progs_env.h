// Test environment for game programs: a fresh memory pool, a program compiled
// from source text and loaded as the server's game set, an edict array, and
// helpers to run functions by name and read globals and console output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"

class ProgsEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles `source` after the system definitions and loads it; fails the test on errors.
    bool Load(const std::string& source);
    // Loads raw program bytes; returns the edict size or 0; `error` gets a refusal's text.
    int LoadBytes(const std::vector<uint8_t>& bytes, std::string* error = nullptr);
    // An edict array of the loaded program's edict size, with `maxclients` client edicts.
    void MakeEdicts(int maxclients = 1);

    // Runs a function by name. Returns "" on success or the console text of an abort.
    std::string Run(const std::string& function);
    // As Run, and also returns everything printed meanwhile in `output`.
    bool RunCapture(const std::string& function, std::string* output);

    float GlobalFloat(const std::string& name);
    const float* GlobalVector(const std::string& name);
    int GlobalInt(const std::string& name);
    std::string GlobalString(const std::string& name);
    int FieldOffset(const std::string& name);
    int FunctionNumber(const std::string& name);

    std::vector<uint8_t> program_;
};

// The last program compiled by ProgsEnv::Load (for tests that damage it).
std::vector<uint8_t> CompileOrDie(const std::string& source);
