// The checks a native function makes of what a script hands it: the object
// a member call runs on and its string arguments. A failed check raises the
// script error "<className>::<function> - <what>" (code -10); the native
// function then returns at once.
#pragma once

#include "core/script_binding.h"

// Raises "<className>::<function> - <what>".
void scriptRaise(const char* className, const char* function, const char* what);

// The object address in the slot (`this` of a member call), or 0 with the
// script error raised: "called on NULL object" for 0, "called on an invalid
// object" for an address isValid refuses.
u32 scriptObjectAddress(const CScriptArgs& args, int slot, const char* className, const char* function,
                        bool (*isValid)(u32 address));

// An isValid for records scripts hold in their own memory: aligned as a T
// and wholly inside memory the script machine lets scripts reach.
template <typename T>
bool scriptReachableRecord(u32 address)
{
    return address % alignof(T) == 0 && scriptIsKnownAddress(address, sizeof(T));
}

// The text of a string argument, or null with "invalid string argument"
// raised for a forged one.
const char* scriptStringArgument(const CScriptArgs& args, int slot, const char* className, const char* function);
