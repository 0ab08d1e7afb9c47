// The client's console commands: "fog", "saveloc", "mapname", "setcrono", "entities".
#include <fstream>
#include <sstream>

#include "client_env.h"
#include "core/cmd.h"
#include "core/cvar.h"

namespace {

using CommandsTest = ClientEnv;

// The command writes the numeric value of the four variables and leaves their strings alone, so
// gl_fogred reads 1 as a number and still "0.5" as text. Without arguments "fog" reports the
// numbers, which is why it prints 1.000000 and not 0.5.
TEST_F(CommandsTest, FogChangesValuesButNotTheSavedText) {
    for (const char* name : {"gl_fogred", "gl_foggreen", "gl_fogblue", "gl_fogenable"}) Cvar_SetOrCreate(name, "0.5");
    Cmd_RunLine("fog 1 0 0", kCmdSourceLocal);
    EXPECT_FLOAT_EQ(Cvar_Lookup("gl_fogenable")->value, 1);
    EXPECT_FLOAT_EQ(Cvar_Lookup("gl_fogred")->value, 1);
    EXPECT_FLOAT_EQ(Cvar_Lookup("gl_foggreen")->value, 0);
    EXPECT_STREQ(Cvar_StringOf("gl_fogred"), "0.5");
    Cmd_RunLine("fog", kCmdSourceLocal);
    EXPECT_TRUE(PrintedSince("\"fog\" is \"1.000000 0.000000 0.000000\""));
}

// Coordinates are written as whole eighths of a unit: 10.5 * 8 = 84, and -3.3 * 8 = -26.4, which
// becomes -26. A second call adds a line to the same file, and without a name that line ends in
// the space after the third number.
TEST_F(CommandsTest, SaveLocationAppendsEighthsAndTheWholeName) {
    FakeServerInfo(1);
    // FakeServerInfo named this model progs/m1.mdl. The new name matters because both the .loc
    // file and "mapname" take "e1m1" from the world model's name, without folder or extension.
    snprintf(models_[1].name, sizeof models_[1].name, "maps/e1m1.bsp");
    client_state.world_model = &models_[1];
    client_state.view_entity_number = 1;
    ClientEntity* view = CL_EntityNum(1);
    view->origin[0] = 10.5f;
    view->origin[1] = -3.3f;
    view->origin[2] = 0;
    std::filesystem::create_directories(models_test::GameDir() / "locs");
    Cmd_RunLine("saveloc front door", kCmdSourceLocal);
    Cmd_RunLine("saveloc", kCmdSourceLocal);  // no name: nothing past the line is read
    std::ifstream in(models_test::GameDir() / "locs" / "e1m1.loc");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "84 -26 0 front door\n84 -26 0 \n");
    EXPECT_TRUE(PrintedSince("'84 -26 0 front door' append to e1m1.loc"));
    Cmd_RunLine("mapname", kCmdSourceLocal);
    EXPECT_TRUE(PrintedSince("\"mapname\" is \"e1m1\""));
}

// Leaving out the count stores the delay and the command, while crono stays empty and cronotime
// stays 0.
TEST_F(CommandsTest, SetCronoWithTwoArgumentsRepeatsNothing) {
    Cmd_RunLine("setcrono 2 echo", kCmdSourceLocal);
    EXPECT_STREQ(Cvar_StringOf("cronostep"), "2");
    EXPECT_STREQ(Cvar_StringOf("cronocmd"), "echo");
    EXPECT_STREQ(Cvar_StringOf("crono"), "");
    EXPECT_STREQ(Cvar_StringOf("cronotime"), "0");
    Cmd_RunLine("setcrono", kCmdSourceLocal);
    EXPECT_TRUE(PrintedSince("setcrono <delay> <command> <times>"));
    EXPECT_TRUE(PrintedSince("times = -1, forever. 1"));
}

// Entity 1 has no model and is listed as EMPTY; entity 2 shows its model's name and frame 3.
TEST_F(CommandsTest, EntitiesListsModelsAndEmptySlots) {
    FakeServerInfo(1);
    ClientEntity* e = CL_EntityNum(2);
    e->model = &models_[2];
    e->frame = 3;
    Cmd_RunLine("entities", kCmdSourceLocal);
    EXPECT_TRUE(PrintedSince("1:EMPTY"));
    EXPECT_TRUE(PrintedSince("2:progs/m2.mdl: 3"));
}

}  // namespace
