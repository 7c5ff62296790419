#include "core/io/woxstream_file.h"

#include <stdio.h>
#include <string.h>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/system.h"

namespace {

const int kBufferSize = 512;
const int kBufferCount = 4;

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
    char path[512];
    size_t n = strlen(dir);
    bool separated = dir[n - 1] == '\\' || dir[n - 1] == '/';
    if (snprintf(path, sizeof path, "%s%s%s", dir, separated ? "" : "\\", fileName) >= (int)sizeof path)
        return false;
    return open(path, mode);
}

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
    if (text && c == '\n') {
        text = 0;
        int status = putChar('\r');
        text = 1;
        if (status != 0)
            return status;
    }
    if (position != flushedPosition + buffered || buffered >= kBufferSize) {
        if (!flush())
            return -2;
    }
    gBuffers[bufferSlot][buffered++] = (char)c;
    position++;
    return 0;
}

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
