/*
 * Reads text lines from a CInStream by wrapping it for the shared template readTextLineFrom.
 */
#include "core/text/textline.h"

#include "core/io/woxstream.h"

namespace {

struct SStreamChars {
    CInStream& in;
    int get() { return in.getChar(); }
};

} // namespace

int readTextLine(CInStream& in, char* buf, int size)
{
    SStreamChars chars{ in };
    return readTextLineFrom(chars, buf, size);
}
