// An input stream that reads a file ahead of its consumer through the
// platform's asynchronous disc reads, into the two halves of one buffer used
// in turn, so that data streamed during play never blocks the frame on the
// disc. The consumer calls poll() regularly (once a frame); reads and peeks
// never wait: bytes that have not arrived yet read as not available (peek
// and getChar answer -1, read returns fewer bytes) while eof() tells the
// real end. A compressed file is decoded as its stored bytes arrive; when its
// data ends short of its length, reads fail (-2) and eof() is true there.
#pragma once

#include "core/io/dosio.h"
#include "core/io/woxstream.h"

class CCodec;

class CInStreamFileAsync : public CInStream {
public:
    CInStreamFileAsync();
    ~CInStreamFileAsync() override;

    int close() override;
    int getChar() override;
    int getCharAt(int pos) override;   // fatal: the stream cannot wait for a byte
    int peek() override;
    int read(void* buf, int n) override;
    int seek(int offset, int origin) override;   // to 0..length; the read moves on from there
    int tell() override { return position; }
    int ok() override;
    int eof() override;

    // Reads the looked-up file through a buffer of bufferSize bytes: the
    // caller's, or one the stream allocates and owns when buffer is null.
    // Nothing is read before the first poll, seek, peek or read. The next
    // half is read once the bytes ahead plus pollSlack fall below a half.
    // False (the stream stays closed) for an unknown compression type.
    bool open(const SFileInfo& info, int bufferSize, void* buffer, int pollSlack);
    // Collects a finished read and starts the next one when the bytes ahead
    // of the position are fewer than a half.
    void poll();
    // Bytes from the position on that are in the halves without a gap.
    void computeLookaheadSize();
    // Stored bytes from the read-ahead position on that have arrived (for a
    // plain file, the bytes readable now).
    int getLookahead() const { return lookahead; }

private:
    struct SHalf {
        u8* data;
        int count;           // valid bytes
        int filePosition;    // of the first byte, in the stored bytes
    };

    int rawLength() const { return info.storedSize; }
    bool pollWanted(int slack) const;
    int halfHolding(int pos) const;   // -1 when neither holds it
    // Compressed files: makes the byte at the position decoded, if the
    // stored bytes it needs have arrived. False when they have not.
    bool decodeToPosition();
    void restartDecoder();

    SFileInfo info;
    int position;          // in the bytes the consumer sees
    int length;
    int halfSize;
    int pollSlack;
    void* ownedBlock;
    SHalf halves[2];
    int readHandle;        // 0 when no read is in flight
    int fillingHalf;       // -1 none
    int readPosition;
    int readSize;
    int lookahead;
    // Reading ahead runs on the stored bytes: for a plain file they are the
    // consumer's bytes and rawPosition is the position.
    int rawPosition;
    // Compressed files: the decoder and a window of decoded bytes.
    CCodec* decoder;
    u8* decoded;
    int decodedStart;      // the position of decoded[0]
    int decodedCount;
    bool decoderEnded;
    bool truncated;        // the decoded bytes ended before the length: reads fail
};
