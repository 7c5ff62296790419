/*
 * Writes a reason only while the buffer's first byte is 0, so the caller must clear that byte
 * before the first call.
 */
#include "core/text/first_reason.h"

#include <stdio.h>

void keepFirstReason(char* reason, int size, const char* format, va_list args)
{
    if (size < 1 || reason[0])
        return;
    vsnprintf(reason, (size_t)size, format, args);
    if (!reason[0])
        snprintf(reason, (size_t)size, "damaged");
}
