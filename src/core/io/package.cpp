#include "core/io/package.h"

#include <stdio.h>
#include <string.h>

#include "console/byte_order.h"
#include "core/game_hooks.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

namespace {

// Two parallel arrays, in registration order.
u32 gHandlerTags[kMaxPackageHandlers];
PackageLoadHandler gHandlers[kMaxPackageHandlers];
int gHandlerCount;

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
        handler((int)tag, name, stream);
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

bool loadPackage(const char* name)
{
    PROFILE_ENTER(gTagLoadPackage);
    debugPrintf("Loading package '%s' {\n", name);
    debugPrintIndent(1);
    CInStreamFile in;
    if (!in.open("package", name, eFileModeBinary)) {
        debugPrintIndent(-1);
        debugPrint("} failed - no such file\n");
        PROFILE_EXIT(gTagLoadPackage);
        return false;
    }
    char error[kPackageErrorSize];
    if (!loadPackage(in, error))
        GTFO("Error loading %s: %s", name, error);
    in.close();
    debugPrintIndent(-1);
    debugPrintf("} Loaded package '%s' OK\n", name);
    PROFILE_EXIT(gTagLoadPackage);
    return true;
}
