// The player profiles and the save file that keeps them. Writing and reading
// the file are requests carried out between frames; the menus, the pose
// room and the floor gameplay change the profiles in memory.

#include <string.h>
#include <strings.h>

#include "console/nand.h"
#include "core/io/dosio.h"
#include "core/memory/debug_print.h"
#include "game/FloorGameplay.h"
#include "game/game.h"
#include "platform/gcsave.h"
#include "platform/gx/apidll_table.h"
#include "platform/wiimu.h"

namespace {

// Where the saving message shows while a save queued by the game runs.
const float kSaveMessageX = 0.61f;
const float kSaveMessageY = 0.84f;

// The disc guard is lifted while the console memory is used.
struct SDiskGuardLifted {
    bool saved = gShouldNotHitTheDisk;
    SDiskGuardLifted() { gShouldNotHitTheDisk = false; }
    ~SDiskGuardLifted() { gShouldNotHitTheDisk = saved; }
};

bool inEntrance()
{
    return gGameBase && strcasestr(gGameBase->levelName, "Entrance");
}

// Why a save failed, as the console memory tells: 0 when it has room.
int storageShortage(int* bytesNeeded)
{
    u32 blocks = ((u32)kSaveFileDataSize + NAND_BLOCK_SIZE - 1) / NAND_BLOCK_SIZE + 2;
    *bytesNeeded = (int)(blocks * NAND_BLOCK_SIZE);
    u32 answer = 0;
    s32 result = NANDCheck(blocks, 2, &answer);
    if (result != NAND_RESULT_OK)
        return checkNandErrors(result);
    if (answer & (NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_SYS_NO_SPACE))
        return kStorageSaveNoSpace;
    if (answer & (NAND_CHECK_HOME_NO_INODES | NAND_CHECK_SYS_NO_INODES))
        return kStorageSaveNoEntries;
    return 0;
}

int findProfile(const sSaveGameInfos& infos, const char* name)
{
    for (int i = 0; i < infos.count; i++)
        if (!strcmp(infos.profiles[i].name, name))
            return i;
    return -1;
}

} // namespace

// ---- The file ---------------------------------------------------------------------

bool CGame::saveGameInfos(const sSaveGameInfos& block, bool silent)
{
    if (saveFileKept) {
        debugPrintf("The save file is kept as it was found: nothing is saved.\n");
        return false;
    }
    if (savingDeclined) {
        debugPrintf("The game goes on without saving: nothing is saved.\n");
        return false;
    }
    u8 bytes[kProfileBlockSize];
    encodeProfileBlock(block, bytes);
    int code;
    {
        SDiskGuardLifted guard;
        code = saveGameFile(bytes);
    }
    if (code == kStorageOk)
        return true;
    debugPrintf("The save file could not be written (%d).\n", code);
    if (!silent) {
        // The memory's shortage says best what the player can do about it;
        // with room enough, the write's own failure is told.
        int bytesNeeded = 0;
        int shortage = storageShortage(&bytesNeeded);
        const int shown = shortage ? shortage : code;
        const int choice = storageErrorDialog ? storageErrorDialog(shown, bytesNeeded, false)
                                              : showStorageErrorDialog(shown, bytesNeeded, false);
        if (choice == 0) {
            savingDeclined = true;
            debugPrintf("The game goes on without saving.\n");
        }
    }
    return false;
}

bool CGame::loadGamesInfos(sSaveGameInfos& block, bool silent)
{
    memset(&block, 0, sizeof block);
    u8 bytes[kProfileBlockSize];
    u32 nameCode = kSaveNamesAsGiven;
    int code;
    {
        SDiskGuardLifted guard;
        code = loadGameFile(bytes, &nameCode);
    }
    lastLoadCode = code;
    if (code == kStorageNoFile)
        return false;
    char why[128] = "";
    if (code == kStorageOk && !decodeProfileBlock(bytes, block, nameCode == kSaveNamesLatin1, why, sizeof why))
        code = lastLoadCode = kStorageCorruptData;
    if (code == kStorageOk)
        return true;
    if (code == kStorageCorruptData)
        debugPrintf("The save file is damaged%s%s; its profiles are not used.\n", why[0] ? ": " : "", why);
    if (!silent && code == kStorageCorruptData)
        showStorageErrorDialog(code, kSaveFileDataSize, true);
    return false;
}

void CGame::saveGame(float x, float y)
{
    if (saveLoadRequest != eRequestNone)
        return;
    sSaveGameInfos::msgX = x;
    sSaveGameInfos::msgY = y;
    saveLoadRequest = eRequestSave;
}

void CGame::loadGame(float x, float y)
{
    if (saveLoadRequest != eRequestNone)
        return;
    sSaveGameInfos::msgX = x;
    sSaveGameInfos::msgY = y;
    saveLoadRequest = eRequestLoad;
}

void CGame::processSaveLoadRequests()
{
    int request = saveLoadRequest;
    saveLoadRequest = eRequestNone;
    if (request == eRequestSave) {
        // A save the game queued (a new profile, the progress of a floor)
        // fails in front of the player, who is told and chooses.
        saveGameInfos(saveInfos, false);
    } else if (request != eRequestNone) {
        // A file that cannot be read leaves the profiles in play alone: the
        // next save writes them back rather than an empty table.
        sSaveGameInfos read;
        if (loadGamesInfos(read, true)) {
            saveInfos = read;
            if (currentProfile >= saveInfos.count)
                currentProfile = -1;
        }
    }
}

void CGame::loadOrCreateSaveFile()
{
    sSaveGameInfos read;
    if (loadGamesInfos(read, true)) {
        saveInfos = read;
        currentProfile = -1;
        debugPrintf("Loaded %d profile%s from the save file.\n", (int)saveInfos.count, saveInfos.count == 1 ? "" : "s");
        for (int i = 0; i < saveInfos.count; i++)
            debugPrintf("  profile %d: %s\n", i, saveInfos.profiles[i].name);
        return;
    }
    // Only a missing file is made anew. A damaged one, or one written by
    // another version, is written over only when the player says so, and
    // then only once a copy of it is kept.
    if (lastLoadCode != kStorageNoFile) {
        debugPrintf("The save file could not be used (%d); the game starts with no profiles.\n", lastLoadCode);
        if (!startOverDamagedSave())
            return;
    }
    if (saveGameInfos(saveInfos, false))
        debugPrintf("Created the save file with %d profiles.\n", (int)saveInfos.count);
}

bool CGame::startOverDamagedSave()
{
    // The automation runs without a player to ask: the file stays.
    const int answer = hasAutorunFile()      ? eDamagedSaveKeep
                       : damagedSaveQuestion ? damagedSaveQuestion()
                                             : askAboutDamagedSave();
    if (answer == eDamagedSaveStartOver) {
        int code;
        {
            SDiskGuardLifted guard;
            code = copyDamagedSaveFile();
        }
        if (code == kStorageOk) {
            debugPrintf("Starting over: the damaged save file is kept as %s.\n", kDamagedSaveCopyName);
            return true;
        }
        debugPrintf("The damaged save file could not be copied (%d), so it is not written over.\n", code);
    }
    saveFileKept = true;
    debugPrintf("The save file is left as it is: nothing is saved this time.\n");
    return false;
}

static void queueSave(CGame& game)
{
    game.saveGame(kSaveMessageX * PIXX, kSaveMessageY * PIXY);
}

void CGame::saveCurrentGameState()
{
    if (!hasCurrentProfile())
        return;
    PlayerProfiles& p = saveInfos.profiles[currentProfile];
    p.floor = gFloorGame->floorNumber;
    if (!inEntrance()) {
        float seconds;
        if (gFloorGame->getPlayerFollowerTime(&seconds))
            p.playerPathTime = seconds;
        if (gFloorGame->getGuideFollowerTime(&seconds))
            p.guidePathTime = seconds;
    }
    p.guide = gFloorGame->getGuideNo();
    // The floor's room count outgrows the profile's six flags; it keeps the
    // first six.
    int rooms = gFloorGame->RoomsVisited();
    if (rooms > kProfileRoomFlags)
        rooms = kProfileRoomFlags;
    for (int i = 0; i < rooms; i++)
        p.roomsVisited[i] = 1;
    queueSave(*this);
}

// ---- The table ----------------------------------------------------------------------

void CGame::setCurrentProfileData(const PlayerProfiles& profile)
{
    if (inEntrance())
        return;
    if (hasCurrentProfile()) {
        // Everything from the floor to the room flags: not the name, not the
        // reserved word.
        PlayerProfiles& p = saveInfos.profiles[currentProfile];
        p.floor = profile.floor;
        p.guidePathTime = profile.guidePathTime;
        p.playerPathTime = profile.playerPathTime;
        p.guide = profile.guide;
        p.musicVolume = profile.musicVolume;
        p.sfxVolume = profile.sfxVolume;
        p.useRemote = profile.useRemote;
        p.useBalanceBoard = profile.useBalanceBoard;
        memcpy(p.roomsVisited, profile.roomsVisited, sizeof p.roomsVisited);
    }
    gFloorGame->floorNumber = profile.floor;
    if (profile.playerPathTime == -1.0f && profile.guidePathTime == -1.0f) {
        gFloorGame->playerPathTime = 0.0f;
        gFloorGame->guidePathTime = 0.0f;
    } else {
        gFloorGame->playerPathTime = profile.playerPathTime;
        gFloorGame->guidePathTime = profile.guidePathTime;
    }
    gFloorGame->setGuide(profile.guide);
}

int CGame::addProfile(const char* name)
{
    if (saveInfos.count >= kMaxProfiles)
        return -1;
    // The name as it is kept: a longer one is the same name as its first
    // 19 letters.
    char kept[kProfileNameBytes] = {};
    copyProfileName(kept, name);
    if (findProfile(saveInfos, kept) >= 0)
        return -2;
    int index = saveInfos.count++;
    PlayerProfiles& p = saveInfos.profiles[index];
    p.setDefaults();
    memcpy(p.name, kept, sizeof kept);
    currentProfile = index;
    PlayerProfiles defaults;
    defaults.setDefaults();
    setCurrentProfileData(defaults);
    queueSave(*this);
    return index;
}

int CGame::deleteProfile(const char* name)
{
    int index = findProfile(saveInfos, name);
    if (index < 0)
        return -1;
    memmove(&saveInfos.profiles[index], &saveInfos.profiles[index + 1],
            (saveInfos.count - index - 1) * sizeof saveInfos.profiles[0]);
    saveInfos.count--;
    memset(&saveInfos.profiles[saveInfos.count], 0, sizeof saveInfos.profiles[0]);
    queueSave(*this);
    if (saveInfos.count > 0) {
        currentProfile = saveInfos.count - 1;
        setCurrentProfileData(saveInfos.profiles[currentProfile]);
        return currentProfile;
    }
    currentProfile = -1;
    PlayerProfiles defaults;
    defaults.setDefaults();
    setCurrentProfileData(defaults);
    return -3;
}

int CGame::setCurrentProfileName(const char* name)
{
    int index = findProfile(saveInfos, name);
    if (index < 0)
        return -1;
    currentProfile = index;
    setCurrentProfileData(saveInfos.profiles[index]);
    return index;
}

PlayerProfiles CGame::getProfiles(int i) const
{
    if (i < 0 || i >= saveInfos.count) {
        PlayerProfiles none;
        none.setDefaults();
        return none;
    }
    return saveInfos.profiles[i];
}

const char* CGame::getSelectedProfileName() const
{
    return hasCurrentProfile() ? saveInfos.profiles[currentProfile].name : "";
}

PlayerProfiles CGame::getCurrentProfileData() const
{
    return saveInfos.profiles[hasCurrentProfile() ? currentProfile : 0];
}

// ---- Settings of the current profile ------------------------------------------------

int CGame::setCurrentProfileSFXVol(int volume)
{
    if (!hasCurrentProfile())
        return -1;
    saveInfos.profiles[currentProfile].sfxVolume = volume;
    return currentProfile;
}

int CGame::getCurrentProfileSFXVol() const
{
    return hasCurrentProfile() ? saveInfos.profiles[currentProfile].sfxVolume : -1;
}

int CGame::setCurrentProfileMusicVol(int volume)
{
    if (!hasCurrentProfile())
        return -1;
    saveInfos.profiles[currentProfile].musicVolume = volume;
    return currentProfile;
}

int CGame::getCurrentProfileMusicVol() const
{
    return hasCurrentProfile() ? saveInfos.profiles[currentProfile].musicVolume : 100;
}

int CGame::setCurrentProfileWiiRemote(bool on)
{
    if (!hasCurrentProfile())
        return -1;
    saveInfos.profiles[currentProfile].useRemote = on;
    return currentProfile;
}

int CGame::getCurrentProfileWiiRemote() const
{
    return hasCurrentProfile() ? saveInfos.profiles[currentProfile].useRemote : 1;
}

int CGame::setCurrentProfileWiiBalanceboard(bool on)
{
    if (!hasCurrentProfile())
        return -1;
    saveInfos.profiles[currentProfile].useBalanceBoard = on;
    return currentProfile;
}

int CGame::getCurrentProfileWiiBalanceboard() const
{
    return hasCurrentProfile() ? saveInfos.profiles[currentProfile].useBalanceBoard : 1;
}
