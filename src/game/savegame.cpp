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

// The length of the UTF-8 letter at p and its code; a byte that does not
// begin a whole sequence is a letter of one byte, its own code.
static int utf8Letter(const u8* p, u32* code)
{
    int length = p[0] >= 0xC2 && p[0] <= 0xDF   ? 2
                 : p[0] >= 0xE0 && p[0] <= 0xEF ? 3
                 : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4
                                                : 1;
    for (int i = 1; i < length; i++)
        if ((p[i] & 0xC0) != 0x80)
            length = 1;
    *code = p[0];
    if (length > 1) {
        *code = p[0] & (0x7F >> length);
        for (int i = 1; i < length; i++)
            *code = *code << 6 | (p[i] & 0x3F);
    }
    return length;
}

int profileNameLetters(const char* name)
{
    int letters = 0;
    u32 code;
    for (const u8* p = (const u8*)name; *p; p += utf8Letter(p, &code))
        letters++;
    return letters;
}

void copyProfileName(char* out, const char* name)
{
    const u8* p = (const u8*)name;
    int used = 0;
    for (int letters = 0; *p && letters < kMaxProfileNameLetters; letters++) {
        u32 code;
        const int length = utf8Letter(p, &code);
        if ((length == 1 && code < 0x80) || (length == 2 && code <= 0xFF)) {
            memcpy(out + used, p, length);
            used += length;
        } else {
            out[used++] = '?';
        }
        p += length;
    }
    out[used] = 0;
}

// A name into the file's field, one byte a letter: the ISO 8859-1 code of
// each letter, '?' for one beyond it. A lone byte of a name read from an
// older file stays as it was.
static void storeNameLatin1(u8* field, const char* name)
{
    memset(field, 0, kProfileNameSize);
    const u8* p = (const u8*)name;
    for (int i = 0; *p && i < kProfileNameSize - 1; i++) {
        u32 code;
        p += utf8Letter(p, &code);
        field[i] = code <= 0xFF ? (u8)code : '?';
    }
}

// The file's field into a name: ISO 8859-1 becomes UTF-8 when namesLatin1,
// otherwise the bytes are kept. Either way the text ends at the field's
// first zero, or after 19 bytes in the field of a record past the count,
// which nothing checked.
static void loadName(char* name, const u8* field, bool namesLatin1)
{
    memset(name, 0, kProfileNameBytes);
    u8* out = (u8*)name;
    for (int i = 0; i < kProfileNameSize - 1 && field[i]; i++) {
        const u8 b = field[i];
        if (!namesLatin1 || b < 0x80) {
            *out++ = b;
        } else {
            *out++ = (u8)(0xC0 | b >> 6);
            *out++ = (u8)(0x80 | (b & 0x3F));
        }
    }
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
        storeNameLatin1(r, p.name);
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

bool decodeProfileBlock(const u8* in, sSaveGameInfos& block, bool namesLatin1, char* why, int whySize)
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
        loadName(p.name, r, namesLatin1);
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
        if (!memchr(r, 0, kProfileNameSize)) {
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
