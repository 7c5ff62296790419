/*
 * Turns keys in plain units into the bytes of an animation file. writeAnimationFile grows two
 * buffers side by side: putKeys packs each list into the key block, while the names and counts go
 * to the headers. Both must follow the same order (tracks, root position, root rotation, then each
 * tag's position, rotation and scale), because the headers hold no offsets and a list's keys are
 * found only by adding up the sizes before it. The file header is built last, since it needs the
 * finished block's size.
 */
#include "animation/animation_file_writer.h"

#include <math.h>
#include <string.h>

#include "animation/animation_file.h"

namespace {

// Low byte first whatever the host's order: 0x12345678 is written as 78 56 34 12.
void put32(std::string& out, unsigned v)
{
    for (int i = 0; i < 4; i++)
        out += (char)(v >> (8 * i));
}

// Only the low 16 bits are kept, so this serves signed values (-1 gives FF FF) as well as the
// unsigned head of a type 10 key.
void put16(std::string& out, int v)
{
    out += (char)v;
    out += (char)(v >> 8);
}

void putFloat(std::string& out, float f)
{
    unsigned v;
    memcpy(&v, &f, 4);
    put32(out, v);
}

// Pads with zeros to 24 bytes. A longer name would be cut without its terminator, so callers
// refuse names above 23 characters first.
void putName(std::string& out, const std::string& name)
{
    std::string field = name;
    field.resize(24, '\0');
    out += field;
}

int clamp16(float v)
{
    const long r = lroundf(v);
    return r < -32767 ? -32767 : r > 32767 ? 32767 : (int)r;
}

// The key with its largest component dropped; the quaternion is flipped
// when that component is negative, since the reader rebuilds it positive.
void putQuat3(std::string& out, int frame, const float* q)
{
    // The strict comparison keeps the earlier component on a tie. With the largest dropped, no
    // other component of a unit quaternion can exceed 1/sqrt 2, which is why scaling by sqrt 2
    // fills the 16-bit range. For {0.6, 0, -0.8, 0}, y is dropped, the sign flips and w is stored
    // as -27804.
    int dropped = 0;
    for (int i = 1; i < 4; i++)
        if (fabsf(q[i]) > fabsf(q[dropped]))
            dropped = i;
    const float sign = q[dropped] < 0.0f ? -1.0f : 1.0f;
    const float length = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // The frame must fit in 14 bits or it would spill into the component index; putKeys checks
    // that beforehand. Frame 5 with y dropped gives 5 + 32768 = 32773.
    put16(out, frame | dropped << 14);
    for (int i = 0; i < 4; i++)
        if (i != dropped)
            put16(out, clamp16(sign * q[i] / length * 32767.0f * (float)M_SQRT2));
}

bool putKeys(std::string& block, const SAnimationKeyList& list, std::string& error)
{
    const int size = keyFrameSize(list.keyType);
    if (size == 0) {
        error = "key type " + std::to_string(list.keyType) + " is not 0 to 10";
        return false;
    }
    if (list.keys.size() > 32767) {
        error = "a list holds at most 32767 keys";
        return false;
    }
    // The limit follows the width of the frame field: 32 bits signed for positions and scales, 14
    // bits for type 10, 16 bits signed for the rest.
    const int frameLimit = list.keyType <= eKeyScale ? 0x7FFFFFFF : list.keyType == eKeyQuat3 ? 16383 : 32767;
    for (const SAnimationKey& k : list.keys) {
        if (k.frame < 0 || k.frame > frameLimit) {
            error = "frame " + std::to_string(k.frame) + " is beyond what its key holds";
            return false;
        }
        const float* v = k.v;
        switch (list.keyType) {
        case eKeyPosition:
        case eKeyScale:
            put32(block, (unsigned)k.frame);
            putFloat(block, v[0]);
            putFloat(block, v[1]);
            putFloat(block, v[2]);
            break;
        case eKeyAngleY:
        case eKeyAngleX:
        case eKeyAngleZ:
        case eKeyAngleYX:
        case eKeyAngleXZ:
        case eKeyAngleYZ:
        case eKeyHPB: {
            put16(block, k.frame);
            // Only this many leading values of the key are read; the others are ignored.
            const int angles = list.keyType <= eKeyAngleZ ? 1 : list.keyType == eKeyHPB ? 3 : 2;
            for (int i = 0; i < angles; i++)
                put16(block, radiansToAngle(v[i]));
            break;
        }
        case eKeyQuat:
            put16(block, k.frame);
            for (int i = 0; i < 4; i++)
                put16(block, clamp16(v[i] * 10000.0f));
            break;
        case eKeyQuat3:
            putQuat3(block, k.frame, v);
            break;
        }
    }
    // Padding the whole block pads this list, because every list before it also ended on a
    // multiple of 4. Three 6-byte keys take 18 bytes and are padded to 20; an empty list adds
    // nothing.
    while (block.size() % 4)
        block += '\0';
    return true;
}

} // namespace

int radiansToAngle(float radians)
{
    long units = lroundf(radians * (65536.0f / (float)(2.0 * M_PI)));
    // The remainder of a negative number is negative in C++, hence the added turn and second
    // remainder, giving 0 to 65535. The upper half then becomes negative: three quarters of a turn
    // is 49152 units and returns -16384, and exactly half a turn returns -32768.
    units = ((units % 65536) + 65536) % 65536;
    return units >= 32768 ? (int)(units - 65536) : (int)units;
}

bool writeAnimationFile(const SAnimationFileSource& source, std::string& bytes, std::string& error)
{
    if (source.version < 3 || source.version > 7) {
        error = "version " + std::to_string(source.version) + " is not 3 to 7";
        return false;
    }
    std::string block, headers;
    for (const SAnimationFileSource::STrack& t : source.tracks) {
        if (t.bone.size() > 23) {
            error = "bone '" + t.bone + "': more than 23 characters";
            return false;
        }
        if (!putKeys(block, t.list, error))
            return false;
        putName(headers, t.bone);
        put32(headers, (unsigned)t.list.keyType);
        put32(headers, (unsigned)t.list.keys.size());
    }
    SAnimationKeyList rootPosition{ eKeyPosition, source.rootPosition };
    SAnimationKeyList rootRotation{ eKeyHPB, source.rootRotation };
    if (!putKeys(block, rootPosition, error) || !putKeys(block, rootRotation, error))
        return false;
    // The root lists write no key type, only counts, so their types must stay position and
    // heading-pitch-bank, as set above; the same holds for the tag lists.
    put32(headers, (unsigned)source.rootPosition.size());
    put32(headers, (unsigned)source.rootRotation.size());
    for (const SAnimationFileSource::STag& g : source.tags) {
        if (g.name.size() > 23 || g.bone.size() > 23) {
            error = "tag '" + g.name + "': its name or bone has more than 23 characters";
            return false;
        }
        SAnimationKeyList position{ eKeyPosition, g.position };
        SAnimationKeyList rotation{ eKeyHPB, g.rotation };
        SAnimationKeyList scale{ eKeyScale, g.scale };
        if (!putKeys(block, position, error) || !putKeys(block, rotation, error) || !putKeys(block, scale, error))
            return false;
        putName(headers, g.name);
        putName(headers, g.bone);
        put32(headers, (unsigned)g.position.size());
        put32(headers, (unsigned)g.rotation.size());
        put32(headers, (unsigned)g.scale.size());
    }
    std::string out;
    put32(out, (unsigned)source.version);
    // The header's length depends on the version: 20 bytes for version 3, 28 for version 4 and 32
    // from version 5 on.
    if (source.version >= 5)
        put32(out, 0);
    put32(out, (unsigned)source.frameCount);
    put32(out, (unsigned)source.tracks.size());
    put32(out, (unsigned)source.tags.size());
    if (source.version >= 4) {
        put32(out, 0);
        put32(out, 0);
    }
    put32(out, (unsigned)block.size());
    // The result is assigned only here, so after any failure the caller's bytes are unchanged.
    bytes = out + block + headers;
    return true;
}
