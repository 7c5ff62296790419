// The texture handle embedded by value in its owner (materials, HUD polygons,
// fonts, sky layers, menus, lights): the texture's name and, once cached, the
// texture cache's slot. Owners copy it by value.
#pragma once

#include "console/types.h"

struct textureStruct {
    enum { kMaxNameLength = 63 };

    textureStruct();
    // Stores the name and clears the slot, so that the next use looks the
    // texture up again; a name of 64 characters or more is fatal "Texture
    // name '%s' is too long".
    void setName(const char* name);
    const char* getName() const { return name; }

    // The serial number of the cache slot when the handle was bound to it:
    // a slot emptied or handed to another texture since has another, so a
    // stale handle is never drawn with what the slot holds now. 0 in a handle
    // that was never bound.
    u32 slotSerial;
    // 0 not bound yet; -1 after removeTextureFromCache; else the cache slot.
    int slot;
    char name[kMaxNameLength + 1];   // without extension; empty: no texture
};

class CInStream;
class COutStream;
class CWriter;
class String;

// The texture as a property value: its name, 63 characters at most. 1 on
// success, 0 with a message in err, as the core's text forms
// (core/text/reader_writer.h).
int readText_textureStruct(CInStream& in, textureStruct* value, String& err);
int writeText_textureStruct(COutStream& out, const textureStruct* value, String& err);
// A one-call write of a named texture property.
bool write_textureStruct(CWriter& writer, const char* name, const textureStruct* value, String& err);
