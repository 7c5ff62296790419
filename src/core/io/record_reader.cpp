/*
 * Reads fixed-layout fields through one routine, bytes, on which the other readers are built, so
 * zeros after a failure and the error text are handled in one place. Once error is set, the stream
 * is not read again.
 */
#include "core/io/record_reader.h"

#include <stdarg.h>
#include <string.h>

#include "core/text/first_reason.h"
#include "core/text/woxstring.h"

bool SRecordReader::failed() const
{
    return !error.isEmpty();
}

void SRecordReader::fail(const char* format, ...)
{
    char text[512] = "";
    va_list args;
    va_start(args, format);
    keepFirstReason(text, (int)sizeof text, format, args);
    va_end(args);
    if (!failed())
        error = text;
}

void SRecordReader::bytes(void* out, int n)
{
    if (n <= 0)
        return;
    // A short read clears the whole buffer, including the bytes that did arrive.
    if (failed() || in.read(out, n) != n) {
        memset(out, 0, (size_t)n);
        if (endsEarly)
            fail("%s", endsEarly);
        else
            fail("%s - '%s' ends early", where, name);
    }
}

s32 SRecordReader::word()
{
    s32 v;
    bytes(&v, 4);
    FixBytes(v);
    return v;
}

u16 SRecordReader::half()
{
    u8 b[2];
    bytes(b, 2);
    // Bytes 34 12 give 0x1234.
    return (u16)(b[0] | b[1] << 8);
}

f32 SRecordReader::real()
{
    f32 v;
    bytes(&v, 4);
    FixBytes(v);
    return v;
}

void SRecordReader::field(char* out, int size)
{
    bytes(out, size);
    out[size - 1] = 0;
}

int SRecordReader::count(int limit, const char* what)
{
    const s32 n = word();
    if (n < 0 || n > limit)
        fail("%s - '%s' has %d %s (at most %d)", where, name, (int)n, what, limit);
    // Zero keeps a caller's loop from running on a bad count.
    return failed() ? 0 : n;
}
