// Samples: one recorded sound each, a header that says how it is encoded and
// where its data lies, and the encoded data. They come from ".smp" files in
// the "sound" directory (found through the file lookup, so inside the mounted
// sound archives) and from the sample chunks of packages ("_smp", "ssmp",
// "dsmp", registered by CSoundEngine). The sample cache (st_sample_cache.h)
// holds the records; the voice back end (st_wiisound.h) plays them.
//
// The ".smp" file, little-endian, version 6:
//   0    version
//   4    the asset build dependency list (20 bytes when empty)
//   then sample count, data offset (from the file's start), data size in
//        bytes, encoding, channels, bits per sample, sample rate (Hz): seven
//        32-bit words
//   then a 108-byte codec block: for DSP-ADPCM (encoding 2) a 96-byte
//        DSPADPCM header and 12 bytes nothing reads
//   at the data offset (160 with an empty list): the encoded data.
// A package's sample chunk holds the same bytes from the version on, with
// the data right after the codec block.
#pragma once

#include "console/types.h"
#include "core/text/woxstring.h"

class CInStream;
class CSampleBuffer;
class CStrList;
struct SFileInfo;

enum ESampleCacheControl {
    eSampleCacheControl_Static = 0,   // loaded when cached, kept while used
    eSampleCacheControl_Stream = 1,   // played through a stream's ring
    eSampleCacheControl_Demand = 2,   // loaded whole when played, freed under pressure
};

// The name of a cache control: "static", "stream" or "demand".
const char* getSampleCacheControlName(int control);

enum ESampleEncoding {
    eSampleEncoding_DspAdpcm = 2,   // the only one the console's voices play, at 32000 Hz
};

// The platform's DSP-ADPCM header, stored little-endian in the codec block.
// Addresses count nibbles from the data's start: the two header nibbles of
// each 8-byte frame come before its 14 samples.
struct DSPADPCM {
    u32 num_samples;
    u32 num_adpcm_nibbles;
    u32 sample_rate;
    u16 loop_flag;
    u16 format;          // 0: ADPCM
    u32 sa;              // loop start
    u32 ea;              // loop end, or the last sample's nibble
    u32 ca;              // where playing starts
    u16 coef[16];        // eight pairs, signed 5.11
    u16 gain;
    u16 ps;              // the first frame's header byte
    u16 yn1;
    u16 yn2;
    u16 lps;             // the same at the loop start
    u16 lyn1;
    u16 lyn2;
    u16 pad[11];
};
static_assert(sizeof(DSPADPCM) == 96, "the DSPADPCM header is 96 bytes");

// Brings each field of a header read from the file (little-endian) into the
// host's order.
void FixBytes(DSPADPCM& header);

// The nibble address of sample n of DSP-ADPCM data (past the header nibbles).
inline u32 dspAdpcmNibbleOfSample(u32 n)
{
    return n / 14 * 16 + n % 14 + 2;
}

class CSampleFormat {
public:
    enum { kCodecBytes = 108 };

    CSampleFormat() { reset(); }
    void reset();

    // Samples and bytes of the smallest unit that decodes by itself; both 0
    // for an encoding without one. Either pointer may be null.
    void getPacketSize(int* samplesPerPacket, int* bytesPerPacket) const;
    // The samples a number of bytes holds: rounding < 0 counts whole packets
    // only, > 0 counts a started packet as whole, 0 counts exactly. 0 (and a
    // line on the "SOUND" channel) for an encoding without packets.
    int bytesToSamples(int bytes, int rounding) const;
    // The codec block's DSP-ADPCM header, as the file stores it.
    DSPADPCM getDspAdpcmHeader() const;

    s32 encoding;
    s32 channels;
    s32 bitsPerSample;
    s32 sampleRate;
    u8 codec[kCodecBytes];
};

class CSample {
public:
    enum {
        kVersion = 6,
        kEmptyListHeaderSize = 160,   // a file's bytes before its data
    };

    CSample() { reset(); }
    CSample(const CSample& other) { *this = other; }
    CSample& operator=(const CSample& other);

    // Empties the name and every count and forgets the device buffer
    // (without releasing it).
    void reset();

    // Reads the header from the version on; false with the reason ("Wrong
    // sample binary version %d, should be %d", or a header that is cut short
    // or damaged). A chunk's stream is left at its first data byte.
    bool readSmpHeader(CInStream& in, String& error, CStrList& warnings);
    // Whether a voice can play the DSP-ADPCM data from its header's start
    // to its end and loop within its dataSize bytes: every address a
    // sample's nibble (never a frame's header nibble, which a voice steps
    // over), the start and loop start not after the end, the end inside
    // the data, the header's format DSP-ADPCM. False with "Sample addresses
    // lie outside its buffer".
    // Streamed samples and other encodings have nothing to check.
    bool checkPlayableAddresses(String& error) const;
    // The same from the file a lookup record names, whose extension must be
    // ".smp"; the file is closed again.
    bool getSampleInfoFromFile(const SFileInfo& file, String& error, CStrList& warnings);
    // "sound\<name>" into out (kMaxPath bytes); false for a null out or a
    // name too long for it.
    bool getFilename(char* out) const;

    float samplesToPercent(int samples) const;   // of the sample count; 0 without samples
    float samplesToSeconds(int samples) const;
    int percentToSamples(float fraction) const;
    int secondsToSamples(float seconds) const;

    void addReference() { referenceCount++; }
    void removeReference() { referenceCount--; }

    DynamicString name;   // with ".smp"; empty marks a free record
    s32 referenceCount;
    s32 cacheControl;     // ESampleCacheControl
    s32 sampleCount;
    s32 dataOffset;
    s32 dataSize;
    CSampleFormat format;
    CSampleBuffer* buffer;   // the device's copy of the data, or null
};
