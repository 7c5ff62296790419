/*
 * Keeps one pending refusal in a static buffer shared by every load: refuseVizarovevLoad fills it,
 * an empty first byte means none, and clearing it lets the next reason in.
 */
#include "effects/vizarovev_binary.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/text/first_reason.h"
#include "render/resources/texture_struct.h"

namespace {

char gRefusal[512];

} // namespace

void refuseVizarovevLoad(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    keepFirstReason(gRefusal, (int)sizeof gRefusal, format, args);
    va_end(args);
}

bool isVizarovevLoadRefused()
{
    return gRefusal[0] != 0;
}

const char* getVizarovevLoadRefusal()
{
    return gRefusal;
}

void clearVizarovevLoadRefusal()
{
    gRefusal[0] = 0;
}

bool readTextureName(textureStruct& texture, const char* name)
{
    if (strlen(name) > textureStruct::kMaxNameLength) {
        refuseVizarovevLoad("Texture name '%.40s...' is too long", name);
        return false;
    }
    texture.setName(name);
    return true;
}

bool checkVizarovevCount(CInStream& in, u32 count, int recordBytes, const char* what)
{
    const int left = in.bytesLeft();
    // Dividing instead of multiplying keeps a huge count from wrapping. With 10 bytes left and
    // 4-byte records 2 fit, so a count of 3 is refused.
    if (left >= 0 && count > (u32)left / (u32)recordBytes) {
        refuseVizarovevLoad("%s: %u entries but only %d bytes left", what, count, left);
        return false;
    }
    return left >= 0;
}
