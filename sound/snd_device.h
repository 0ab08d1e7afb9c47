// The sound output device below the mixer: opens one of two back ends on the platform's audio
// queue, fills the OutputBuffer descriptor, reports the play position in ring samples, hands
// mixed data to the device, mutes while the window is inactive, and closes.
//  - ring back end (preferred): the 64 KB ring is queued as far as the mixer has painted, from
//    the sound-clock time the queue has reached; the play position is what was queued minus
//    what still waits in the queue.
//  - block back end ("-wavonly", or when the ring back end fails): the same 64 KB cut into 64
//    blocks of 1024 bytes queued in ring order, at most 8 outstanding; the play position
//    follows the count of blocks sent.
// Needs the platform output (platform/snd_output.h), the command line and the console.
#pragma once

constexpr int kSndRingBytes = 65536;
constexpr int kSndBlockBytes = 1024;
constexpr int kSndBlockCount = 64;
constexpr int kSndDefaultSpeed = 11025;

extern int snd_ring_in_use;   // the ring back end is running
extern int snd_block_in_use;  // the block back end is running

// 1 when a back end is running, else 0.
int SNDDMA_OpenDevice();
// Play position in samples (all channels counted), wrapped to the ring.
int SNDDMA_PlayPosition();
// Block back end: retires played blocks and queues new ones.
void SNDDMA_QueueBlocks();
// Hands what the mixer painted since the last call to the device (either back end).
void SNDDMA_Submit();
// Ring back end: drops what the device has queued and not played yet (the play position moves
// on to the queue's end).
void SNDDMA_DropQueued();
// Ring back end: says which sound-clock time the queue's end stands for, when the clock is moved
// (a capture handing back, a reset); the next submit queues the ring from there.
void SNDDMA_SetQueueEnd(int time);
void SNDDMA_CloseDevice();
// Called when the window loses and regains the focus: the block output stops mixing, the ring
// output queues silence while muted.
void S_Mute();
void S_Unmute();
// Unmatched mutes of the ring output.
int SNDDMA_RingMuted();
// The output rate the next start uses: "-sndspeed" when given, not last and at least 10.
int SNDDMA_ChosenSpeed();
// Forgets which back ends worked, as at program start (tests).
void SNDDMA_ResetForTests();
