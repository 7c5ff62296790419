/*
 * Wraps the profile block in a checksummed payload and moves it between memory and the storage
 * device. Saving builds the payload in a temporary buffer and passes it on with a file
 * description. Loading reads into a buffer of the same size and lets readSaveGameData judge it
 * before the caller's block is written.
 */
#include "platform/gcsave.h"

#include <string.h>

#include "console/byte_order.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "platform/wiimu.h"

static const char kSaveName[] = "save1.sav";
const char kDamagedSaveCopyName[] = "save1.bak";

// The sum starts behind its own four bytes and covers the other 13820, the zero tail included.
static u32 payloadCrc(const u8* area)
{
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update(area + 4, kSaveFileDataSize - 4);
    crc.end();
    return crc.crc;
}

void buildSaveGameData(u8* area, const u8* block)
{
    // The block ends at byte 1140 (16 + 1124); the rest is summed too, so it must hold known
    // bytes.
    memset(area, 0, kSaveFileDataSize);
    storeBE32(area + 4, kSaveVersion);
    storeBE32(area + 8, kSaveNamesLatin1);
    storeBE32(area + 12, kSaveProfileBlockSize);
    memcpy(area + kSavePayloadHead, block, kSaveProfileBlockSize);
    // Stored last, because the sum covers the version, name code, size and block written above.
    storeBE32(area, payloadCrc(area));
}

bool readSaveGameData(const u8* area, u8* block, u32* nameCode)
{
    if (loadBE32(area + 4) != kSaveVersion || loadBE32(area) != payloadCrc(area))
        return false;
    // A count beyond the records would read past them. (The size word is
    // not looked at; the name code is the game's to read.)
    u32 count = loadBE32(area + kSavePayloadHead + kSaveProfileCountOffset);
    // The count is unsigned, so 20 passes, while 21 or a stored 0xFFFFFFFF is refused.
    if (count > kMaxSaveProfiles)
        return false;
    memcpy(block, area + kSavePayloadHead, kSaveProfileBlockSize);
    if (nameCode)
        *nameCode = loadBE32(area + 8);
    return true;
}

int saveGameFile(const u8* block)
{
    SConsoleFileInfo file;
    memset(&file, 0, sizeof file);
    strcpy(file.fileName, kSaveName);
    strcpy(file.comment, "save1");
    file.dataSize = kSaveFileDataSize;
    static SConsoleFileIcon icon;   // the game leaves it blank
    u8* area = (u8*)ourMemAlign(32, kSaveFileDataSize);
    if (!area)
        GTFO("Out of memory allocating %d bytes", (int)kSaveFileDataSize);
    buildSaveGameData(area, block);
    int code = createStorageDeviceFileBegin(kStorageDeviceConsole, file, icon, area);
    ourFree(area);
    return code;
}

int loadGameFile(u8* block, u32* nameCode)
{
    // Only the save itself decides: a banner that is missing or damaged is
    // written anew below, and the profiles are kept.
    if (!doesStorageDeviceFileExist(kSaveName))
        return kStorageNoFile;
    u8* area = (u8*)ourMemAlign(32, kSaveFileDataSize);
    if (!area)
        GTFO("Out of memory allocating %d bytes", (int)kSaveFileDataSize);
    int code = loadStorageDeviceFileBegin(kStorageDeviceConsole, kSaveName, area, 0, kSaveFileDataSize);
    // The payload is checked only after a good read, so a storage error keeps its own code.
    if (code == kStorageOk && !readSaveGameData(area, block, nameCode))
        code = kStorageCorruptData;
    ourFree(area);
    if (code == kStorageOk) {
        int repaired = repairStorageBanner();
        if (repaired != kStorageOk)
            debugPrintf("The save's banner could not be written (%d); the profiles are kept.\n", repaired);
    }
    return code;
}

int copyDamagedSaveFile()
{
    return copyStorageDeviceFile(kSaveName, kDamagedSaveCopyName);
}
