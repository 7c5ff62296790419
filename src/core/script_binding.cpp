/*
 * Passes script declarations and errors on to the machine behind gScriptMachine, and moves values
 * between C++ and the 4-byte slots of an argument block. A text slot holds the address of a pool
 * text and owns one reference to it. Storing therefore secures the new text before it gives up the
 * old one, and an address found in a slot is used as a text only once the pool reports it live.
 */
#include "core/script_binding.h"

#include <string.h>

#include "core/text/woxstring.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a string slot is the low word of a String only on a little-endian host");

void scriptExportClass(const char* name, const char* baseName, int size)
{
    gScriptMachine->exportClass(name, baseName, size);
}

void scriptExportMemberVariable(const char* className, const char* declaration, int offset)
{
    gScriptMachine->exportMemberVariable(className, declaration, offset);
}

void scriptExportNativeFunction(const char* className, const char* declaration, ScriptNativeFunction proxy)
{
    gScriptMachine->exportNativeFunction(className, declaration, proxy);
}

void scriptExportEnum(const char* name)
{
    gScriptMachine->exportEnum(name);
}

void scriptExportEnumValue(const char* enumName, const char* valueName, int value)
{
    gScriptMachine->exportEnumValue(enumName, valueName, value);
}

void scriptNativeFunctionException(const char* message, int code)
{
    gScriptMachine->nativeFunctionException(message, code);
}

bool scriptIsKnownAddress(u32 address, int size)
{
    return gScriptMachine->isKnownAddress(address, size);
}

namespace {

// Scripts may not take the last quarter of the pool, in bytes or in block
// records: a script that builds and drops strings without end fails itself
// instead of the engine.
const int kScriptStringReserve = String::kFastPoolSize / 4;
const int kScriptBlockLimit = String::kFastBlockRecords * 3 / 4;

char* slotText(const void* slot)
{
    u32 value;
    memcpy(&value, slot, 4);
    return (char*)(uintptr_t)value;
}

void storeSlotText(void* slot, const char* text)
{
    u32 value = (u32)(uintptr_t)text;
    memcpy(slot, &value, 4);
}

} // namespace

const char* scriptStringText(u32 value)
{
    const char* text = (const char*)(uintptr_t)value;
    if (value == 0 || text == String::fastEmptyString || text == String::dynamicEmptyString)
        return "";
    return String::isLiveFastText(text) ? text : nullptr;
}

bool scriptStringAssign(void* slot, const char* text)
{
    // One lock for the checks, the copy and the release below.
    String::CPoolLock hold;
    // Whatever value lies in the slot, it is only an address at this point: its length and
    // reference count are read below only after isLiveFastText accepts it.
    char* old = slotText(slot);
    char* shared;
    // Sharing takes no new block, so the length and reserve limits are not applied. The reference
    // is added before the old one is dropped: a slot assigned its own text goes from 1 to 2 and
    // back to 1, never through 0.
    if (String::isLiveFastText(text)) {
        shared = (char*)text;
        String::addFastRef(shared);
    } else if (!text || !*text) {
        shared = String::fastEmptyString;
    } else {
        int n = (int)strlen(text);
        // Every refusal comes before the first write. For n = 100, the free bytes less 108 must
        // still reach kScriptStringReserve.
        if (n > kScriptMaxStringLength || String::fastPoolFreeBytes() - (n + 8) < kScriptStringReserve ||
            String::fastPoolBlocksInUse() >= kScriptBlockLimit)
            return false;
        // A text the slot alone holds is written over where the new one
        // fits and fills at least half of it: no block is freed and taken.
        if (String::isLiveFastText(old) && String::fastRefCount(old) == 1) {
            // This is the length of the present text, not of its block, so a text no longer than
            // it is sure to fit. With 10 held, 5 to 10 characters are written in place, while 4 or
            // 11 take a new block.
            const int held = (int)strlen(old);
            if (n <= held && n >= held / 2) {
                // memmove, because text may point into old itself.
                memmove(old, text, n + 1);
                return true;
            }
        }
        shared = String::allocFast(n);
        memcpy(shared, text, n + 1);
    }
    if (String::isLiveFastText(old))
        String::decFastRef(old);
    storeSlotText(slot, shared);
    return true;
}

void scriptStringRelease(void* slot)
{
    char* old = slotText(slot);
    if (String::isLiveFastText(old))
        String::decFastRef(old);
    // Overwriting the address keeps a second release of the slot from dropping the same reference
    // again.
    storeSlotText(slot, String::fastEmptyString);
}

u32 CScriptArgs::getWord(int slot) const
{
    u32 v;
    memcpy(&v, slots + 4 * slot, 4);
    return v;
}

f32 CScriptArgs::getFloat(int slot) const
{
    f32 v;
    memcpy(&v, slots + 4 * slot, 4);
    return v;
}

CVector CScriptArgs::getVector(int slot) const
{
    CVector v;
    // Copies three slots in a row: slot 2 reads bytes 8 to 19 of the block.
    memcpy(&v, slots + 4 * slot, 12);
    return v;
}

void CScriptArgs::setWord(int slot, u32 value)
{
    memcpy(slots + 4 * slot, &value, 4);
}

void CScriptArgs::setFloat(int slot, f32 value)
{
    memcpy(slots + 4 * slot, &value, 4);
}

void CScriptArgs::setVector(int slot, const CVector& v)
{
    memcpy(slots + 4 * slot, &v, 12);
}

bool CScriptArgs::setString(int slot, const char* text)
{
    if (scriptStringAssign(slots + 4 * slot, text))
        return true;
    scriptNativeFunctionException("String too long or string memory full", kScriptNativeExceptionCode);
    return false;
}
