// A line-buffered view of another stream for reading text: lines can be
// trimmed, cut at "//" comments and skipped when empty, and the stream knows
// the line number it reads.
#pragma once

#include "core/io/woxstream.h"

enum ETextStreamFlags {
    kTextStripLeading  = 1,
    kTextStripTrailing = 2,
    kTextStripComments = 4,    // cut each line at "//"
    kTextSkipEmpty     = 16,   // lines empty after the steps above
};

class CInStreamText : public CInStream {
public:
    CInStreamText();
    CInStreamText(CInStream& source, int flags, int lineBufferSize);
    ~CInStreamText() override;

    int close() override;   // forgets the source (not closed) and frees the line buffer; 1
    int getChar() override;
    int getCharAt(int pos) override;   // fatal: not supported
    int ungetChar(int c) override;     // fatal at the start of a buffered line
    int peek() override;
    int read(void* buf, int n) override;
    int seek(int offset, int origin) override;   // fatal: not supported
    int tell() override;                         // fatal: not supported
    int ok() override;
    int eof() override;
    // A buffer of lineBufferSize bytes holds at most lineBufferSize - 2
    // characters of a line; longer lines are cut.
    virtual int open(CInStream& source, int flags, int lineBufferSize);

    // The number of the line the next getChar reads (skipped lines counted);
    // 0 without a line buffer.
    int getLineNumber();
    // Whether the line buffered last lost text to the buffer's size (a line
    // cut at a comment within the buffer lost only its comment), so that a
    // reader can refuse a line it would otherwise read short.
    bool lineWasCut() const { return cut; }

private:
    int nextLine();   // 1 a line is buffered, 0 end of the source, -1 an error

    CInStream* source;
    int flags;
    char* line;
    int lineSize;
    int lineNumber;
    int readIndex;
    bool cut;
};
