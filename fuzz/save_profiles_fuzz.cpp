// Feeds arbitrary bytes to the game's reading of the player profiles: the
// bytes are the profiles block of a save file whose CRC and version are
// made to pass (the CRC has no key, so anyone can write such a file), read
// back by the game's loader. The first byte picks the file's name code: odd,
// the names in ISO 8859-1 as the game writes them now; even, a file from
// before, whose names are the bytes as given. The rest is the block.
//
// A block the loader takes must be safe to use: a count of 0 to 20, every
// name terminated, and the profile operations working on it. And it must be
// what the file holds: written back, a block of ISO 8859-1 names is the
// block read, each name field ending at its first zero (or after 19
// bytes); a file from before keeps each name's bytes as they were, and
// everything else round trips the same way.

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "console/byte_order.h"
#include "console/nand.h"
#include "fuzz_support.h"
#include "game/game.h"
#include "game/savegame.h"
#include "platform/gcsave.h"
#include "platform/wiimu.h"

namespace {

const char kTarget[] = "save_profiles";

std::string gSavePath;

// The game writes name code 1 only: a file from before has its name code
// and its CRC made anew over the saved file.
void setNameCode(u32 nameCode)
{
    FILE* f = fopen(gSavePath.c_str(), "rb");
    checkFuzzRule(f != nullptr, kTarget, "the saved file is there");
    std::string file((size_t)kFileHeaderSize + kSaveFileDataSize, '\0');
    const size_t read = fread(&file[0], 1, file.size(), f);
    fclose(f);
    checkFuzzRule(read == file.size(), kTarget, "the saved file is whole");
    u8* area = (u8*)&file[kFileHeaderSize];
    storeBE32(area + 8, nameCode);
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update(area + 4, kSaveFileDataSize - 4);
    crc.end();
    storeBE32(area, crc.crc);
    writeFuzzFile(gSavePath, file.data(), file.size());
}

// The block as the loader keeps it: each record's name field up to its
// first zero, at most 19 bytes, and zeros after.
void cutNameFields(u8* block)
{
    for (int i = 0; i < kMaxProfiles; i++) {
        u8* field = block + i * kProfileRecordSize;
        const size_t kept = strnlen((const char*)field, kProfileNameSize - 1);
        memset(field + kept, 0, kProfileNameSize - kept);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    nandHostOption(fuzzDirectory().c_str());
    char home[NAND_MAX_PATH], path[1100];
    NANDGetHomeDir(home);
    nandHostPath((std::string(home) + "/save1.sav").c_str(), path, sizeof path);
    gSavePath = path;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool namesLatin1 = size == 0 || (data[0] & 1);
    if (size > 0) {
        data++;
        size--;
    }
    u8 block[kProfileBlockSize] = {};
    memcpy(block, data, size < sizeof block ? size : sizeof block);
    if (saveGameFile(block) != kStorageOk)
        return 0;
    if (!namesLatin1)
        setNameCode(kSaveNamesAsGiven);
    sSaveGameInfos read;
    if (!gGame->loadGamesInfos(read, true))
        return 0;
    checkFuzzRule(read.count >= 0 && read.count <= kMaxProfiles, kTarget, "the count is 0 to 20");
    for (int i = 0; i < read.count; i++)
        checkFuzzRule(memchr(read.profiles[i].name, 0, sizeof read.profiles[i].name) != nullptr, kTarget,
                      "every listed name is terminated");

    u8 expected[kProfileBlockSize];
    memcpy(expected, block, sizeof expected);
    cutNameFields(expected);
    sSaveGameInfos written = read;
    if (!namesLatin1) {
        for (int i = 0; i < kMaxProfiles; i++) {
            u8* field = expected + i * kProfileRecordSize;
            checkFuzzRule(strcmp(read.profiles[i].name, (const char*)field) == 0, kTarget,
                          "a file from before keeps its names' bytes");
            // Those names go back one byte a letter; the rest of the block
            // must come back as it was.
            memset(field, 0, kProfileNameSize);
            written.profiles[i].name[0] = 0;
        }
    }
    u8 again[kProfileBlockSize];
    encodeProfileBlock(written, again);
    checkFuzzRule(memcmp(again, expected, sizeof again) == 0, kTarget, "the block read is written back as it was");

    gGame->saveInfos = read;
    gGame->currentProfile = -1;
    for (int i = 0; i < read.count; i++) {
        gGame->setCurrentProfileName(read.profiles[i].name);
        (void)strlen(gGame->getSelectedProfileName());
    }
    gGame->addProfile("fuzz");
    gGame->saveCurrentGameState();
    gGame->processSaveLoadRequests();
    if (read.count > 0)
        gGame->deleteProfile(read.profiles[0].name);
    return 0;
}
