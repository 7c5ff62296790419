#include "core/io/woxstream.h"

#include <stdio.h>
#include <string.h>

int COutStream::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vprintf(format, args);
    va_end(args);
    return n;
}

int COutStream::vprintf(const char* format, va_list args)
{
    char text[2048];
    int n = vsnprintf(text, sizeof text, format, args);
    if (n < 0)
        return -2;
    if (n >= (int)sizeof text)
        n = (int)sizeof text - 1;
    return write(text, n);
}
