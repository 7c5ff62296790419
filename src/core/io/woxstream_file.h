// Files written by the program: buffered output over the platform's file
// functions. At most 4 are open at once; they share four 512-byte buffers.
#pragma once

#include "core/io/woxstream.h"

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
