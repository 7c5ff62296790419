// Calling a native function of the script machine's export table as a
// script would, with a hand-made argument block.
#pragma once

#include <string>

#include "core/text/woxstring.h"
#include "framework/dromel.h"

// Calls the native that the declaration (as its binding wrote it, with
// parameter names and defaults) exports for the class (null: a global
// function). False, with the script error in *error, when the call raised
// one or there is no such native.
inline bool callScriptNative(const char* className, const char* declaration, void* block,
                             std::string* error = nullptr)
{
    char text[512];
    DynamicString why;
    const DromelExport* e = nullptr;
    if (DromelVirtualMachine::normalizeNativeDeclaration(className, declaration, text, sizeof text, nullptr))
        e = DromelVirtualMachine::findExport(text);
    bool ok = e && e->kind == DromelExport::eNative &&
              DromelVirtualMachine::callNativeFunction((u32)e->value, block, why);
    if (error)
        *error = e ? (const char*)why : std::string("no native ") + declaration;
    return ok;
}
