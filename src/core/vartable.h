// Tweakable variables: tuning values (floats, ints and bools living in the
// code's own variables) registered by name in a global table, grouped into
// categories. The developer tweak menu edits them through the registered
// pointers; the persistent ones are saved to and loaded from the tweak file.
//
// Tweak file: lines trimmed of white space; "[category]" starts a category;
// "name=number" sets a persistent variable of the current category, the
// number kept within the variable's range (minimum to maximum; none when the
// minimum is above the maximum) and within the float range; every other line
// is ignored. Names compare ignoring case everywhere. Category and
// variable names longer than kMaxTweakName - 1 characters in a file are
// rejected. Written as "[%s]\n" blocks of "%s=%g\n" lines (ints and bools
// "%s=%d\n"), separated by one empty line; an infinite float is written as
// the largest float of its sign and a float that is no number not at all,
// so that the reader takes back everything written.
#pragma once

#include "console/types.h"
#include "core/text/woxstring.h"

class CInStream;
class COutStream;

enum EGlobalVarType {
    eGlobalVarFree  = 0,
    eGlobalVarInt   = 1,
    eGlobalVarFloat = 2,
    eGlobalVarBool  = 3,
};

enum {
    kMaxGlobalVarCategories = 128,
    kMaxGlobalVariables = 1280,
    kMaxTweakName = 64,        // buffer size of a name read from the tweak file
    kMaxTweakLine = 512,       // characters beyond the 511th of a line are dropped
};

struct CGlobalVariable {
    const char* category = "";   // the text of its category slot (shared); "" when free
    FastString name;
    int type = eGlobalVarFree;
    void* value = nullptr;       // int*, float* or bool*; null for a free record
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;   // at registration, or as last loaded from the tweak file
    float step = 0.0f;
    u8 runTimeDisplay = 0;       // shown on screen by the in-game overlay
    u8 persistent = 0;           // saved to and loaded from the tweak file

    float getValue() const;   // the current value as a float
    void clear();             // back to a free record
};

class CGlobalVarTable {
public:
    void init() {}
    void kill() { removeAll(true); }

    // Each registration answers the record, or null when 128 categories or
    // 1280 records are in use. A category and name already registered keep
    // their record; only the value pointer is replaced.
    CGlobalVariable* insert(const char* category, const char* name, void* value, int type,
                            float minimum, float maximum, float step, bool persistent);
    CGlobalVariable* insertFloat(const char* category, const char* name, float* value, float minimum, float maximum, float step);
    CGlobalVariable* insertPersistentFloat(const char* category, const char* name, float* value, float minimum, float maximum, float step);
    CGlobalVariable* insertInt(const char* category, const char* name, int* value, int minimum, int maximum, int step);
    CGlobalVariable* insertBool(const char* category, const char* name, bool* value);
    CGlobalVariable* insert(const char* category, const char* name, bool* value);

    void remove(const char* category, const char* name);
    void removeAll(bool all);   // false keeps the persistent records

    int getCategoryCount();
    const char* getCategoryName(int index);   // the index-th non-empty slot; null past the end
    int getCategoryMemberCount(const char* category);
    const char* getCategoryMemberName(const char* category, int index);   // or "No label match"
    CGlobalVariable* findMember(const char* category, const char* name);
    CGlobalVariable* getVariable(int index);   // null outside the table
    static int getMaxVariableCount() { return kMaxGlobalVariables; }
    void toggleRunTimeDisplay(const char* category, const char* name);
    int getRunTimeDisplay(const char* category, const char* name);

    // Reads "data\\tweak.txt" from the disc into the persistent variables.
    void loadIni();
    void loadIni(CInStream& in);
    // Writes "tweak.txt" into the program's output; false when it cannot be opened.
    bool saveIni(bool all);
    void saveIni(COutStream& out, bool all);

private:
    int findCategorySlot(const char* category);
    void emptyUnusedCategories();

    FastString categories[kMaxGlobalVarCategories];   // a slot is free when empty
};

extern CGlobalVariable variableTable[kMaxGlobalVariables];
extern CGlobalVarTable globalVarTable;
extern CGlobalVarTable* gGVars;

extern const char* const kTweakFileName;   // "data\\tweak.txt"

// The 2D hooks of the low-level start-up and shut-down; nothing to do.
void init2d();
void kill2d();
