// The dedicated console's screen buffer and key queue for the console bridge.
// Output is laid out as a console with processed output would: line feed goes
// to the start of the next row, carriage return to the start of the row,
// backspace one column back, tab to the next multiple of 8, a full row wraps,
// and writing past the last row scrolls the buffer up by one.
#include "platform/bridge_console.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// Output text enters through PutChar into the cells, and injected key events wait in the queue
// until Plat_BridgeConsoleInput takes them. Everything here is guarded by model_lock; the helpers
// below take no lock themselves and rely on their caller holding it. While the console is on, the
// cells number exactly width * height and the window lies inside the buffer.
struct ConsoleModel {
    int width = 0, height = 0;
    // Window edges are inclusive, so right = -1 with left = 0 means a width of zero.
    int left = 0, top = 0, right = -1, bottom = -1;
    // cx may equal width after a row has been filled; the wrap waits for the next printable
    // character.
    int cx = 0, cy = 0;
    std::vector<char> cells;  // width * height, row after row
    std::deque<PlatKeyEvent> keys;
};

std::mutex model_lock;
ConsoleModel model;
// Atomic so that it can be tested without the lock. Output and input test it again, or find an
// empty queue, once they hold the lock.
std::atomic<bool> model_on{false};

void ScrollUp() {
    if (model.height <= 0) return;
    // The ranges overlap, which a forward move allows because the destination starts before the
    // source.
    std::move(model.cells.begin() + model.width, model.cells.end(), model.cells.begin());
    std::fill(model.cells.end() - model.width, model.cells.end(), ' ');
}

void NewLine() {
    model.cx = 0;
    if (++model.cy >= model.height) {
        ScrollUp();
        model.cy = model.height - 1;
    }
}

void PutChar(unsigned char c) {
    switch (c) {
    case '\n':
        NewLine();
        return;
    case '\r':
        model.cx = 0;
        return;
    case '\b':
        if (model.cx > 0) model.cx--;
        return;
    case '\a':
        return;
    case '\t': {
        // From column 3 the next stop is 8, from column 8 it is 16. The width test ends the fill
        // at the row's edge, so a tab never wraps by itself.
        int next = (model.cx / 8 + 1) * 8;
        while (model.cx < next && model.cx < model.width) PutChar(' ');
        return;
    }
    default:
        break;
    }
    // Wrapping late means that 80 characters and a line feed in an 80-column buffer advance one
    // row, not two.
    if (model.cx >= model.width) NewLine();
    model.cells[static_cast<size_t>(model.cy) * model.width + model.cx] = static_cast<char>(c);
    model.cx++;
}

}  // namespace

void Plat_BridgeConsoleEnable() {
    std::lock_guard<std::mutex> hold(model_lock);
    // Enabling twice keeps the text, cursor and queued keys already there.
    if (model_on) return;
    model = ConsoleModel{};
    model.width = 80;
    model.height = 25;
    model.right = 79;
    model.bottom = 24;
    model.cells.assign(80 * 25, ' ');
    model_on = true;
}

bool Plat_BridgeConsoleEnabled() { return model_on; }

void Plat_BridgeConsoleDisable() {
    std::lock_guard<std::mutex> hold(model_lock);
    model_on = false;
    // Drops queued keys too, so the pending count falls to zero.
    model = ConsoleModel{};
}

bool Plat_BridgeConsoleInfo(PlatConsoleInfo* info) {
    std::lock_guard<std::mutex> hold(model_lock);
    if (!model_on || !info) return false;
    *info = {model.width, model.height, model.left, model.top, model.right, model.bottom, model.cx, model.cy};
    return true;
}

void Plat_BridgeConsoleLargest(int* columns, int* rows) {
    if (columns) *columns = PLAT_CONSOLE_MAX_COLUMNS;
    if (rows) *rows = PLAT_CONSOLE_MAX_ROWS;
}

bool Plat_BridgeConsoleSetWindow(int left, int top, int right, int bottom) {
    std::lock_guard<std::mutex> hold(model_lock);
    if (!model_on) return false;
    if (left < 0 || top < 0 || right < left || bottom < top) return false;
    if (right >= model.width || bottom >= model.height) return false;
    // Inclusive edges again: 0 to 79 counts as 80 columns.
    if (right - left + 1 > PLAT_CONSOLE_MAX_COLUMNS || bottom - top + 1 > PLAT_CONSOLE_MAX_ROWS) return false;
    model.left = left;
    model.top = top;
    model.right = right;
    model.bottom = bottom;
    return true;
}

bool Plat_BridgeConsoleSetBuffer(int width, int height) {
    std::lock_guard<std::mutex> hold(model_lock);
    if (!model_on) return false;
    if (width > PLAT_CONSOLE_MAX_COLUMNS || height > PLAT_CONSOLE_MAX_ROWS) return false;
    // The window is never shrunk to fit. With a window of columns 0 to 79, a 60-column buffer is
    // refused until the window has been made smaller.
    if (width < model.right - model.left + 1 || height < model.bottom - model.top + 1) return false;
    if (width < 1 || height < 1) return false;
    // The window must still lie inside the buffer.
    if (model.right >= width || model.bottom >= height) return false;
    std::vector<char> cells(static_cast<size_t>(width) * height, ' ');
    // Keeps the top left part common to both sizes; a lower buffer loses its bottom rows, wherever
    // the cursor is.
    int keep_w = std::min(width, model.width), keep_h = std::min(height, model.height);
    for (int y = 0; y < keep_h; y++)
        std::copy_n(model.cells.begin() + static_cast<size_t>(y) * model.width, keep_w,
                    cells.begin() + static_cast<size_t>(y) * width);
    model.cells.swap(cells);
    model.width = width;
    model.height = height;
    // Pulls the cursor back inside, since PutChar indexes the cells by it.
    model.cx = std::min(model.cx, width - 1);
    model.cy = std::min(model.cy, height - 1);
    return true;
}

int Plat_BridgeConsoleReadChars(char* dest, int dest_size, int64_t count, int column, int row) {
    std::lock_guard<std::mutex> hold(model_lock);
    if (!model_on || !dest || dest_size < 0 || count < 0) return -1;
    if (column < 0 || row < 0 || column >= model.width || row >= model.height) return -1;
    // Reading runs on across row ends without separators. At width 80 and height 25, row 2, column
    // 5 starts at 165 and leaves 1835 cells. No terminator is written.
    int64_t start = static_cast<int64_t>(row) * model.width + column;
    int64_t available = static_cast<int64_t>(model.cells.size()) - start;
    int64_t n = std::min({count, available, static_cast<int64_t>(dest_size)});
    std::copy_n(model.cells.begin() + start, n, dest);
    return static_cast<int>(n);
}

bool Plat_BridgeConsoleWriteKeys(const PlatKeyEvent* events, int count) {
    std::lock_guard<std::mutex> hold(model_lock);
    if (!model_on || count < 0 || (count > 0 && !events)) return false;
    // A batch is queued whole or not at all.
    if (static_cast<int64_t>(model.keys.size()) + count > PLAT_CONSOLE_MAX_EVENTS) return false;
    model.keys.insert(model.keys.end(), events, events + count);
    return true;
}

int Plat_BridgeConsolePendingKeys() {
    std::lock_guard<std::mutex> hold(model_lock);
    return static_cast<int>(model.keys.size());
}

void Plat_BridgeConsoleOutput(const char* text, size_t length) {
    if (!model_on || !text) return;
    std::lock_guard<std::mutex> hold(model_lock);
    // The console may have been disabled between the first test and taking the lock, leaving no
    // cells to write to.
    if (!model_on || model.width <= 0 || model.height <= 0) return;
    for (size_t i = 0; i < length; i++) PutChar(static_cast<unsigned char>(text[i]));
}

int Plat_BridgeConsoleInput() {
    if (!model_on) return -1;
    std::lock_guard<std::mutex> hold(model_lock);
    while (!model.keys.empty()) {
        PlatKeyEvent e = model.keys.front();
        model.keys.pop_front();
        // Key presses are discarded and the release delivers the character, so a press and release
        // pair yields one. The mask keeps the result within 0 to 255, distinct from the -1 for no
        // input.
        if (!e.key_down) return e.character & 0xff;
    }
    return -1;
}
