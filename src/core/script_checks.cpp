/*
 * Checks what a script passed to a native function and turns each failure into a script error
 * naming the class and function. The caller learns of it from a 0 or null result and must then
 * return without using the argument.
 */
#include "core/script_checks.h"

#include <stdio.h>

void scriptRaise(const char* className, const char* function, const char* what)
{
    char message[160];
    // A message over 159 characters is cut short, still terminated.
    snprintf(message, sizeof message, "%s::%s - %s", className, function, what);
    scriptNativeFunctionException(message, kScriptNativeExceptionCode);
}

u32 scriptObjectAddress(const CScriptArgs& args, int slot, const char* className, const char* function,
                        bool (*isValid)(u32 address))
{
    const u32 address = args.getWord(slot);
    if (address == 0) {
        scriptRaise(className, function, "called on NULL object");
        return 0;
    }
    // Zero has been handled above, so isValid is never asked about it.
    if (!isValid(address)) {
        scriptRaise(className, function, "called on an invalid object");
        return 0;
    }
    return address;
}

const char* scriptStringArgument(const CScriptArgs& args, int slot, const char* className, const char* function)
{
    const char* text = args.getString(slot);
    if (!text)
        scriptRaise(className, function, "invalid string argument");
    return text;
}
