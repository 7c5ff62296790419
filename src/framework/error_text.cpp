/*
 * Formats into a stack buffer first, so an argument may point into the old error text, replaced
 * last.
 */
#include "framework/error_text.h"

#include <stdarg.h>

#include "core/text/strutil.h"
#include "core/text/woxstring.h"

void setErrorText(String& error, const char* format, ...)
{
    char text[String::kFormatBufferSize];
    va_list args;
    va_start(args, format);
    std::__zevi_vsprintf(text, sizeof text, format, args);
    va_end(args);
    error = (const char*)text;
}
