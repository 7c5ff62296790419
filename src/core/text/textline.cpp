#include "core/text/textline.h"

#include "core/io/woxstream.h"

int readTextLine(CInStream& in, char* buf, int size)
{
    int n = 0;
    bool overflow = false;
    bool any = false;
    for (;;) {
        int c = in.getChar();
        if (c == -1) {
            if (!any) {
                buf[0] = 0;
                return kTextLineEnd;
            }
            break;
        }
        if (c < 0) {
            buf[n] = 0;
            return kTextLineError;
        }
        any = true;
        if (c == '\r')
            continue;
        if (c == '\n')
            break;
        if (n < size - 1)
            buf[n++] = (char)c;
        else
            overflow = true;
    }
    buf[n] = 0;
    return overflow ? kTextLineTooLong : n;
}
