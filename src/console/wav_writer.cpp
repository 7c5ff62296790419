/*
 * Writes 16-bit PCM WAV files through a plain file descriptor. open puts down a complete header
 * for an empty file, write appends samples at the descriptor's position and then patches the two
 * sizes with positioned writes that leave that position alone, and close patches them once more.
 * After a failed write the writer refuses further samples until it is opened again.
 */
#include "console/wav_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "console/byte_order.h"
#include "console/host.h"

namespace {

const u32 kHeaderBytes = 44;
// The RIFF size counts everything after its own field: the largest data
// chunk keeps it within 32 bits.
const u32 kMaxDataBytes = 0xFFFFFFFFu - (kHeaderBytes - 8);

// A write may take only part of the data or be interrupted, so this goes on until all is out. A
// result of 0 counts as failure, or the loop could spin for ever.
bool writeAll(int fd, const u8* data, size_t n)
{
    while (n > 0) {
        ssize_t k = ::write(fd, data, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        data += k;
        n -= (size_t)k;
    }
    return true;
}

bool writeAllAt(int fd, const u8* data, size_t n, off_t at)
{
    while (n > 0) {
        ssize_t k = ::pwrite(fd, data, n, at);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        data += k;
        at += k;
        n -= (size_t)k;
    }
    return true;
}

} // namespace

CWavWriter::CWavWriter() : fd(-1), channels(0), bytes(0), failed(false)
{
}

CWavWriter::~CWavWriter()
{
    close();
}

bool CWavWriter::openOutput(const char* name, u32 sampleRate, u16 channelCount, char* reason, int reasonSize)
{
    // Closed before the name is resolved, so a bad name also leaves no earlier file open.
    close();
    char path[2048];
    char why[1200];
    if (!hostOutputPathWithReason(name, path, sizeof path, why, sizeof why)) {
        snprintf(reason, reasonSize, "the WAV file %s: %s", name, why);
        return false;
    }
    return open(path, sampleRate, channelCount, reason, reasonSize);
}

bool CWavWriter::open(const char* path, u32 sampleRate, u16 channelCount, char* reason, int reasonSize)
{
    close();
    // write divides by the channel count, so 0 must not get past here.
    if (channelCount == 0 || channelCount > 8 || sampleRate == 0) {
        snprintf(reason, reasonSize, "bad sound format");
        return false;
    }
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        snprintf(reason, reasonSize, "cannot create %s: %s", path, strerror(errno));
        return false;
    }
    channels = channelCount;
    bytes = 0;
    failed = false;
    const u32 blockAlign = 2u * channels;
    u8 h[kHeaderBytes];
    memcpy(h, "RIFF", 4);
    storeLE32(h + 4, kHeaderBytes - 8);
    memcpy(h + 8, "WAVEfmt ", 8);
    storeLE32(h + 16, 16);                    // the fmt chunk's size
    storeLE16(h + 20, 1);                     // integer PCM
    storeLE16(h + 22, channels);
    storeLE32(h + 24, sampleRate);
    storeLE32(h + 28, sampleRate * blockAlign);
    storeLE16(h + 32, blockAlign);
    storeLE16(h + 34, 16);                    // bits per sample
    memcpy(h + 36, "data", 4);
    storeLE32(h + 40, 0);
    if (!writeAll(fd, h, sizeof h)) {
        // The reason is formatted before close, whose system calls may change errno.
        snprintf(reason, reasonSize, "cannot write %s: %s", path, strerror(errno));
        close();
        return false;
    }
    return true;
}

bool CWavWriter::write(const s16* samples, u32 sampleFrames)
{
    if (fd < 0 || failed)
        return false;
    u8 chunk[4096];
    // Whole sample frames per chunk, so stopping at the size limit splits none: with 6 channels,
    // 2048 / 6 * 6 = 2046 values.
    const u32 perChunk = sizeof chunk / 2 / channels * channels;
    const u32 total = sampleFrames * channels;
    for (u32 done = 0; done < total;) {
        u32 n = total - done < perChunk ? total - done : perChunk;
        if ((u64)bytes + 2u * n > kMaxDataBytes || !(samples || n == 0)) {
            failed = true;
            break;
        }
        for (u32 i = 0; i < n; i++)
            storeLE16(chunk + 2 * i, (u16)samples[done + i]);
        if (!writeAll(fd, chunk, 2u * n)) {
            // The flag stays set because part of the chunk may be in the file, and later samples
            // would no longer line up with bytes.
            failed = true;
            break;
        }
        bytes += 2u * n;
        done += n;
    }
    // Sizes after the samples: the header only ever claims bytes that are
    // already in the file.
    if (!writeSizes())
        failed = true;
    return !failed;
}

bool CWavWriter::writeSizes()
{
    u8 riff[4], data[4];
    // With 1000 data bytes the RIFF size is 1036 and the data size 1000.
    storeLE32(riff, kHeaderBytes - 8 + bytes);
    storeLE32(data, bytes);
    return writeAllAt(fd, riff, 4, 4) && writeAllAt(fd, data, 4, 40);
}

void CWavWriter::close()
{
    // A second call does nothing; open, openOutput and the destructor rely on that.
    if (fd < 0)
        return;
    writeSizes();
    ::close(fd);
    fd = -1;
}
