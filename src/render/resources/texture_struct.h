// The texture handle embedded in its owner: the texture cache's slot and the
// texture's name. Owners copy it by value.
#pragma once

struct textureStruct {
    enum { kMaxNameLength = 63 };

    textureStruct();
    // Stores the name and clears the slot; a name of 64 characters or more
    // is fatal.
    void setName(const char* name);
    const char* getName() const { return name; }

    int slot;   // -1 when not cached
    char name[kMaxNameLength + 1];
};
