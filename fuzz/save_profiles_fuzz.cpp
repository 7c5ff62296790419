// Feeds arbitrary bytes to the game's reading of the player profiles: the
// bytes are the profiles block of a save file whose CRC and version are
// made to pass (the CRC has no key, so anyone can write such a file), read
// back by the game's loader. A block the loader takes must be safe to use:
// a count of 0 to 20, every name terminated, and the profile operations
// working on it.

#include <stdint.h>
#include <string.h>

#include <string>

#include "console/nand.h"
#include "fuzz_support.h"
#include "game/game.h"
#include "platform/gcsave.h"
#include "platform/wiimu.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    nandHostOption(fuzzDirectory().c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    u8 block[kProfileBlockSize] = {};
    memcpy(block, data, size < sizeof block ? size : sizeof block);
    if (saveGameFile(block) != kStorageOk)
        return 0;
    sSaveGameInfos read;
    if (!gGame->loadGamesInfos(read, true))
        return 0;
    if (read.count < 0 || read.count > kMaxProfiles)
        __builtin_trap();
    gGame->saveInfos = read;
    gGame->currentProfile = -1;
    for (int i = 0; i < read.count; i++) {
        if (!memchr(read.profiles[i].name, 0, sizeof read.profiles[i].name))
            __builtin_trap();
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
