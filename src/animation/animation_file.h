// Animation files: the sampled motion of one animation, independent of any
// skeleton. One key-frame list (a track) per animated bone channel, found by
// the hash of the bone's name; two root-motion lists, how the whole body
// moves; and tags, named points animated relative to a bone. Skeleton
// animation records name their file and share it through the animation
// file cache, which binds it to every record that names it.
//
// File (little-endian; versions 3 to 7): the header of its version, then one
// key block holding the keys of every list, then the list headers (tracks,
// root position, root rotation, tags), which carry only counts: each list's
// keys take count x key size bytes of the block, rounded up to 4.
#pragma once

#include "console/types.h"
#include "core/math/quat.h"
#include "core/math/vector.h"
#include "core/math/xform.h"

class CInStream;
class String;

// Angles are signed 16-bit with 65536 units to the turn.
struct SVectorKeyFrame {   // types 0 (position) and 1 (scale): 16 bytes
    s32 frame;
    f32 x, y, z;
};
struct SAngle1KeyFrame {   // types 2 (about Y), 3 (X), 4 (Z): 4 bytes
    s16 frame;
    s16 a;
};
struct SAngle2KeyFrame {   // types 5 (Y then X), 6 (X then Z), 7 (Y then Z): 6 bytes
    s16 frame;
    s16 a, b;
};
struct SHPBKeyFrame {      // type 8: heading about Y, pitch about X, bank about Z; 8 bytes
    s16 frame;
    s16 h, p, b;
};
struct SQuatKeyFrame {     // type 9: each component the value / 10000; 10 bytes
    s16 frame;
    s16 w, x, y, z;
};
// Type 10: frame in the head's low 14 bits, the dropped component (0 w, 1 x,
// 2 y, 3 z) in its top 2; the other three in w, x, y, z order, each the value
// x (1/sqrt 2) / 32767; the dropped one is sqrt(1 - the others' squares).
struct SQuat3KeyFrame {    // 8 bytes
    u16 head;
    s16 c[3];
};

enum EKeyType {
    eKeyPosition = 0,
    eKeyScale = 1,
    eKeyAngleY = 2,
    eKeyAngleX = 3,
    eKeyAngleZ = 4,
    eKeyAngleYX = 5,
    eKeyAngleXZ = 6,
    eKeyAngleYZ = 7,
    eKeyHPB = 8,
    eKeyQuat = 9,
    eKeyQuat3 = 10,
    eKeyTypeCount = 11,
};

// The bytes of one key of the type; 0 for a type outside 0 to 10.
int keyFrameSize(int keyType);
// 65536ths of a turn in radians.
inline float angleToRadians(int angle)
{
    return (float)angle * (k2Pi / 65536.0f);
}

struct SKeyFrameList {
    s16 keyType = 0;
    s16 keyCount = 0;
    const void* keys = nullptr;   // inside the file's key block
    s32 nameHash = 0;             // tracks: computeStringHashIgnoreCase(bone name, 0)

    // Reads the u32 key count, points the list at cursor and advances the
    // cursor over the keys (rounded up to 4 bytes), making them the host's
    // order; keyType is set first. False with the reason for a type outside
    // 0 to 10, a count above 32767 or keys that reach past end.
    bool loadCountStreamBinary(CInStream& in, u8*& cursor, const u8* end, String& error);
    // A type 0 or 1 list at the frame; with no keys (0, 0, 0) for a
    // position and (1, 1, 1) for a scale.
    CVector vector(float frame) const;
    // A type 2 to 10 list at the frame; the identity for other types and
    // for a list with no keys.
    CQuat quat(float frame) const;
    // quat(frame) in two steps, so that a caller may slerp many lists'
    // keys together: for types 9 and 10 between two keys, true with the
    // keys around the frame and the fraction t from lo to hi, which
    // slerp(lo, hi, t) joins into quat(frame); otherwise false with lo
    // quat(frame) itself.
    bool quatKeys(float frame, CQuat& lo, CQuat& hi, float& t) const;
};

// The per-type interpolators that quat uses.
float interpAngle1(int count, const SAngle1KeyFrame* keys, float frame);
void interpAngle2(int count, const SAngle2KeyFrame* keys, float frame, float& a, float& b);
void interpHPB(int count, const SHPBKeyFrame* keys, float frame, float& h, float& p, float& b);
void interpQuat(int count, const SQuatKeyFrame* keys, float frame, CQuat& q);
void interpQuat(int count, const SQuat3KeyFrame* keys, float frame, CQuat& q);
CQuat decodeQuat3(const SQuat3KeyFrame& key);
// The rotation of a heading, pitch and bank (radians), in that order.
CQuat quatFromHPB(float h, float p, float b);

struct SSkeletalAnimationFileStats {
    s32 overheadBytes;
    s32 keyCount;
    s32 keyDataBytes;
};

class CSkeletalAnimationFile {
public:
    enum {
        kOldestVersion = 3,
        kVersion = 7,
        kMaxTracks = 4096,
        kMaxTags = 1024,
        kMaxKeyBlockBytes = 16 << 20,
    };

    struct STag {
        char name[24];
        s32 boneHash;               // computeStringHashIgnoreCase(bone name, 0)
        SKeyFrameList position;     // type 0
        SKeyFrameList rotation;     // type 8
        SKeyFrameList scale;        // type 1

        // The tag's transform relative to its bone; mirrored, the
        // translation's x and the rotation's w and x change sign.
        CXForm getTagToBoneMatrixForFrame(float frame, bool mirror) const;
    };

    CSkeletalAnimationFile();
    ~CSkeletalAnimationFile();

    // Opens "animations\<name>" and reads it; false with "Can't open
    // '%s\%s'" or the reader's reason, the file cleared.
    bool loadBinary(const char* name, String& error);
    // Reads the format from the stream; false with the reason ("Incorrect
    // version %d.  Current version is %d.", "Legacy version %d not
    // supported.  Current version is %d.", a file that ends early, a list
    // the key block cannot hold), the file cleared.
    bool loadStreamBinary(CInStream& in, String& error);
    // Frees the tracks, tags and key block; the name empties.
    void clear();

    int findTagByName(const char* tagName) const;
    // The root motion from one frame to another: a bit set, 1 the position
    // is valid, 2 the rotation; the position is seen in the start frame's
    // orientation.
    int sumCanceledMovement(float from, float to, CVector* position, CQuat* rotation) const;
    void getStats(SSkeletalAnimationFileStats* stats) const;

    s32 trackCount = 0;
    SKeyFrameList* tracks = nullptr;   // sorted by name hash, as signed numbers
    u8* keyBlock = nullptr;
    s32 frameCount = 0;
    char name[128] = {};
    SKeyFrameList rootPosition;        // type 0
    SKeyFrameList rootRotation;        // type 8
    s32 tagCount = 0;
    STag* tags = nullptr;

    // Kept by the animation file cache.
    s32 slotIndex = -1;
    s32 referenceCount = 0;

private:
    CSkeletalAnimationFile(const CSkeletalAnimationFile&) = delete;
    CSkeletalAnimationFile& operator=(const CSkeletalAnimationFile&) = delete;
};
