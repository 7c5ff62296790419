#include "game/RuvuTexture.h"

#include <stdio.h>
#include <string.h>

#include "core/io/woxstream_file.h"
#include "core/memory/gtfo.h"

// Seam until the renderer's texture cache is here: a texture counts as
// loaded when its picture is on the disc ("art\<name>" with the extension
// ".png"), and its size is the picture's, read from the PNG header. The
// cache slot stays -1, so nothing is bound for drawing yet.

static bool readPictureSize(const char* name, u32* width, u32* height)
{
    char file[256];
    snprintf(file, sizeof file, "%s", name);
    char* dot = strrchr(file, '.');
    char* slash = strrchr(file, '\\');
    if (dot && (!slash || dot > slash))
        *dot = 0;
    if (strlen(file) + 5 > sizeof file)
        return false;
    strcat(file, ".png");
    CInStreamFile in;
    if (!in.open("art", file, eFileModeBinary))
        return false;
    u8 header[24];
    if (in.read(header, sizeof header) != (int)sizeof header || memcmp(header + 1, "PNG", 3) != 0)
        return false;
    *width = (u32)header[16] << 24 | (u32)header[17] << 16 | (u32)header[18] << 8 | header[19];
    *height = (u32)header[20] << 24 | (u32)header[21] << 16 | (u32)header[22] << 8 | header[23];
    return true;
}

void loadRuvuTexture(RuvuTexture& t, const char* name)
{
    t.tex.setName(name);
    if (!readPictureSize(name, &t.width, &t.height))
        GTFO("'%s': Error loading file", name);
}

void releaseRuvuTexture(RuvuTexture& t)
{
    t.tex = textureStruct();
    t.width = t.height = 0;
}

void cacheTextureByName(textureStruct& t, const char* name)
{
    RuvuTexture loaded;
    loadRuvuTexture(loaded, name);
    t = loaded.tex;
}

bool isRuvuTextureInCache(const textureStruct& t)
{
    return t.name[0] != 0;
}
