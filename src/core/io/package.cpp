#include "core/io/package.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "console/byte_order.h"
#include "core/core_hooks.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"
#include "core/text/first_reason.h"

namespace {

// Two parallel arrays, in registration order.
u32 gHandlerTags[kMaxPackageHandlers];
PackageLoadHandler gHandlers[kMaxPackageHandlers];
int gHandlerCount;

// The refusal of the chunk being handled; empty while none.
char gRefusal[kPackageErrorSize];

ProfileTag gTagLoadPackage("PACKAGE_loadPackage");
ProfileTag gTagOneItem("PACKAGE_oneItem");

void tagText(u32 tag, char* out)
{
    out[0] = (char)(tag >> 24);
    out[1] = (char)(tag >> 16);
    out[2] = (char)(tag >> 8);
    out[3] = (char)tag;
    out[4] = 0;
}

PackageLoadHandler findHandler(u32 tag)
{
    for (int i = 0; i < gHandlerCount; i++) {
        if (gHandlerTags[i] == tag)
            return gHandlers[i];
    }
    return nullptr;
}

// Reads and drops bytes up to the target position: 32 at a time while more
// than 32 remain, then one at a time. False when the data ends first.
bool skipTo(CInStream& stream, s64 target)
{
    s64 position = stream.tell();
    if (position < 0)
        return false;
    u8 scratch[kPackageAlignment];
    while (target - position > kPackageAlignment) {
        if (stream.read(scratch, kPackageAlignment) != kPackageAlignment)
            return false;
        position += kPackageAlignment;
    }
    while (position < target) {
        if (stream.getChar() < 0)
            return false;
        position++;
    }
    return true;
}

} // namespace

u32 packageTagValue(const char* tag)
{
    return (u32)(u8)tag[0] << 24 | (u32)(u8)tag[1] << 16 | (u32)(u8)tag[2] << 8 | (u32)(u8)tag[3];
}

void addPackageLoadHandler(const char* tag, PackageLoadHandler handler)
{
    if (gHandlerCount >= kMaxPackageHandlers)
        GTFO("addPackageLoadHandler - too many!");
    if (!tag || strlen(tag) != 4)
        GTFO("addPackageLoadHandler - Invalid tag name '%s'", tag ? tag : "");
    gHandlerTags[gHandlerCount] = packageTagValue(tag);
    gHandlers[gHandlerCount] = handler;
    gHandlerCount++;
}

void resetPackageLoadHandlers()
{
    gHandlerCount = 0;
}

void refusePackageChunk(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    keepFirstReason(gRefusal, (int)sizeof gRefusal, format, args);
    va_end(args);
}

void getPackageName(const char* base, char* out)
{
    snprintf(out, 256, "%s.pkg", base);
}

void getLocalizedPackageName(const char* base, char* out, const char* languageCode)
{
    snprintf(out, 256, "%s_%s.pkg", languageCode, base);
}

bool loadPackage(CInStream& stream, char* error)
{
    error[0] = 0;
    s64 expected = 0;
    while (!gameQuitRequested() && !gtfoCalled) {
        gameUpdateLevelIndicator("");
        u8 head[kPackageChunkHeadSize];
        if (stream.read(head, kPackageChunkHeadSize) != kPackageChunkHeadSize) {
            snprintf(error, kPackageErrorSize, "I/O error or file is corrupt");
            return false;
        }
        u32 magic = loadLE32(head);
        u32 tag = loadLE32(head + 4);
        u32 size = loadLE32(head + 8);
        char name[kPackageChunkNameSize];
        memcpy(name, head + 12, kPackageChunkNameSize);
        name[kPackageChunkNameSize - 1] = 0;
        if (magic != kPackageMagic) {
            snprintf(error, kPackageErrorSize, "File is corrupt - magic value mismatch in chunk head");
            return false;
        }
        expected += kPackageChunkHeadSize;
        char tagName[5];
        tagText(tag, tagName);
        debugPrintf("Package tag '%s' name '%s'\n", tagName, name);
        if (tag == kPackageEndTag)
            return true;

        debugPrintIndent(1);
        PROFILE_ENTER(gTagOneItem);
        PackageLoadHandler handler = findHandler(tag);
        if (!handler) {
            snprintf(error, kPackageErrorSize, "Unknown tag '%s', name '%s'", tagName, name);
            PROFILE_EXIT(gTagOneItem);
            debugPrintIndent(-1);
            return false;
        }
        gRefusal[0] = 0;
        {
            // What the chunk's handler takes from the second arena is counted
            // under the chunk's tag in the memory report.
            char use[16];
            snprintf(use, sizeof use, "package '%s'", tagName);
            CHeapUse counted(use);
            handler((int)tag, name, stream);
        }
        if (gRefusal[0]) {
            snprintf(error, kPackageErrorSize, "'%s' chunk '%s': %s", tagName, name, gRefusal);
            gRefusal[0] = 0;
            PROFILE_EXIT(gTagOneItem);
            debugPrintIndent(-1);
            return false;
        }
        // Whatever the handler left unread is skipped; one that read too far
        // is not rewound.
        expected = (expected + size + kPackageAlignment - 1) & ~(s64)(kPackageAlignment - 1);
        bool skipped = expected <= 0x7fffffff && skipTo(stream, expected);
        PROFILE_EXIT(gTagOneItem);
        debugPrintIndent(-1);
        if (!skipped) {
            snprintf(error, kPackageErrorSize, "I/O error or file is corrupt");
            return false;
        }
    }
    return true;
}

EPackageLoad loadPackage(const char* name, char* error)
{
    error[0] = 0;
    PROFILE_ENTER(gTagLoadPackage);
    // Packages are optional: a missing one is a routine line.
    CInStreamFile in;
    if (!in.open("package", name, eFileModeBinary)) {
        debugDetail(DEBUG_CHANNEL_GENERAL, "Loading package '%s' {\n", name);
        debugDetail(DEBUG_CHANNEL_GENERAL, "} failed - no such file\n");
        PROFILE_EXIT(gTagLoadPackage);
        return ePackageMissing;
    }
    debugPrintf("Loading package '%s' {\n", name);
    debugPrintIndent(1);
    // A damaged package is the level's error, not the game's end: what its
    // chunks brought before the damage stays with the caches, which the
    // level's unloading empties.
    const bool loaded = loadPackage(in, error);
    in.close();
    debugPrintIndent(-1);
    if (!loaded)
        debugPrintf("} failed - %s\n", error);
    else
        debugPrintf("} Loaded package '%s' OK\n", name);
    PROFILE_EXIT(gTagLoadPackage);
    return loaded ? ePackageLoaded : ePackageDamaged;
}
