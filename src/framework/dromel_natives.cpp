// The script machine's own natives: the methods of the script types String
// and Vector in the native program, and the general functions of
// DromelGlobals.

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/strutil.h"
#include "core/text/textdb.h"
#include "framework/dromel_internal.h"

// The large number scripts use for "no limit".
float kHugeFloat = 1.0e32f;
// The 32-bit word that initNativeProgram exports to scripts as gTimeSlice; scripts read the slice
// through the address it holds.
extern u32 gDromelTimeSliceWord;

namespace {

// Reports a script error for the running native. The callers return straight after it, so a new
// call needs its own return to keep the rest of the native from working on bad data.
void raise(const char* message)
{
    DromelVirtualMachine::nativeFunctionException(message, eProcessTickNativeException);
}

// The text of the String slot `this` names; "" and true for a null `this`
// (the String methods answer their empty result then); false, with the
// script error raised, for a forged object or string.
bool stringThis(const CScriptArgs& args, int slot, const char** text, bool* isNull)
{
    // Slots count 4-byte words of the argument block, result first: with a one-word result `this`
    // is slot 1, in a void method slot 0.
    u32 address = args.getWord(slot);
    *isNull = address == 0;
    *text = "";
    // text is already "", so a null `this` goes on as an empty string: length 0, atoi 0, substring
    // "".
    if (*isNull)
        return true;
    // The slot must be known script memory before dromelLoad reads its 4 bytes; the address comes
    // from the script and may be any number.
    if (!DromelVirtualMachine::isKnownAddress(address, 4)) {
        raise("String method called on an invalid object");
        return false;
    }
    *text = scriptStringText(dromelLoad(dromelPointer(address)));
    if (!*text) {
        raise("String method called on an invalid string");
        return false;
    }
    return true;
}

// A string argument; false, with the script error raised, for a forged one.
bool stringArgument(const CScriptArgs& args, int slot, const char** text)
{
    *text = args.getString(slot);
    if (!*text)
        raise("Invalid string argument");
    return *text != nullptr;
}

// The Vector `this` names; null for a null `this` or, with the script
// error raised, a forged one.
f32* vectorThis(const CScriptArgs& args, int slot)
{
    u32 address = args.getWord(slot);
    // No error is raised for a null `this`: zero and normalize then do nothing, and length answers
    // the 0 it has already stored.
    if (!address)
        return nullptr;
    if (!DromelVirtualMachine::isKnownAddress(address, 12)) {
        raise("Vector method called on an invalid object");
        return nullptr;
    }
    return (f32*)dromelPointer(address);
}

// String::substring's rule: a negative start counts as 0, the count is cut
// to what remains, a count of 0 or less gives the empty text.
void setSubstring(CScriptArgs& args, const char* text, int start, int count)
{
    int length = (int)strlen(text);
    if (start < 0)
        start = 0;
    // A start past the end is moved to the end, which leaves nothing to copy: on "abc" a start of
    // 7 becomes 3 and the count 0.
    if (start > length)
        start = length;
    // Compared with what remains instead of adding start and count, so a huge count cannot
    // overflow. "hello" from 3 with count 10 has 2 characters left and gives "lo".
    if (count > length - start)
        count = length - start;
    if (count < 0)
        count = 0;
    char out[kScriptMaxStringLength + 1];
    memcpy(out, text + start, count);
    out[count] = 0;
    args.setString(0, out);
}

// ---- String ---------------------------------------------------------------------------

void String_length_proxy(void* block)
{
    CScriptArgs args(block);
    const char* text;
    bool isNull;
    if (stringThis(args, 1, &text, &isNull))
        args.setInt(0, (s32)strlen(text));
}

// Positions out of range raise no error: a negative N gives the first character, an N at or past
// the length the empty text.
void String_getCharacter_proxy(void* block)
{
    CScriptArgs args(block);
    const char* text;
    bool isNull;
    if (stringThis(args, 1, &text, &isNull))
        setSubstring(args, text, args.getInt(2), 1);
}

void String_substring_proxy(void* block)
{
    CScriptArgs args(block);
    const char* text;
    bool isNull;
    if (stringThis(args, 1, &text, &isNull))
        setSubstring(args, text, args.getInt(2), args.getInt(3));
}

void String_left_proxy(void* block)
{
    CScriptArgs args(block);
    const char* text;
    bool isNull;
    if (stringThis(args, 1, &text, &isNull))
        setSubstring(args, text, 0, args.getInt(2));
}

// Turns the last n characters into a start position and lets setSubstring cut the count: right(2)
// of "hello" starts at 5 - 2 = 3, and the count of 5 becomes 2, giving "lo".
void String_right_proxy(void* block)
{
    CScriptArgs args(block);
    const char* text;
    bool isNull;
    if (!stringThis(args, 1, &text, &isNull))
        return;
    int n = args.getInt(2);
    int length = (int)strlen(text);
    // n below 1 is handled apart, so length - n is never computed with a negative n, where it
    // could overflow.
    if (n < 1)
        setSubstring(args, text, 0, 0);
    else
        setSubstring(args, text, n >= length ? 0 : length - n, length);
}

void String_atoi_proxy(void* block)
{
    CScriptArgs args(block);
    const char* text;
    bool isNull;
    if (!stringThis(args, 1, &text, &isNull))
        return;
    // atoi's reading, kept within an int instead of overflowing.
    long v = strtol(text, nullptr, 10);
    // Where long has 64 bits, "3000000000" arrives here whole and becomes 2147483647; where it has
    // 32, strtol has already stopped at that limit.
    if (v > 0x7FFFFFFFL)
        v = 0x7FFFFFFFL;
    if (v < -0x7FFFFFFFL - 1)
        v = -0x7FFFFFFFL - 1;
    args.setInt(0, (s32)v);
}

void String_atof_proxy(void* block)
{
    CScriptArgs args(block);
    const char* text;
    bool isNull;
    if (stringThis(args, 1, &text, &isNull))
        args.setFloat(0, (f32)atof(text));
}

// ---- Vector ---------------------------------------------------------------------------

void Vector_zero_proxy(void* block)
{
    CScriptArgs args(block);
    if (f32* v = vectorThis(args, 0))
        memset(v, 0, 12);
}

void Vector_length_proxy(void* block)
{
    CScriptArgs args(block);
    args.setFloat(0, 0.0f);
    f32 v[3];
    if (f32* p = vectorThis(args, 1)) {
        memcpy(v, p, 12);
        args.setFloat(0, CVector(v[0], v[1], v[2]).length());
    }
}

void Vector_normalize_proxy(void* block)
{
    CScriptArgs args(block);
    f32* p = vectorThis(args, 0);
    if (!p)
        return;
    CVector v;
    memcpy(&v, p, 12);
    float length = v.length();
    // False for the zero vector and for a NaN length, which leave the script's vector as it was
    // instead of dividing by them. Otherwise (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    if (length > 0.0f) {
        v = CVector(v.x / length, v.y / length, v.z / length);
        memcpy(p, &v, 12);
    }
}

// ---- Threads --------------------------------------------------------------------------

void idle_proxy(void*)
{
    *gTimeSlice = 0.0f;
}

void beginThread_proxy(void* block)
{
    CScriptArgs args(block);
    args.setWord(0, DromelVirtualMachine::beginThread(args.getWord(1), args.getBool(2)));
}

void killThreadByHandle_proxy(void* block)
{
    CScriptArgs args(block);
    int index = DromelVirtualMachine::findThreadByHandle(args.getWord(1));
    args.setBool(0, index >= 0);
    DromelVirtualMachine::killThread(index);
}

// Kills each live thread that was started on the function, the calling one included if it matches,
// and answers how many.
void killThreadByFunction_proxy(void* block)
{
    CScriptArgs args(block);
    s32 function = args.getInt(1);
    int killed = 0;
    for (int i = 0; i < kDromelMaxThreads; i++) {
        const DromelThread* t = DromelVirtualMachine::getThread(i);
        if (t->codeAddress >= 0 && t->entryFunction == function) {
            DromelVirtualMachine::killThread(i);
            killed++;
        }
    }
    args.setInt(0, killed);
}

// Lets a script walk the threads of one function without knowing their slots: it passes the last
// handle it got and receives the next higher one. With handles 5, 9 and 12, starting from 5 gives
// 9, and from 12 gives 0, the end.
void findThreadByFunction_proxy(void* block)
{
    CScriptArgs args(block);
    s32 function = args.getInt(1);
    u32 after = args.getWord(2);
    u32 best = 0;
    for (int i = 0; i < kDromelMaxThreads; i++) {
        const DromelThread* t = DromelVirtualMachine::getThread(i);
        if (t->codeAddress >= 0 && t->entryFunction == function && t->handle > after && (best == 0 || t->handle < best))
            best = t->handle;
    }
    args.setWord(0, best);
}

void isThreadActive_proxy(void* block)
{
    CScriptArgs args(block);
    args.setBool(0, DromelVirtualMachine::findThreadByHandle(args.getWord(1)) >= 0);
}

// ---- Debug output and random numbers -----------------------------------------------------

void debugPrint_proxy(void* block)
{
    CScriptArgs args(block);
    const char* text;
    // The message is passed as an argument to "%s", so percent signs in a script's text print as
    // they are.
    if (stringArgument(args, 0, &text))
        debugText(DEBUG_CHANNEL_SCRIPT, "%s\n", text);
}

void iRand_proxy(void* block)
{
    CScriptArgs args(block);
    args.setInt(0, iRand(args.getInt(1), args.getInt(2)));
}

// The draw as a unit fraction: r × 2^-31.
float randomFraction()
{
    return (float)randomStep() * 0x1p-31f;
}

void fRand_proxy(void* block)
{
    CScriptArgs args(block);
    float lo = args.getFloat(1), hi = args.getFloat(2);
    // A straight blend: from 2 to 6 a fraction of 0.25 gives 3. With min above max the draw still
    // falls between the two.
    args.setFloat(0, lo + randomFraction() * (hi - lo));
}

void randBool_proxy(void* block)
{
    CScriptArgs args(block);
    args.setBool(0, randomFraction() < args.getFloat(1));
}

// ---- Maths ----------------------------------------------------------------------------

void fAbs_proxy(void* block)
{
    CScriptArgs args(block);
    args.setFloat(0, mathAbs(args.getFloat(1)));
}

void limit_proxy(void* block)
{
    CScriptArgs args(block);
    float lo = args.getFloat(1), value = args.getFloat(2), hi = args.getFloat(3);
    if (value < lo)
        value = lo;
    // The upper bound is applied last and wins when the bounds are crossed: limit(10, 5, 3) raises
    // 5 to 10, then cuts it to 3. A NaN value passes both tests unchanged.
    if (value > hi)
        value = hi;
    args.setFloat(0, value);
}

void floor_proxy(void* block)
{
    CScriptArgs args(block);
    args.setFloat(0, mathFloor(args.getFloat(1)));
}

void ceil_proxy(void* block)
{
    CScriptArgs args(block);
    // Going through double loses nothing: a float widens exactly, and the rounded-up value of a
    // float is itself a float.
    args.setFloat(0, (float)ceil((double)args.getFloat(1)));
}

void sqrt_proxy(void* block)
{
    CScriptArgs args(block);
    float v = args.getFloat(1);
    args.setFloat(0, v < 0.0f ? 0.0f : mathSqrt(v));
}

void wrapPi_proxy(void* block)
{
    CScriptArgs args(block);
    args.setFloat(0, wrapPi(args.getFloat(1)));
}

void cos_proxy(void* block)
{
    CScriptArgs args(block);
    args.setFloat(0, mathCos(args.getFloat(1)));
}

void sin_proxy(void* block)
{
    CScriptArgs args(block);
    args.setFloat(0, mathSin(args.getFloat(1)));
}

void simplePatternMatch_proxy(void* block)
{
    CScriptArgs args(block);
    const char* pattern;
    const char* text;
    if (stringArgument(args, 1, &pattern) && stringArgument(args, 2, &text))
        args.setBool(0, simplePatternMatch(pattern, text, false));
}

void distance_proxy(void* block)
{
    CScriptArgs args(block);
    // A Vector argument takes three slots, so p1 is 1 to 3 and p2 is 4 to 6.
    args.setFloat(0, (args.getVector(1) - args.getVector(4)).length());
}

void crossProduct_proxy(void* block)
{
    CScriptArgs args(block);
    // The result is a vector too and fills slots 0 to 2, which moves a to 3 and b to 6.
    args.setVector(0, args.getVector(3).crossProduct(args.getVector(6)));
}

void dotProduct_proxy(void* block)
{
    CScriptArgs args(block);
    args.setFloat(0, args.getVector(1).dotProduct(args.getVector(4)));
}

void formatFloat_proxy(void* block)
{
    CScriptArgs args(block);
    // The longest number printed with 64 decimals still fits a script string;
    // a negative count is printf's default.
    int decimals = args.getInt(2);
    if (decimals > 64)
        decimals = 64;
    char text[kScriptMaxStringLength + 1];
    // The largest float has 39 digits before the point; with a sign, the point and 64 decimals
    // that is 105 characters.
    snprintf(text, sizeof text, "%.*f", decimals, (double)args.getFloat(1));
    args.setString(0, text);
}

void calcLaunchVelocityTime_proxy(void* block)
{
    CScriptArgs args(block);
    float time = args.getFloat(9);
    args.setVector(0, time < 0.0f ? kZeroVector : calcLaunchVelocity(args.getVector(3), args.getVector(6), time, 32.0f));
}

void calcLaunchVelocityPitch_proxy(void* block)
{
    CScriptArgs args(block);
    float lo = args.getFloat(9), hi = args.getFloat(10);
    // Also a NaN elevation answers the zero vector.
    if (!(mathAbs(lo) < 90.0f) || !(mathAbs(hi) < 90.0f)) {
        args.setVector(0, kZeroVector);
        return;
    }
    // Scripts give the elevations in degrees and they are passed on in radians: 45 × 0.0174533 is
    // about 0.7854.
    args.setVector(0, calcLaunchVelocityElevationLimit(args.getVector(3), args.getVector(6), lo * 0.0174533f,
                                                       hi * 0.0174533f));
}

void deltaToOrient_proxy(void* block)
{
    CScriptArgs args(block);
    CEulerAngles a = delta2Orient(args.getVector(3));
    args.setVector(0, CVector(a.pitch, a.heading, a.bank));
}

void orientToDelta_proxy(void* block)
{
    CScriptArgs args(block);
    CVector v = args.getVector(3);
    args.setVector(0, orient2Delta(CEulerAngles(v.x, v.y, v.z)));
}

// ---- Text and errors ---------------------------------------------------------------------

void findDBEntry_proxy(void* block)
{
    CScriptArgs args(block);
    const char* tag;
    args.setPointer(0, nullptr);
    if (stringArgument(args, 1, &tag))
        args.setPointer(0, DromelVirtualMachine::findDialogEntryByTag(tag));
}

void GTFO_proxy(void* block)
{
    CScriptArgs args(block);
    const char* text;
    // The script's own text becomes the error message; this raises a script error and does not
    // call the GTFO used by initNativeProgram.
    if (stringArgument(args, 0, &text))
        raise(text);
}

// Pairs a native's script declaration with its C++ proxy. The two must be kept in step by hand:
// the proxy reads fixed slots, so adding or resizing a parameter in the text means renumbering the
// slots in the proxy. The result comes first, then `this` for a method, then the arguments.
struct SNativeDeclaration {
    const char* declaration;
    ScriptNativeFunction proxy;
};

const SNativeDeclaration kStringMethods[] = {
    { "int length()", String_length_proxy },
    { "String getCharacter(int N)", String_getCharacter_proxy },
    { "String substring(int start, int run)", String_substring_proxy },
    { "String left(int n)", String_left_proxy },
    { "String right(int n)", String_right_proxy },
    { "int atoi()", String_atoi_proxy },
    { "float atof()", String_atof_proxy },
};

const SNativeDeclaration kVectorMethods[] = {
    { "void zero()", Vector_zero_proxy },
    { "float length()", Vector_length_proxy },
    { "void normalize()", Vector_normalize_proxy },
};

// Defaults such as searchStartHandle=0 stand only in the text; the proxies read each argument as
// if it had been given.
const SNativeDeclaration kGlobalFunctions[] = {
    { "void idle()", idle_proxy },
    { "int beginThread((void()) threadProc, bool allowDuplicateFunction=false)", beginThread_proxy },
    { "bool killThreadByHandle(int threadHandle)", killThreadByHandle_proxy },
    { "int killThreadByFunction((void()) threadProc)", killThreadByFunction_proxy },
    { "int findThreadByFunction((void()) threadProc, int searchStartHandle=0)", findThreadByFunction_proxy },
    { "bool isThreadActive(int threadHandle)", isThreadActive_proxy },
    { "void debugPrint(String msg)", debugPrint_proxy },
    { "int iRand(int min, int max)", iRand_proxy },
    { "float fRand(float min, float max)", fRand_proxy },
    { "float fAbs(float value)", fAbs_proxy },
    { "float limit(float min, float value, float max)", limit_proxy },
    { "float floor(float in)", floor_proxy },
    { "float ceil(float in)", ceil_proxy },
    { "float sqrt(float in)", sqrt_proxy },
    { "float wrapPi(float value)", wrapPi_proxy },
    { "float cos(float in)", cos_proxy },
    { "float sin(float in)", sin_proxy },
    { "bool randBool(float odds)", randBool_proxy },
    { "bool simplePatternMatch(String pattern, String testString)", simplePatternMatch_proxy },
    { "float distance(Vector p1, Vector p2)", distance_proxy },
    { "vector crossProduct(vector a, vector b)", crossProduct_proxy },
    { "float dotProduct(vector a, vector b)", dotProduct_proxy },
    { "string formatFloat(float floatVal, int decimalDigits)", formatFloat_proxy },
    { "vector calcLaunchVelocityTime(vector launchPos, vector targetPos, float flightTime)",
      calcLaunchVelocityTime_proxy },
    { "vector calcLaunchVelocityPitch(vector launchPos, vector targetPos, float minElev, float maxElev)",
      calcLaunchVelocityPitch_proxy },
    { "Vector deltaToOrient(Vector delta)", deltaToOrient_proxy },
    { "Vector orientToDelta(Vector orient)", orientToDelta_proxy },
    { "@CDialogDatabaseEntry findDBEntry(String tag)", findDBEntry_proxy },
    { "void GTFO(String msg)", GTFO_proxy },
};

} // namespace

void DromelVirtualMachine::initNativeProgram()
{
    DynamicString error;
    if (!createProgram("_native", nullptr, error))
        GTFO("Can't create the native program.  %s", (const char*)error);
    for (const SNativeDeclaration& d : kStringMethods)
        exportNativeFunction("String", d.declaration, d.proxy);
    // The size and the three offsets describe the 12 bytes that vectorThis checks and the proxies
    // copy as x, y, z; they must change together.
    exportClass("Vector", nullptr, 12);
    exportMemberVariable("Vector", "float x", 0);
    exportMemberVariable("Vector", "float y", 4);
    exportMemberVariable("Vector", "float z", 8);
    for (const SNativeDeclaration& d : kVectorMethods)
        exportNativeFunction("Vector", d.declaration, d.proxy);
    // Exported as a pointer to float, and from the 32-bit word, not from the C++ pointer
    // gTimeSlice, because a script pointer takes 4 bytes.
    exportGlobalVariable("@float gTimeSlice", &gDromelTimeSliceWord, nullptr, nullptr);
    exportGlobalVariable("float kHugeFloat", &kHugeFloat, nullptr, nullptr);
}

void DromelGlobals::initClass()
{
    // Comes before the table because findDBEntry's declaration names CDialogDatabaseEntry as its
    // return type.
    CDialogDatabaseEntry::initClass();
    for (const SNativeDeclaration& d : kGlobalFunctions)
        DromelVirtualMachine::exportNativeFunction(nullptr, d.declaration, d.proxy);
}
