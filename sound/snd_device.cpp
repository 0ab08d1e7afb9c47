// The sound output device (see snd_device.h). All device work happens on the main thread: the
// platform queue is polled, never called back.
#include "sound/snd_device.h"

#include <cstdint>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "platform/snd_output.h"
#include "sound/capture.h"
#include "sound/sound.h"

int snd_ring_in_use;
int snd_block_in_use;

namespace {
OutputBuffer sn;                       // the descriptor while a back end runs
alignas(16) uint8_t snd_memory[kSndRingBytes];  // the ring both back ends play from
int snd_wave_only;
int snd_ring_worked;
int snd_block_worked;
int snd_first_start = 1;
int snd_sample_shift;        // bytes per sample - 1
int64_t snd_queued_bytes;    // ring back end: bytes handed to the platform queue
int snd_queue_end;           // ring back end: the sound-clock time the queue reaches
int64_t snd_blocks_sent;
int64_t snd_blocks_done;
int snd_ring_muted;          // ring back end: unmatched mutes; silence is queued meanwhile
alignas(16) uint8_t snd_silence[4096];

void FreeDevice() {
    if (snd_ring_in_use || snd_block_in_use) SndOut_Clear();
    SndOut_Close();
    snd_ring_in_use = 0;
    snd_block_in_use = 0;
    snd_queued_bytes = 0;
    snd_queue_end = 0;
    snd_blocks_sent = snd_blocks_done = 0;
    snd_ring_muted = 0;
    sn.buffer = nullptr;
}

void FillDescriptor(int speed) {
    std::memset(&sn, 0, sizeof sn);
    sn.channels = 2;
    sn.samplebits = 16;
    sn.speed = speed;
    shm = &sn;
}

// Opens the output for the descriptor's format; says why when it cannot.
bool OpenOutput() {
    char err[256];
    if (!SndOut_Open(sn.speed, sn.channels, sn.samplebits, err, sizeof err)) {
        Con_WriteNoRedraw("Sound device could not be opened: %s\n", err);
        return false;
    }
    return true;
}

// The ring emptied and described to the mixer for the opened output.
void ClearRing() {
    std::memset(snd_memory, 0, sizeof snd_memory);
    sn.soundalive = 1;
    sn.splitbuffer = 0;
    sn.samples = kSndRingBytes / (sn.samplebits / 8);
    sn.samplepos = 0;
    sn.submission_chunk = 1;
    sn.buffer = snd_memory;
    snd_sample_shift = sn.samplebits / 8 - 1;
}

bool StartRing() {
    FillDescriptor(SNDDMA_ChosenSpeed());
    if (!OpenOutput()) return false;
    if (snd_first_start)
        Con_WriteNoRedraw("   %d channel(s)\n   %d bits/sample\n   %lld bytes/sec\n", sn.channels, sn.samplebits,
                          static_cast<long long>(sn.speed) * sn.channels * sn.samplebits / 8);
    ClearRing();
    snd_queued_bytes = 0;
    snd_queue_end = paintedtime;
    snd_ring_in_use = 1;
    return true;
}

bool StartBlocks() {
    snd_blocks_sent = snd_blocks_done = 0;
    FillDescriptor(SNDDMA_ChosenSpeed());
    if (!OpenOutput()) return false;
    ClearRing();
    snd_block_in_use = 1;
    return true;
}

// Queues ring bytes [from, from + count) in ring order, wrapping at its end. While muted the
// same amount of silence goes instead, so the clock and the mixing carry on unheard.
bool QueueRing(int64_t from, int count) {
    while (snd_ring_muted > 0 && count > 0) {
        int n = count < static_cast<int>(sizeof snd_silence) ? count : static_cast<int>(sizeof snd_silence);
        if (!SndOut_Queue(snd_silence, n)) return false;
        count -= n;
    }
    while (count > 0) {
        int at = static_cast<int>(from % kSndRingBytes);
        int n = kSndRingBytes - at;
        if (n > count) n = count;
        if (!SndOut_Queue(snd_memory + at, n)) return false;
        from += n;
        count -= n;
    }
    return true;
}
}  // namespace

int SNDDMA_ChosenSpeed() {
    int i = COM_FindArg("-sndspeed");
    if (i && i < com_argc - 1) {
        int speed = COM_Atoi(COM_Arg(i + 1));
        // A rate this low would make the mixer's step sizes and the ring's duration absurd.
        if (speed >= 10) return speed;
        Con_WriteNoRedraw("-sndspeed %s refused: the rate must be at least 10\n", COM_Arg(i + 1));
    }
    return kSndDefaultSpeed;
}

int SNDDMA_OpenDevice() {
    if (COM_FindArg("-wavonly")) snd_wave_only = 1;
    snd_ring_in_use = 0;
    snd_block_in_use = 0;

    if (!snd_wave_only && (snd_first_start || snd_ring_worked)) {
        if (StartRing()) {
            snd_ring_worked = 1;
            if (snd_first_start) Con_WriteNoRedraw("Ring sound initialized\n");
        } else {
            snd_ring_worked = 0;
            Con_WriteNoRedraw("Ring sound failed to init\n");
            FreeDevice();
        }
    }
    if (!snd_ring_in_use && (snd_first_start || snd_block_worked)) {
        snd_block_worked = StartBlocks() ? 1 : 0;
        if (snd_block_worked) {
            if (snd_first_start) Con_WriteNoRedraw("Wave sound initialized\n");
        } else {
            Con_WriteNoRedraw("Wave sound failed to init\n");
            FreeDevice();
        }
    }
    snd_first_start = 0;
    if (!snd_ring_in_use && !snd_block_in_use) {
        if (shm == &sn) shm = nullptr;
        return 0;
    }
    return 1;
}

int SNDDMA_PlayPosition() {
    if (!shm || shm->samples <= 0) return 0;
    int64_t bytes = 0;
    if (snd_ring_in_use) {
        int pending = SndOut_Pending();
        if (pending < 0) pending = 0;
        if (pending > snd_queued_bytes) pending = static_cast<int>(snd_queued_bytes);
        bytes = snd_queued_bytes - pending;
    } else if (snd_block_in_use) {
        bytes = snd_blocks_sent * kSndBlockBytes;
    }
    return static_cast<int>((bytes >> snd_sample_shift) & (shm->samples - 1));
}

void SNDDMA_QueueBlocks() {
    if (!snd_block_in_use) return;
    // A block counts as played once the queue holds less than what was sent after it.
    int64_t played = snd_blocks_sent * kSndBlockBytes - SndOut_Pending();
    while (snd_blocks_done != snd_blocks_sent && (snd_blocks_done + 1) * kSndBlockBytes <= played)
        snd_blocks_done++;
    if (snd_blocks_done == snd_blocks_sent) Con_DevWrite("Sound overrun\n");
    while (((snd_blocks_sent - snd_blocks_done) >> snd_sample_shift) < 4) {
        int block = static_cast<int>(snd_blocks_sent % kSndBlockCount);
        if (!SndOut_Queue(snd_memory + block * kSndBlockBytes, kSndBlockBytes)) {
            Con_WriteNoRedraw("Failed to write block to device\n");
            S_Close();
            return;
        }
        snd_blocks_sent++;
    }
}

void SNDDMA_Submit() {
    if (snd_block_in_use) {
        SNDDMA_QueueBlocks();
        return;
    }
    if (!snd_ring_in_use || !shm) return;
    // A capture mixes at the fixed host frame rate, faster than the device may play: what the
    // device has not played yet is dropped rather than let the queue grow.
    if (Capture_IsCapturing() && SndOut_Pending() > kSndRingBytes) SndOut_Clear();
    // The frames painted since the queue's end, taken from the ring where the mixer put them
    // (frame t at t mod the ring's frames); at most one ring, the rest was overwritten.
    const int ring_frames = shm->samples / shm->channels;
    int ahead = paintedtime - snd_queue_end;
    if (ahead > ring_frames) {
        snd_queue_end = paintedtime - ring_frames;
        ahead = ring_frames;
    }
    if (ahead <= 0) return;
    const int frame_bytes = shm->channels << snd_sample_shift;
    const int bytes = ahead * frame_bytes;
    const int64_t from = static_cast<int64_t>(snd_queue_end & (ring_frames - 1)) * frame_bytes;
    if (!QueueRing(from, bytes)) {
        Con_WriteNoRedraw("Failed to write block to device\n");
        S_Close();
        return;
    }
    snd_queued_bytes += bytes;
    snd_queue_end += ahead;
}

void SNDDMA_DropQueued() {
    if (snd_ring_in_use && SndOut_Pending() > 0) SndOut_Clear();
}

void SNDDMA_SetQueueEnd(int time) { snd_queue_end = time; }

void SNDDMA_CloseDevice() {
    FreeDevice();
    if (shm == &sn) shm = nullptr;
}

// The block output stops mixing while muted. The ring output goes on mixing, as a device that
// plays a program's sound only while its window has the focus, and is heard again at once.
void S_Mute() {
    if (snd_ring_in_use) {
        snd_ring_muted++;
        // What is still queued would play for up to the mix-ahead: it is dropped, and silence
        // of the same length is queued in its place so that the clock does not jump.
        if (snd_ring_muted == 1) {
            int pending = SndOut_Pending();
            if (pending > 0 && pending <= snd_queued_bytes) {
                SndOut_Clear();
                int left = pending;
                while (left > 0) {
                    int n = left < static_cast<int>(sizeof snd_silence) ? left : static_cast<int>(sizeof snd_silence);
                    if (!SndOut_Queue(snd_silence, n)) break;
                    left -= n;
                }
            }
        }
        return;
    }
    if (!snd_block_in_use) return;
    snd_blocked++;
    if (snd_blocked == 1) SndOut_Clear();
}

void S_Unmute() {
    if (snd_ring_in_use) {
        if (snd_ring_muted > 0) snd_ring_muted--;
        return;
    }
    if (!snd_block_in_use) return;
    snd_blocked--;
}

int SNDDMA_RingMuted() { return snd_ring_muted; }

void SNDDMA_ResetForTests() {
    SNDDMA_CloseDevice();
    snd_wave_only = 0;
    snd_ring_worked = 0;
    snd_block_worked = 0;
    snd_first_start = 1;
    snd_blocked = 0;
}
