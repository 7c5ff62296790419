// Byte order of outside records, whatever the host's: the console's own
// records (GX memory, save files, banners) are big-endian, the disc's files
// (archives, packages, films, codec headers) and WAV files little-endian.
#pragma once

#include "console/types.h"

inline void storeBE16(void* p, u16 v)
{
    u8* b = (u8*)p;
    b[0] = (u8)(v >> 8);
    b[1] = (u8)v;
}

inline void storeBE32(void* p, u32 v)
{
    u8* b = (u8*)p;
    b[0] = (u8)(v >> 24);
    b[1] = (u8)(v >> 16);
    b[2] = (u8)(v >> 8);
    b[3] = (u8)v;
}

inline void storeBEf32(void* p, f32 v)
{
    union { f32 f; u32 u; } c;
    c.f = v;
    storeBE32(p, c.u);
}

inline u16 loadBE16(const void* p)
{
    const u8* b = (const u8*)p;
    return (u16)(b[0] << 8 | b[1]);
}

inline u32 loadBE32(const void* p)
{
    const u8* b = (const u8*)p;
    return (u32)b[0] << 24 | (u32)b[1] << 16 | (u32)b[2] << 8 | b[3];
}

inline void storeLE16(void* p, u16 v)
{
    u8* b = (u8*)p;
    b[0] = (u8)v;
    b[1] = (u8)(v >> 8);
}

inline void storeLE32(void* p, u32 v)
{
    u8* b = (u8*)p;
    b[0] = (u8)v;
    b[1] = (u8)(v >> 8);
    b[2] = (u8)(v >> 16);
    b[3] = (u8)(v >> 24);
}

inline u16 loadLE16(const void* p)
{
    const u8* b = (const u8*)p;
    return (u16)(b[0] | b[1] << 8);
}

inline u32 loadLE32(const void* p)
{
    const u8* b = (const u8*)p;
    return (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24;
}
