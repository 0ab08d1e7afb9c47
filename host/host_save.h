// Save games: "save" writes the running single-player level to a text file in
// the game directory (a short line-per-item header, then the saved globals and
// every edict as entity text); "load" reads such a file, starts its map afresh
// and overwrites the new level's globals, edicts, light styles and time.
// A file is read whole and checked before the running game is torn down, so a
// damaged or hostile file is refused with a message and changes nothing.
// Needs: the server state and level spawn, the program sets and entity text,
// the collision world's links, the client's connection and statistics, the
// file system's game directory, the command registry.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "server/server.h"

constexpr int SAVEGAME_VERSION = 5;
constexpr int SAVEGAME_COMMENT_LENGTH = 39;
// A block of entity text may not reach this many characters.
constexpr int SAVEGAME_BLOCK_LIMIT = 32767;
// Players a save holds: "save" refuses a game with more than one slot, so a load plays it
// with one slot too, whatever the running server allowed.
constexpr int SAVEGAME_PLAYERS = 1;

// "save NAME" and "load NAME".
void Host_SaveToFile_f();
void Host_LoadFromFile_f();

// The comment of line 2: SAVEGAME_COMMENT_LENGTH characters and a zero, with no
// blank or control character in it. `text` holds SAVEGAME_COMMENT_LENGTH + 1 bytes.
void Host_BuildSaveComment(char* text);

// A save file read into memory. Blocks refer into the text that was read: `body`
// is the position just after the block's "{", ready for the entity-text readers.
struct SaveGamePair {
    std::string key;
    std::string value;
};
struct SaveGameBlock {
    const char* body;
    std::vector<SaveGamePair> pairs;
};
struct SaveGameFile {
    int version = 0;
    float spawn_parms[NUM_SPAWN_PARMS] = {};
    float skill = 0;
    std::string mapname;
    double time = 0;
    std::string lightstyles[MAX_LIGHTSTYLES];
    std::vector<SaveGameBlock> blocks;  // the globals block, then one per edict
};

// Reads and checks the form of a whole save text (ending at its first zero byte);
// touches no game state. False with the message to print in `error`.
bool Host_ReadSaveText(const char* text, SaveGameFile* save, char* error, size_t error_size);
// Checks every key and value of a read save against the current program set and
// the server's limits, so that applying it cannot fail half-way.
bool Host_CheckSaveAgainstProgram(const SaveGameFile& save, char* error, size_t error_size);
// Overwrites the running level (fresh on the save's map, its program current) with a
// checked save: light styles, globals, edicts, time and the first slot's spawn parameters.
void Host_ApplySave(const SaveGameFile& save);
