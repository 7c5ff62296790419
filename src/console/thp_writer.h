// Writes films in the container the THP stand-in plays (see thp_film.h): the
// tests make their fixtures with it and the disc builder its sample films.
#pragma once

#include <vector>

#include "console/thp_film.h"

class CTHPFilmWriter {
public:
    // Starts a film of width × height pixels; audioTracks 0 makes a silent film,
    // otherwise each track has audioChannels (1 or 2) channels at kTHPAudioRate.
    bool begin(u32 width, u32 height, f32 frameRate, u32 audioTracks, u32 audioChannels,
               char* reason, int reasonSize);
    // Adds a frame: rgb holds width × height pixels of 3 bytes, rows top to
    // bottom; quality is the JPEG quality, 1..100. audio holds samples sample
    // frames of each track, track after track, channels interleaved (null for
    // a silent film).
    bool addFrame(const u8* rgb, int quality, const s16* audio, u32 samples, char* reason, int reasonSize);
    // Adds a frame whose picture bytes are taken as they are (tests use it for
    // damaged pictures).
    bool addRawFrame(const u8* picture, u32 pictureSize, const s16* audio, u32 samples,
                     char* reason, int reasonSize);
    // The finished film.
    void finish(std::vector<u8>& film) const;

    u32 frameCount() const { return (u32)records.size(); }

private:
    THPFilmHeader header = {};
    bool started = false;
    std::vector<std::vector<u8>> records;
};

// Encodes width × height RGB pixels as a baseline JPEG picture.
bool thpEncodePicture(const u8* rgb, u32 width, u32 height, int quality, std::vector<u8>& jpeg,
                      char* reason, int reasonSize);
