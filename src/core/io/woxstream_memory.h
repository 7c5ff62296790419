// Streams over memory: reading a block, writing into a fixed or growing
// buffer, counting bytes without keeping them, and text to the debug output.
#pragma once

#include "core/io/woxstream.h"

class CInStreamMemory : public CInStream {
public:
    CInStreamMemory();
    CInStreamMemory(const void* data, int size);   // reads the caller's data
    ~CInStreamMemory() override;

    int close() override;   // frees the data when owned; 1
    int getChar() override;
    int getCharAt(int pos) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buf, int n) override;
    int seek(int offset, int origin) override;   // to 0..size, the end included
    int tell() override;
    int ok() override;
    int eof() override;
    int bytesLeft() override { return data ? size - position : -1; }
    // Reads the caller's data, not owned; answers the result of close (1).
    virtual int open(const void* data, int size);
    // Takes ownership of a block from the engine heaps; close frees it.
    virtual int attach(void* data, int size);

    // The bytes read (null when not open) and their count.
    const u8* getBuffer() const { return data; }
    int getSize() const { return size; }

private:
    u8* data;
    int size;
    int position;
    int ownsData;
};

class CInStreamMemory;

class COutStreamMemory : public COutStream {
public:
    COutStreamMemory();                        // empty and growable
    COutStreamMemory(void* buf, int capacity); // the caller's fixed buffer
    ~COutStreamMemory() override;

    int putChar(unsigned char c) override;
    int write(const void* buf, int n) override;
    int seek(int offset, int origin) override;   // origin 2 counts from the capacity
    int tell() override;
    virtual int close();   // frees a growable buffer; the stream becomes empty and growable
    virtual int open(void* buf, int capacity);

    // Hands the written bytes (up to the size) to an input stream, which then
    // owns the block; this stream is left empty.
    void detachToInStreamMemory(CInStreamMemory& in);

    const u8* getBuffer() const { return buffer; }
    int getSize() const { return size; }   // the highest position reached
    int getCapacity() const { return capacity; }

private:
    bool growTo(long long newCapacity);
    void fillGap();

    u8* buffer;
    int capacity;
    int position;
    int size;
    int growable;
};

// Counts bytes without keeping them; a negative limit means no limit.
class COutStreamCount : public COutStream {
public:
    explicit COutStreamCount(int limit);

    int putChar(unsigned char c) override;
    int write(const void* buf, int n) override;
    int seek(int offset, int origin) override;   // origin 2 counts from the size
    int tell() override;
    int getSize() const { return size; }

private:
    int position;
    int size;
    int limit;
};

// Sends text to the debug output a line at a time (or every 256 characters).
class COutStreamDebug : public COutStream {
public:
    int putChar(unsigned char c) override;   // always 0
    int write(const void* buf, int n) override;
};

extern COutStreamDebug gOutStreamDebug;
