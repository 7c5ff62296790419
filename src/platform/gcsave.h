// The game's save file "save1.sav": behind the storage header, a 13824-byte
// payload of {CRC-32, version 1, name code, block size 1124}, the 1124-byte
// block of player profiles (20 records, then their count) and zeros. Every
// number is big-endian; the block is handed over and back in that order.
// The name code says how the profile names are kept: 1, written now, ISO
// 8859-1; 0, in files from before, the bytes as given (UTF-8).
#pragma once

#include "console/types.h"

enum {
    kSaveFileDataSize = 16384 - 2560,   // 13824: the file is one 16 KiB block
    kSaveProfileBlockSize = 1124,
    kSaveProfileCountOffset = 1120,     // in the block
    kMaxSaveProfiles = 20,
    kSaveVersion = 1,
    kSavePayloadHead = 16,
    kSaveNamesAsGiven = 0,
    kSaveNamesLatin1 = 1,
};

// Writes the payload of a block into area (kSaveFileDataSize bytes).
void buildSaveGameData(u8* area, const u8* block);
// Checks a payload (CRC, version and profile count) and copies
// its block out, and its name code to nameCode when given; false, with the
// block untouched, when any is wrong.
bool readSaveGameData(const u8* area, u8* block, u32* nameCode = nullptr);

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
int loadGameFile(u8* block, u32* nameCode = nullptr);
