#include "game/savegame.h"

#include <stdio.h>
#include <string.h>

#include "console/byte_order.h"

float sSaveGameInfos::msgX;
float sSaveGameInfos::msgY;

void PlayerProfiles::setDefaults()
{
    memset(this, 0, sizeof *this);
    floor = -1;
    guidePathTime = -1.0f;
    playerPathTime = -1.0f;
    guide = -1;
    musicVolume = 100;
    sfxVolume = 100;
    useRemote = 1;
    useBalanceBoard = 1;
}

static u32 floatBits(f32 f)
{
    u32 bits;
    memcpy(&bits, &f, 4);
    return bits;
}

static f32 bitsFloat(u32 bits)
{
    f32 f;
    memcpy(&f, &bits, 4);
    return f;
}

void encodeProfileBlock(const sSaveGameInfos& block, u8* out)
{
    for (int i = 0; i < kMaxProfiles; i++) {
        const PlayerProfiles& p = block.profiles[i];
        u8* r = out + i * kProfileRecordSize;
        memcpy(r, p.name, kProfileNameSize);
        storeBE32(r + 20, (u32)p.floor);
        storeBE32(r + 24, floatBits(p.guidePathTime));
        storeBE32(r + 28, floatBits(p.playerPathTime));
        storeBE32(r + 32, (u32)p.guide);
        storeBE32(r + 36, (u32)p.musicVolume);
        storeBE32(r + 40, (u32)p.sfxVolume);
        r[44] = p.useRemote;
        r[45] = p.useBalanceBoard;
        memcpy(r + 46, p.roomsVisited, kProfileRoomFlags);
        storeBE32(r + 52, floatBits(p.reserved));
    }
    storeBE32(out + kMaxProfiles * kProfileRecordSize, (u32)block.count);
}

bool decodeProfileBlock(const u8* in, sSaveGameInfos& block, char* why, int whySize)
{
    memset(&block, 0, sizeof block);
    s32 count = (s32)loadBE32(in + kMaxProfiles * kProfileRecordSize);
    if (count < 0 || count > kMaxProfiles) {
        snprintf(why, whySize, "the profile count %d is not 0 to %d", (int)count, (int)kMaxProfiles);
        return false;
    }
    sSaveGameInfos read;
    for (int i = 0; i < kMaxProfiles; i++) {
        PlayerProfiles& p = read.profiles[i];
        const u8* r = in + i * kProfileRecordSize;
        memcpy(p.name, r, kProfileNameSize);
        p.floor = (s32)loadBE32(r + 20);
        p.guidePathTime = bitsFloat(loadBE32(r + 24));
        p.playerPathTime = bitsFloat(loadBE32(r + 28));
        p.guide = (s32)loadBE32(r + 32);
        p.musicVolume = (s32)loadBE32(r + 36);
        p.sfxVolume = (s32)loadBE32(r + 40);
        p.useRemote = r[44];
        p.useBalanceBoard = r[45];
        memcpy(p.roomsVisited, r + 46, kProfileRoomFlags);
        p.reserved = bitsFloat(loadBE32(r + 52));
        if (i >= count)
            continue;
        if (!memchr(p.name, 0, kProfileNameSize)) {
            snprintf(why, whySize, "profile %d has no end to its name", i);
            return false;
        }
        if (p.floor < kMinFloorNumber || p.floor > kMaxFloorNumber) {
            snprintf(why, whySize, "profile %d has the floor %d", i, (int)p.floor);
            return false;
        }
        if (p.guide < kMinGuideNumber || p.guide > kMaxGuideNumber) {
            snprintf(why, whySize, "profile %d has the guide %d", i, (int)p.guide);
            return false;
        }
    }
    read.count = count;
    block = read;
    return true;
}
