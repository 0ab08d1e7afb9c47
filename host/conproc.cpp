// Dedicated console bridge: start and stop on the main thread, and the bridge
// thread that answers the parent's requests one at a time. The thread reads
// every field of the block once into locals before checking it, so a parent
// that changes the block meanwhile cannot move a checked range.
// Needs the platform's bridge link (platform/bridge_ipc.h), its console model
// (platform/bridge_console.h), the platform console for the thread's one
// message, and the engine console for start-up messages.
#include "host/conproc.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "platform/bridge_console.h"
#include "platform/bridge_ipc.h"
#include "platform/console.h"

namespace {

// Rows are read 80 characters at a time, whatever the buffer's width.
constexpr int kBridgeColumns = 80;

bool bridge_started;

uint32_t ReadWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteWord(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// One step of a resize: the window and the buffer change in the order that
// keeps the window inside the buffer.
bool ResizeStep(int new_size, int old_size, bool rows, int left, int top, int right, int bottom,
                int width, int height) {
    if (new_size < old_size) {
        if (!Plat_BridgeConsoleSetWindow(left, top, right, bottom)) return false;
        return Plat_BridgeConsoleSetBuffer(rows ? width : new_size, rows ? new_size : height);
    }
    if (new_size > old_size) {
        if (!Plat_BridgeConsoleSetBuffer(rows ? width : new_size, rows ? new_size : height)) return false;
        return Plat_BridgeConsoleSetWindow(left, top, right, bottom);
    }
    return true;
}

}  // namespace

int Sys_SetConsoleSize(int columns, int rows) {
    // The sizes come from the parent process: refuse what no console can be before any
    // window edge (size - 1) is worked out, so that no value can overflow.
    if (columns < 1 || rows < 1) return 0;
    int max_columns, max_rows;
    Plat_BridgeConsoleLargest(&max_columns, &max_rows);
    if (columns > max_columns) columns = max_columns;
    if (rows > max_rows) rows = max_rows;

    PlatConsoleInfo info;
    if (!Plat_BridgeConsoleInfo(&info)) return 0;
    if (!ResizeStep(rows, info.height, true, 0, 0, info.width - 1, rows - 1, info.width, info.height)) return 0;

    if (!Plat_BridgeConsoleInfo(&info)) return 0;
    if (!ResizeStep(columns, info.width, false, 0, 0, columns - 1, info.height - 1, info.width, info.height))
        return 0;
    return 1;
}

int Sys_BridgeScanCode(int c) {
    if (c == '\r') return 28;
    if (c >= 'a' && c <= 'z') return c - 32 - 35;
    if (c >= 'A' && c <= 'Z') return c - 35;
    if (c >= '0' && c <= '9') return c - 46;
    return c;
}

int Sys_BridgeTypeText(char* text, size_t room) {
    const void* end = std::memchr(text, 0, room);
    if (!end) return 0;
    size_t length = static_cast<size_t>(static_cast<const char*>(end) - text);
    // Two events a character; a text the input queue could never hold is refused
    // before anything is built for it.
    if (length > static_cast<size_t>(PLAT_CONSOLE_MAX_EVENTS / 2)) return 0;
    std::string copy(text, length);

    std::vector<PlatKeyEvent> events;
    events.reserve(length * 2);
    for (size_t i = 0; i < length; i++) {
        if (copy[i] == '\n') {
            copy[i] = '\r';
            text[i] = '\r';
        }
        int c = static_cast<unsigned char>(copy[i]);
        int upper = (c >= 'a' && c <= 'z') ? c - 32 : c;
        PlatKeyEvent e{};
        e.repeat_count = 1;
        e.virtual_key = static_cast<signed char>(upper);
        e.scan_code = Sys_BridgeScanCode(c);
        e.character = c;
        e.control_state = (c >= 'A' && c <= 'Z') ? 0x80 : 0;
        e.key_down = 1;
        events.push_back(e);
        e.key_down = 0;
        events.push_back(e);
    }
    // All or nothing: half a command line in the input would run as something else.
    return Plat_BridgeConsoleWriteKeys(events.data(), static_cast<int>(events.size())) ? 1 : 0;
}

int Sys_BridgeReadRows(uint8_t* dest, size_t room, int32_t first, int32_t last) {
    if (first < 0 || last < first) return 0;
    PlatConsoleInfo info;
    if (!Plat_BridgeConsoleInfo(&info) || first >= info.height) return 0;
    int64_t wanted = (int64_t(last) - first + 1) * kBridgeColumns;
    int64_t available = (int64_t(info.height) - first) * info.width;
    int64_t count = wanted < available ? wanted : available;
    if (count + 1 > static_cast<int64_t>(room)) return 0;
    int read = Plat_BridgeConsoleReadChars(reinterpret_cast<char*>(dest), static_cast<int>(count), count, 0, first);
    if (read < 0) return 0;
    dest[read] = 0;
    return 1;
}

int Sys_BridgeGetHeight(int32_t* rows) {
    PlatConsoleInfo info;
    if (!Plat_BridgeConsoleInfo(&info)) return 0;
    *rows = info.height;
    return 1;
}

int Sys_BridgeSetHeight(int32_t rows) { return Sys_SetConsoleSize(kBridgeColumns, rows); }

void Sys_BridgeAnswer(uint8_t* block, size_t size) {
    if (size < 4) return;
    uint32_t code = ReadWord(block);
    int result;
    switch (code) {
    case kBridgeTypeText:
        result = Sys_BridgeTypeText(reinterpret_cast<char*>(block + 4), size - 4);
        break;
    case kBridgeReadRows:
        if (size < 12) {
            result = 0;
            break;
        }
        result = Sys_BridgeReadRows(block + 4, size - 4, static_cast<int32_t>(ReadWord(block + 4)),
                                    static_cast<int32_t>(ReadWord(block + 8)));
        break;
    case kBridgeGetHeight: {
        int32_t rows = 0;
        result = size >= 8 ? Sys_BridgeGetHeight(&rows) : 0;
        if (result) WriteWord(block + 4, static_cast<uint32_t>(rows));
        break;
    }
    case kBridgeSetHeight:
        result = size >= 8 ? Sys_BridgeSetHeight(static_cast<int32_t>(ReadWord(block + 4))) : 0;
        break;
    default:
        return;
    }
    WriteWord(block, static_cast<uint32_t>(result));
}

void Sys_ConsoleBridgeThread() {
    while (Plat_BridgeWaitRequest()) {
        size_t size;
        uint8_t* block = Plat_BridgeMapBlock(&size);
        if (!block) {
            // The engine's console is the main thread's; this thread writes to
            // the platform console only.
            static const char message[] = "Invalid hfileBuffer\n";
            Plat_ConsoleWrite(message, sizeof message - 1);
            return;
        }
        Sys_BridgeAnswer(block, size);
        Plat_BridgeUnmapBlock(block, size);
        Plat_BridgeSignalChild();
    }
}

void Sys_StartConsoleBridge(long long file_mapping, long long parent_event, long long child_event) {
    if (!file_mapping || !parent_event || !child_event || bridge_started) return;
    switch (Plat_BridgeOpen(file_mapping, parent_event, child_event)) {
    case PlatBridgeOpen::ok:
        break;
    case PlatBridgeOpen::no_done:
        Con_WriteNoRedraw("Couldn't create heventDone\n");
        return;
    case PlatBridgeOpen::bad_handle:
        Con_WriteNoRedraw("Couldn't use the console bridge's handles %lld %lld %lld\n", file_mapping,
                          parent_event, child_event);
        return;
    }
    Plat_BridgeConsoleEnable();
    // Sized before the thread runs, so that no request meets a half-done resize.
    Sys_SetConsoleSize(kBridgeColumns, 25);
    if (!Plat_BridgeStartThread(Sys_ConsoleBridgeThread)) {
        Plat_BridgeClose();
        Con_WriteNoRedraw("Couldn't create YHOST thread\n");
        return;
    }
    bridge_started = true;
}

void Sys_StopConsoleBridge() {
    if (!bridge_started) return;
    Plat_BridgeSignalDone();
}
