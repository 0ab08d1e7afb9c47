// The multiplayer and network menus through the key handler: transport choice, player setup,
// the LAN configuration's fields, the game options' wraps and start, and the search and server
// list on a host cache the test fills (no packet is sent).
#include <cstring>

#include "menus_env.h"
#include "server/server.h"

using namespace menus_test;

TEST_F(MenusTest, MultiplayerNeedsATransportAndSkipsMissingOnes) {
    Command("menu_multiplayer");
    Tap(K_ENTER);  // join, without any transport
    EXPECT_EQ(MenuState, m_multiplayer);
    Tap(K_UPARROW);
    EXPECT_EQ(m_netmenu.multiplayer_cursor, 2);
    Tap(K_ENTER);
    EXPECT_EQ(MenuState, m_setup);

    // Only TCP/IP: net select opens on item 3 and stays there.
    net_tcpipAvailable = 1;
    Command("menu_multiplayer");
    m_netmenu.multiplayer_cursor = 0;
    Tap(K_ENTER);
    EXPECT_EQ(MenuState, m_net);
    EXPECT_EQ(m_netmenu.net_cursor, 3);
    for (int key : {K_UPARROW, K_DOWNARROW, K_UPARROW, K_UPARROW}) {
        Tap(key);
        EXPECT_EQ(m_netmenu.net_cursor, 3) << key;
    }
    // With IPX as well, up goes to item 2 and wraps past the serial items.
    net_ipxAvailable = 1;
    Tap(K_UPARROW);
    EXPECT_EQ(m_netmenu.net_cursor, 2);
    Tap(K_UPARROW);
    EXPECT_EQ(m_netmenu.net_cursor, 3);
    Tap(K_ENTER);
    EXPECT_EQ(MenuState, m_lanconfig);
}

TEST_F(MenusTest, SetupWrapsColoursAndAppliesOnlyChanges) {
    Cvar_SetOrCreate("_cl_name", "a_player_name_longer_than_fifteen");
    Cvar_SetOrCreate("hostname", "host");
    Cvar_SetOrCreate("_cl_color", "208");  // shirt 13, pants 0
    Command("menu_setup");
    EXPECT_STREQ(m_netmenu.setup_myname, "a_player_name_l");
    EXPECT_EQ(m_netmenu.setup_top, 13);
    EXPECT_EQ(m_netmenu.setup_bottom, 0);
    EXPECT_EQ(m_netmenu.setup_cursor, 4);
    Tap(K_ENTER);  // nothing changed: nothing queued
    EXPECT_EQ(Queued(), "");
    EXPECT_EQ(MenuState, m_multiplayer);

    Cvar_SetOrCreate("_cl_name", "bob");
    Command("menu_setup");
    m_netmenu.setup_cursor = 2;
    Tap(K_RIGHTARROW);
    EXPECT_EQ(m_netmenu.setup_top, 0);
    Tap(K_DOWNARROW);
    Tap(K_LEFTARROW);
    EXPECT_EQ(m_netmenu.setup_bottom, 13);
    Tap(K_ESCAPE);  // discards
    EXPECT_EQ(MenuState, m_multiplayer);
    Command("menu_setup");
    EXPECT_EQ(m_netmenu.setup_top, 13);
    EXPECT_EQ(m_netmenu.setup_bottom, 0);

    // Typed fields: printable characters only, no double quote, at most 15.
    m_netmenu.setup_cursor = 1;
    Keys({K_BACKSPACE, 'x', '"', 200, 'y'});
    EXPECT_STREQ(m_netmenu.setup_myname, "boxy");
    m_netmenu.setup_cursor = 0;
    Keys({K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE});
    Type("0123456789abcdefgh");
    EXPECT_STREQ(m_netmenu.setup_hostname, "0123456789abcde");
    m_netmenu.setup_cursor = 3;
    Tap(K_ENTER);  // Enter on a colour row steps it up
    EXPECT_EQ(m_netmenu.setup_bottom, 1);
    m_netmenu.setup_cursor = 4;
    Tap(K_ENTER);
    EXPECT_EQ(Queued(), "name \"boxy\"\ncolor 13 1\n");
    EXPECT_STREQ(Cvar_StringOf("hostname"), "0123456789abcde");
}

TEST_F(MenusTest, LanConfigFieldsAndJoin) {
    net_tcpipAvailable = 1;
    net_defaultport = 26001;
    net_hostport = 27500;  // the port of the last game: the page starts from the default
    m_netmenu.multiplayer_cursor = 0;
    m_netmenu.net_cursor = 3;
    std::strcpy(m_connect_return.reason, "old");
    M_LanConfigMenu();
    EXPECT_EQ(m_netmenu.lan_cursor, 2);  // joining over TCP/IP starts on the address
    EXPECT_STREQ(m_netmenu.lan_port_text, "26001");
    EXPECT_STREQ(m_connect_return.reason, "");

    Tap(K_DOWNARROW);  // to the port row
    EXPECT_EQ(m_netmenu.lan_cursor, 0);
    Keys({'a', 'z', '-'});
    EXPECT_STREQ(m_netmenu.lan_port_text, "26001");
    Keys({K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE});
    EXPECT_STREQ(m_netmenu.lan_port_text, "0");
    Type("9999");
    EXPECT_EQ(m_netmenu.lan_port, 9999);
    Type("9");  // 99999 is refused
    EXPECT_STREQ(m_netmenu.lan_port_text, "9999");
    EXPECT_EQ(m_netmenu.lan_port, 9999);
    Tap(K_ENTER);  // nothing on the port row
    EXPECT_EQ(MenuState, m_lanconfig);

    Tap(K_UPARROW);
    EXPECT_EQ(m_netmenu.lan_cursor, 2);
    Type("127.0.0.1:9\"x0123456789012345678");
    EXPECT_STREQ(m_netmenu.lan_join_text, "127.0.0.1:9x012345678");
    Tap(K_ENTER);
    EXPECT_EQ(Queued(), "stopdemo\nconnect \"127.0.0.1:9x012345678\"\n");
    EXPECT_EQ(net_hostport, 9999);
    EXPECT_EQ(net_defaultport, 26001);  // the game's port is not the next page's default
    EXPECT_EQ(MenuState, m_none);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(m_connect_return.return_state, m_lanconfig);
    EXPECT_EQ(m_connect_return.return_on_error, 1);

    // A new game never rests on the join row, and shows the default port again.
    m_netmenu.multiplayer_cursor = 1;
    M_LanConfigMenu();
    EXPECT_EQ(m_netmenu.lan_cursor, 1);
    EXPECT_STREQ(m_netmenu.lan_port_text, "26001");
    Tap(K_DOWNARROW);
    EXPECT_EQ(m_netmenu.lan_cursor, 0);
    Tap(K_UPARROW);
    EXPECT_EQ(m_netmenu.lan_cursor, 1);
    Tap(K_DOWNARROW);
    EXPECT_EQ(m_netmenu.lan_cursor, 0);
}

TEST_F(MenusTest, GameOptionsWrapAndStartTheGame) {
    for (const char* v : {"coop", "teamplay", "skill", "fraglimit", "timelimit"}) Cvar_SetOrCreate(v, "0");
    svs.maxclients = 1;
    svs.maxclientslimit = 8;
    M_GameOptionsMenu();
    EXPECT_EQ(m_netmenu.maxplayers, 8);

    struct Case {
        int row;
        const char* var;
        const char* before;
        int key;
        float after;
    };
    const Case cases[] = {
        {5, "fraglimit", "100", K_RIGHTARROW, 0},  {5, "fraglimit", "0", K_LEFTARROW, 100},
        {6, "timelimit", "60", K_RIGHTARROW, 0},   {6, "timelimit", "0", K_LEFTARROW, 60},
        {4, "skill", "3", K_RIGHTARROW, 3},        {4, "skill", "0", K_LEFTARROW, 0},
        {4, "skill", "nan", K_ENTER, 1},           {3, "teamplay", "2", K_RIGHTARROW, 0},
        {3, "teamplay", "0", K_LEFTARROW, 2},      {2, "coop", "0", K_ENTER, 1},
    };
    for (const Case& c : cases) {
        SetVar(c.var, c.before);
        m_netmenu.options_cursor = c.row;
        Tap(c.key);
        EXPECT_FLOAT_EQ(Cvar_ValueOf(c.var), c.after) << c.var << " " << c.before << " " << c.key;
    }

    // More players than slots raise the warning, which the draw clears after 5 seconds.
    m_netmenu.options_cursor = 1;
    host_wall_seconds = 100;
    Tap(K_RIGHTARROW);
    EXPECT_EQ(m_netmenu.maxplayers, 8);
    EXPECT_EQ(m_netmenu.warning, 1);
    host_wall_seconds = 104.9;
    M_DrawMenus();
    EXPECT_EQ(m_netmenu.warning, 1);
    host_wall_seconds = 105.1;
    M_DrawMenus();
    EXPECT_EQ(m_netmenu.warning, 0);
    for (int i = 0; i < 10; i++) Tap(K_LEFTARROW);
    EXPECT_EQ(m_netmenu.maxplayers, 2);

    // Episodes and levels wrap; the "Extra Maps" episode exists only with maps.
    m_netmenu.options_cursor = 7;
    Tap(K_LEFTARROW);
    int last_episode = m_netmenu.episode;
    EXPECT_GT(last_episode, 0);
    Tap(K_RIGHTARROW);
    EXPECT_EQ(m_netmenu.episode, 0);
    M_ExtraMapList.count = 1;
    std::strcpy(M_ExtraMapList.names[0], "extra1");
    Tap(K_LEFTARROW);
    EXPECT_EQ(m_netmenu.episode, last_episode + 1);
    m_netmenu.options_cursor = 8;
    Tap(K_RIGHTARROW);
    EXPECT_EQ(m_netmenu.level, 0);

    m_netmenu.options_cursor = 0;
    Keys({K_LEFTARROW, K_RIGHTARROW});  // the begin row takes no changes
    Sounds().clear();
    Tap(K_ENTER);
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"misc/menu2.wav"}));
    EXPECT_EQ(Queued(), "listen 0\nmaxplayers 2\nmap \"extra1\"\n");
    EXPECT_EQ(MenuState, m_gameoptions);  // the map command hands the keys to the game

    sv.active = 1;
    M_ExtraMapList.count = 0;  // the episode went away: back to the first level
    Tap(K_ENTER);
    EXPECT_EQ(Queued(), "disconnect\nlisten 0\nmaxplayers 2\nmap \"start\"\n");
    sv.active = 0;
}

TEST_F(MenusTest, SearchAndSortedServerList) {
    net_tcpipAvailable = 1;
    m_netmenu.net_cursor = 3;
    host_wall_seconds = 50;
    M_SearchMenu();
    EXPECT_EQ(MenuState, m_search);
    EXPECT_EQ(m_entersound, 0);
    EXPECT_EQ(net_searchRunning, 1);
    Keys({K_ESCAPE, K_ENTER});  // the search takes no keys
    EXPECT_EQ(MenuState, m_search);
    // Nothing found: the message stays 3 seconds, then the LAN configuration returns.
    net_searchRunning = 0;
    M_DrawMenus();
    EXPECT_EQ(MenuState, m_search);
    host_wall_seconds = 53.5;
    M_DrawMenus();
    EXPECT_EQ(MenuState, m_lanconfig);

    const char* names[] = {"beta", "Alpha", "alpha", "Zed"};
    hostcache_count = 4;
    for (int i = 0; i < 4; i++) {
        hostcache[i] = HostCacheEntry{};
        std::snprintf(hostcache[i].name, sizeof hostcache[i].name, "%s", names[i]);
        std::snprintf(hostcache[i].addressText, sizeof hostcache[i].addressText, "127.0.0.%d:26000", i + 1);
    }
    std::memset(hostcache[3].map, 'm', sizeof hostcache[3].map);  // no terminator
    M_SearchMenu();
    hostcache_count = 4;  // what the search would have found
    net_searchRunning = 0;
    M_DrawMenus();
    EXPECT_EQ(MenuState, m_slist);
    M_DrawMenus();
    EXPECT_STREQ(hostcache[0].name, "Alpha");
    EXPECT_STREQ(hostcache[1].name, "Zed");
    EXPECT_STREQ(hostcache[2].name, "alpha");
    EXPECT_STREQ(hostcache[3].name, "beta");
    Tap(K_UPARROW);
    EXPECT_EQ(m_netmenu.slist_cursor, 3);
    Tap(K_RIGHTARROW);
    EXPECT_EQ(m_netmenu.slist_cursor, 0);
    Tap(K_DOWNARROW);
    Tap(K_ENTER);
    EXPECT_EQ(Queued(), "connect \"127.0.0.4:26000\"\n");
    EXPECT_EQ(MenuState, m_none);
    EXPECT_EQ(m_connect_return.return_state, m_slist);
    EXPECT_EQ(m_connect_return.return_on_error, 1);
    EXPECT_EQ(m_netmenu.slist_sorted, 0);
    hostcache_count = 0;
}
