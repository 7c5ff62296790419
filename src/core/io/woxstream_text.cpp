/*
 * Reads a source stream one line at a time: nextLine fills the buffer, applies the chosen trimming
 * and ends the line with a line feed and a terminator. Peeking, reading, the end test and the line
 * number all work on that buffer and call nextLine once readIndex stands at the terminator. The
 * source is only pointed to, so it must stay alive until close or another open.
 */
#include "core/io/woxstream_text.h"

#include <string.h>

#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "core/text/strutil.h"

CInStreamText::CInStreamText()
    : source(nullptr), flags(0), line(nullptr), lineSize(0), lineNumber(0), readIndex(0), cut(false)
{
}

CInStreamText::CInStreamText(CInStream& from, int textFlags, int lineBufferSize)
    : CInStreamText()
{
    open(from, textFlags, lineBufferSize);
}

CInStreamText::~CInStreamText()
{
    close();
}

int CInStreamText::open(CInStream& from, int textFlags, int lineBufferSize)
{
    close();
    source = &from;
    flags = textFlags;
    // A line needs room for at least its line feed and terminator.
    lineSize = lineBufferSize < 2 ? 2 : lineBufferSize;
    line = (char*)ourMalloc(lineSize);
    if (!line)
        GTFO("CInStreamText::open - out of memory for %d-byte line buffer", lineBufferSize);
    line[0] = 0;
    lineNumber = 1;
    readIndex = 0;
    return 1;
}

int CInStreamText::close()
{
    source = nullptr;
    ourFree(line);
    line = nullptr;
    lineSize = lineNumber = readIndex = 0;
    cut = false;
    return 1;
}

int CInStreamText::nextLine()
{
    if (!line || !source)
        return -1;
    for (;;) {
        readIndex = 0;
        // One character more than the line keeps tells a line that fits
        // from one that was cut.
        int n = source->getLine(line, lineSize);
        cut = false;
        if (n < 0) {
            line[0] = 0;
            return n == -1 ? 0 : -1;
        }
        if (n > lineSize - 2) {
            n = lineSize - 2;
            line[n] = 0;
            cut = true;
        }
        if (flags & kTextStripComments) {
            removeCPlusPlusComments(line);
            // A comment found in the kept part means the lost tail belonged to it, so the line no
            // longer counts as cut. With room for 6 characters, "ab//cdef" is held as "ab//cd",
            // stripped to "ab", and clears cut.
            cut = cut && (int)strlen(line) == n;
            n = (int)strlen(line);
        }
        if (flags & kTextStripTrailing) {
            while (n > 0 && isWhiteSpace(line[n - 1]))
                n--;
            line[n] = 0;
        }
        if (flags & kTextStripLeading) {
            int lead = 0;
            while (lead < n && isWhiteSpace(line[lead]))
                lead++;
            memmove(line, line + lead, n - lead + 1);
            n -= lead;
        }
        bool empty = n == 0;
        // n is at most lineSize - 2, so both characters fit; a line stripped bare still yields its
        // line feed.
        line[n] = '\n';
        line[n + 1] = 0;
        if (!empty || !(flags & kTextSkipEmpty))
            return 1;
        // getChar never meets a skipped line's line feed, so the line is counted here.
        lineNumber++;
    }
}

int CInStreamText::peek()
{
    if (!line)
        return -2;
    // The cast keeps characters above 127 from looking like the negative end and error codes.
    if (line[readIndex])
        return (u8)line[readIndex];
    int got = nextLine();
    if (got == 1)
        return (u8)line[readIndex];
    return got == 0 ? -1 : -2;
}

int CInStreamText::getChar()
{
    int c = peek();
    if (c < 0)
        return c;
    readIndex++;
    if (c == '\n')
        lineNumber++;
    return c;
}

int CInStreamText::ungetChar(int c)
{
    if (!line || (unsigned)c > 255)
        return 0;
    // The character is stepped back over, not stored again, so c must be the one last read. A
    // refill by peek, eof or getLineNumber puts readIndex at 0 and ends the chance to step back.
    if (readIndex == 0)
        GTFO("CInStreamText::ungetChar- not supported at end of line");
    readIndex--;
    if (c == '\n')
        lineNumber--;
    return 1;
}

int CInStreamText::read(void* buf, int n)
{
    u8* out = (u8*)buf;
    int count = 0;
    while (count < n) {
        int c = getChar();
        if (c == -1)
            break;
        if (c < 0)
            return -2;
        out[count++] = (u8)c;
    }
    return count;
}

int CInStreamText::getCharAt(int)
{
    GTFO("CInStreamText::getCharAt not supported");
}

int CInStreamText::seek(int, int)
{
    GTFO("seek/tell not supported for CInStreamText");
}

int CInStreamText::tell()
{
    GTFO("seek/tell not supported for CInStreamText");
}

int CInStreamText::ok()
{
    return source && line && source->ok();
}

int CInStreamText::eof()
{
    if (!ok())
        return -1;
    if (line[readIndex])
        return 0;
    int got = nextLine();
    if (got == 1)
        return 0;
    return got == 0 ? 1 : -1;
}

int CInStreamText::getLineNumber()
{
    if (!line)
        return 0;
    // Buffering the next line first counts any empty lines skipped before it.
    if (!line[readIndex])
        nextLine();
    return lineNumber;
}
