// The game's save file "save1.sav": behind the storage header, a 13824-byte
// payload of {CRC-32, version 1, 0, block size 1124}, the 1124-byte block of
// player profiles (20 records, then their count) and zeros. Every number is
// big-endian; the block is handed over and back in that order.
#pragma once

#include "console/types.h"

enum {
    kSaveFileDataSize = 16384 - 2560,   // 13824: the file is one 16 KiB block
    kSaveProfileBlockSize = 1124,
    kSaveProfileCountOffset = 1120,     // in the block
    kMaxSaveProfiles = 20,
    kSaveVersion = 1,
    kSavePayloadHead = 16,
};

// Writes the payload of a block into area (kSaveFileDataSize bytes).
void buildSaveGameData(u8* area, const u8* block);
// Checks a payload (CRC, version and profile count) and copies
// its block out; false, with the block untouched, when any is wrong.
bool readSaveGameData(const u8* area, u8* block);

// The whole save of a block: the file, its header and, the first time, the
// banner. A storage error code, 0 on success.
int saveGameFile(const u8* block);
// The name a save that cannot be read is copied to before a new one
// replaces it ("save1.bak", beside the save).
extern const char kDamagedSaveCopyName[];
// Copies the save file byte for byte to kDamagedSaveCopyName, replacing an
// older copy; a storage error code, 0 on success.
int copyDamagedSaveFile();

// Reads the save into block. 0 on success; kStorageNoFile when the save is
// missing, kStorageCorruptData when its header or payload fails its checks,
// another storage error code otherwise. After a good read a missing or
// damaged banner is written anew (a failure to write it is only reported).
int loadGameFile(u8* block);
