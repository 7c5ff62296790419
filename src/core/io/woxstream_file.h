// File streams. Reading: a name is looked up (dosio.h), its bytes are read
// from the disc through a block-buffered raw stream, compressed files are
// decoded on the fly, and text mode turns carriage returns into line feeds.
// Writing: buffered output over the platform's file functions; at most 4 are
// open at once and they share four 512-byte buffers.
#pragma once

#include "console/dvd.h"
#include "core/io/dosio.h"
#include "core/io/woxstream.h"

class CCodec;
class CInStreamPipe;

enum EFileMode {
    eFileModeText   = 0,   // a carriage return reads as a line feed
    eFileModeBinary = 1,
};

struct SDiscFileRecord;

// The physical bytes of a looked-up file, read in 32-byte aligned windows of
// up to 128 KB. At most 3 are open at once.
class CInStreamRawFile : public CInStream {
public:
    CInStreamRawFile();
    ~CInStreamRawFile() override;

    int close() override;
    // A byte inside the window is taken here; the refill is out of line.
    int getChar() override
    {
        unsigned at = (unsigned)(position - windowStart);
        if (at < (unsigned)windowLength) {
            position++;
            return buffer[at];
        }
        return getCharRefill();
    }
    int getCharAt(int pos) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buf, int n) override;
    int seek(int offset, int origin) override;   // to 0..length
    int tell() override;
    int ok() override;
    int eof() override;
    int bytesLeft() override { return file ? length - position : -1; }
    virtual bool open(const char* name);
    virtual bool open(const char* dir, const char* name);
    // False when the file does not open or the record does not fit inside
    // it; a synchronous open while gShouldNotHitTheDisk is set is fatal, and
    // so is a fourth open file.
    virtual bool open(const SFileInfo& info);

    enum { kWindowSize = 131072, kMaxOpen = 3 };

private:
    int fillBuffer(int pos);   // 1, or 0 when nothing could be read
    int getCharRefill();

    SDiscFileRecord* file;
    char physicalName[kMaxPath];
    int length;
    int baseOffset;
    int position;
    void* bufferBlock;
    u8* buffer;          // 32-byte aligned inside the block
    int windowStart;     // file position of the first buffered byte
    int windowLength;    // buffered bytes that lie inside the file; 0 while closed
};


class CInStreamFile : public CInStream {
public:
    CInStreamFile();
    // Opens; a missing file is fatal "Can't open '%s' for reading".
    CInStreamFile(const char* name, EFileMode mode);
    ~CInStreamFile() override;

    int close() override;
    // A plain disc file's bytes come straight from its raw stream's window.
    int getChar() override
    {
        if (!direct)
            return getCharThroughSource();
        int c = direct->CInStreamRawFile::getChar();
        return c == '\r' && mode == eFileModeText ? afterCarriageReturn() : c;
    }
    int getCharAt(int pos) override;   // no line-ending translation
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buf, int n) override;   // always binary
    int seek(int offset, int origin) override;
    int tell() override;
    int ok() override;
    int eof() override;
    int bytesLeft() override { return source ? active()->bytesLeft() : -1; }
    virtual bool open(const char* name, EFileMode mode);
    virtual bool open(const char* dir, const char* name, EFileMode mode);
    virtual bool open(const SFileInfo& info, EFileMode mode);

private:
    CInStream* active() { return pipe ? (CInStream*)pipe : source; }
    int getCharThroughSource();
    int afterCarriageReturn();   // text mode: a CR LF pair, or a lone CR, reads as one line feed

    CInStream* source;      // the raw file (or memory, for an embedded file); owned
    CInStreamRawFile* direct;   // the source when it is a raw file read without a pipe, else null
    CInStreamPipe* pipe;    // the decoding stream of a compressed file; owned
    CCodec* decoder;        // the pipe's decoder; released through the codec framework
    EFileMode mode;
};

// A file of the program's output, written through the platform's output
// file functions (core/core_hooks.h): without the platform none opens.
class COutStreamFile : public COutStream {
public:
    COutStreamFile();
    // Opens; failing to open is fatal "Can't open '%s' for writing".
    COutStreamFile(const char* name, const char* mode);
    ~COutStreamFile() override;

    int putChar(unsigned char c) override;
    int write(const void* buf, int n) override;
    int seek(int offset, int origin) override;   // origins 0 and 1 only
    int tell() override;
    virtual int isOpen();
    virtual int ok();
    virtual int close();                          // the flush result; 1 when not open
    // Mode letters: "a" appends, "t" writes a line feed as CR LF; "+" is fatal.
    virtual bool open(const char* name, const char* mode);
    virtual bool open(const char* dir, const char* name, const char* mode);

private:
    bool flush();

    void* file;
    int text;
    int flushedPosition;   // file position of the first buffered byte
    int position;
    int buffered;
    int bufferSlot;        // -1 none
    char name[256];
};

