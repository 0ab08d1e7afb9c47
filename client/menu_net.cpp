// Multiplayer and network menus: the multiplayer list, player setup, the transport choice, the
// LAN configuration, the options of a new game with the level tables, the search for local
// servers and the sorted server list. They act by queuing console commands and setting
// variables. There is no serial driver, so the modem and serial items are never selectable.
// Needs the classic menu core, the network layer (transports, port, search, host cache), the
// server's limits, the file system's map listing and the screen's loading plaque.
#include <cstdio>
#include <cstring>

#include "client/keys.h"
#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "host/services.h"
#include "net/net.h"
#include "render/services.h"
#include "server/services.h"

// Holds the choices that carry over from one menu to the next: multiplayer_cursor tells the LAN
// menu whether a game is joined or created, and net_cursor tells it which transport to show.
// Openers prepare their part of this state, key handlers change it, and draw functions read it
// each frame. Setup starts on row 4, "Accept Changes". A lan_cursor of -1 means that no row has
// been picked yet, and a maxplayers of 0 means that M_GameOptionsMenu still has to take a count
// from the server.
MenuNetState m_netmenu = [] {
    MenuNetState s{};
    s.setup_cursor = 4;
    s.lan_cursor = -1;
    return s;
}();

namespace {

// No serial or modem driver exists on this platform.
constexpr int kSerialAvailable = 0;

// Decides whether M_KeyMultiplayer opens the transport menu, and stops M_KeyNetSelect from looking
// for a usable item when there is none.
bool AnyTransport() { return kSerialAvailable || net_ipxAvailable || net_tcpipAvailable; }
// The multiplayer cursor keeps its row after that menu closes and so doubles as the mode. Every
// row other than 1 counts as joining.
bool NewGame() { return m_netmenu.multiplayer_cursor == 1; }
// The LAN menu labels every transport other than item 3 as IPX.
bool UsingTcp() { return m_netmenu.net_cursor == 3; }

// Takes the keys away from the game or console together with the state change, so that the next
// key press reaches the new menu. M_SearchMenu passes false to open without the entry sound.
void Open(int state, bool sound = true) {
    key_dest = key_menu;
    MenuState = state;
    if (sound) m_entersound = 1;
}

// Accepts the printable ASCII range, so key codes outside it never end up as text in a field.
bool Printable(int key) { return key >= 32 && key <= 126; }

// Appends a typed character to a bounded field; '"' would end the quoted argument the field
// is pasted into.
void TypeInto(char* text, int limit, int key) {
    // The limit leaves out the terminator, so the buffer must hold limit + 1 bytes: 15 for the
    // 16-byte names, 21 for the 22-byte address and 5 for the 6-byte port.
    int len = (int)std::strlen(text);
    if (!Printable(key) || key == '"' || len >= limit) return;
    text[len] = (char)key;
    text[len + 1] = 0;
}

// A field differs from its variable; a value longer than the field that the field still
// shows the start of is left whole rather than cut.
bool FieldChanged(const char* field, const char* var) {
    const char* value = Cvar_StringOf(var);
    size_t len = std::strlen(field);
    // 15 is the capacity of both setup fields. A 20-character variable shows its first 15
    // characters; if those still match, accepting the menu does not replace it with the short
    // form. A value of exactly 15 characters goes to the plain comparison.
    if (len == 15 && std::strlen(value) > 15 && !std::strncmp(field, value, 15)) return false;
    return std::strcmp(field, value) != 0;
}

void Backspace(char* text) {
    int len = (int)std::strlen(text);
    if (len > 0) text[len - 1] = 0;
}

// ---------------------------------------------------------------- level tables

struct MenuLevel {
    // The name goes into the "map" command, while the title is only shown.
    const char* name;
    const char* title;
};
struct MenuEpisode {
    const char* title;
    // An episode is a run of count neighbouring entries in its level table, starting at index
    // first.
    int first;
    int count;
};

// Episodes address these rows by index, so a row inserted or removed here means adjusting first
// and count in kBaseEpisodes. The deathmatch episode with first 2 and count 6 covers indexes 2 to
// 7.
const MenuLevel kBaseLevels[] = {
    {"start", "Entrance"},
    {"hall", "The Great Hall"},
    // The deathmatch episode: the quick menu "dmmaps" offers its first, second, third and sixth.
    {"start", "Entrance Arena"},
    {"hall", "Hall Arena"},
    {"start", "Entrance Duel"},
    {"hall", "Hall Duel"},
    {"start", "Entrance Rush"},
    {"hall", "Hall Rush"},
};
// M_DeathmatchLevel takes whatever episode stands last, so a new one has to go before "Deathmatch
// Arena".
const MenuEpisode kBaseEpisodes[] = {
    {"Welcome to Dravenho", 0, 1},
    {"The Great Hall", 1, 1},
    {"Deathmatch Arena", 2, 6},
};
const MenuLevel kSembrixLevels[] = {
    {"start", "Entrance"},
    {"hall", "The Great Hall"},
};
const MenuEpisode kSembrixEpisodes[] = {
    {"Welcome to Dravenho", 0, 1},
    {"The Great Hall", 1, 1},
};
const MenuLevel kTarvelLevels[] = {
    {"start", "Entrance"},
    {"hall", "The Great Hall"},
};
const MenuEpisode kTarvelEpisodes[] = {
    {"Welcome to Dravenho", 0, 1},
    {"The Great Hall", 1, 1},
};

struct LevelSet {
    const MenuLevel* levels;
    const MenuEpisode* episodes;
    int episode_count;
    bool extra_maps;  // an "Extra Maps" episode follows the table
};

// The set is worked out anew at each use instead of being stored, so a change of the switches
// takes effect at once. com_sembrix wins if both are set, and only the base tables can be followed
// by extra maps.
LevelSet CurrentSet() {
    if (com_sembrix) return {kSembrixLevels, kSembrixEpisodes, (int)std::size(kSembrixEpisodes), false};
    if (com_tarvel) return {kTarvelLevels, kTarvelEpisodes, (int)std::size(kTarvelEpisodes), false};
    return {kBaseLevels, kBaseEpisodes, (int)std::size(kBaseEpisodes), true};
}

// The "Extra Maps" episode only exists while it has maps: an empty one would leave "begin game"
// without a map and the level step without a modulus.
int EpisodeCount(const LevelSet& set) {
    // With the three base episodes and at least one extra map the count is 4, and index 3 is the
    // extra episode.
    return set.episode_count + (set.extra_maps && M_ExtraMapList.count > 0 ? 1 : 0);
}
// Looks only at the index, not at whether extra maps exist. ClampSelection has to run first,
// because it drops that index while the list is empty.
bool IsExtraEpisode(const LevelSet& set, int episode) { return set.extra_maps && episode == set.episode_count; }
// The episode must already be in range, as the table is indexed without a check.
int LevelCount(const LevelSet& set, int episode) {
    if (IsExtraEpisode(set, episode)) return M_ExtraMapList.count;
    return set.episodes[episode].count;
}

// Keeps the episode and level inside the current tables (the switches or the map list may have
// changed since they were chosen).
void ClampSelection() {
    LevelSet set = CurrentSet();
    int episodes = EpisodeCount(set);
    // A level number only has meaning within its episode, so replacing the episode also resets the
    // level. The episode is settled first because LevelCount below indexes the table with it.
    if (m_netmenu.episode < 0 || m_netmenu.episode >= episodes) {
        m_netmenu.episode = 0;
        m_netmenu.level = 0;
    }
    int levels = LevelCount(set, m_netmenu.episode);
    if (m_netmenu.level < 0 || m_netmenu.level >= levels) m_netmenu.level = 0;
}

// Needs a selection that has passed ClampSelection. In the base set, episode 2 with level 3 gives
// index 2 + 3 = 5, which is the map "hall".
const char* SelectedMap() {
    LevelSet set = CurrentSet();
    if (IsExtraEpisode(set, m_netmenu.episode)) return M_ExtraMapList.names[m_netmenu.level];
    return set.levels[set.episodes[m_netmenu.episode].first + m_netmenu.level].name;
}

}  // namespace

// Either output pointer may be null when the caller wants only the other text. Level 3 reads row 2
// + 3 = 5, "Hall Duel".
void M_DeathmatchLevel(int n, const char** file, const char** title) {
    // The deathmatch levels are the base table's last episode.
    const MenuEpisode& e = kBaseEpisodes[std::size(kBaseEpisodes) - 1];
    if (n < 0 || n >= e.count) return;
    if (file) *file = kBaseLevels[e.first + n].name;
    if (title) *title = kBaseLevels[e.first + n].title;
}

void M_ScanExtraMaps() {
    // Each scan rebuilds the list from the start. It can come out shorter than before, which is
    // one reason the selection is clamped again before use.
    M_ExtraMapList.count = 0;
    for (const std::string& file : COM_SearchPathFiles("maps", ".bsp")) {
        if (M_ExtraMapList.count >= M_EXTRA_MAPS) break;
        // Cuts the four characters of ".bsp", so "arena.bsp" becomes "arena". This relies on the
        // listing returning names with that ending.
        std::string name = file.substr(0, file.size() - 4);
        // A name goes into a "map" command line; quotes and separators could add a command.
        if (name.empty() || name.size() >= sizeof M_ExtraMapList.names[0]) continue;
        if (name.find_first_of("\";\n\r") != std::string::npos) continue;
        // The length check above leaves room for the terminator, so the name is copied whole. The
        // count rises only here, so rejected names leave no gaps.
        std::snprintf(M_ExtraMapList.names[M_ExtraMapList.count++], sizeof M_ExtraMapList.names[0], "%s",
                      name.c_str());
    }
}

// ---------------------------------------------------------------- multiplayer

void M_MultiplayerMenu_f() { Open(m_multiplayer); }

void M_DrawMultiplayer() {
    M_DrawPlaqueAndTitle("gfx/p_multi.lmp");
    M_PicAt(72, 32, Draw_CachePic("gfx/mp_menu.lmp"));
    M_DrawSpinningCursor(m_netmenu.multiplayer_cursor);
    // Explains on screen why Enter on the first two rows opens nothing in this case.
    if (!AnyTransport()) M_PlainTextAt(52, 148, "No Communications Available");
}

// Escape leaves for the quick menus through a queued command rather than by changing the state
// here. Enter on setup works without a transport, while the other two rows need one.
void M_KeyMultiplayer(int key) {
    switch (key) {
        case K_ESCAPE: M_Queue("ymenumode main"); break;
        case K_DOWNARROW:
            M_PlaySound("misc/menu1.wav");
            if (++m_netmenu.multiplayer_cursor > 2) m_netmenu.multiplayer_cursor = 0;
            break;
        case K_UPARROW:
            M_PlaySound("misc/menu1.wav");
            if (--m_netmenu.multiplayer_cursor < 0) m_netmenu.multiplayer_cursor = 2;
            break;
        case K_ENTER:
            m_entersound = 1;
            if (m_netmenu.multiplayer_cursor == 2) M_SetupMenu_f();
            else if (AnyTransport()) M_NetSelectMenu();
            break;
    }
}

// ---------------------------------------------------------------- setup

void M_SetupMenu_f() {
    Open(m_setup);
    // Longer texts are cut to the fields' 15 characters.
    std::snprintf(m_netmenu.setup_myname, sizeof m_netmenu.setup_myname, "%s", Cvar_StringOf("_cl_name"));
    std::snprintf(m_netmenu.setup_hostname, sizeof m_netmenu.setup_hostname, "%s", Cvar_StringOf("hostname"));
    float v = Cvar_ValueOf("_cl_color");
    // The variable packs both colours as top * 16 + bottom: 74 gives top 4 and bottom 10. The
    // range check comes before the conversion because a NaN or a value outside int has no defined
    // int result.
    int color = (v >= 0 && v < 256) ? (int)v : 0;
    m_netmenu.setup_top = m_netmenu.setup_oldtop = color / 16;
    m_netmenu.setup_bottom = m_netmenu.setup_oldbottom = color % 16;
    // Moves the remembered value along with the shown one, so a colour cut to 13 does not count as
    // a change by the player. For example, 255 unpacks to 15 and 15 and becomes 13 and 13.
    if (m_netmenu.setup_top > 13) m_netmenu.setup_top = m_netmenu.setup_oldtop = 13;
    if (m_netmenu.setup_bottom > 13) m_netmenu.setup_bottom = m_netmenu.setup_oldbottom = 13;
}

void M_DrawSetup() {
    // Screen heights of the cursor rows 0 to 4: hostname, name, shirt, pants and accept. The row
    // tests in M_KeySetup use the same numbering.
    static const int rows[5] = {40, 56, 80, 104, 140};
    M_DrawPlaqueAndTitle("gfx/p_multi.lmp");
    M_PlainTextAt(64, 40, "Hostname");
    M_DrawBox(160, 32, 16, 1);
    M_PlainTextAt(168, 40, m_netmenu.setup_hostname);
    M_PlainTextAt(64, 56, "Your name");
    M_DrawBox(160, 48, 16, 1);
    M_PlainTextAt(168, 56, m_netmenu.setup_myname);
    M_PlainTextAt(64, 80, "Shirt color");
    M_PlainTextAt(64, 104, "Pants color");
    M_DrawBox(64, 132, 14, 1);
    M_PlainTextAt(72, 140, "Accept Changes");
    M_PicAt(160, 64, Draw_CachePic("gfx/bigbox.lmp"));
    CachedPic* player = Draw_CachePic("gfx/menuplyr.lmp");
    // Colour numbers are passed as multiples of 16, so colour 4 becomes 64. The translation must
    // be set before the picture that is drawn with it.
    M_SetPlayerTranslation(m_netmenu.setup_top * 16, m_netmenu.setup_bottom * 16);
    M_TranslatedPicAt(172, 72, player);
    int cursor = m_netmenu.setup_cursor;
    M_CharAt(56, rows[cursor], M_BlinkChar());
    // Characters are 8 pixels wide, so after a five-letter name the text cursor stands at 168 + 40
    // = 208.
    if (cursor == 0) M_CharAt(168 + 8 * (int)std::strlen(m_netmenu.setup_hostname), rows[0], M_TextCursorChar());
    if (cursor == 1) M_CharAt(168 + 8 * (int)std::strlen(m_netmenu.setup_myname), rows[1], M_TextCursorChar());
}

// Edits stay in m_netmenu until Enter on row 4 applies them. Escape drops them, because
// M_SetupMenu_f reads the variables again at the next opening.
void M_KeySetup(int key) {
    int& cursor = m_netmenu.setup_cursor;
    switch (key) {
        case K_ESCAPE: M_MultiplayerMenu_f(); break;
        case K_UPARROW:
            M_PlaySound("misc/menu1.wav");
            if (--cursor < 0) cursor = 4;
            break;
        case K_DOWNARROW:
            M_PlaySound("misc/menu1.wav");
            if (++cursor > 4) cursor = 0;
            break;
        case K_LEFTARROW:
            if (cursor < 2 || cursor > 3) break;
            M_PlaySound("misc/menu3.wav");
            if (cursor == 2) m_netmenu.setup_top--;
            else m_netmenu.setup_bottom--;
            break;
        case K_RIGHTARROW:
        // Enter on a colour row jumps here too and so acts like the right arrow.
        right:
            if (cursor < 2 || cursor > 3) break;
            M_PlaySound("misc/menu3.wav");
            if (cursor == 2) m_netmenu.setup_top++;
            else m_netmenu.setup_bottom++;
            break;
        case K_ENTER:
            if (cursor < 2) break;
            if (cursor < 4) goto right;
            // Only what differs is sent, so accepting an untouched menu queues no commands.
            if (FieldChanged(m_netmenu.setup_myname, "_cl_name")) {
                // TypeInto refuses quotes, but the text copied from the variable when the menu
                // opened may contain one, and it would end the quoted argument early.
                if (std::strchr(m_netmenu.setup_myname, '"')) Con_Write("A name may not hold a double quote.\n");
                else M_Queue(COM_FormatTemp("name \"%s\"\n", m_netmenu.setup_myname));
            }
            if (FieldChanged(m_netmenu.setup_hostname, "hostname")) Cvar_Set("hostname", m_netmenu.setup_hostname);
            // Compares with the colours remembered at opening, which were already cut to the
            // menu's range.
            if (m_netmenu.setup_top != m_netmenu.setup_oldtop || m_netmenu.setup_bottom != m_netmenu.setup_oldbottom)
                M_Queue(COM_FormatTemp("color %i %i\n", m_netmenu.setup_top, m_netmenu.setup_bottom));
            m_entersound = 1;
            M_MultiplayerMenu_f();
            break;
        case K_BACKSPACE:
            if (cursor == 0) Backspace(m_netmenu.setup_hostname);
            if (cursor == 1) Backspace(m_netmenu.setup_myname);
            break;
        default:
            if (cursor == 0) TypeInto(m_netmenu.setup_hostname, 15, key);
            if (cursor == 1) TypeInto(m_netmenu.setup_myname, 15, key);
            break;
    }
    // Wraps the single step made above: 13 goes up to 14 and becomes 0, and 0 goes down to -1 and
    // becomes 13.
    if (m_netmenu.setup_top > 13) m_netmenu.setup_top = 0;
    if (m_netmenu.setup_top < 0) m_netmenu.setup_top = 13;
    if (m_netmenu.setup_bottom > 13) m_netmenu.setup_bottom = 0;
    if (m_netmenu.setup_bottom < 0) m_netmenu.setup_bottom = 13;
}

// ---------------------------------------------------------------- net select

namespace {
// One block for each net_cursor value, in menu order. Every line is padded to 24 characters, the
// width M_DrawNetSelect gives its box.
const char* const kNetHelp[4][4] = {
    {"                        ", " Two computers connected", "   through two modems.  ", "                        "},
    {"                        ", " Two computers connected", " by a null-modem cable. ", "                        "},
    {" Novell network LANs    ", " or Windows 95 DOS-box. ", "                        ", "(LAN=Local Area Network)"},
    {" Commonly used to play  ", " over the Internet, but ", " also used on a Local   ", " Area Network.          "},
};

bool NetItemAvailable(int item) {
    if (item <= 1) return kSerialAvailable;
    if (item == 2) return net_ipxAvailable;
    return net_tcpipAvailable;
}
}  // namespace

void M_NetSelectMenu() {
    Open(m_net);
    // Puts the cursor on a usable item by stepping back one and pressing Down. A usable current
    // item is thus kept, and otherwise the next usable one is found. With only TCP/IP present,
    // cursor 0 goes to -1 and then through 0, 1 and 2 to 3. Each step plays the move sound.
    if (m_netmenu.net_cursor >= 4 || m_netmenu.net_cursor < 0) m_netmenu.net_cursor = 0;
    m_netmenu.net_cursor--;
    M_KeyNetSelect(K_DOWNARROW);
}

void M_DrawNetSelect() {
    M_DrawPlaqueAndTitle("gfx/p_multi.lmp");
    if (kSerialAvailable) {
        M_PicAt(72, 32, Draw_CachePic("gfx/netmen1.lmp"));
        M_PicAt(72, 51, Draw_CachePic("gfx/netmen2.lmp"));
    }
    M_PicAt(72, 70, Draw_CachePic(net_ipxAvailable ? "gfx/netmen3.lmp" : "gfx/dim_ipx.lmp"));
    M_PicAt(72, 89, Draw_CachePic(net_tcpipAvailable ? "gfx/netmen4.lmp" : "gfx/dim_tcp.lmp"));
    M_DrawBox(56, 134, 24, 4);
    // The mask keeps the index within the four help blocks whatever the cursor holds.
    int item = m_netmenu.net_cursor & 3;
    for (int i = 0; i < 4; i++) M_TextAt(64, 142 + 8 * i, kNetHelp[item][i]);
    M_DrawSpinningCursor(item);
}

// Moves on past unusable items: after an arrow key the loop repeats the same step until it reaches
// a usable one.
void M_KeyNetSelect(int key) {
    // Each pass moves at most one step; four passes visit every item, and the menu only opens
    // with a transport, so the bound is never reached in practice.
    for (int pass = 0; pass < 5; pass++) {
        switch (key) {
            case K_ESCAPE: M_MultiplayerMenu_f(); return;
            case K_DOWNARROW:
                M_PlaySound("misc/menu1.wav");
                if (++m_netmenu.net_cursor >= 4) m_netmenu.net_cursor = 0;
                break;
            case K_UPARROW:
                M_PlaySound("misc/menu1.wav");
                if (--m_netmenu.net_cursor < 0) m_netmenu.net_cursor = 3;
                break;
            case K_ENTER:
                m_entersound = 1;
                // The serial items need a driver that does not exist.
                if (m_netmenu.net_cursor >= 2) M_LanConfigMenu();
                return;
        }
        if (m_netmenu.net_cursor < 0 || m_netmenu.net_cursor > 3) m_netmenu.net_cursor = 0;
        // Stops at a usable item. It also stops when no transport exists, since further steps
        // could not find one.
        if (NetItemAvailable(m_netmenu.net_cursor) || !AnyTransport()) return;
        // Only the arrows may move the cursor, so any other key leaves it where it is, even on an
        // unusable item.
        if (key != K_DOWNARROW && key != K_UPARROW) return;
    }
}

// ---------------------------------------------------------------- LAN configuration

void M_LanConfigMenu() {
    Open(m_lanconfig);
    // A starting row is chosen only at the first opening: the address row when joining over
    // TCP/IP, otherwise row 1. Later openings keep the player's last row.
    if (m_netmenu.lan_cursor == -1) m_netmenu.lan_cursor = (m_netmenu.multiplayer_cursor == 0 && UsingTcp()) ? 2 : 1;
    // A new game has no address row, so a cursor left there by an earlier join has to move to
    // "OK".
    if (NewGame() && m_netmenu.lan_cursor == 2) m_netmenu.lan_cursor = 1;
    // Each opening goes back to the default port, so a port typed earlier does not survive leaving
    // and reopening the menu.
    m_netmenu.lan_port = net_defaultport;
    std::snprintf(m_netmenu.lan_port_text, sizeof m_netmenu.lan_port_text, "%u", (unsigned)m_netmenu.lan_port);
    // Opening the menu this way cancels a pending return from a connection attempt and clears its
    // message, which would otherwise be drawn below the fields.
    m_connect_return.return_on_error = 0;
    m_connect_return.reason[0] = 0;
}

// The port changes at once, while the demo is stopped only when the command buffer runs.
static void M_StartNetwork() {
    M_Queue("stopdemo\n");
    if (m_netmenu.net_cursor >= 2) net_hostport = m_netmenu.lan_port;
}

void M_DrawLanConfig() {
    // Everything in this menu is placed relative to the left edge of the centred title picture. A
    // picture 200 wide gives a = (320 - 200) / 2 = 60.
    int a = (320 - M_PicWidth("gfx/p_multi.lmp")) / 2;
    int c = a + 8;
    M_PicAt(a, 4, Draw_CachePic("gfx/p_multi.lmp"));
    M_PlainTextAt(a, 32, COM_FormatTemp("%s - %s", NewGame() ? "New Game" : "Join Game", UsingTcp() ? "TCP/IP" : "IPX"));
    M_PlainTextAt(c, 52, "Address:");
    M_PlainTextAt(a + 80, 52, UsingTcp() ? net_myTcpipAddress : net_myIpxAddress);
    M_PlainTextAt(c, 72, "Port");
    M_DrawBox(a + 72, 64, 6, 1);
    M_PlainTextAt(a + 80, 72, m_netmenu.lan_port_text);
    if (NewGame()) {
        M_DrawBox(c, 84, 2, 1);
        M_PlainTextAt(a + 16, 92, "OK");
    } else {
        M_PlainTextAt(c, 92, "Search for local games...");
        M_PlainTextAt(c, 108, "Join game at:");
        M_DrawBox(a + 16, 116, 22, 1);
        M_PlainTextAt(a + 24, 124, m_netmenu.lan_join_text);
    }
    static const int rows[3] = {72, 92, 124};
    // An unset cursor is drawn as row 0 without being changed, so the -1 mark remains for
    // M_LanConfigMenu.
    int cursor = m_netmenu.lan_cursor < 0 || m_netmenu.lan_cursor > 2 ? 0 : m_netmenu.lan_cursor;
    M_CharAt(a, rows[cursor], M_BlinkChar());
    if (cursor == 0) M_CharAt(a + 80 + 8 * (int)std::strlen(m_netmenu.lan_port_text), 72, M_TextCursorChar());
    if (cursor == 2) M_CharAt(a + 24 + 8 * (int)std::strlen(m_netmenu.lan_join_text), 124, M_TextCursorChar());
    if (m_connect_return.reason[0]) M_PlainTextAt(c, 148, m_connect_return.reason);
}

void M_KeyLanConfig(int key) {
    int& cursor = m_netmenu.lan_cursor;
    if (cursor < 0 || cursor > 2) cursor = 0;
    switch (key) {
        case K_ESCAPE: M_NetSelectMenu(); break;
        case K_UPARROW:
            M_PlaySound("misc/menu1.wav");
            if (--cursor < 0) cursor = 2;
            break;
        case K_DOWNARROW:
            M_PlaySound("misc/menu1.wav");
            if (++cursor > 2) cursor = 0;
            break;
        case K_ENTER:
            // The port row needs no confirmation, because the end of this function takes over the
            // number after each key.
            if (cursor == 0) break;
            m_entersound = 1;
            M_StartNetwork();
            if (cursor == 1) {
                if (NewGame()) M_GameOptionsMenu();
                else M_SearchMenu();
                break;
            }
            if (std::strchr(m_netmenu.lan_join_text, '"')) {
                Con_Write("An address may not hold a double quote.\n");
                break;
            }
            // The way back is recorded before the menu closes, because the queued connect runs
            // only later.
            m_connect_return.return_state = m_lanconfig;
            m_connect_return.return_on_error = 1;
            key_dest = key_game;
            MenuState = m_none;
            M_Queue(COM_FormatTemp("connect \"%s\"\n", m_netmenu.lan_join_text));
            break;
        case K_BACKSPACE:
            if (cursor == 0) Backspace(m_netmenu.lan_port_text);
            if (cursor == 2) Backspace(m_netmenu.lan_join_text);
            break;
        default:
            if (cursor == 2) TypeInto(m_netmenu.lan_join_text, 21, key);
            if (cursor == 0 && key >= '0' && key <= '9') TypeInto(m_netmenu.lan_port_text, 5, key);
            break;
    }
    // Row 2 does not exist for a new game and is stepped over in the direction of travel. Up from
    // row 0 wraps to 2 and lands on 1, while Down from row 1 reaches 2 and lands on 0.
    if (NewGame() && cursor == 2) cursor = key == K_UPARROW ? 1 : 0;
    int port = COM_Atoi(m_netmenu.lan_port_text);
    // An out-of-range number leaves the old port, and rewriting the text from it undoes the key.
    // With 7000 in the field, another 0 makes 70000, which is above 65535, so the field shows 7000
    // again. The rewrite also removes leading zeros.
    if (port >= 0 && port <= 65535) m_netmenu.lan_port = port;
    std::snprintf(m_netmenu.lan_port_text, sizeof m_netmenu.lan_port_text, "%u", (unsigned)m_netmenu.lan_port);
}

// ---------------------------------------------------------------- game options

void M_GameOptionsMenu() {
    // The maps are listed only once per run from here, so files added later stay unseen until
    // something else calls M_ScanExtraMaps.
    static bool scanned;
    Open(m_gameoptions);
    if (!scanned) {
        M_ScanExtraMaps();
        scanned = true;
    }
    // Zero means no choice has been made yet, so the server's present count is taken. If that is
    // below two, as with a single-player count of 1, the server's limit is offered instead. A
    // later opening keeps the chosen number.
    if (m_netmenu.maxplayers == 0) m_netmenu.maxplayers = svs.maxclients;
    if (m_netmenu.maxplayers < 2) m_netmenu.maxplayers = svs.maxclientslimit;
    ClampSelection();
}

namespace {

const char* TeamplayText() {
    float v = Cvar_ValueOf("teamplay");
    // Converting only within this range keeps NaN and huge values away from the int cast. A
    // fraction is cut, so 1.5 reads as 1.
    int t = (v > -100 && v < 100) ? (int)v : 0;
    switch (t) {
        case 1: return "No Friendly Fire";
        case 2: return "Friendly Fire";
    }
    // Values 3 to 6 have names only in this mode, which matches the upper bound used in
    // M_ChangeGameOption. Elsewhere they read "Off".
    if (com_tarvel) {
        switch (t) {
            case 3: return "Tag";
            case 4: return "Capture the Flag";
            case 5: return "One Flag CTF";
            case 6: return "Three Team CTF";
        }
    }
    return "Off";
}

const char* SkillText() {
    float s = Cvar_ValueOf("skill");
    if (s == 0) return "Easy difficulty";
    if (s == 1) return "Normal difficulty";
    if (s == 2) return "Hard difficulty";
    // Takes every other value, including fractions such as 1.5.
    return "Nightmare difficulty";
}

// Whole-number view of a variable for display; out-of-range and NaN values show as 0.
int TruncOf(const char* name) {
    float v = Cvar_ValueOf(name);
    // Both limits lie well inside int, and NaN fails both comparisons.
    return (v > -1e9f && v < 1e9f) ? (int)v : 0;
}

// A changed value with its wrap: above `high` becomes `low`, below `low` becomes `high`.
float Wrap(float v, float low, float high) {
    if (v > high) return low;
    // The self-comparison is true only for NaN, which thus turns into a usable value. For the frag
    // limit, 100 + 10 = 110 becomes 0, and 0 - 10 becomes 100.
    if (v < low || v != v) return high;
    return v;
}

}  // namespace

void M_DrawGameOptions() {
    M_DrawPlaqueAndTitle("gfx/p_multi.lmp");
    M_DrawBox(152, 32, 10, 1);
    M_TextAt(160, 40, "begin game");
    M_TextAt(0, 56, "      Max players");
    M_TextAt(160, 56, COM_FormatTemp("%i", m_netmenu.maxplayers));
    M_TextAt(0, 64, "        Game Type");
    M_TextAt(160, 64, Cvar_ValueOf("coop") == 0 ? "Deathmatch" : "Cooperative");
    M_TextAt(0, 72, "        Teamplay");
    M_TextAt(160, 72, TeamplayText());
    M_TextAt(0, 80, "            Skill");
    M_TextAt(160, 80, SkillText());
    M_TextAt(0, 88, "       Frag Limit");
    int frags = TruncOf("fraglimit");
    M_TextAt(160, 88, frags ? COM_FormatTemp("%i frags", frags) : "none");
    M_TextAt(0, 96, "       Time Limit");
    int minutes = TruncOf("timelimit");
    M_TextAt(160, 96, minutes ? COM_FormatTemp("%i minutes", minutes) : "none");
    // Has to come before the table reads below, which do not check the episode or level.
    ClampSelection();
    LevelSet set = CurrentSet();
    M_TextAt(0, 112, "         Episode");
    M_TextAt(0, 120, "           Level");
    if (IsExtraEpisode(set, m_netmenu.episode)) {
        M_TextAt(160, 112, "Extra Maps");
        M_TextAt(160, 120, "Extra Map");
    } else {
        const MenuEpisode& e = set.episodes[m_netmenu.episode];
        M_TextAt(160, 112, e.title);
        M_TextAt(160, 120, set.levels[e.first + m_netmenu.level].title);
    }
    M_TextAt(160, 128, SelectedMap());
    // The index is the option number that M_ChangeGameOption switches on, so a new row must be
    // added in both places and in the cursor limits.
    static const int rows[9] = {40, 56, 64, 72, 80, 88, 96, 112, 120};
    int cursor = m_netmenu.options_cursor < 0 || m_netmenu.options_cursor > 8 ? 0 : m_netmenu.options_cursor;
    M_CharAt(144, rows[cursor], M_BlinkChar());
    if (m_netmenu.warning) {
        // The warning ends through drawing: the first frame five or more seconds of wall time
        // after it was raised clears the flag.
        if (host_wall_seconds - m_netmenu.warning_time < 5) {
            M_DrawBox(56, 138, 24, 4);
            M_TextAt(64, 146, "  More than 4 players   ");
            M_TextAt(64, 154, " requires using command ");
            M_TextAt(64, 162, "line parameters; please ");
            M_TextAt(64, 170, "   see the manual.      ");
        } else {
            m_netmenu.warning = 0;
        }
    }
}

// Steps the option under the cursor by dir, which is -1 or 1 in the calls from this menu. Row 0
// has no case because it starts the game.
void M_ChangeGameOption(int dir) {
    switch (m_netmenu.options_cursor) {
        case 1:
            m_netmenu.maxplayers += dir;
            // The player count stops at the limit instead of wrapping, and trying to pass it
            // raises the warning. The minimum of two is applied last and so wins over a smaller
            // limit.
            if (m_netmenu.maxplayers > svs.maxclientslimit) {
                m_netmenu.maxplayers = svs.maxclientslimit;
                m_netmenu.warning = 1;
                m_netmenu.warning_time = host_wall_seconds;
            }
            if (m_netmenu.maxplayers < 2) m_netmenu.maxplayers = 2;
            break;
        case 2: Cvar_SetNumber("coop", Cvar_ValueOf("coop") != 0 ? 0 : 1); break;
        case 3: {
            float high = com_tarvel ? 6 : 2;
            Cvar_SetNumber("teamplay", Wrap(Cvar_ValueOf("teamplay") + dir, 0, high));
            break;
        }
        case 4: {
            float s = Cvar_ValueOf("skill") + dir;
            // The negated test also catches NaN, which a plain s < 0 would let through. Skill
            // stops at 0 and 3 rather than wrapping.
            if (!(s >= 0)) s = 0;
            if (s > 3) s = 3;
            Cvar_SetNumber("skill", s);
            break;
        }
        case 5: Cvar_SetNumber("fraglimit", Wrap(Cvar_ValueOf("fraglimit") + 10 * dir, 0, 100)); break;
        case 6: Cvar_SetNumber("timelimit", Wrap(Cvar_ValueOf("timelimit") + 5 * dir, 0, 60)); break;
        case 7: {
            int count = EpisodeCount(CurrentSet());
            // The remainder of a negative number is negative in C++, so count is added before the
            // second remainder. Going left from episode 0 of 4 gives -1, then 3. The count cannot
            // be zero, as every table has episodes.
            m_netmenu.episode = ((m_netmenu.episode + dir) % count + count) % count;
            m_netmenu.level = 0;
            break;
        }
        case 8: {
            // LevelCount indexes by episode, so the episode must be valid before the count is
            // asked for.
            ClampSelection();
            int count = LevelCount(CurrentSet(), m_netmenu.episode);
            if (count > 0) m_netmenu.level = ((m_netmenu.level + dir) % count + count) % count;
            break;
        }
    }
}

void M_KeyGameOptions(int key) {
    int& cursor = m_netmenu.options_cursor;
    if (cursor < 0 || cursor > 8) cursor = 0;
    switch (key) {
        case K_ESCAPE: M_NetSelectMenu(); break;
        case K_UPARROW:
            M_PlaySound("misc/menu1.wav");
            if (--cursor < 0) cursor = 8;
            break;
        case K_DOWNARROW:
            M_PlaySound("misc/menu1.wav");
            if (++cursor > 8) cursor = 0;
            break;
        case K_LEFTARROW:
        case K_RIGHTARROW:
            if (cursor == 0) break;
            M_PlaySound("misc/menu3.wav");
            M_ChangeGameOption(key == K_LEFTARROW ? -1 : 1);
            break;
        case K_ENTER: {
            M_PlaySound("misc/menu2.wav");
            if (cursor != 0) {
                M_ChangeGameOption(1);
                break;
            }
            // The switches or map list may have changed since the last draw, so the choice is
            // checked again just before it is used.
            ClampSelection();
            const char* map = SelectedMap();
            if (!map[0]) break;
            // Queued commands run in this order: a running game is ended and the player count is
            // set before the map loads. The loading plaque is requested immediately, ahead of all
            // of them.
            if (sv.active) M_Queue("disconnect\n");
            M_Queue("listen 0\n");
            M_Queue(COM_FormatTemp("maxplayers %u\n", (unsigned)m_netmenu.maxplayers));
            SCR_ShowLoadingPlaque();
            M_Queue(COM_FormatTemp("map \"%s\"\n", map));
            break;
        }
    }
}

// ---------------------------------------------------------------- search and server list

void M_SearchMenu() {
    Open(m_search, false);
    // The search flags must be set before NET_ListServers_f starts the search. Clearing
    // search_completed makes M_DrawSearch take a new finishing time.
    net_searchSilent = 1;
    net_searchLocal = 0;
    m_netmenu.search_completed = 0;
    NET_ListServers_f();
}

void M_DrawSearch() {
    M_DrawCentredPic("gfx/p_multi.lmp", 4);
    M_DrawBox(108, 32, 12, 1);
    M_PlainTextAt(116, 40, "Searching...");
    // Drawing keeps the search going: each frame runs the network's poll procedures until the
    // search reports that it has ended.
    if (net_searchRunning) {
        NET_RunPollProcedures();
        return;
    }
    // The first frame after the search ends notes the time, from which the three seconds of the
    // "not found" message are counted.
    if (!m_netmenu.search_completed) {
        m_netmenu.search_completed = 1;
        m_netmenu.search_completed_time = host_wall_seconds;
    }
    // Any result opens the list at once. Without one, the LAN menu comes back after the message
    // has been shown.
    if (hostcache_count > 0) {
        M_ServerListMenu();
        return;
    }
    M_PlainTextAt(72, 64, "No Yarvo servers found");
    if (host_wall_seconds - m_netmenu.search_completed_time < 3.0) return;
    M_LanConfigMenu();
}

void M_ServerListMenu() {
    Open(m_slist);
    m_netmenu.slist_cursor = 0;
    m_connect_return.return_on_error = 0;
    m_connect_return.reason[0] = 0;
    // Leaves the sorting to the first draw of the list.
    m_netmenu.slist_sorted = 0;
}

// Host-cache texts came from the network; they are bounded copies, but make sure of the ends.
static int SlistCount() {
    // Keeps every loop and index over the host cache within the array, whatever the shared counter
    // holds.
    if (hostcache_count < 0) return 0;
    return hostcache_count > HOSTCACHESIZE ? HOSTCACHESIZE : hostcache_count;
}

void M_DrawServerList() {
    int count = SlistCount();
    // Sorts the host cache itself, once per opening, instead of a separate index. Screen row,
    // cursor and array index therefore stay the same number, which M_KeyServerList relies on when
    // it picks an address. After each outer pass, entry i holds the smallest name of those
    // remaining.
    if (!m_netmenu.slist_sorted) {
        for (int i = 0; i < count; i++)
            for (int j = i + 1; j < count; j++)
                if (std::strncmp(hostcache[j].name, hostcache[i].name, sizeof hostcache[i].name) < 0) {
                    HostCacheEntry t = hostcache[j];
                    hostcache[j] = hostcache[i];
                    hostcache[i] = t;
                }
        m_netmenu.slist_sorted = 1;
    }
    M_DrawCentredPic("gfx/p_multi.lmp", 4);
    for (int n = 0; n < count; n++) {
        const HostCacheEntry& h = hostcache[n];
        char name[sizeof h.name + 1], map[sizeof h.map + 1];
        // The precision stops the read at the field's size even if no terminator is there, and the
        // extra byte in the buffer holds the one written here.
        std::snprintf(name, sizeof name, "%.*s", (int)sizeof h.name, h.name);
        std::snprintf(map, sizeof map, "%.*s", (int)sizeof h.map, h.map);
        // A server with a maxUsers of 0 is listed without the player column.
        const char* line = h.maxUsers ? COM_FormatTemp("%-15.15s %-15.15s %2u/%2u\n", name, map, (unsigned)h.users,
                                                       (unsigned)h.maxUsers)
                                      : COM_FormatTemp("%-15.15s %-15.15s\n", name, map);
        M_TextAt(16, 32 + 8 * n, line);
    }
    M_CharAt(0, 32 + 8 * m_netmenu.slist_cursor, M_BlinkChar());
    if (m_connect_return.reason[0]) M_PlainTextAt(16, 148, m_connect_return.reason);
}

void M_KeyServerList(int key) {
    int count = SlistCount();
    switch (key) {
        case K_ESCAPE: M_LanConfigMenu(); break;
        case K_SPACE: M_SearchMenu(); break;
        case K_UPARROW:
        case K_LEFTARROW:
            M_PlaySound("misc/menu1.wav");
            // With an empty list this gives -1, which the last line of the function turns back
            // into 0.
            if (--m_netmenu.slist_cursor < 0) m_netmenu.slist_cursor = count - 1;
            break;
        case K_DOWNARROW:
        case K_RIGHTARROW:
            M_PlaySound("misc/menu1.wav");
            if (++m_netmenu.slist_cursor >= count) m_netmenu.slist_cursor = 0;
            break;
        case K_ENTER: {
            M_PlaySound("misc/menu2.wav");
            // Enter does nothing on an empty list, where the cursor rests at 0 but there is no
            // entry.
            if (m_netmenu.slist_cursor < 0 || m_netmenu.slist_cursor >= count) break;
            char address[sizeof hostcache[0].addressText + 1];
            std::snprintf(address, sizeof address, "%.*s", (int)sizeof hostcache[0].addressText,
                          hostcache[m_netmenu.slist_cursor].addressText);
            // A server's address text comes from the network and goes into a quoted argument.
            if (std::strchr(address, '"')) break;
            // Marks the server list, not the LAN menu, as the place to return to if the connection
            // fails.
            m_connect_return.return_state = m_slist;
            m_connect_return.return_on_error = 1;
            // Makes the next draw of the list sort the cache again.
            m_netmenu.slist_sorted = 0;
            key_dest = key_game;
            MenuState = m_none;
            M_Queue(COM_FormatTemp("connect \"%s\"\n", address));
            break;
        }
    }
    if (m_netmenu.slist_cursor < 0) m_netmenu.slist_cursor = 0;
}
