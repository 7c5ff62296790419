/*
 * Turns the header of a ".smp" file or package chunk into a CSample record and does the arithmetic
 * on it. getSampleInfoFromFile opens a file and passes its stream to readSmpHeader, which a
 * package chunk can call directly. The codec block stays in file byte order inside CSampleFormat;
 * checkPlayableAddresses swaps a copy with FixBytes before it compares addresses. The sample data
 * itself is not read here: a record only holds a pointer to a device buffer, which others allocate
 * and release.
 */
#include "sound/st_sample.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "core/io/dosio.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/memory/debug_print.h"
#include "core/text/strlist.h"
#include "framework/asset_build_list.h"

const char* getSampleCacheControlName(int control)
{
    switch (control) {
    case eSampleCacheControl_Static: return "static";
    case eSampleCacheControl_Stream: return "stream";
    case eSampleCacheControl_Demand: return "demand";
    default: return "unknown";
    }
}

static void fix16(u16& value)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // The operands widen to int, so 0x1234 gives 0x123412 and the cast cuts it to 0x3412. A
    // little-endian host already has the file's order and leaves the value alone.
    value = (u16)(value << 8 | value >> 8);
#else
    (void)value;
#endif
}

// Call this once per copy of a header: on a big-endian host a second call would swap the 16-bit
// fields back.
void FixBytes(DSPADPCM& h)
{
    FixBytes(h.num_samples);
    FixBytes(h.num_adpcm_nibbles);
    FixBytes(h.sample_rate);
    fix16(h.loop_flag);
    fix16(h.format);
    FixBytes(h.sa);
    FixBytes(h.ea);
    FixBytes(h.ca);
    for (u16& c : h.coef)
        fix16(c);
    for (u16* p : { &h.gain, &h.ps, &h.yn1, &h.yn2, &h.lps, &h.lyn1, &h.lyn2 })
        fix16(*p);
    for (u16& p : h.pad)
        fix16(p);
}

// ---- Formats ----------------------------------------------------------------------

void CSampleFormat::reset()
{
    encoding = channels = bitsPerSample = sampleRate = 0;
    memset(codec, 0, sizeof codec);
}

// Encodings 1 and 4 scale the bytes with the channels, while 2 and 6 have fixed packets. For 5 and
// 8 a packet is one sample of all channels: 16 bits in stereo give 16 * 2 / 8 = 4 bytes. Less than
// 8 bits in total divides down to 0, which bytesToSamples treats as no packet.
void CSampleFormat::getPacketSize(int* samplesPerPacket, int* bytesPerPacket) const
{
    int samples = 0, bytes = 0;
    switch (encoding) {
    case 1: samples = 1024; bytes = 152 * channels; break;
    case 2: samples = 14; bytes = 8; break;
    case 4: samples = 256; bytes = 134 * channels; break;
    case 5:
    case 8: samples = 1; bytes = bitsPerSample * channels / 8; break;
    case 6: samples = 28; bytes = 16; break;
    default: break;
    }
    if (samplesPerPacket)
        *samplesPerPacket = samples;
    if (bytesPerPacket)
        *bytesPerPacket = bytes;
}

int CSampleFormat::bytesToSamples(int bytes, int rounding) const
{
    int samplesPerPacket, bytesPerPacket;
    getPacketSize(&samplesPerPacket, &bytesPerPacket);
    if (samplesPerPacket == 0 || bytesPerPacket == 0) {
        debugTextFunc(DEBUG_CHANNEL_SOUND, "CSampleFormat::bytesToSamples", "Could not calculate packet size\n");
        return 0;
    }
    // The product needs 64 bits: with 1024 samples per packet, 32 bits would overflow from 2 MB
    // on. For encoding 2, 20 bytes give 28 samples rounded down (16 bytes), 42 rounded up (24
    // bytes) and 35 exactly.
    s64 b = bytes;
    const s64 remainder = b % bytesPerPacket;
    if (rounding < 0)
        b -= remainder;
    else if (rounding > 0 && remainder != 0)
        b += bytesPerPacket - remainder;
    return (int)(b * samplesPerPacket / bytesPerPacket);
}

DSPADPCM CSampleFormat::getDspAdpcmHeader() const
{
    DSPADPCM h;
    // Copied out because the codec block is a plain byte array, with no promise of the alignment
    // that the header's 32-bit fields need.
    memcpy(&h, codec, sizeof h);
    return h;
}

// ---- Samples ----------------------------------------------------------------------

CSample& CSample::operator=(const CSample& other)
{
    if (this == &other)
        return *this;
    name = other.name;
    referenceCount = other.referenceCount;
    cacheControl = other.cacheControl;
    sampleCount = other.sampleCount;
    dataOffset = other.dataOffset;
    dataSize = other.dataSize;
    format = other.format;
    // Both records now point to the same device buffer, and neither releases it by itself. Whoever
    // copies a record must decide which of the two keeps the buffer.
    buffer = other.buffer;
    return *this;
}

void CSample::reset()
{
    name = "";
    referenceCount = 0;
    cacheControl = eSampleCacheControl_Static;
    sampleCount = dataOffset = dataSize = 0;
    format.reset();
    buffer = nullptr;
}

bool CSample::checkPlayableAddresses(String& error) const
{
    if (format.encoding != eSampleEncoding_DspAdpcm || cacheControl == eSampleCacheControl_Stream)
        return true;
    DSPADPCM h = format.getDspAdpcmHeader();
    FixBytes(h);
    // Two nibbles a byte: 16 bytes end at nibble 31, so 2 to 15 and 18 to 31 are playable and 16
    // and 17 are the second frame's header. With no data the last nibble is -1 and every address
    // fails. The loop start is checked whatever loop_flag says.
    const long long last = (long long)dataSize * 2 - 1;
    auto playable = [&](u32 a) { return (a & 15) >= 2 && (long long)a <= last; };
    // Format 0 is the header's own word for DSP-ADPCM.
    if (h.format != 0 || !playable(h.ca) || !playable(h.sa) || !playable(h.ea) || h.ca > h.ea || h.sa > h.ea) {
        error = "Sample addresses lie outside its buffer";
        return false;
    }
    return true;
}

// A failure can leave the record partly filled, so use the fields only after true. The encoding's
// value is not checked here.
bool CSample::readSmpHeader(CInStream& in, String& error, CStrList&)
{
    s32 version;
    if (!readBinary(in, &version)) {
        error = "The sample header is cut short";
        return false;
    }
    if (version != kVersion) {
        error.printf("Wrong sample binary version %d, should be %d", version, (int)kVersion);
        return false;
    }
    // A damaged list is this file's fault, not the game's end.
    if (!readPastAssetBuildDependencyList(in)) {
        error = "The sample's dependency list is damaged";
        return false;
    }
    // The dependency list varies in length, so these words have no fixed offset and must be read
    // right after it, in the file's order.
    s32 fields[7];
    for (s32& f : fields) {
        if (!readBinary(in, &f)) {
            error = "The sample header is cut short";
            return false;
        }
    }
    sampleCount = fields[0];
    dataOffset = fields[1];
    dataSize = fields[2];
    format.encoding = fields[3];
    format.channels = fields[4];
    format.bitsPerSample = fields[5];
    format.sampleRate = fields[6];
    if (in.read(format.codec, sizeof format.codec) != (int)sizeof format.codec) {
        error = "The sample header is cut short";
        return false;
    }
    // Sizes and the rate divide and index everything later.
    if (sampleCount < 0 || dataOffset < 0 || dataSize < 0 || format.channels < 0 || format.bitsPerSample < 0) {
        error = "The sample header has a negative size";
        return false;
    }
    if (format.sampleRate <= 0) {
        error.printf("The sample header has a sample rate of %d", format.sampleRate);
        return false;
    }
    return true;
}

bool CSample::getSampleInfoFromFile(const SFileInfo& file, String& error, CStrList& warnings)
{
    CInStreamFile in;
    if (!in.open(file, eFileModeBinary)) {
        error.printf("Can't open file '%s'", file.name);
        return false;
    }
    char extension[kMaxPath];
    splitFilename(file.name, nullptr, nullptr, nullptr, extension);
    bool ok;
    // The extension is compared without case, and only after the file has opened, so a missing
    // file is reported as such. Both outcomes fall through to the close below.
    if (strcasecmp(extension, ".smp") != 0) {
        error.printf("Unknown file extension '%s'", extension);
        ok = false;
    } else {
        ok = readSmpHeader(in, error, warnings);
    }
    in.close();
    return ok;
}

bool CSample::getFilename(char* out) const
{
    if (!out)
        return false;
    // snprintf returns the length the whole path would need, so a result of kMaxPath or more means
    // that out holds a shortened path.
    return snprintf(out, kMaxPath, "sound\\%s", (const char*)name) < kMaxPath;
}

float CSample::samplesToPercent(int samples) const
{
    // The result is a fraction, not a number up to 100: 8000 of 32000 samples give 0.25.
    return sampleCount > 0 ? (float)samples / (float)sampleCount : 0.0f;
}

float CSample::samplesToSeconds(int samples) const
{
    return format.sampleRate > 0 ? (float)samples / (float)format.sampleRate : 0.0f;
}

int CSample::percentToSamples(float fraction) const
{
    // The cast drops the fraction of a sample, so converting a count to a fraction and back can
    // land one sample lower.
    return (int)(fraction * (float)sampleCount);
}

int CSample::secondsToSamples(float seconds) const
{
    return (int)(seconds * (float)format.sampleRate);
}
