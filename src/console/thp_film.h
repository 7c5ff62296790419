// The film container that the THP stand-in plays, and the checks and the
// picture decoder both the player and the writer share.
//
// A film is little-endian throughout:
//
//   header (64 bytes)
//     0  "THPF"
//     4  u32 version (kTHPFilmVersion)
//     8  u32 header size (64)
//    12  u32 width, 16 u32 height            pixels, 1..1024 each
//    20  f32 frame rate                       frames per second, 1..120
//    24  u32 frame count                      at least 1
//    28  u32 largest frame record             bytes, at most kTHPMaxFrameRecord
//    32  u32 frame table offset               a multiple of 32
//    36  u32 audio tracks                     0..kTHPMaxAudioTracks
//    40  u32 audio channels                   1 or 2 with tracks, else 0
//    44  u32 audio sample rate                kTHPAudioRate with tracks, else 0
//    48  u32 largest audio block              sample frames per track in one frame record
//    52  12 bytes reserved (zero)
//   frame table: frame count entries {u32 offset, u32 size}, one per frame
//   frame records, each at a multiple of 32 (the drive reads whole 32-byte
//   blocks from 32-byte boundaries):
//     0  u32 picture size                     bytes of the JPEG picture
//     4  u32 audio sample frames              per track
//     8  the JPEG picture
//        then, for each track, the sample frames as interleaved s16
//
// Everything here treats the bytes as untrusted: each check answers false
// with a reason, and the picture decoder never lets a corrupt picture stop
// the program.
#pragma once

#include "console/byte_order.h"   // film fields are little-endian
#include "console/types.h"

enum {
    kTHPFilmHeaderSize   = 64,
    kTHPFilmVersion      = 1,
    kTHPMaxDimension     = 1024,
    kTHPMaxFrameRecord   = 4 << 20,
    kTHPMaxAudioTracks   = 4,
    kTHPAudioRate        = 48000,   // the audio interface's rate; films carry no other
    kTHPMaxAudioPerFrame = 48000,   // sample frames per track in one record
    kTHPFrameAlign       = 32,
    kTHPFrameEntrySize   = 8,
    kTHPFrameRecordHead  = 8,
};

struct THPFilmHeader {
    u32 width;
    u32 height;
    f32 frameRate;
    u32 frameCount;
    u32 largestFrame;
    u32 frameTableOffset;
    u32 audioTracks;
    u32 audioChannels;
    u32 audioRate;
    u32 largestAudio;
};

struct THPFrameEntry {
    u32 offset;
    u32 size;
};

// One frame record, as pointers into its bytes.
struct THPFrameView {
    const u8* picture;
    u32 pictureSize;
    const u8* audio;        // tracks × samples × channels s16, little-endian
    u32 audioSamples;       // sample frames per track
};

// Reads and checks the 64-byte header of a film of fileLength bytes.
bool thpParseHeader(const u8* bytes, u32 size, u32 fileLength, THPFilmHeader* header,
                    char* reason, int reasonSize);
// Bytes the frame table takes.
u32  thpFrameTableSize(const THPFilmHeader& header);
// Reads and checks the frame table: every record lies inside the file, on a
// 32-byte boundary, and is no larger than the header's largest record.
bool thpParseFrameTable(const u8* bytes, u32 size, const THPFilmHeader& header, u32 fileLength,
                        THPFrameEntry* entries, char* reason, int reasonSize);
// Splits a frame record of size bytes into its picture and its audio.
bool thpParseFrame(const u8* record, u32 size, const THPFilmHeader& header, THPFrameView* view,
                   char* reason, int reasonSize);

// Decodes a JPEG picture of exactly width × height into rgb (3 bytes a pixel,
// rows top to bottom). A corrupt picture, or any warning the decoder raises
// about one, answers false with the decoder's message.
bool thpDecodePicture(const u8* jpeg, u32 size, u32 width, u32 height, u8* rgb,
                      char* reason, int reasonSize);
