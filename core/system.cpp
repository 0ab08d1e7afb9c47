// System services core needs, on the platform layer's primitives: the clock, the dedicated
// console's output, the file handle table and the checked allocation.
#include "core/system.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/system.h"

// Keeps the program's time, prints to the dedicated console and maps small integer handles to
// stdio streams. Sys_Time sets the clock up on first use, then feeds each platform counter reading
// to Sys_ClockAdvance, which accumulates seconds. Opening a file stores its stream in a free slot
// of sys_handles; reading, writing and seeking look it up there, and closing empties the slot.
int sys_dedicated;

// ---------------------------------------------------------------- clock

void Sys_ClockSetup(SysClock* clock, uint64_t frequency) {
    int shift = 0;
    // Each halving of the frequency drops one low bit of later readings. 10,000,000 counts per
    // second becomes 1,250,000 with shift 3, a period of 0.8 microseconds.
    while ((frequency >> 32) != 0 || (uint32_t)frequency > 2000000u) {
        frequency >>= 1;
        shift++;
    }
    clock->shift = shift;
    clock->period = frequency ? 1.0 / (double)(uint32_t)frequency : 0.0;
    clock->previous = 0;
    clock->first = 1;
    clock->current = 0.0;
    clock->previous_returned = 0.0;
    clock->same_count = 0;
}

double Sys_ClockAdvance(SysClock* clock, uint64_t counter) {
    uint32_t reading = (uint32_t)(counter >> clock->shift);
    // The first reading is only a baseline, so the time already in current is returned unchanged.
    if (clock->first) {
        clock->previous = reading;
        clock->first = 0;
        return clock->current;
    }
    // Equal readings and small steps back never move the clock; a large step
    // back is the 32-bit reading wrapping around.
    if (reading <= clock->previous && clock->previous - reading < 0x10000000u) {
        clock->previous = reading;
        return clock->current;
    }
    // Unsigned subtraction stays right across a wrap: from 0xFFFFFFF0 to 0x10 the step back is too
    // large for the test above, and elapsed is 32.
    uint32_t elapsed = reading - clock->previous;
    clock->previous = reading;
    clock->current += elapsed * clock->period;
    // Far from zero a tiny increment can vanish in the double; nudge the clock on
    // so that callers waiting for time to pass are not stuck forever.
    if (clock->current == clock->previous_returned) {
        // Only readings that advanced the counter without changing the sum are counted; the
        // 100,001st in a row adds a whole second.
        if (++clock->same_count > 100000) {
            clock->current += 1.0;
            clock->same_count = 0;
        }
    } else {
        clock->same_count = 0;
    }
    clock->previous_returned = clock->current;
    return clock->current;
}

static SysClock sys_clock;
static bool sys_clock_ready;

void Sys_ClockPrepare() {
    uint64_t frequency = Plat_CounterFrequency();
    if (frequency == 0) Sys_Fatal("No hardware timer available");
    Sys_ClockSetup(&sys_clock, frequency);
    sys_clock_ready = true;
}

double Sys_Time() {
    if (!sys_clock_ready) Sys_ClockPrepare();
    return Sys_ClockAdvance(&sys_clock, Plat_ReadCounter());
}

void Sys_ResetClock() {
    if (!sys_clock_ready) Sys_ClockPrepare();
    // The order matters: Sys_Time takes the baseline reading now, so time runs from this call, and
    // only then is the start value stored.
    sys_clock.first = 1;
    Sys_Time();
    double start = 0.0;
    int i = COM_FindArg("-starttime");
    // The bound check covers "-starttime" as the last argument, with no value after it.
    if (i && i + 1 < com_argc) start = COM_DecimalFloat(com_argv[i + 1]);
    sys_clock.current = start;
    sys_clock.previous_returned = start;
}

// ---------------------------------------------------------------- dedicated console

void Sys_ConsoleWrite(const char* fmt, ...) {
    if (!sys_dedicated) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Plat_ConsoleWrite(text, strlen(text));
}

// ---------------------------------------------------------------- file handles

static FILE* sys_handles[SYS_MAX_HANDLES];

static FILE* Sys_Stream(int handle) {
    if (handle < 1 || handle >= SYS_MAX_HANDLES) return nullptr;
    return sys_handles[handle];
}

FILE* Sys_HandleStream(int handle) { return Sys_Stream(handle); }

int Sys_FindHandle() {
    // Slot 0 is skipped, so 0 is never a valid handle. The slot is not reserved until the caller
    // stores a stream in it.
    for (int i = 1; i < SYS_MAX_HANDLES; i++)
        if (!sys_handles[i]) return i;
    Sys_Fatal("out of handles");
}

int Sys_FileLength(FILE* stream) {
    long pos = ftell(stream);
    if (pos < 0 || fseek(stream, 0, SEEK_END) != 0) return -1;
    long end = ftell(stream);
    // Puts the position back, so a stream can be measured in the middle of reading.
    fseek(stream, pos, SEEK_SET);
    // Lengths are ints throughout the file system; a larger file cannot be read.
    if (end < 0 || end > INT_MAX) return -1;
    return (int)end;
}

int Sys_OpenForRead(const char* path, int* handle) {
    // Taking the slot first means a full table ends the program before a file is opened. If
    // opening fails, nothing was stored and the slot stays free.
    int i = Sys_FindHandle();
    FILE* f = fopen(path, "rb");
    if (!f) {
        *handle = -1;
        return -1;
    }
    int length = Sys_FileLength(f);
    if (length < 0) {
        fclose(f);
        *handle = -1;
        return -1;
    }
    sys_handles[i] = f;
    *handle = i;
    return length;
}

static unsigned sys_creation_count = 0;

int Sys_OpenForWrite(const char* path) {
    // Counted before the open, which creates the file or empties an existing one.
    sys_creation_count++;
    int i = Sys_FindHandle();
    FILE* f = fopen(path, "wb");
    if (!f) Sys_Fatal("Error opening %s: %s", path, strerror(errno));
    sys_handles[i] = f;
    return i;
}

void Sys_CloseHandle(int handle) {
    FILE* f = Sys_Stream(handle);
    // Handles that are out of range or already closed are ignored.
    if (!f) return;
    fclose(f);
    // Clearing the entry frees the number for reuse, so a kept copy of an old handle may later
    // reach another file.
    sys_handles[handle] = nullptr;
}

void Sys_SeekHandle(int handle, int position) {
    if (FILE* f = Sys_Stream(handle)) fseek(f, position, SEEK_SET);
}

int Sys_ReadHandle(int handle, void* dest, int count) {
    FILE* f = Sys_Stream(handle);
    // A negative count would turn into a huge size_t, so it is refused here. The result can be
    // below count at the end of the file.
    if (!f || count <= 0) return 0;
    return (int)fread(dest, 1, (size_t)count, f);
}

int Sys_WriteHandle(int handle, const void* data, int count) {
    FILE* f = Sys_Stream(handle);
    if (!f || count <= 0) return 0;
    return (int)fwrite(data, 1, (size_t)count, f);
}

int Sys_FileExists(const char* path) {
    FILE* f = fopen(path, "rb");
    // Existing here means that the file can be opened for reading. Both results are nonzero, so
    // callers must compare the value.
    if (!f) return -1;
    fclose(f);
    return 1;
}

void Sys_MakeDir(const char* path) {
    // Rises for every request, whether or not a folder is made.
    sys_creation_count++;
    Plat_MakeDir(path);
}

unsigned Sys_CreationCount() { return sys_creation_count; }

void* Sys_CheckedMalloc(size_t size) {
    // malloc(0) may return null, which would look like a lack of memory, so one byte is requested
    // instead.
    void* p = malloc(size ? size : 1);
    if (!p) Sys_Fatal("Not enough memory free; check disk space");
    return p;
}
