// Dedicated console bridge: a parent process that started the dedicated server
// drives its console through a shared request block and two semaphores: it
// types text into the console's input, reads rows of the console's screen and
// reads or changes the console's height. Requests are answered on a thread of
// the bridge's own that touches nothing but the console's model
// (platform/bridge_console.h); the engine reads the typed text through its
// ordinary console line reader. How the three numbers map to objects is
// described in platform/bridge_ipc.h.
//
// Request block (little-endian 32-bit words, sized by the parent):
//   offset 0: request code on entry, result on return (1 success, 0 failure;
//             unchanged for an unknown code, which is still answered)
//   2 type text   data: zero-terminated text at 4 (line feeds become carriage
//                 returns in place)
//   3 read rows   data: first row at 4, last row at 8; answer: the rows'
//                 characters (80 a row) from 4 on, then a zero
//   4 get height  answer: the buffer's height in rows at 4
//   5 set height  data: rows at 4; the console becomes 80 columns by that
// Every range and text is checked against the block's size: a request whose
// answer does not fit, or whose text has no terminator inside the block, fails.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kBridgeTypeText = 2,
    kBridgeReadRows = 3,
    kBridgeGetHeight = 4,
    kBridgeSetHeight = 5,
};

// Starts the bridge with the three values passed on the command line (0 for a
// missing switch); does nothing unless all three are non-zero. Start failures
// print and leave the bridge off.
void Sys_StartConsoleBridge(long long file_mapping, long long parent_event, long long child_event);
// Ends the bridge thread when it runs; safe to call when it never started.
void Sys_StopConsoleBridge();
// The thread's body.
void Sys_ConsoleBridgeThread();

// Answers the request in a mapped block of `size` bytes (size >= 4).
void Sys_BridgeAnswer(uint8_t* block, size_t size);

// Resizes the console to columns x rows (limited to the largest window): 1 on
// success, 0 on failure.
int Sys_SetConsoleSize(int columns, int rows);
// The four requests, each returning the result word. `room` is the number of
// block bytes from the text or destination to the end of the block.
int Sys_BridgeTypeText(char* text, size_t room);
int Sys_BridgeReadRows(uint8_t* dest, size_t room, int32_t first, int32_t last);
int Sys_BridgeGetHeight(int32_t* rows);
int Sys_BridgeSetHeight(int32_t rows);
// The scan code given to a typed character.
int Sys_BridgeScanCode(int c);
