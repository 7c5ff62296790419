// The player profiles as the save file keeps them: 20 records of 56 bytes
// and their count, 1124 bytes in all. In memory the records are the host's
// numbers; in the file (platform/gcsave.h) every integer and float is
// big-endian, the console's own order.
//
// A name is at most 19 letters of what the game's font draws (printable
// ASCII and U+00A0 to U+00FF). In memory it is UTF-8, the text the font
// reads, so a letter beyond ASCII takes two bytes; the file's 20-byte field
// keeps it one byte a letter in ISO 8859-1. Files from before hold the
// bytes as they were given (UTF-8) and say so by a 0 in the payload's
// reserved word (platform/gcsave.h).
#pragma once

#include "console/types.h"

enum {
    kMaxProfiles = 20,
    kProfileNameSize = 20,        // the file's name field: 19 bytes and the terminator
    kMaxProfileNameLetters = 19,
    kProfileNameBytes = 40,       // in memory: 19 letters of up to two bytes and the terminator
    kProfileRoomFlags = 6,
    kProfileRecordSize = 56,
    kProfileBlockSize = 1124,
    kMinFloorNumber = -1,         // -1: no floor reached yet
    kMaxFloorNumber = 4,
    kMinGuideNumber = -1,         // -1: no guide chosen yet
    kMaxGuideNumber = 4,
};

struct PlayerProfiles {
    char name[kProfileNameBytes]; // UTF-8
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

struct sSaveGameInfos {
    PlayerProfiles profiles[kMaxProfiles];
    s32 count;                    // 0 to 20

    // Where the menus show the saving message, pixels.
    static float msgX, msgY;
};

// The block in the file's byte order (kProfileBlockSize bytes), names in
// ISO 8859-1. A character the field cannot hold is written as '?'.
void encodeProfileBlock(const sSaveGameInfos& block, u8* out);
// Reads a block in the file's byte order and checks it before anything can
// index with it: the count (0 to 20), every listed name terminated within
// its field, and each listed profile's floor and guide within their
// ranges. False, with the reason and block cleared, when any is wrong.
// namesLatin1: the names are ISO 8859-1 and become UTF-8; otherwise (a file
// from before) they are kept byte for byte.
bool decodeProfileBlock(const u8* in, sSaveGameInfos& block, bool namesLatin1, char* why, int whySize);

// The letters of a UTF-8 name, each byte that is not part of a whole
// sequence counting as one.
int profileNameLetters(const char* name);
// Copies name into out (kProfileNameBytes) as the file can keep it: cut to
// kMaxProfileNameLetters letters, and '?' for a letter beyond U+00FF or a
// byte that is not UTF-8.
void copyProfileName(char* out, const char* name);
