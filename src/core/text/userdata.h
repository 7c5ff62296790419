// A small table of named values (text, integer or float) read from animation
// data and looked up by name. Only the case-insensitive hash of a name is
// kept, not the name.
//
// Binary record (little-endian): version 1; entry count; then per entry the
// name hash, the type and, by type, a 4-byte integer (1), a 4-byte float (2)
// or a NUL-terminated string padded to a multiple of 4 bytes (0).
#pragma once

#include "console/types.h"

class CInStream;

enum EUserDataType {
    eUserDataString  = 0,
    eUserDataInteger = 1,
    eUserDataFloat   = 2,
};

struct SUserDataItem {
    u32 hash;   // computeStringHashIgnoreCase(name, 0)
    s32 type;   // EUserDataType
    union {
        char* text;   // an owned heap copy
        s32 integer;
        f32 real;
    };
};

class CUserDataList {
public:
    CUserDataList();
    ~CUserDataList();
    void empty();
    void n(int count);   // new entries are cleared (integer 0)
    int n() const { return count; }
    SUserDataItem& operator[](int i) { return items[i]; }

    // Replaces the contents with a record read from the stream. A version
    // other than 1 is fatal; data that ends early (or a negative count)
    // leaves the list empty and answers false.
    bool loadBinary(CInStream& in);
    // The text of the first entry with the name's hash, or null when there
    // is none or it is not a text.
    const char* getString(const char* name) const;
    // True with *out set when the first entry with the name's hash is a
    // float, an integer, or a text that reads as a float.
    bool getFloat(const char* name, float* out) const;

private:
    CUserDataList(const CUserDataList&) = delete;
    CUserDataList& operator=(const CUserDataList&) = delete;
    const SUserDataItem* findHash(u32 hash) const;

    int count;
    SUserDataItem* items;
};
