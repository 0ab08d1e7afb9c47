// The console bridge's link to its parent process: the shared request block,
// the parent's and the child's semaphores, the private done semaphore and the
// bridge thread.
//
// How the three numbers on the command line map to objects: each is a file
// descriptor that the parent leaves open across exec (so no name in a global
// namespace can be guessed or squatted, and nothing is left behind when either
// side dies).
//   "-HFILE n"   : a shared-memory object (shm_open, then shm_unlink, or
//                  memfd_create) sized by the parent; the bridge maps it for
//                  each request and unmaps it afterwards.
//   "-HPARENT n" and "-HCHILD n": shared-memory objects of at least
//                  sizeof(sem_t) bytes, each holding at offset 0 a POSIX
//                  semaphore that the parent initialised as process-shared
//                  (sem_init with pshared 1, value 0). The parent posts the
//                  first when a request is in the block; the bridge posts the
//                  second when the answer is.
// Values outside 1 to INT_MAX, descriptors that are not open, and objects too
// small for a semaphore are refused at start.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PlatBridgeOpen { ok, bad_handle, no_done };

// Maps the two semaphores and creates the done semaphore.
PlatBridgeOpen Plat_BridgeOpen(long long block, long long parent, long long child);
// Releases what Plat_BridgeOpen took (a failed thread start).
void Plat_BridgeClose();
// Starts the bridge thread on body; false when it cannot be created.
bool Plat_BridgeStartThread(void (*body)());
// Signals the done semaphore and waits for the thread to end (it ends within
// one wait period); nothing when the bridge was never opened.
void Plat_BridgeSignalDone();

// Bridge thread only: waits for the parent's signal (true) or the done signal (false).
bool Plat_BridgeWaitRequest();
// Bridge thread only: maps the whole block read-write; null when it cannot be
// mapped or is smaller than one word.
uint8_t* Plat_BridgeMapBlock(size_t* size);
void Plat_BridgeUnmapBlock(uint8_t* block, size_t size);
void Plat_BridgeSignalChild();

// Largest block the bridge maps; a larger object is used up to this size.
constexpr size_t PLAT_BRIDGE_MAX_BLOCK = 1u << 24;
