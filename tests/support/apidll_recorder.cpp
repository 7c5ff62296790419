/*
 * Turns each call made through the renderer's function table into a line of text at the end of one
 * shared list. One entry per slot is stamped out from the slot list, and all of them go through a
 * single template that picks the text form of each argument by overload. Binding and unbinding
 * both empty the list, so a test has to take its lines before it unbinds.
 */
#include "support/apidll_recorder.h"

#include <stdio.h>

#include "core/text/woxstring.h"
#include "render/resources/apidll.h"

namespace {

std::vector<std::string> gCalls;

std::string formatArg(int v) { return std::to_string(v); }
std::string formatArg(bool v) { return v ? "1" : "0"; }
std::string formatArg(u32 v)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", v);
    return text;
}
std::string formatArg(float v)
{
    char text[32];
    snprintf(text, sizeof(text), "%g", v);
    return text;
}
std::string formatArg(const void* p) { return p ? "ptr" : "null"; }
std::string formatArg(const CVector& v)
{
    return "(" + formatArg(v.x) + "," + formatArg(v.y) + "," + formatArg(v.z) + ")";
}

template <class R, class... A>
R recorded(const char* name, A... args)
{
    std::string line = name;
    line += "(";
    // The fold below visits the arguments from left to right, and first holds back the comma
    // before the first of them: f(2, true) becomes "f(2,1)", and a call without arguments "f()".
    bool first = true;
    ((line += (first ? "" : ","), line += formatArg(args), first = false), ...);
    line += ")";
    gCalls.push_back(line);
    if constexpr (!std::is_void_v<R>)
        return R(1);
}

SAPIDLLEntries makeRecordingEntries()
{
    SAPIDLLEntries e;
#define RECORDING_ENTRY(result, name, params) \
    e.name = [](auto... args) -> result { return recorded<result>(#name, args...); };
    APIDLL_SLOTS(RECORDING_ENTRY)
#undef RECORDING_ENTRY
    return e;
}

} // namespace

const SAPIDLLEntries& recordingEntries()
{
    static const SAPIDLLEntries entries = makeRecordingEntries();
    return entries;
}

void bindRecordingEntries(const SAPIDLLEntries& entries, int apiMode)
{
    unloadDLL();
    gAPIDLLEntries = &entries;
    DynamicString error;
    loadDLL(error);
    APImode = apiMode;
    // Cleared last, so that lines recorded while loadDLL ran are dropped too.
    gCalls.clear();
}

void unbindRecordingEntries()
{
    unloadDLL();
    gAPIDLLEntries = &gWiiRendEntries;
    gCalls.clear();
}

std::vector<std::string> takeRecordedCalls()
{
    std::vector<std::string> calls;
    calls.swap(gCalls);
    return calls;
}

void recordCall(const std::string& line)
{
    gCalls.push_back(line);
}
