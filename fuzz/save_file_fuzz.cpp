// Feeds arbitrary bytes to the readers of the save file in the console's
// memory: the storage header check, the immediate and the asynchronous
// reads, the listing, and the game's payload check. With the first byte odd
// the rest is wrapped in a header that passes its check, so that the reads
// behind the header are reached too.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "console/nand.h"
#include "fuzz_support.h"
#include "platform/gcsave.h"
#include "platform/wiimu.h"

namespace {

std::string gSavePath;
void putBE32(u8* p, u32 v)
{
    p[0] = (u8)(v >> 24);
    p[1] = (u8)(v >> 16);
    p[2] = (u8)(v >> 8);
    p[3] = (u8)v;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    nandHostOption(fuzzDirectory().c_str());
    char home[NAND_MAX_PATH], path[1100];
    NANDGetHomeDir(home);
    nandHostPath((std::string(home) + "/banner.bin").c_str(), path, sizeof path);
    writeFuzzFile(path, "", 0);
    nandHostPath((std::string(home) + "/save1.sav").c_str(), path, sizeof path);
    gSavePath = path;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    if (size > 0 && (data[0] & 1)) {
        // A header that passes its check, its data size from the input.
        std::string file(kFileHeaderSize, '\0');
        SConsoleFileHeader& header = *(SConsoleFileHeader*)&file[0];
        u32 dataSize = size >= 5 ? (u32)data[1] << 24 | (u32)data[2] << 16 | (u32)data[3] << 8 | data[4]
                                 : (u32)kSaveFileDataSize;
        putBE32(header.dataSize, dataSize);
        memset(header.title, 'T', sizeof header.title);   // no terminating NUL
        SConsoleSaveFileCrc crc;
        crc.begin();
        crc.update(&header, (int)offsetof(SConsoleFileHeader, crc));
        putBE32(header.crc, crc.crc);
        if (size > 5)
            file.append((const char*)data + 5, size - 5);
        writeFuzzFile(gSavePath, file.data(), file.size());
    } else {
        writeFuzzFile(gSavePath, data, size);
    }

    u8 block[kSaveProfileBlockSize];
    loadGameFile(block);
    u8 part[300];
    loadStorageDeviceFileBegin(kStorageDeviceConsole, "save1.sav", part, 1000, sizeof part);
    SConsoleFileInfo files[4];
    nand.listFiles("sav", files, 4);

    if (size >= (size_t)kSaveFileDataSize)
        readSaveGameData(data, block);
    return 0;
}
