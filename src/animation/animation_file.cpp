/*
 * Loads skeletal animations and evaluates them at fractional frames. loadStreamBinary reads the
 * header, then the keys of all lists as one block, then the lists, each taking the next slice of
 * that block; a list only points into keyBlock, which clear frees. Evaluation goes through
 * findKeys, which picks the two keys around a frame, and then blends them in the way the key type
 * needs. Byte order is put right once, during loading, so evaluation reads the keys in place. A
 * load that fails leaves the object empty.
 */
#include "animation/animation_file.h"

#include <string.h>

#include "core/io/file_path_manip.h"
#include "core/io/record_reader.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_file.h"
#include "core/math/sincos.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"

namespace {

// Keys of 16-bit fields are kept as 16-bit halves in the file's order.
inline void fixBytes16(void* p)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // Swapped byte by byte on big-endian machines only; elsewhere the stored order already fits.
    u8* b = (u8*)p;
    u8 t = b[0];
    b[0] = b[1];
    b[1] = t;
#else
    (void)p;
#endif
}

// These overloads let findKeys work on any key type. Most types have a frame field of their own;
// the packed quaternion keeps its frame in the low 14 bits of head, so its frames end at 16383.
int keyFrame(const SVectorKeyFrame& k) { return k.frame; }
int keyFrame(const SAngle1KeyFrame& k) { return k.frame; }
int keyFrame(const SAngle2KeyFrame& k) { return k.frame; }
int keyFrame(const SHPBKeyFrame& k) { return k.frame; }
int keyFrame(const SQuatKeyFrame& k) { return k.frame; }
int keyFrame(const SQuat3KeyFrame& k) { return k.head & 0x3FFF; }

// The keys around a frame: false when key lo alone gives the value (the
// frame is at or before the first key, on a key, or past the last), else
// true with the fraction t from key lo to key hi.
template <typename K>
bool findKeys(int count, const K* keys, float frame, int& lo, int& hi, float& t)
{
    // Callers must have at least one key, since they read keys[lo] even when the result is false.
    // The negated test also sends a NaN frame to key 0.
    lo = hi = 0;
    if (!(frame > 0.0f) || count <= 1)
        return false;
    // Capped before the conversion, because a float too large for an int has no defined result.
    const int whole = frame >= 1e9f ? 1000000000 : (int)frame;
    hi = count - 1;
    // Binary search, which needs the frames in ascending order. With keys at 0, 10 and 20 and
    // frame 15, the middle key 10 is below 15, so lo becomes 1 while hi stays 2, and t comes out
    // as 0.5. The middle index is strictly between lo and hi, so mid + 1 below is still a valid
    // key.
    while (lo < hi - 1) {
        const int mid = (lo + hi) / 2;
        const int at = keyFrame(keys[mid]);
        if (whole > at) {
            lo = mid;
        } else if (whole < at) {
            hi = mid;
        } else {
            lo = mid;
            hi = mid + 1;
            break;
        }
    }
    const float fl = (float)keyFrame(keys[lo]), fh = (float)keyFrame(keys[hi]);
    // Covers a frame before the first key as well as one exactly on key lo. Together with the next
    // test it leaves only fl < frame < fh, so the division cannot be by zero.
    if (frame <= fl) {
        hi = lo;
        return false;
    }
    // Past the last key the animation holds its final value.
    if (frame >= fh) {
        lo = hi;
        return false;
    }
    t = (frame - fl) / (fh - fl);
    return true;
}

// The angle from a to b the short way round, at t; radians.
float lerpAngle(int a, int b, float t)
{
    const float a0 = angleToRadians(a);
    float d = angleToRadians(b) - a0;
    // A difference of more than half a turn is taken the other way: from 350 to 10 degrees the raw
    // -340 becomes +20, and halfway lies 360, not 180. The result may pass a full turn, which sine
    // and cosine do not mind.
    if (d < -kPi)
        d += k2Pi;
    else if (d > kPi)
        d -= k2Pi;
    return a0 + d * t;
}

// A quaternion holds the sine and cosine of half its rotation angle.
void halfSinCos(float angle, float& s, float& c)
{
    sinCos(s, c, angle * 0.5f);
}

CQuat decodeQuat(const SQuatKeyFrame& k)
{
    // The parts are stored as integers in units of 1/10000, so 10000 is 1.0.
    return CQuat(k.w / 10000.0f, k.x / 10000.0f, k.y / 10000.0f, k.z / 10000.0f);
}

} // namespace

// The result 0 marks an unknown type; loadCountStreamBinary relies on it to refuse such a list.
int keyFrameSize(int keyType)
{
    switch (keyType) {
    case eKeyPosition:
    case eKeyScale: return (int)sizeof(SVectorKeyFrame);
    case eKeyAngleY:
    case eKeyAngleX:
    case eKeyAngleZ: return (int)sizeof(SAngle1KeyFrame);
    case eKeyAngleYX:
    case eKeyAngleXZ:
    case eKeyAngleYZ: return (int)sizeof(SAngle2KeyFrame);
    case eKeyHPB: return (int)sizeof(SHPBKeyFrame);
    case eKeyQuat: return (int)sizeof(SQuatKeyFrame);
    case eKeyQuat3: return (int)sizeof(SQuat3KeyFrame);
    }
    return 0;
}

namespace {

// The three stored parts scaled, in their order, and the dropped one rebuilt
// from them; chosen by selection rather than a loop with a skip, so that the
// per-key work has no branch on which part was dropped.
inline __attribute__((always_inline)) CQuat decodeQuat3Inline(const SQuat3KeyFrame& key)
{
    const float kScale = 2.1579845e-05f;   // (1 / sqrt 2) / 32767 as a float
    const float a = key.c[0] * kScale, b = key.c[1] * kScale, c = key.c[2] * kScale;
    const float sum = (a * a + b * b) + c * c;
    // Rounding in the stored parts can bring the sum to 1 or above; the test then gives 0 in place
    // of the root of a negative number. The rebuilt part is never negative.
    const float r = sum < 1.0f ? mathSqrt(1.0f - sum) : 0.0f;
    // The top two bits tell which of w, x, y, z was left out. For 1 the result is (a, r, b, c):
    // the parts after the gap move up by one place. Three zero parts with 0 here give r = 1, the
    // identity.
    const int dropped = key.head >> 14;
    return CQuat(dropped == 0 ? r : a, dropped < 1 ? a : dropped == 1 ? r : b, dropped < 2 ? b : dropped == 2 ? r : c,
                 dropped < 3 ? c : r);
}

} // namespace

CQuat decodeQuat3(const SQuat3KeyFrame& key)
{
    return decodeQuat3Inline(key);
}

// The product of three single-axis quaternions, h about y, then p about x, then b about z, written
// out in full. Angles are in radians. With p and b at 0 only w and y remain, as in the eKeyAngleY
// case of quat.
CQuat quatFromHPB(float h, float p, float b)
{
    float sh, ch, sp, cp, sb, cb;
    halfSinCos(h, sh, ch);
    halfSinCos(p, sp, cp);
    halfSinCos(b, sb, cb);
    return CQuat(ch * cp * cb + sh * sp * sb, ch * sp * cb + sh * cp * sb, sh * cp * cb - ch * sp * sb,
                 ch * cp * sb - sh * sp * cb);
}

// Like the other interpolators here, needs a count of at least 1; SKeyFrameList::quat sees to that
// before it calls them.
float interpAngle1(int count, const SAngle1KeyFrame* keys, float frame)
{
    int lo, hi;
    float t = 0.0f;
    if (!findKeys(count, keys, frame, lo, hi, t))
        return angleToRadians(keys[lo].a);
    return lerpAngle(keys[lo].a, keys[hi].a, t);
}

void interpAngle2(int count, const SAngle2KeyFrame* keys, float frame, float& a, float& b)
{
    int lo, hi;
    float t = 0.0f;
    if (!findKeys(count, keys, frame, lo, hi, t)) {
        a = angleToRadians(keys[lo].a);
        b = angleToRadians(keys[lo].b);
        return;
    }
    a = lerpAngle(keys[lo].a, keys[hi].a, t);
    b = lerpAngle(keys[lo].b, keys[hi].b, t);
}

// Each angle goes its own short way round, independently of the other two, so the path between
// keys is not the one slerp would take.
void interpHPB(int count, const SHPBKeyFrame* keys, float frame, float& h, float& p, float& b)
{
    int lo, hi;
    float t = 0.0f;
    if (!findKeys(count, keys, frame, lo, hi, t)) {
        h = angleToRadians(keys[lo].h);
        p = angleToRadians(keys[lo].p);
        b = angleToRadians(keys[lo].b);
        return;
    }
    h = lerpAngle(keys[lo].h, keys[hi].h, t);
    p = lerpAngle(keys[lo].p, keys[hi].p, t);
    b = lerpAngle(keys[lo].b, keys[hi].b, t);
}

// The keys are decoded first and then blended on the sphere, so that the result stays a rotation
// between them.
void interpQuat(int count, const SQuatKeyFrame* keys, float frame, CQuat& q)
{
    int lo, hi;
    float t = 0.0f;
    if (!findKeys(count, keys, frame, lo, hi, t))
        q = decodeQuat(keys[lo]);
    else
        q = slerp(decodeQuat(keys[lo]), decodeQuat(keys[hi]), t);
}

void interpQuat(int count, const SQuat3KeyFrame* keys, float frame, CQuat& q)
{
    int lo, hi;
    float t = 0.0f;
    if (!findKeys(count, keys, frame, lo, hi, t))
        q = decodeQuat3Inline(keys[lo]);
    else
        q = slerp(decodeQuat3Inline(keys[lo]), decodeQuat3Inline(keys[hi]), t);
}

// ---- Key-frame lists --------------------------------------------------------------------------

bool SKeyFrameList::loadCountStreamBinary(CInStream& in, u8*& cursor, const u8* end, String& error)
{
    u32 count;
    if (!readBinary(in, &count)) {
        error.printf("The animation file ends early");
        return false;
    }
    const int size = keyFrameSize(keyType);
    if (size == 0) {
        error.printf("Unknown key type %d", (int)keyType);
        return false;
    }
    // The count is kept in 16 bits.
    if (count > 32767) {
        error.printf("A key-frame list of %u keys (at most 32767)", count);
        return false;
    }
    // Rounded up to a multiple of 4, so that the next list starts aligned: 18 bytes of keys take
    // up 20. The limit on count keeps the product well inside an int.
    const int bytes = ((int)count * size + 3) & ~3;
    if (bytes > end - cursor) {
        error.printf("The key block is too short for its lists");
        return false;
    }
    keyCount = (s16)count;
    // Borrowed, not owned: valid only as long as the key block is.
    keys = cursor;
    for (u32 i = 0; i < count; i++) {
        u8* key = cursor + i * size;
        // Keys of 16 bytes are made of four 32-bit words and the smaller kinds of 16-bit fields,
        // so each is put into the machine's byte order at its own width.
        if (size == 16) {
            for (int w = 0; w < 4; w++)
                FixBytes(*(u32*)(key + 4 * w));
        } else {
            for (int h = 0; h < size; h += 2)
                fixBytes16(key + h);
        }
    }
    cursor += bytes;
    return true;
}

CVector SKeyFrameList::vector(float frame) const
{
    // An empty list gives the neutral value for its use: 1 for a scale, 0 for a position.
    if (keyCount <= 0)
        return keyType == eKeyScale ? CVector(1.0f, 1.0f, 1.0f) : CVector(0.0f, 0.0f, 0.0f);
    const SVectorKeyFrame* k = (const SVectorKeyFrame*)keys;
    int lo, hi;
    float t = 0.0f;
    if (!findKeys(keyCount, k, frame, lo, hi, t))
        return CVector(k[lo].x, k[lo].y, k[lo].z);
    return CVector(k[lo].x + t * (k[hi].x - k[lo].x), k[lo].y + t * (k[hi].y - k[lo].y),
                   k[lo].z + t * (k[hi].z - k[lo].z));
}

CQuat SKeyFrameList::quat(float frame) const
{
    // The identity is the answer for an empty list and also for key types that hold no rotation.
    CQuat q(1.0f, 0.0f, 0.0f, 0.0f);
    if (keyCount <= 0)
        return q;
    float a, b, c, s1, c1, s2, c2;
    switch (keyType) {
    case eKeyAngleY:
        halfSinCos(interpAngle1(keyCount, (const SAngle1KeyFrame*)keys, frame), s1, c1);
        return CQuat(c1, 0.0f, s1, 0.0f);
    case eKeyAngleX:
        halfSinCos(interpAngle1(keyCount, (const SAngle1KeyFrame*)keys, frame), s1, c1);
        return CQuat(c1, s1, 0.0f, 0.0f);
    case eKeyAngleZ:
        halfSinCos(interpAngle1(keyCount, (const SAngle1KeyFrame*)keys, frame), s1, c1);
        return CQuat(c1, 0.0f, 0.0f, s1);
    case eKeyAngleYX:
    case eKeyAngleXZ:
    case eKeyAngleYZ:
        interpAngle2(keyCount, (const SAngle2KeyFrame*)keys, frame, a, b);
        halfSinCos(a, s1, c1);
        halfSinCos(b, s2, c2);
        // The three products are those of quatFromHPB with the missing angle set to zero; the
        // letters in the type name give the axes of a and b in order.
        if (keyType == eKeyAngleYX)
            return CQuat(c1 * c2, c1 * s2, s1 * c2, -s1 * s2);
        if (keyType == eKeyAngleXZ)
            return CQuat(c1 * c2, s1 * c2, -s1 * s2, c1 * s2);
        return CQuat(c1 * c2, s1 * s2, s1 * c2, c1 * s2);
    case eKeyHPB:
        interpHPB(keyCount, (const SHPBKeyFrame*)keys, frame, a, b, c);
        return quatFromHPB(a, b, c);
    case eKeyQuat:
        interpQuat(keyCount, (const SQuatKeyFrame*)keys, frame, q);
        return q;
    case eKeyQuat3:
        interpQuat(keyCount, (const SQuat3KeyFrame*)keys, frame, q);
        return q;
    }
    return q;
}

// Gives the two keys instead of their blend, so that the caller can do the slerp. When false, lo
// alone is the value, t is 0 and hi is not written.
bool SKeyFrameList::quatKeys(float frame, CQuat& lo, CQuat& hi, float& t) const
{
    int l, h;
    t = 0.0f;
    if (keyCount > 0 && keyType == eKeyQuat3) {
        const SQuat3KeyFrame* k = (const SQuat3KeyFrame*)keys;
        const bool between = findKeys(keyCount, k, frame, l, h, t);
        lo = decodeQuat3Inline(k[l]);
        if (between)
            hi = decodeQuat3Inline(k[h]);
        return between;
    }
    if (keyCount > 0 && keyType == eKeyQuat) {
        const SQuatKeyFrame* k = (const SQuatKeyFrame*)keys;
        const bool between = findKeys(keyCount, k, frame, l, h, t);
        lo = decodeQuat(k[l]);
        if (between)
            hi = decodeQuat(k[h]);
        return between;
    }
    // Angle keys are not blended as quaternions, so they are evaluated completely here and
    // returned as a single value.
    lo = quat(frame);
    return false;
}

// ---- Tags -------------------------------------------------------------------------------------

CXForm CSkeletalAnimationFile::STag::getTagToBoneMatrixForFrame(float frame, bool mirror) const
{
    CXForm m;
    m.identity();
    if (rotation.keyCount > 0) {
        CQuat q = rotation.quat(frame);
        // Mirroring is across the plane x = 0. Negating w and x is the same rotation as negating y
        // and z, which reverses turns about y and z and keeps those about x; the position below
        // just changes the sign of x.
        if (mirror) {
            q.w = -q.w;
            q.x = -q.x;
        }
        m.setRotationFromQuat(q);
    }
    if (scale.keyCount > 0) {
        const CVector s = scale.vector(frame);
        const float k[3] = { s.x, s.y, s.z };
        // Each component scales one row of the 3 by 3 part, so the scale acts along the tag's own
        // axes.
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                m.e[row * 4 + col] *= k[row];
    }
    if (position.keyCount > 0) {
        CVector p = position.vector(frame);
        if (mirror)
            p.x = -p.x;
        m.setTrans(p);
    }
    return m;
}

// ---- The file ---------------------------------------------------------------------------------

CSkeletalAnimationFile::CSkeletalAnimationFile()
{
    // The file stores no type for the two root lists, so their types are fixed here and set again
    // in clear.
    rootPosition.keyType = eKeyPosition;
    rootRotation.keyType = eKeyHPB;
}

CSkeletalAnimationFile::~CSkeletalAnimationFile()
{
    clear();
}

// Also the first step of a load, so an object can be loaded again. The root lists are reset along
// with the block because their keys point into it.
void CSkeletalAnimationFile::clear()
{
    delete[] tracks;
    delete[] tags;
    delete[] keyBlock;
    tracks = nullptr;
    tags = nullptr;
    keyBlock = nullptr;
    trackCount = tagCount = frameCount = 0;
    name[0] = 0;
    rootPosition = SKeyFrameList();
    rootPosition.keyType = eKeyPosition;
    rootRotation = SKeyFrameList();
    rootRotation.keyType = eKeyHPB;
}

bool CSkeletalAnimationFile::loadBinary(const char* fileName, String& error)
{
    CInStreamFile in;
    // Names come from skeleton files: they never lead outside "animations".
    if (!isRelativeDiscPath(fileName) || !in.open("animations", fileName, eFileModeBinary)) {
        error.printf("Can't open '%s\\%s'", "animations", fileName);
        clear();
        return false;
    }
    // On failure the name stays empty, as clear has already run in there; it is filled in only
    // once everything has loaded.
    if (!loadStreamBinary(in, error))
        return false;
    // strncpy leaves a long name unterminated, hence the zero in the last byte.
    strncpy(name, fileName, sizeof name - 1);
    name[sizeof name - 1] = 0;
    return true;
}

namespace {

// The reader keeps its message in a string of its own, since a caller may
// hand in an error that already holds text (which the reader would take for
// a failure of its own); ended() gives it to the loader's error.
struct SFileReader : SRecordReader {
    SFileReader(CInStream& in, String& cut, String& error)
        : SRecordReader(in, "animation", cut, "CSkeletalAnimationFile::loadStreamBinary"), loaderError(error)
    {
        endsEarly = "The animation file ends early";
    }

    String& loaderError;

    bool ended()
    {
        if (!failed())
            return false;
        loaderError = (const char*)error;
        return true;
    }

    // A 24-byte name field; its hash.
    s32 nameHash(char* out)
    {
        char text[24];
        field(text, (int)sizeof text);
        if (failed())
            return 0;
        if (out)
            memcpy(out, text, sizeof text);
        return (s32)computeStringHashIgnoreCase(text, 0);
    }
};

} // namespace

bool CSkeletalAnimationFile::loadStreamBinary(CInStream& in, String& error)
{
    clear();
    DynamicString cut;
    SFileReader r{ in, cut, error };
    const u32 version = r.word();
    if (r.ended())
        return false;
    if ((s32)version > kVersion) {
        error.printf("Incorrect version %d.  Current version is %d.", (int)version, (int)kVersion);
        return false;
    }
    if ((s32)version < kOldestVersion) {
        error.printf("Legacy version %d not supported.  Current version is %d.", (int)version, (int)kVersion);
        return false;
    }
    // Words that are not used must still be read to keep the stream in step. From version 5 the
    // header has one more before the frame count, and from version 4 two more before the key size.
    if (version >= 5)
        r.word();
    const u32 frames = r.word();
    const u32 trackTotal = r.word();
    const u32 tagTotal = r.word();
    if (version >= 4) {
        r.word();
        r.word();
    }
    const u32 keyBytes = r.word();
    if (r.ended())
        return false;
    // Checked before allocating, so that a damaged count cannot ask for a huge amount of memory or
    // turn negative in the casts below.
    if (trackTotal > kMaxTracks || tagTotal > kMaxTags || keyBytes > kMaxKeyBlockBytes) {
        error.printf("The animation file's counts are beyond its limits (%u tracks, %u tags, %u key bytes)",
                     trackTotal, tagTotal, keyBytes);
        return false;
    }
    frameCount = (s32)frames;
    trackCount = (s32)trackTotal;
    tagCount = (s32)tagTotal;
    // A count of zero leaves a null pointer, which is why the check below looks at the count as
    // well.
    tracks = trackCount ? new SKeyFrameList[trackCount] : nullptr;
    tags = tagCount ? new STag[tagCount] : nullptr;
    keyBlock = keyBytes ? new u8[keyBytes] : nullptr;
    if ((trackCount && !tracks) || (tagCount && !tags) || (keyBytes && !keyBlock)) {
        error.printf("Out of memory!");
        clear();
        return false;
    }
    r.bytes(keyBlock, (int)keyBytes);
    if (r.ended()) {
        clear();
        return false;
    }
    // The order of the loads below is part of the format: tracks, root position, root rotation,
    // then the lists of each tag. Each moves cursor on, so changing the order would give lists the
    // wrong keys.
    u8* cursor = keyBlock;
    const u8* end = keyBlock + keyBytes;
    for (int i = 0; i < trackCount; i++) {
        SKeyFrameList& t = tracks[i];
        t.nameHash = r.nameHash(nullptr);
        const u32 type = r.word();
        // Tested while still 32 bits wide; after the cast to 16 bits a type of 65536 would pass as
        // 0.
        if (!r.failed() && type >= (u32)eKeyTypeCount) {
            error.printf("Unknown key type %u", type);
            clear();
            return false;
        }
        t.keyType = (s16)type;
        if (r.ended() || !t.loadCountStreamBinary(in, cursor, end, error)) {
            clear();
            return false;
        }
    }
    // Insertion sort by hash: stable, and no memory of its own.
    for (int i = 1; i < trackCount; i++) {
        const SKeyFrameList t = tracks[i];
        int j = i;
        while (j > 0 && tracks[j - 1].nameHash > t.nameHash) {
            tracks[j] = tracks[j - 1];
            j--;
        }
        tracks[j] = t;
    }
    if (!rootPosition.loadCountStreamBinary(in, cursor, end, error) ||
        !rootRotation.loadCountStreamBinary(in, cursor, end, error)) {
        clear();
        return false;
    }
    for (int i = 0; i < tagCount; i++) {
        STag& g = tags[i];
        // The tag's own name is kept as text for findTagByName, while the bone's name is kept only
        // as a hash.
        r.nameHash(g.name);
        g.boneHash = r.nameHash(nullptr);
        g.position.keyType = eKeyPosition;
        g.rotation.keyType = eKeyHPB;
        g.scale.keyType = eKeyScale;
        if (r.ended() || !g.position.loadCountStreamBinary(in, cursor, end, error) ||
            !g.rotation.loadCountStreamBinary(in, cursor, end, error) ||
            !g.scale.loadCountStreamBinary(in, cursor, end, error)) {
            clear();
            return false;
        }
    }
    return true;
}

// Tags stay in file order, so this is a plain search; of two tags with the same name the first is
// found. No match gives -1.
int CSkeletalAnimationFile::findTagByName(const char* tagName) const
{
    for (int i = 0; i < tagCount; i++)
        if (__zevi_stricmp(tags[i].name, tagName) == 0)
            return i;
    return -1;
}

// The root's movement between two frames, seen from its orientation at the first. Bit 1 of the
// result means position was computed, bit 2 rotation; whatever has no keys stays zero or identity.
// Frames are taken as given, without wrapping at the end of a loop.
int CSkeletalAnimationFile::sumCanceledMovement(float from, float to, CVector* position, CQuat* rotation) const
{
    position->zero();
    rotation->identity();
    if (from == to)
        return 0;
    int result = 0;
    CQuat inverseA(1.0f, 0.0f, 0.0f, 0.0f);
    if (rootRotation.keyCount > 0) {
        const CQuat qa = rootRotation.quat(from);
        const CQuat qb = rootRotation.quat(to);
        // Negating w instead of x, y and z gives the inverse with all signs flipped, which is the
        // same rotation. An unchanged orientation therefore comes out as about (-1, 0, 0, 0), not
        // (1, 0, 0, 0).
        inverseA = CQuat(-qa.w, qa.x, qa.y, qa.z);
        *rotation = inverseA * qb;
        result |= 2;
    }
    if (rootPosition.keyCount > 0) {
        const CVector d = rootPosition.vector(to) - rootPosition.vector(from);
        // Needs the rotation step above to have run first. Without rotation keys the difference
        // stays as it is: from (2, 0, 0) to (5, 0, 0) gives (3, 0, 0).
        if (result & 2) {
            CXForm m;
            m.identity();
            m.setRotationFromQuat(inverseA);
            *position = m.rotate(d);
        } else {
            *position = d;
        }
        result |= 1;
    }
    return result;
}

void CSkeletalAnimationFile::getStats(SSkeletalAnimationFileStats* stats) const
{
    // The object and its arrays of lists and tags, without the key block, which is counted by its
    // keys below.
    stats->overheadBytes =
        (int)sizeof(CSkeletalAnimationFile) + trackCount * (int)sizeof(SKeyFrameList) + tagCount * (int)sizeof(STag);
    int keys = rootPosition.keyCount + rootRotation.keyCount;
    int bytes = rootPosition.keyCount * 16 + rootRotation.keyCount * 8;
    for (int i = 0; i < trackCount; i++) {
        keys += tracks[i].keyCount;
        // Rounded up as in loadCountStreamBinary, since track keys may have sizes that do not
        // divide by 4. The root and tag lists use 8 and 16 bytes a key and need no rounding.
        bytes += (tracks[i].keyCount * keyFrameSize(tracks[i].keyType) + 3) & ~3;
    }
    for (int i = 0; i < tagCount; i++) {
        const STag& g = tags[i];
        keys += g.position.keyCount + g.rotation.keyCount + g.scale.keyCount;
        bytes += g.rotation.keyCount * 8 + g.scale.keyCount * 16 + g.position.keyCount * 16;
    }
    stats->keyCount = keys;
    stats->keyDataBytes = bytes;
}
