// A WAV file of 16-bit PCM written as it grows: every append writes the
// samples first and then brings the header's two sizes up to date, so that a
// process that dies between two appends leaves a file whose header never
// claims more data than the file holds.
#pragma once

#include "console/types.h"

class CWavWriter {
public:
    CWavWriter();
    ~CWavWriter();

    // Creates (or empties) the file at a host path; false with a reason.
    bool open(const char* path, u32 sampleRate, u16 channels, char* reason, int reasonSize);
    // The same for a name in the program's output directory (console/host.h).
    bool openOutput(const char* name, u32 sampleRate, u16 channels, char* reason, int reasonSize);
    // Appends interleaved sample frames given as host-order words; the file
    // holds them little-endian, as the format requires. False once the file
    // cannot take more (a write error, or the format's 4 GB limit).
    bool write(const s16* samples, u32 sampleFrames);
    void close();

    bool isOpen() const { return fd >= 0; }
    u32  dataBytes() const { return bytes; }

private:
    bool writeSizes();

    int fd;
    u16 channels;
    u32 bytes;      // PCM bytes after the header
    bool failed;
};
