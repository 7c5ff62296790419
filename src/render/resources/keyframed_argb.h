// A colour track: keys of a time and four colour components (alpha, red,
// green, blue, each 0 to 1), sorted by time and blended linearly. Effect
// and particle modules own such tracks as properties and evaluate them every
// frame; the property text carries them in a small text form of their own:
//
//     // CKeyFramedARGB version
//     1
//     Type
//     2
//     Count
//     2
//     Data {
//     0, 1, 0, 0, 0
//     1.5, 1, 1, 1, 1
//     } Data
//
// The binary form, inside the effects' definitions (little-endian): int32
// version 1, int32 type, int32 key count, then per key float time and the
// four float components.
#pragma once

#include "core/containers/woxarray.h"
#include "core/math/float4.h"
#include "core/text/woxstring.h"

class CInStream;
class COutStream;

class CKeyFramedARGB {
public:
    // One key: 20 bytes.
    struct SKeyFrame {
        f32 time;   // seconds
        f32 a, r, g, b;
    };
    // The four components a track answers.
    struct SColor {
        f32 a, r, g, b;
    };

    CKeyFramedARGB();
    // Type 0 and no keys.
    void reset();

    // Reads the text form. "Invalid CKeyFramedARGB version number %d" for
    // a version other than 1, "Corrupt CKeyFramedARGB" for a number that
    // cannot be read; the track may then hold part of the keys.
    bool loadText(CInStream& in, String& err);
    // Reads the binary form. A version other than 1 is fatal "Wrong
    // CKeyFramedARGB binary version"; a negative count or keys cut short
    // answer false, with the keys read whole kept.
    bool loadBinary(CInStream& in);
    // Writes the text form, version 1.
    void saveText(COutStream& out) const;

    // The colour at t, holding the first and last keys' colours outside the
    // track. An empty track answers all zero.
    SColor computeLoopOnce(float t) const;
    // computeLoopOnce of groups of four times, a lane for each, with the
    // same bits lane for lane (the key search included, whatever the keys'
    // order): out[g][0] to out[g][3] are the a, r, g and b components of
    // the times of times[g]. The track has at least two keys.
    void computeLoopOnce4(const float4* times, int groups, float4 (*out)[4]) const;
    // The colour at t wrapped over the last key's time; before the first
    // key the colour blends from the last key into the first. An empty
    // track, or one whose last key is at time 0, answers the first key's
    // colour (all zero when empty).
    SColor computeLoop(float t) const;

    int getMemorySizeInBytes() const;

    // How the owner evaluates the track: 1 once, 2 looping, other non-zero
    // values the first key held, 0 no colour from the track.
    int type;
    Array<SKeyFrame> keys;
};

// The track as a property value: its own text, which spans several lines. 1
// on success, 0 with a message in err, as the core's text forms
// (core/text/reader_writer.h).
int readText_CKeyFramedARGB(CInStream& in, CKeyFramedARGB* value, String& err);
int writeText_CKeyFramedARGB(COutStream& out, const CKeyFramedARGB* value, String& err);
