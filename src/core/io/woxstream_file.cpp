/*
 * Serves looked-up files as byte streams and buffers the bytes of output files. CInStreamFile
 * picks its source on opening: a memory stream for embedded data, otherwise a CInStreamRawFile,
 * with a decoding pipe on top when the record is compressed. Raw streams share a small table of
 * disc records, and each keeps one aligned window that fillBuffer() moves when a position falls
 * outside it. COutStreamFile holds one of the shared buffers from open() to close() and empties it
 * through flush(). An open() that fails leaves the stream closed.
 */
#include "core/io/woxstream_file.h"

#include "core/codec/codec.h"
#include "core/codec/pipe.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "core/core_hooks.h"
#include "core/io/embeddedfiles.h"
#include "core/io/output_file.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/woxiheap.h"

// One of the three disc files raw streams read through; the entry number
// reopens it before each window is read.
struct SDiscFileRecord {
    DVDFileInfo info;
    s32 entry;
    bool inUse;
};


namespace {

// A record belongs to one raw stream from a successful open until close(). The stream's file
// pointer points straight into this array, which is what lets close() check it by address.
SDiscFileRecord gDiscFiles[CInStreamRawFile::kMaxOpen];

ProfileTag gTagRawRead("CInStreamRawFile_Read");
ProfileTag gTagRawFill("CInStreamRawFile_fillBuf");

} // namespace

// ---- CInStreamRawFile --------------------------------------------------------

CInStreamRawFile::CInStreamRawFile()
    : file(nullptr), length(0), baseOffset(0), position(0), bufferBlock(nullptr), buffer(nullptr),
      windowStart(0), windowLength(0)
{
    physicalName[0] = 0;
}

CInStreamRawFile::~CInStreamRawFile()
{
    close();
}

bool CInStreamRawFile::open(const char* name)
{
    return open(nullptr, name);
}

bool CInStreamRawFile::open(const char* dir, const char* name)
{
    close();
    SFileInfo info;
    if (!lookUpFile(dir, name, &info)) {
        close();
        return false;
    }
    return open(info);
}

// Takes the first free record and sets up an empty window; no file bytes are read yet. The record
// is marked in use only after the path, the disc open and the range check have all passed, so an
// early return leaves it free for the next stream.
bool CInStreamRawFile::open(const SFileInfo& info)
{
    close();
    if (gShouldNotHitTheDisk)
        GTFO("Opening file %s synchronously!", info.name);
    if (info.storedSize < 0 || info.offset < 0)
        return false;
    SDiscFileRecord* record = nullptr;
    for (SDiscFileRecord& r : gDiscFiles) {
        if (!r.inUse) {
            record = &r;
            break;
        }
    }
    if (!record)
        GTFO("Too many files open, can't open %s\n", info.physicalName);
    s32 entry = DVDConvertPathToEntrynum(info.physicalName);
    if (entry < 0 || !DVDFastOpen(entry, &record->info))
        return false;
    // A record (from an archive's directory, say) that reaches past the end
    // of its file would make every read of that stretch fail for ever.
    if ((long long)info.offset + info.storedSize > (long long)record->info.length) {
        debugPrintf("File %s: bytes %d to %d lie outside %s\n", info.name, info.offset,
                    info.offset + info.storedSize, info.physicalName);
        DVDClose(&record->info);
        return false;
    }
    record->inUse = true;
    record->entry = entry;
    file = record;
    length = info.storedSize;
    baseOffset = info.offset;
    position = 0;
    snprintf(physicalName, sizeof physicalName, "%s", info.physicalName);
    ourFree(bufferBlock);
    // The 31 spare bytes let the address be rounded up to a multiple of 32 with a full window
    // still behind it: a block at address 1000 gives a buffer at 1024. bufferBlock keeps the
    // original address, because that is the one to free.
    bufferBlock = ourMalloc(kWindowSize + 31);
    if (!bufferBlock)
        GTFO("Out of memory for file buffer");
    buffer = (u8*)(((uintptr_t)bufferBlock + 31) & ~(uintptr_t)31);
    // With a zero length the unsigned test in getChar() fails for every position, so the first
    // access goes to fillBuffer().
    windowStart = windowLength = 0;
    return true;
}

int CInStreamRawFile::close()
{
    if (file) {
        if (file < gDiscFiles || file >= gDiscFiles + kMaxOpen)
            GTFO("Tried to close a file we didn't open!");
        DVDClose(&file->info);
        file->inUse = false;
        file = nullptr;
    }
    length = baseOffset = position = 0;
    ourFree(bufferBlock);
    bufferBlock = nullptr;
    buffer = nullptr;
    windowStart = windowLength = 0;
    return 1;
}

// Replaces the window with the one that should hold pos and leaves position alone. The file must
// be open and pos must lie in 0..length-1. Success means only that some bytes arrived: a short
// read can end before pos, so callers test the range again afterwards.
int CInStreamRawFile::fillBuffer(int pos)
{
    PROFILE_ENTER(gTagRawFill);
    // Every disc read starts on a 32-byte boundary of the physical file.
    long long physical = ((long long)pos + baseOffset) & ~31LL;
    // Negative when the record starts off a 32-byte boundary. With baseOffset 100 and pos 0 the
    // read starts at physical byte 96, so windowStart is -4 and the file's first byte sits at
    // buffer[4]. If length is 10, 14 bytes are wanted, 32 are read, and windowLength is cut back
    // to 14, which ends the window exactly at length.
    windowStart = (int)(physical - baseOffset);
    long long bytes = (long long)length - windowStart;
    if (bytes > kWindowSize)
        bytes = kWindowSize;
    // Rounding up cannot overrun the buffer, since kWindowSize is itself a multiple of 32.
    bytes = (bytes + 31) & ~31LL;
    int got = -1;
    for (;;) {
        DVDClose(&file->info);
        if (!DVDFastOpen(file->entry, &file->info))
            break;   // the file is gone from the drive: no window
        got = readDiscChecked(&file->info, buffer, (int)bytes, (int)physical);
        if (got >= 0)
            break;
        // A read error is tried again until it succeeds; the platform's
        // disc-error screens tell the player what to do meanwhile.
    }
    // A read runs on to a 32-byte boundary, past the file's last byte.
    windowLength = got < length - windowStart ? got : length - windowStart;
    // After a failed reopen got is still -1. An empty window holds no position, so the next access
    // tries the disc again.
    if (windowLength < 1)
        windowLength = 0;
    PROFILE_EXIT(gTagRawFill);
    return windowLength > 0;
}

// Reads a byte without moving position, though it may move the window, so the next sequential read
// may have to load its own window again. Gives -2 with no file open and -1 outside the file or
// when the byte can't be read.
int CInStreamRawFile::getCharAt(int pos)
{
    if (!file)
        return -2;
    if (pos < 0 || pos >= length)
        return -1;
    if (pos < windowStart || pos >= windowStart + windowLength) {
        if (!fillBuffer(pos) || pos >= windowStart + windowLength)
            return -1;
    }
    return buffer[pos - windowStart];
}

// The slow half of getChar(), reached when position is outside the window. Only a real byte
// advances position, so asking again at the end of the file gives -1 again.
int CInStreamRawFile::getCharRefill()
{
    int c = getCharAt(position);
    if (c >= 0)
        position++;
    return c;
}

int CInStreamRawFile::peek()
{
    return getCharAt(position);
}

// Only steps back; c is neither stored nor compared, and the next read returns the file's own
// byte. The unsigned test also turns away -1 and -2, so handing back an end or error result
// changes nothing.
int CInStreamRawFile::ungetChar(int c)
{
    if ((unsigned)c > 255 || !file || position <= 0)
        return 0;
    position--;
    return 1;
}

// Copies window by window until n bytes, or all that remain, are delivered. With baseOffset 0, a
// read of 200 bytes at 131000 takes the 72 left in the first window, refills at 131072 and takes
// 128 more. A refill that fails makes the result -2, even if earlier chunks were copied.
int CInStreamRawFile::read(void* buf, int n)
{
    if (!file)
        return -2;
    if (position >= length)
        return -1;
    if (n <= 0)
        return 0;
    PROFILE_ENTER(gTagRawRead);
    if (n > length - position)
        n = length - position;
    u8* out = (u8*)buf;
    int copied = 0;
    int result = 0;
    while (copied < n) {
        if (position < windowStart || position >= windowStart + windowLength) {
            if (!fillBuffer(position) || position >= windowStart + windowLength) {
                result = -2;
                break;
            }
        }
        int available = windowStart + windowLength - position;
        int chunk = n - copied < available ? n - copied : available;
        memcpy(out + copied, buffer + (position - windowStart), chunk);
        position += chunk;
        copied += chunk;
    }
    PROFILE_EXIT(gTagRawRead);
    return result < 0 ? result : copied;
}

int CInStreamRawFile::seek(int offset, int origin)
{
    if (!file)
        return 0;
    long long target;
    if (!seekTarget(offset, origin, position, length, &target))
        return 0;
    // The range is checked in 64 bits before narrowing to int. Landing exactly on length is
    // allowed and makes eof() true. The window stays as it is, so a seek costs no disc read until
    // a byte outside it is wanted.
    if (target < 0 || target > length)
        return 0;
    position = (int)target;
    return 1;
}

int CInStreamRawFile::tell()
{
    return file ? position : -1;
}

int CInStreamRawFile::ok()
{
    return file != nullptr;
}

int CInStreamRawFile::eof()
{
    if (!file)
        return -1;
    return position >= length ? 1 : 0;
}

// ---- CInStreamFile -----------------------------------------------------------

CInStreamFile::CInStreamFile()
    : source(nullptr), direct(nullptr), pipe(nullptr), decoder(nullptr), mode(eFileModeBinary)
{
}

CInStreamFile::CInStreamFile(const char* name, EFileMode fileMode)
    : CInStreamFile()
{
    if (!open(name, fileMode))
        GTFO("Can't open '%s' for reading", name);
}

CInStreamFile::~CInStreamFile()
{
    close();
}

bool CInStreamFile::open(const char* name, EFileMode fileMode)
{
    return open(nullptr, name, fileMode);
}

bool CInStreamFile::open(const char* dir, const char* name, EFileMode fileMode)
{
    close();
    SFileInfo info;
    if (!lookUpFile(dir, name, &info)) {
        close();
        return false;
    }
    return open(info, fileMode);
}

// Builds the chain for one record: source first, then decoder and pipe if it is compressed. direct
// stays set only for an uncompressed disc file, the one case where getChar() may bypass the
// virtual calls.
bool CInStreamFile::open(const SFileInfo& info, EFileMode fileMode)
{
    close();
    mode = fileMode;
    // The type comes from file bytes: an unknown one is bad data, not a fault.
    if (info.compressionType < 0 || info.compressionType >= kCompressionTypeCount) {
        debugPrintf("Can't decode %s: unknown compression type %d\n", info.name, info.compressionType);
        return false;
    }
    if (info.location == eFileEmbedded) {
        CInStreamMemory* memory = new (std::nothrow) CInStreamMemory();
        if (!memory)
            GTFO("Out of memory");
        if (!getEmbeddedFile(info.name, memory)) {
            delete memory;
            close();
            return false;
        }
        source = memory;
    } else {
        CInStreamRawFile* raw = new (std::nothrow) CInStreamRawFile();
        if (!raw)
            GTFO("Out of memory");
        if (!raw->open(info)) {
            delete raw;
            close();
            return false;
        }
        source = raw;
        direct = raw;
    }
    if (info.compressionType != eCompressionNone) {
        direct = nullptr;   // the bytes come from the pipe
        decoder = getCompressor((ECompressionType)info.compressionType, false);
        if (!decoder)
            GTFO("Out of memory allocating decompression codec");
        pipe = new (std::nothrow) CInStreamPipe();
        if (!pipe)
            GTFO("Out of memory allocation decompression pipe");
        // The pipe works on the decoder and the source, but this object still disposes of both in
        // close().
        pipe->open(decoder, source, 0, 2048);
        pipe->setLogicalSize(info.uncompressedSize);
    }
    return true;
}

// Takes the chain down from the top: the pipe was opened on the decoder and the source, so it goes
// before either of them. The result is the source's own, or 1 when nothing was open.
int CInStreamFile::close()
{
    direct = nullptr;
    delete pipe;
    pipe = nullptr;
    releaseCodec(decoder);
    decoder = nullptr;
    int result = 1;
    if (source) {
        result = source->close();
        delete source;
        source = nullptr;
    }
    return result;
}

// Serves the streams without a direct source: embedded data, decoded data, and a closed stream,
// which gives -2. The carriage return rule matches the one in getChar().
int CInStreamFile::getCharThroughSource()
{
    if (!source)
        return -2;
    int c = active()->getChar();
    return c == '\r' && mode == eFileModeText ? afterCarriageReturn() : c;
}

// Called with the CR already consumed. For the bytes CR LF 'b' it swallows the LF, so the next
// character is 'b'; for CR 'b' it consumes nothing more. Both give one line feed.
int CInStreamFile::afterCarriageReturn()
{
    if (active()->peek() == '\n')
        active()->getChar();
    return '\n';
}

// A CR shows as a line feed whether or not an LF follows, which is what getChar() will return
// next. Nothing is consumed.
int CInStreamFile::peek()
{
    if (!source)
        return -2;
    int c = active()->peek();
    if (mode == eFileModeText && c == '\r')
        c = '\n';
    return c;
}

int CInStreamFile::ungetChar(int c)
{
    if ((unsigned)c > 255 || !source)
        return 0;
    if (!active()->ungetChar(c))
        return 0;
    // A line feed read from a CR LF pair steps back over both.
    if (mode == eFileModeText && !pipe && c == '\n') {
        // Take 'a' CR LF 'b' after the line feed was read: position 3 has just gone back to 2,
        // where the LF is, and the CR at 1 causes one more step. For a lone CR the byte at p is
        // the CR itself, so the single step is enough.
        int p = source->tell();
        if (p >= 1 && source->getCharAt(p) == '\n' && source->getCharAt(p - 1) == '\r')
            source->ungetChar('\r');
    }
    return 1;
}

int CInStreamFile::getCharAt(int pos)
{
    return source ? active()->getCharAt(pos) : -2;
}

int CInStreamFile::read(void* buf, int n)
{
    return source ? active()->read(buf, n) : -2;
}

int CInStreamFile::seek(int offset, int origin)
{
    return source ? active()->seek(offset, origin) : -2;
}

int CInStreamFile::tell()
{
    return source ? active()->tell() : -2;
}

int CInStreamFile::ok()
{
    return source && source->ok() && (!pipe || pipe->ok());
}

int CInStreamFile::eof()
{
    return source ? active()->eof() : -1;
}

// ---- COutStreamFile ----------------------------------------------------------

namespace {

const int kBufferSize = 512;
const int kBufferCount = 4;

// Slot i belongs to the one open output stream whose bufferSlot is i.
char gBuffers[kBufferCount][kBufferSize];
bool gBufferInUse[kBufferCount];

} // namespace

COutStreamFile::COutStreamFile()
    : file(nullptr), text(0), flushedPosition(0), position(0), buffered(0), bufferSlot(-1)
{
    name[0] = 0;
}

COutStreamFile::COutStreamFile(const char* fileName, const char* mode)
    : COutStreamFile()
{
    if (!open(fileName, mode))
        GTFO("Can't open '%s' for writing", fileName);
}

COutStreamFile::~COutStreamFile()
{
    close();
}

int COutStreamFile::isOpen() { return file != nullptr; }
int COutStreamFile::ok()     { return file != nullptr; }
int COutStreamFile::tell()   { return file ? position : -1; }

// The file is opened in binary whatever the mode says about text, because putChar() writes the CR
// LF pairs itself. A buffer slot is claimed last; if none is free, close() shuts the file again,
// and with nothing buffered its flush() never indexes slot -1.
bool COutStreamFile::open(const char* fileName, const char* mode)
{
    close();
    if (strchr(mode, '+'))
        GTFO("COutStreamFile::open: Sorry, '+' mode specifier not supported");
    text = strchr(mode, 't') != nullptr;
    file = osFileOpen(fileName, strchr(mode, 'a') ? "ab" : "wb");
    if (!file) {
        debugPrint("COutStreamFile::open() failed\n");
        close();
        return false;
    }
    snprintf(name, sizeof name, "%s", fileName);
    for (int i = 0; i < kBufferCount; i++) {
        if (!gBufferInUse[i]) {
            gBufferInUse[i] = true;
            bufferSlot = i;
            return true;
        }
    }
    debugPrintf("FAILED TO OPEN '%s'.  Too many other files open for writing\n", fileName);
    close();
    return false;
}

bool COutStreamFile::open(const char* dir, const char* fileName, const char* mode)
{
    if (!dir || !*dir)
        return open(fileName, mode);
    char path[kMaxPath];
    if (!mergeFilename(path, nullptr, dir, fileName, nullptr)) {
        debugPrint("COutStreamFile::open() failed\n");
        close();
        return false;
    }
    return open(path, mode);
}

// Writes the pending bytes at flushedPosition, where the first of them belongs, then moves
// flushedPosition up to position. When the seek or the write fails, buffered is left unchanged and
// the bytes stay pending.
bool COutStreamFile::flush()
{
    if (!file)
        return false;
    if (buffered == 0) {
        flushedPosition = position;
        return true;
    }
    if (osFileSeek(file, flushedPosition) != 0)
        return false;
    if (osFileWrite(file, gBuffers[bufferSlot], buffered) != buffered)
        return false;
    buffered = 0;
    flushedPosition = position;
    return true;
}

int COutStreamFile::putChar(unsigned char c)
{
    if (!file)
        return -2;
    // The CR goes first through the same path, so if it fails the LF is not buffered either.
    if (text && c == '\n') {
        text = 0;
        int status = putChar('\r');
        text = 1;
        if (status != 0)
            return status;
    }
    // The buffer holds one unbroken run starting at flushedPosition. A byte that would not
    // continue the run, or finds all 512 places taken, needs a flush first.
    if (position != flushedPosition + buffered || buffered >= kBufferSize) {
        if (!flush())
            return -2;
    }
    gBuffers[bufferSlot][buffered++] = (char)c;
    position++;
    return 0;
}

// Text goes byte by byte through putChar(), and the added CRs are not counted in the result.
// Binary data that fits is buffered; otherwise the buffer is flushed and the data goes straight to
// the file. With 400 bytes pending, 200 more exceed 512, so the 400 are flushed and the 200
// written directly.
int COutStreamFile::write(const void* buf, int n)
{
    if (!file)
        return -2;
    const u8* bytes = (const u8*)buf;
    if (text) {
        for (int i = 0; i < n; i++) {
            if (putChar(bytes[i]) != 0)
                return -2;
        }
        return n;
    }
    if (n <= 0)
        return 0;
    if (position == flushedPosition + buffered && buffered + n <= kBufferSize) {
        memcpy(gBuffers[bufferSlot] + buffered, bytes, n);
        buffered += n;
        position += n;
        return n;
    }
    if (!flush() || osFileSeek(file, position) != 0)
        return -2;
    int written = osFileWrite(file, bytes, n);
    if (written > 0) {
        position += written;
        flushedPosition = position;
    }
    return written;
}

// Flushes before moving, because the pending bytes belong at the old position. This happens even
// if the target is then refused.
int COutStreamFile::seek(int offset, int origin)
{
    if (!file || !flush())
        return 0;
    int target;
    if (origin == 0)
        target = offset;
    else if (origin == 1)
        target = position + offset;
    else
        return 0;
    if (target < 0)
        return 0;
    position = target;
    flushedPosition = position;
    return 1;
}

// The file is closed and the slot given back even when the last flush fails; the result is then 0.
int COutStreamFile::close()
{
    int result = 1;
    if (file) {
        result = flush() ? 1 : 0;
        osFileClose(file);
        file = nullptr;
    }
    if (bufferSlot >= 0)
        gBufferInUse[bufferSlot] = false;
    bufferSlot = -1;
    text = 0;
    flushedPosition = position = buffered = 0;
    name[0] = 0;
    return result;
}
