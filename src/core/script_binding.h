// What script bindings need of the script machine: declaring classes,
// members, enumerations and native functions, raising a script error from a
// native function, and reading and writing a native function's argument
// block. The script machine (framework/dromel.h) installs the declaring
// functions at start-up (gScriptMachine, core/core_hooks.h); every library's
// bindings, the engine core's own among them (the time
// factor, text databases, tagged text), reach the machine only through them,
// and declaring before it is installed is fatal.
//
// A native function receives its argument block as an untyped pointer: a run
// of 4-byte slots in the calling script thread's stack, the result slots first
// (none for void, three for a vector, one for anything else), then `this` for
// a member function, then the arguments in declaration order (a vector takes
// three slots). Slots need not be aligned: read and write them only through
// CScriptArgs.
//
// Pointers and strings occupy one slot: engine memory lies below 4 GB, so an
// object's address, and the text address that is a String's only field, fit
// in 32 bits. A string slot is the low word of a String; scripts hold only
// texts of the fast-string pool (and the empty texts), so that the text
// address in a slot can be checked before it is read.
#pragma once

#include "console/types.h"
#include "core/core_hooks.h"
#include "core/math/vector.h"

// ---- Declarations (start-up; invalid ones are fatal) -------------------------------
void scriptExportClass(const char* name, const char* baseName, int size);
void scriptExportMemberVariable(const char* className, const char* declaration, int offset);
void scriptExportNativeFunction(const char* className, const char* declaration, ScriptNativeFunction proxy);
void scriptExportEnum(const char* name);
void scriptExportEnumValue(const char* enumName, const char* valueName, int value);

// Makes the calling script thread fail with the message and the (negative)
// code once the native function returns; the function returns at once
// without writing its result.
void scriptNativeFunctionException(const char* message, int code);
// True when size bytes at the address lie in memory the script machine lets
// scripts reach (its data and stacks, the engine heaps, exported variables).
bool scriptIsKnownAddress(u32 address, int size);

enum {
    kScriptNativeExceptionCode = -10,   // the code of the engine's own native errors
    kScriptMaxStringLength = 4095,      // the longest text a script may build
};

// ---- String slots ---------------------------------------------------------------------
// The text a string slot's value names: "" for 0 and the empty texts, the
// text of a live pool block, null for anything else (a forged value).
const char* scriptStringText(u32 value);
// Stores a text in a string slot as a pool text (shared when it is one),
// releasing the text the slot held when that is a live pool block. False
// when the pool has too little room left for scripts (the engine keeps a
// reserve) or the text is longer than kScriptMaxStringLength; the slot then
// keeps its text.
bool scriptStringAssign(void* slot, const char* text);
// Releases the slot's text (when a live pool block) and stores the empty text.
void scriptStringRelease(void* slot);

// ---- Argument blocks ----------------------------------------------------------------
class CScriptArgs {
public:
    explicit CScriptArgs(void* block) : slots((u8*)block) {}

    u32 getWord(int slot) const;
    s32 getInt(int slot) const { return (s32)getWord(slot); }
    f32 getFloat(int slot) const;
    bool getBool(int slot) const { return getWord(slot) != 0; }
    CVector getVector(int slot) const;   // three slots
    // The object a reference slot names; null for 0. The address is not
    // checked: callers check it against what they expect.
    void* getPointer(int slot) const { return (void*)(uintptr_t)getWord(slot); }
    // The text of a string argument; null for a forged value.
    const char* getString(int slot) const { return scriptStringText(getWord(slot)); }

    void setWord(int slot, u32 value);
    void setInt(int slot, s32 value) { setWord(slot, (u32)value); }
    void setFloat(int slot, f32 value);
    void setBool(int slot, bool value) { setWord(slot, value ? 1 : 0); }
    void setVector(int slot, const CVector& v);
    void setPointer(int slot, const void* p) { setWord(slot, (u32)(uintptr_t)p); }
    // As scriptStringAssign; a failure also raises the script error
    // "String too long or string memory full" (code -10).
    bool setString(int slot, const char* text);

    void* slotAddress(int slot) const { return slots + 4 * slot; }

private:
    u8* slots;
};
