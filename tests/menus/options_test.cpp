// The options menus through the key handler: the sub-menu list, the value changers with their
// clamps and wraps, and the key-bindings menu with its wait for a key.
#include <cmath>
#include <string>

#include "menus_env.h"

using namespace menus_test;

namespace {

// One row of the table in ChangersClampWrapAndToggle: the variables in "before" are set, one key
// is tapped with the cursor on "row" of the menu "state", and then the variables in "after" must
// hold. A case whose "after" equals its "before" checks a limit that the key may not pass.
struct ChangeCase {
    const char* name;
    int state;
    int row;
    std::vector<std::pair<const char*, const char*>> before;  // variables set first
    int key;
    std::vector<std::pair<const char*, float>> after;
};

}  // namespace

TEST_F(MenusTest, OptionsListOpensItsMenus) {
    Command("menu_options");
    const int opened[4] = {m_controls, m_sound, m_video, m_misc};
    for (int i = 0; i < 4; i++) {
        // Enter has moved to a sub-menu in the round before, so the list is made current again.
        // The sound flag is cleared too, so that the 1 below can come only from this Enter.
        MenuState = m_options;
        m_opts.options_cursor = i;
        m_entersound = 0;
        Tap(K_ENTER);
        EXPECT_EQ(MenuState, opened[i]);
        EXPECT_EQ(m_entersound, 1);
    }
    MenuState = m_options;
    m_opts.options_cursor = 0;
    Sounds().clear();
    Tap(K_UPARROW);
    EXPECT_EQ(m_opts.options_cursor, 3);
    Tap(K_DOWNARROW);
    EXPECT_EQ(m_opts.options_cursor, 0);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"misc/menu1.wav", "misc/menu1.wav"}));

    // Bind Keys on the controls menu opens the bindings with both sounds.
    Command("menu_controls");
    // Cleared after the command, so that the exact comparison below sees just what Enter plays.
    Sounds().clear();
    m_entersound = 0;
    Tap(K_ENTER);
    EXPECT_EQ(MenuState, m_keys);
    EXPECT_EQ(m_entersound, 1);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"misc/menu3.wav"}));
    // The cursors wrap over their own lengths.
    const std::pair<int, int*> lists[] = {{m_controls, &m_opts.controls_cursor}, {m_sound, &m_opts.sound_cursor},
                                          {m_video, &m_opts.video_cursor},       {m_misc, &m_opts.misc_cursor},
                                          {m_keys, &m_opts.keys_cursor}};
    // The last row of each list, in the order of "lists". Up from row 0 must land there and Down
    // must come back to 0, so a row added to a menu changes its number here: 28 stands for 29
    // video rows.
    const int last[] = {5, 1, 28, 8, 27};
    for (int i = 0; i < 5; i++) {
        MenuState = lists[i].first;
        *lists[i].second = 0;
        Tap(K_UPARROW);
        EXPECT_EQ(*lists[i].second, last[i]) << lists[i].first;
        Tap(K_DOWNARROW);
        EXPECT_EQ(*lists[i].second, 0) << lists[i].first;
    }
}

TEST_F(MenusTest, ChangersClampWrapAndToggle) {
    // Both fog distances keep 500 units between start and end: with the end at 1520 the start
    // stops at 1520 - 500 = 1020, with the end at 300 it is pulled down to -200, and an end moved
    // near a start of 3900 becomes 4400. Brightness runs backwards, so Right at 0.5 is already at
    // the limit and Left gives 0.55. A toggle flips on either arrow, and a "nan" value is replaced
    // by a number.
    const ChangeCase cases[] = {
        {"always run on", m_controls, 2, {{"cl_forwardspeed", "200"}, {"cl_backspeed", "200"}}, K_RIGHTARROW,
         {{"cl_forwardspeed", 400}, {"cl_backspeed", 400}}},
        {"always run off", m_controls, 2, {{"cl_forwardspeed", "400"}, {"cl_backspeed", "400"}}, K_LEFTARROW,
         {{"cl_forwardspeed", 200}, {"cl_backspeed", 200}}},
        {"mouse speed top", m_controls, 1, {{"sensitivity", "11"}}, K_RIGHTARROW, {{"sensitivity", 11}}},
        {"mouse speed nan", m_controls, 1, {{"sensitivity", "nan"}}, K_RIGHTARROW, {{"sensitivity", 1}}},
        {"invert mouse", m_controls, 3, {{"m_pitch", "0.022"}}, K_ENTER, {{"m_pitch", -0.022f}}},
        {"lookspring", m_controls, 4, {{"lookspring", "0.5"}}, K_LEFTARROW, {{"lookspring", 0}}},
        {"volume", m_sound, 1, {{"volume", "0.98"}}, K_RIGHTARROW, {{"volume", 1}}},
        {"music", m_sound, 0, {{"bgmvolume", "0.02"}}, K_LEFTARROW, {{"bgmvolume", 0}}},
        {"screen size", m_video, 0, {{"viewsize", "100"}}, K_LEFTARROW, {{"viewsize", 90}}},
        {"brightness floor", m_video, 1, {{"brightness", "0.5"}}, K_RIGHTARROW, {{"brightness", 0.5f}}},
        {"brightness up", m_video, 1, {{"brightness", "0.5"}}, K_LEFTARROW, {{"brightness", 0.55f}}},
        {"shadows", m_video, 2, {{"r_shadows", "0"}}, K_LEFTARROW, {{"r_shadows", 1}}},
        {"fog start near end", m_video, 12, {{"gl_fogstart", "1000"}, {"gl_fogend", "1520"}}, K_RIGHTARROW,
         {{"gl_fogstart", 1020}}},
        {"fog start low end", m_video, 12, {{"gl_fogstart", "0"}, {"gl_fogend", "300"}}, K_RIGHTARROW,
         {{"gl_fogstart", -200}}},
        {"fog end near start", m_video, 13, {{"gl_fogstart", "3900"}, {"gl_fogend", "4096"}}, K_LEFTARROW,
         {{"gl_fogend", 4400}}},
        {"crosshair", m_video, 17, {{"crosshair", "10"}}, K_RIGHTARROW, {{"crosshair", 10}}},
        {"sky slow", m_video, 28, {{"sv_skyvalue", "64"}}, K_RIGHTARROW, {{"sv_skyvalue", 64}}},
        {"particles nan", m_video, 23, {{"gl_particle_limiter", "nan"}}, K_LEFTARROW, {{"gl_particle_limiter", 0}}},
        {"wave", m_misc, 7, {{"r_wave", "20"}}, K_RIGHTARROW, {{"r_wave", 20}}},
        {"mapshots", m_misc, 8, {{"mapshots", "3"}}, K_RIGHTARROW, {{"mapshots", 0}}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& [name, value] : c.before) SetVar(name, value);
        // The menu is set directly instead of through its command, so the key destination has to
        // be set as well for the tap to reach the menu.
        MenuState = c.state;
        key_dest = key_menu;
        // The row goes into all four cursors, so a case need not say which one belongs to its
        // menu. Row 28 lies outside the sound list, which does no harm because the key goes to the
        // menu in c.state.
        m_opts.controls_cursor = m_opts.sound_cursor = m_opts.video_cursor = m_opts.misc_cursor = c.row;
        Sounds().clear();
        Tap(c.key);
        // One change sound per key, also when the value was at its limit and stayed the same.
        EXPECT_EQ(Sounds(), (std::vector<std::string>{"misc/menu3.wav"}));
        for (auto& [name, value] : c.after) EXPECT_NEAR(Cvar_ValueOf(name), value, 1e-4) << name;
        // Enter on a value row, as in "invert mouse", changes the value and leaves the menu open.
        EXPECT_EQ(MenuState, c.state);
    }
}

TEST_F(MenusTest, BindingsFindClearAndWaitForAKey) {
    Keys_Bind('w', "+forward");
    Keys_Bind(K_UPARROW, "+forward");
    Keys_Bind('x', "+forwardly");  // a binding that begins with the command counts too
    int keys[2];
    // Three keys match but there are two slots. They are not filled in the order of binding:
    // K_UPARROW was bound before 'x', yet 'x' takes the second slot, and K_UPARROW appears once
    // 'x' is unbound.
    M_FindBindings("+forward", keys);
    EXPECT_EQ(keys[0], 'w');
    EXPECT_EQ(keys[1], 'x');
    Keys_Bind('x', "");
    M_FindBindings("+forward", keys);
    EXPECT_EQ(keys[0], 'w');
    EXPECT_EQ(keys[1], K_UPARROW);
    M_FindBindings("+nothing", keys);
    EXPECT_EQ(keys[0], -1);
    EXPECT_EQ(keys[1], -1);

    Command("menu_keys");
    m_opts.keys_cursor = 3;  // walk forward
    Tap(K_ENTER);
    EXPECT_EQ(m_opts.bind_grab, 1);
    // Two keys were bound: both are cleared before the wait.
    EXPECT_STREQ(Keys_BindingOf('w'), "");
    EXPECT_STREQ(Keys_BindingOf(K_UPARROW), "");
    Tap('k');
    EXPECT_EQ(m_opts.bind_grab, 0);
    // An ordinary key is bound through a "bind" command in the queue, so the queue is handled
    // before the binding is read.
    Queued();
    EXPECT_STREQ(Keys_BindingOf('k'), "+forward");
    M_FindBindings("+forward", keys);
    EXPECT_EQ(keys[0], 'k');
    EXPECT_EQ(keys[1], -1);

    // The grave accent and Escape end the wait and bind nothing.
    for (int key : {(int)'`', (int)K_ESCAPE}) {
        // One key is bound here, not two, so Enter starts the wait without clearing it. That is
        // why 'k' must still be found after the wait ends.
        Tap(K_ENTER);
        Tap(key);
        EXPECT_EQ(m_opts.bind_grab, 0);
        // Escape ends the wait alone; the bindings menu stays open.
        EXPECT_EQ(MenuState, m_keys);
        Queued();
        M_FindBindings("+forward", keys);
        EXPECT_EQ(keys[0], 'k') << key;
        EXPECT_EQ(keys[1], -1) << key;
    }
    // A key whose name the "bind" command cannot read back is bound directly.
    Tap(K_ENTER);
    Tap('"');
    Queued();
    EXPECT_STREQ(Keys_BindingOf('"'), "+forward");
    // Backspace clears every key of the row.
    Tap(K_BACKSPACE);
    M_FindBindings("+forward", keys);
    // The slots fill from the first, so -1 here means that neither 'k' nor the double quote is
    // left on the row.
    EXPECT_EQ(keys[0], -1);
    Keys_Bind(K_DEL, "+forward");
    // The key being pressed is itself bound to the row, and it still works as the clearing key and
    // loses its own binding.
    Tap(K_DEL);
    EXPECT_STREQ(Keys_BindingOf(K_DEL), "");

    // Two keys bound, Enter, then Escape: the row is left unbound.
    Keys_Bind('a', "+forward");
    Keys_Bind('b', "+forward");
    Tap(K_ENTER);
    Tap(K_ESCAPE);
    M_FindBindings("+forward", keys);
    EXPECT_EQ(keys[0], -1);
    // The clearing happened at Enter, so Escape has nothing to restore and no command is queued.
    EXPECT_EQ(Queued(), "");
}
