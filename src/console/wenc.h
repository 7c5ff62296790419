// The remote speakers' encoder (WENC): 16-bit samples at the speakers' 6000
// Hz become 4-bit adaptive differences, two samples a byte (the first in the
// high nibble), which the speaker decodes as they arrive. Each difference is
// quantised against a step that grows after large differences and shrinks
// after small ones; the decoder follows the same steps, so it needs no side
// information beyond the state both start from.
#pragma once

#include "console/types.h"

// The encoder's state between blocks (its first 8 bytes are used).
struct WENCInfo {
    u8 data[32];
};

enum {
    WENC_FLAG_FIRST = 0,   // the first block of a stream: the state starts afresh
    WENC_FLAG_CONT = 1,    // a block that follows the last one encoded with this state
};

// Encodes samples (an even count) into samples / 2 bytes at out; answers the
// bytes written.
s32 WENCGetEncodeData(WENCInfo* info, u32 flag, const s16* pcm, s32 samples, u8* out);

// ---- Host side -------------------------------------------------------------------
// What a remote's speaker does with the bytes it receives: decodes bytes * 2
// samples into out, with the state of the stream (flag as for the encoder).
void WENCHostDecode(WENCInfo* info, u32 flag, const u8* data, s32 bytes, s16* out);
