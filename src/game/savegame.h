// The player profiles as the save file keeps them: 20 records of 56 bytes
// and their count, 1124 bytes in all. In memory the records are the host's
// numbers; in the file (platform/gcsave.h) every integer and float is
// big-endian, the console's own order.
#pragma once

#include "console/types.h"

enum {
    kMaxProfiles = 20,
    kProfileNameSize = 20,        // the name and its terminator: at most 19 characters
    kProfileRoomFlags = 6,
    kProfileRecordSize = 56,
    kProfileBlockSize = 1124,
    kMinFloorNumber = -1,         // -1: no floor reached yet
    kMaxFloorNumber = 4,
    kMinGuideNumber = -1,         // -1: no guide chosen yet
    kMaxGuideNumber = 4,
};

struct PlayerProfiles {
    char name[kProfileNameSize];
    s32 floor;                    // floor reached; -1 none
    f32 guidePathTime;            // the guide's time along its hall path; -1.0 none
    f32 playerPathTime;           // the player's time along the hall path; -1.0 none
    s32 guide;                    // the guide chosen; -1 none
    s32 musicVolume;              // 0 to 100
    s32 sfxVolume;                // 0 to 100
    u8 useRemote;
    u8 useBalanceBoard;
    u8 roomsVisited[kProfileRoomFlags];   // 1 for each of the first n rooms of the floor
    f32 reserved;                 // kept as read and written

    // The defaults of a new profile, with an empty name.
    void setDefaults();
};
static_assert(sizeof(PlayerProfiles) == kProfileRecordSize, "a profile record is 56 bytes");

struct sSaveGameInfos {
    PlayerProfiles profiles[kMaxProfiles];
    s32 count;                    // 0 to 20

    // Where the menus show the saving message, pixels.
    static float msgX, msgY;
};
static_assert(sizeof(sSaveGameInfos) == kProfileBlockSize, "the profiles block is 1124 bytes");

// The block in the file's byte order.
void encodeProfileBlock(const sSaveGameInfos& block, u8* out);
// Reads a block in the file's byte order and checks it before anything can
// index with it: the count (0 to 20), every listed name terminated within
// its field, and each listed profile's floor and guide within their
// ranges. False, with the reason and block cleared, when any is wrong.
bool decodeProfileBlock(const u8* in, sSaveGameInfos& block, char* why, int whySize);
