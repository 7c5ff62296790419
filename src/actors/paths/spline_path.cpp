/*
 * Turns a list of authored keys into a path that can be asked for a position, orientation,
 * velocity or nearest time. Keys are stored in the actor's own space. setupPath derives tangents,
 * cubic segments, quaternions and start times from them, then buildTimeTable adds samples linking
 * time to key value, so it must run after keys change and before evaluation. bEval maps time to a
 * segment through that table and blends the two keys around it, and the world-space queries
 * transform its result. Level text, editor drawing and the script proxies all work on the same key
 * array.
 */
#include "actors/paths/spline_path.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <new>

#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/reader_writer.h"
#include "core/script_binding.h"
#include "core/text/strutil.h"
#include "actorbase/actor_base_globals.h"
#include "framework/dromel.h"
#include "render/scene/editor_tools.h"
#include "render/resources/mini3d.h"

int CSplinePath::fileVersion = CSplinePath::kFileVersion;
CEntityClassType CSplinePath::classType("CSplinePath", nullptr, &CSplinePath::fileVersion, CSplinePath::kFileVersion,
                                        &CActor::classType, sizeof(CSplinePath));

namespace {

ProfileTag gTagFindClosestTimeOnSegment("CSplinePath__findClosestTimeOnSegment");
ProfileTag gTagFindClosestTimeToDistance("CSplinePath__findClosestTimeToDistance");
ProfileTag gTagFindClosestDistanceToTime("CSplinePath__findClosestDistanceToTime");
ProfileTag gTagBEval("CSplinePath__bEval");
ProfileTag gTagWEval("CSplinePath__wEval");

// The time step of the velocity's difference, s.
const float kVelocityStep = 0.05f;
// The editor drawing's greatest piece of a segment, and its key cones' sides.
const float kEditorSplinePiece = 4.0f;
const int kEditorConeSides = 8;
// The actor-base draw node's value for paths.
const int kEditorNodeValue = 82;

// A segment reaches this limit at a duration of about 1.5 seconds. A longer one keeps 16 samples
// spaced further apart in time, so a 4 second segment has one each quarter of a second.
const int kMaxSamplesPerSegment = 16;

// Gives the direction of one vector the length of the other: a keep of length 2 and a direction of
// (0, 0, 5) make (0, 0, 2). A zero direction returns keep unchanged, which also avoids the
// division by zero.
CVector lineDirection(const CVector& keep, const CVector& direction)
{
    const float length = direction.length();
    if (length <= 0.0f)
        return keep;
    return direction * (keep.length() / length);
}

// Tells whether setupTangents makes the key's outgoing tangent the exact chord to the next key.
// buildTimeTable pairs this with isLineIn of the following key to recognise a straight segment.
bool isLineOut(int mode)
{
    return mode == CSplinePath::eTangentsModeLine || mode == CSplinePath::eTangentsModeLineOut;
}

bool isLineIn(int mode)
{
    return mode == CSplinePath::eTangentsModeLine || mode == CSplinePath::eTangentsModeLineIn;
}

bool isCatmullRomMode(int mode)
{
    return mode == CSplinePath::eTangentsModeContinuous || mode == CSplinePath::eTangentsModeSmooth;
}

// The Cardinal basis of tension 0.5 at s.
CSpline cardinalWeights(float s)
{
    const float s2 = s * s, s3 = s2 * s;
    CSpline w;
    w.w0 = -0.5f * s3 + s2 - 0.5f * s;
    w.w1 = 1.5f * s3 - 2.5f * s2 + 1.0f;
    w.w2 = -1.5f * s3 + 2.0f * s2 + 0.5f * s;
    w.w3 = 0.5f * s3 - 0.5f * s2;
    return w;
}

// Wrapping the difference makes the turn take the short way round. From 3.0 to -3.0 radians the
// raw difference is -6.0, which wraps to about 0.283, so s = 0.5 gives about 3.14 rather than 0.
// The sum itself is not wrapped again.
float linearAngle(float a, float b, float s)
{
    return a + s * wrapPi(b - a);
}

// Converts the polynomial a*u^3 + b*u^2 + c*u + d to its four Bezier control points, which the
// length and closest-point helpers take. For x = 3u the points come out at 0, 1, 2 and 3. The
// caller's array must hold four vectors.
void bezierPoints(const C3DCubicSpline& c, CVector* p)
{
    const CVector a(c.ax, c.ay, c.az), b(c.bx, c.by, c.bz), cc(c.cx, c.cy, c.cz), d(c.dx, c.dy, c.dz);
    p[0] = d;
    p[1] = d + cc * (1.0f / 3.0f);
    p[2] = d + b * (1.0f / 3.0f) + cc * (2.0f / 3.0f);
    p[3] = a + b + cc + d;
}

} // namespace

// ---- The class ---------------------------------------------------------------------------

void CSplinePath::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CSplinePath, member)
    classType.add(CEntityProperty::eUnsigned, "Key Color", "renderKeyColor", OFFSET(renderKeyColor), true, 4);
    classType.add(CEntityProperty::eUnsigned, "Spline Color", "renderLineColor", OFFSET(renderLineColor), true, 4);
    classType.add(CEntityProperty::eInt, "Loop Type", "loopType", OFFSET(loopType), true, 4);
    classType.add(CEntityProperty::eInt, "Orient Interpolation", "orientInterpolation", OFFSET(orientInterpolation),
                  true, 4);
#undef OFFSET
    // Without a script machine the properties above are still registered and only the script
    // exports are skipped.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CSplinePath", "CActor", -1);
    initClass_IMPL();
}

// keySize is the stride of the key array and the number of bytes copyKey moves, so a record may be
// larger than SSplineKey but never smaller. It has to be right before the first setKeyCount, since
// the allocation is sized from it.
CSplinePath::CSplinePath(int keySize) : keySize(keySize)
{
    if (keySize < (int)sizeof(SSplineKey) || keySize > kMaxKeySize)
        GTFO("Invalid key size");
}

CSplinePath::~CSplinePath()
{
    setKeyCount(0);
}

int CSplinePath::getMemorySizeInBytes()
{
    return CActor::getMemorySizeInBytes() + keyCount * keySize + timeSampleCount * (int)sizeof(STimeSample);
}

// The base class goes first, and its failure ends the set-up before any key is touched. The flags
// cleared here keep the path from being drawn, collided with or processed like an ordinary actor.
bool CSplinePath::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    flags &= ~(kActorFlag_Drawn | kActorFlag_Collides | kActorFlag_Processes);
    setupPath();
    return true;
}

// ---- Keys ------------------------------------------------------------------------------------

void CSplinePath::initKey(SSplineKey* key)
{
    key->position = kZeroVector;
    key->orient = CEulerAngles(0.0f, 0.0f, 0.0f);
    key->tanIn = kZeroVector;
    key->tanOut = kZeroVector;
    key->easeIn = key->easeOut = 0.0f;
    key->duration = 1.0f;
    key->keyName.empty();
    key->tangentMode = eTangentsModeSmooth;
    key->startTime = 0.0f;
    key->spline.setupBezier(kZeroVector, kZeroVector, kZeroVector, kZeroVector);
    key->quat.identity();
    key->squadQuat.identity();
    key->orientationFollowPath = false;
}

void CSplinePath::killKey(SSplineKey* key)
{
    key->keyName.empty();
}

// Shrinks from the end or grows with default keys, leaving the surviving keys' values alone.
// Growing may move the array, so pointers from getKey must not be kept across a call. Start times,
// segments and the time table are not refreshed here unless n is 0, when the table is freed, so
// setupPath has to follow.
void CSplinePath::setKeyCount(int n)
{
    if (n < 0)
        n = 0;
    while (keyCount > n) {
        keyCount--;
        // keyCount has already dropped, so this index is now out of range for getKey and the
        // record has to be fetched unchecked. The growing loop below has the same need, as it
        // raises keyCount only after the key is built.
        SSplineKey* key = getKeyRecord(keyCount);
        killKey(key);
        key->keyName.~DynamicString();
    }
    if (n == 0) {
        free(keys);
        keys = nullptr;
        free(timeSamples);
        timeSamples = nullptr;
        timeSampleCount = 0;
        return;
    }
    u8* grown = (u8*)realloc(keys, (size_t)n * keySize);
    if (!grown)
        GTFO("Out of memory");
    keys = grown;
    while (keyCount < n) {
        SSplineKey* key = getKeyRecord(keyCount);
        // realloc hands back raw bytes for the new records, so the string has to be constructed in
        // place before initKey uses it.
        new (&key->keyName) DynamicString;
        initKey(key);
        keyCount++;
    }
}

CSplinePath::SSplineKey* CSplinePath::getKey(int i) const
{
    if (i < 0 || i >= keyCount)
        return nullptr;
    return getKeyRecord(i);
}

const char* CSplinePath::getKeyName(int i) const
{
    const SSplineKey* key = getKey(i);
    return key ? (const char*)key->keyName : "";
}

// Returns the zero vector for an invalid index, which a caller can't tell from a key at the world
// origin. Check getKey first where that matters, as the script proxy does.
CVector CSplinePath::getWKeyPos(int i) const
{
    const SSplineKey* key = getKey(i);
    if (!key)
        return kZeroVector;
    return dirMat.xformB2I(key->position) + pos;
}

void CSplinePath::setKeyDuration(int i, float duration)
{
    if (SSplineKey* key = getKey(i))
        key->duration = duration;
}

// Returns a reference, so an invalid index needs something that outlives the call: a shared static
// segment whose coefficients are all zero.
const C3DCubicSpline& CSplinePath::getSplineFromKey(int i) const
{
    static const C3DCubicSpline kEmptySegment = {};
    const SSplineKey* key = getKey(i);
    return key ? key->spline : kEmptySegment;
}

// Ignores case and returns the first match when names repeat. A null name ends the loop before its
// first pass and gives -1, as does a name not found.
int CSplinePath::findKeyByName(const char* keyName) const
{
    for (int i = 0; keyName && i < keyCount; i++)
        if (__zevi_stricmp(getKey(i)->keyName, keyName) == 0)
            return i;
    return -1;
}

// Relies on the start times set by setupPath. As that also sets the last key's duration to 0, keys
// of 1 and 2 seconds followed by a last key give 3, the moment the last key is reached.
float CSplinePath::getTotalTime() const
{
    if (keyCount < 1)
        return 0.0f;
    const SSplineKey* last = getKey(keyCount - 1);
    return last->startTime + last->duration;
}

// out must have a constructed keyName and room for keySize bytes, and must not be the same record
// as from. The old name is destroyed first because memcpy overwrites it, and the copied string
// bytes are replaced by a fresh construction so that the two records don't share one string.
void CSplinePath::copyKey(const SSplineKey* from, SSplineKey* out) const
{
    // The record's bytes, then a name of its own.
    out->keyName.~DynamicString();
    memcpy((void*)out, (const void*)from, keySize);
    new (&out->keyName) DynamicString(from->keyName);
}

// ---- Level text --------------------------------------------------------------------------------

bool CSplinePath::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error))
        return false;
    if (!writer.beginBlock("Keys", error))
        return false;
    int count = keyCount;
    bool ok = writer.write_int("KeyCount", &count, error);
    for (int i = 0; ok && i < keyCount; i++) {
        char block[32];
        snprintf(block, sizeof block, "Key_%d", i);
        ok = writer.beginBlock(block, error) && writeKey(i, writer, error) && writer.endBlock(error);
    }
    return ok && writer.endBlock(error);
}

bool CSplinePath::writeKey(int index, CWriter& writer, String& error)
{
    const SSplineKey* key = getKey(index);
    int mode = key->tangentMode;
    return writer.write_String("keyName", &key->keyName, error) &&
           writer.write_CVector("Position", &key->position, error) &&
           writer.write_CEulerAngles("Orient", &key->orient, error) &&
           writer.write_CVector("tanIn", &key->tanIn, error) && writer.write_CVector("tanOut", &key->tanOut, error) &&
           writer.write_float("easeIn", &key->easeIn, error) && writer.write_float("easeOut", &key->easeOut, error) &&
           writer.write_float("duration", &key->duration, error) && writer.write_int("tangentMode", &mode, error) &&
           writer.write_bool("orientationFollowPath", &key->orientationFollowPath, error);
}

bool CSplinePath::readBlockText(const char* name, CReader& reader, String& error)
{
    if (__zevi_stricmp(name, "Keys") != 0)
        return CActor::readBlockText(name, reader, error);
    if (!reader.beginBlock(nullptr, error))
        return false;
    DynamicString tag;
    for (;;) {
        const int next = reader.peek(tag, error);
        // The property's name is not checked: whatever property stands directly in the Keys block
        // is read as the count.
        if (next == eRWTagProperty) {
            CInStream* value = reader.beginProperty(error);
            int count = 0;
            if (!value || !CRWBase::readText_int(*value, &count, error) || !reader.endProperty(error))
                return false;
            if (count < 0 || count > 0xFFFF) {
                error.printf("Invalid key count %d", count);
                return false;
            }
            setKeyCount(count);
        } else if (next == eRWTagBlockStart) {
            int index = -1;
            char extra;
            // The extra %c catches trailing characters: "Key_3" converts one item and is accepted,
            // while "Key_3x" converts two and is rejected.
            if (sscanf(tag, "Key_%d%c", &index, &extra) != 1) {
                error.printf("Unknown block '%s'", (const char*)tag);
                return false;
            }
            if (index < 0 || index >= keyCount) {
                error.printf("Invalid key block '%s'", (const char*)tag);
                return false;
            }
            if (!reader.beginBlock(nullptr, error))
                return false;
            // The inner reader gets a string of its own, so that its message can be printed into
            // error with the key number in front.
            DynamicString why;
            if (!readKey(index, reader, why)) {
                error.printf("Key %d: %s", index, (const char*)why);
                return false;
            }
        } else if (next == eRWTagBlockEnd) {
            return reader.endBlock(error);
        } else {
            if (error.isEmpty())
                error = "Unexpected end of the Keys block";
            return false;
        }
    }
}

bool CSplinePath::readKey(int index, CReader& reader, String& error)
{
    DynamicString tag;
    for (;;) {
        const int next = reader.peek(tag, error);
        if (next == eRWTagProperty) {
            DynamicString name;
            name = tag;
            if (!readKeyProperty(index, name, reader, error))
                return false;
        } else if (next == eRWTagBlockStart) {
            error = "Unexpected sub-block";
            return false;
        } else if (next == eRWTagBlockEnd) {
            return reader.endBlock(error);
        } else {
            if (error.isEmpty())
                error = "Unexpected end of a key block";
            return false;
        }
    }
}

// Names are compared without regard to case, so the "Position" that writeKey puts out matches
// "position" here. A property missing from the text keeps the value the key already had.
bool CSplinePath::readKeyProperty(int index, const char* name, CReader& reader, String& error)
{
    SSplineKey* key = getKey(index);
    CInStream* in = reader.beginProperty(error);
    if (!in)
        return false;
    int ok = 1;
    if (!__zevi_stricmp(name, "keyName"))
        ok = CRWBase::readText_String(*in, &key->keyName, error);
    else if (!__zevi_stricmp(name, "position"))
        ok = CRWBase::readText_CVector(*in, &key->position, error);
    else if (!__zevi_stricmp(name, "orient"))
        ok = CRWBase::readText_CEulerAngles(*in, &key->orient, true, error);
    else if (!__zevi_stricmp(name, "tanIn"))
        ok = CRWBase::readText_CVector(*in, &key->tanIn, error);
    else if (!__zevi_stricmp(name, "tanOut"))
        ok = CRWBase::readText_CVector(*in, &key->tanOut, error);
    else if (!__zevi_stricmp(name, "easeIn"))
        ok = CRWBase::readText_float(*in, &key->easeIn, error);
    else if (!__zevi_stricmp(name, "easeOut"))
        ok = CRWBase::readText_float(*in, &key->easeOut, error);
    else if (!__zevi_stricmp(name, "duration"))
        ok = CRWBase::readText_float(*in, &key->duration, error);
    else if (!__zevi_stricmp(name, "tangentMode"))
        ok = CRWBase::readText_int(*in, &key->tangentMode, error);
    else if (!__zevi_stricmp(name, "orientationFollowPath"))
        ok = CRWBase::readText_bool(*in, &key->orientationFollowPath, error);
    else
        debugPrintf("Ignoring unknown key property '%s'\n", name);
    return ok && reader.endProperty(error);
}

// ---- Set-up -------------------------------------------------------------------------------------

void CSplinePath::updateBoundingBoxAndPosFromKeyData()
{
    if (keyCount < 1)
        return;
    const CVector origin = getWKeyPos(0);
    // Each key must be converted before warpTo, because getWKeyPos still needs the old actor
    // position. The origin was saved up front, as the first pass overwrites key 0.
    for (int i = 0; i < keyCount; i++) {
        SSplineKey* key = getKey(i);
        key->position = dirMat.xformI2B(getWKeyPos(i) - origin);
    }
    warpTo(origin, dirMat);
    CBoundingBox3D box;
    box.empty();
    for (int i = 0; i < keyCount; i++)
        box.add(getKey(i)->position);
    // The margin gives the box some thickness even for a single key or keys in a line. The box is
    // built from key positions only, not from the curve between them.
    box.expand(0.5f);
    setBoundingBox(box);
}

// Derives both tangents of one key from its mode and its neighbours' positions. At either end the
// missing neighbour is the key itself, so its difference is zero. Modes without a case here keep
// the tangents they were given.
void CSplinePath::setupTangents(int i)
{
    SSplineKey* key = getKey(i);
    const CVector previous = getKey(i > 0 ? i - 1 : i)->position;
    const CVector next = getKey(i + 1 < keyCount ? i + 1 : i)->position;
    switch (key->tangentMode) {
    case eTangentsModeContinuous:
        // Key 0 has nothing before it, so its outgoing tangent is the one that counts. For the
        // other keys the incoming tangent wins and overwrites the outgoing one.
        if (i == 0)
            key->tanIn = key->tanOut;
        key->tanOut = key->tanIn;
        break;
    case eTangentsModeSmooth:
        // With neighbours at x = 0 and 10 the tangent is 5 wherever the key lies between them. A
        // first key at 0 with its next at 4 gets 2, half of its only segment.
        key->tanIn = key->tanOut = (next - previous) * 0.5f;
        break;
    case eTangentsModeLine:
        key->tanIn = i > 0 ? key->position - previous : kZeroVector;
        key->tanOut = i + 1 < keyCount ? next - key->position : kZeroVector;
        break;
    case eTangentsModeLineIn:
        key->tanIn = key->position - previous;
        // The incoming side is the exact chord, while the outgoing one is only turned to match it
        // and keeps its own length, so the direction doesn't break at the key.
        key->tanOut = lineDirection(key->tanOut, key->tanIn);
        break;
    case eTangentsModeLineOut:
        key->tanOut = next - key->position;
        key->tanIn = lineDirection(key->tanIn, key->tanOut);
        break;
    default:
        break;
    }
}

// Rebuilds everything evaluation depends on, in two passes over the keys, and can be run again
// after a change. It also edits the keys themselves: end modes, the last duration and
// path-following orientations are written back into them.
void CSplinePath::setupPath()
{
    if (!keys || keyCount < 1)
        return;
    updateBoundingBoxAndPosFromKeyData();
    SSplineKey* first = getKey(0);
    SSplineKey* last = getKey(keyCount - 1);
    // A one-sided line mode at an end key could refer to a neighbour that isn't there, so both
    // ends fall back to smooth. With a single key, first and last are the same record.
    for (SSplineKey* end : { first, last })
        if (end->tangentMode == eTangentsModeLineIn || end->tangentMode == eTangentsModeLineOut)
            end->tangentMode = eTangentsModeSmooth;
    // No segment leaves the last key, so any duration it holds would only lengthen the total time.
    last->duration = 0.0f;

    float acc = 0.0f;
    for (int i = 0; i < keyCount; i++) {
        SSplineKey* key = getKey(i);
        key->startTime = acc;
        key->quat = euler2quat_L2P(key->orient);
        setupTangents(i);
        // Pitch and heading follow the tangent while bank stays as authored. A tangent of 0.001 or
        // less has no useful direction and leaves the orientation alone.
        if (key->orientationFollowPath && key->tanOut.length() > 0.001f) {
            const CEulerAngles d = delta2Orient(key->tanOut);
            key->orient.pitch = d.pitch;
            // A key that doesn't follow the path itself still takes its incoming direction when
            // the segment before it does, so the orientation at the end of that segment agrees
            // with this key.
            key->orient.heading = d.heading;
        } else if (i > 0 && getKey(i - 1)->orientationFollowPath && key->tanIn.length() > 0.001f) {
            const CEulerAngles d = delta2Orient(key->tanIn);
            key->orient.pitch = d.pitch;
            key->orient.heading = d.heading;
        }
        acc += key->duration;
    }
    first->tanIn = first->tanOut;
    last->tanOut = last->tanIn;
    // Needs a pass of its own: segment i uses the incoming tangent of key i + 1, and the squad
    // quaternion uses the next key's quat, neither of which is ready during the first pass.
    for (int i = 0; i < keyCount; i++) {
        SSplineKey* key = getKey(i);
        if (i + 1 < keyCount) {
            const SSplineKey* next = getKey(i + 1);
            key->spline.setupHermite(key->position, key->tanOut, next->tanIn, next->position);
        } else {
            // The last key gets a segment collapsed to its own position, so evaluating it gives
            // that point for any parameter.
            key->spline.setupBezier(key->position, key->position, key->position, key->position);
        }
        const CQuat& q0 = getKey(i > 0 ? i - 1 : i)->quat;
        const CQuat& q2 = getKey(i + 1 < keyCount ? i + 1 : i)->quat;
        key->squadQuat = squad_computeIntermediatePoint(q0, key->quat, q2);
    }
    buildTimeTable();
}

// Samples each curved segment at equal steps of arc length and gives them equal steps of time, so
// movement within a segment has a nearly even speed. A sample's key value is the key index plus
// the spline parameter. setupPath calls this last, as it needs the finished segments and start
// times.
void CSplinePath::buildTimeTable()
{
    // The samples of each key: one for the last key and for a straight
    // segment, else about ten a second of its duration, at most 16; at least
    // one whatever the duration (a negative one included).
    int* counts = (int*)malloc(sizeof(int) * keyCount);
    float* lengths = (float*)malloc(sizeof(float) * keyCount);
    if (!counts || !lengths)
        GTFO("Out of memory");
    int total = 1;
    for (int i = 0; i < keyCount; i++) {
        const SSplineKey* key = getKey(i);
        int n = 1;
        lengths[i] = 0.0f;
        // When both tangents are the chord, the Hermite curve is a straight line covered at
        // constant speed, so interpolating between its two end samples is already right.
        if (i + 1 < keyCount && !(isLineOut(key->tangentMode) && isLineIn(getKey(i + 1)->tangentMode))) {
            // A duration of 0.5 gives 5.1, rounded up to 6 samples, and 1.0 gives 11.
            n = (int)ceilf(0.1f + 10.0f * key->duration);
            if (n > kMaxSamplesPerSegment)
                n = kMaxSamplesPerSegment;
            CVector p[4];
            bezierPoints(key->spline, p);
            lengths[i] = approxBezierLength(p[0], p[1], p[2], p[3], 0.001f);
            // A segment this short gains nothing from more samples, and leaving it at one avoids
            // searching for points along a length close to zero.
            if (lengths[i] < 0.1f)
                n = 1;
        }
        if (n < 1)
            n = 1;
        counts[i] = n;
        total += n;
    }
    STimeSample* table = (STimeSample*)realloc(timeSamples, sizeof(STimeSample) * total);
    if (!table)
        GTFO("Out of memory");
    timeSamples = table;
    timeSampleCount = 0;
    for (int i = 0; i < keyCount; i++) {
        const SSplineKey* key = getKey(i);
        timeSamples[timeSampleCount++] = { key->startTime, (float)i };
        const int n = counts[i];
        CVector p[4];
        bezierPoints(key->spline, p);
        for (int j = 1; j < n; j++) {
            const float f = (float)j / (float)n;
            float u = 0.0f;
            // For a length of 8 and n = 4, j = 1 looks for the parameter 2 units along, within
            // 0.01, and places it a quarter of the duration after the key. If the search fails the
            // sample is left out and lookups interpolate across the gap, so timeSampleCount may
            // end below the allocated size.
            if (approxBezierParamForLength(p[0], p[1], p[2], p[3], lengths[i] * f, &u, 0.005f * lengths[i] / n))
                timeSamples[timeSampleCount++] = { key->startTime + key->duration * f, (float)i + u };
        }
    }
    free(counts);
    free(lengths);
}

// ---- Time and key values -------------------------------------------------------------------------

float CSplinePath::getKeyForTime(float t) const
{
    if (keyCount < 1 || timeSampleCount < 1 || t <= 0.0f)
        return 0.0f;
    const STimeSample& end = timeSamples[timeSampleCount - 1];
    if (t >= end.time)
        return end.keyValue;
    int lo = 0, hi = timeSampleCount - 1;
    // Keeps the time at lo at or below t and the time at hi above it, until the two are
    // neighbours.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (t < timeSamples[mid].time)
            hi = mid;
        else
            lo = mid;
    }
    const STimeSample& a = timeSamples[lo];
    const STimeSample& b = timeSamples[hi];
    if (b.time == a.time)
        return a.keyValue;
    return a.keyValue + (t - a.time) / (b.time - a.time) * (b.keyValue - a.keyValue);
}

// The inverse of getKeyForTime over the same table: with the samples (0.5, 0.3) and (1, 1), a key
// value of 0.65 lies halfway between them and gives 0.75.
float CSplinePath::getTimeForKey(float k) const
{
    if (keyCount < 1 || timeSampleCount < 1 || k <= 0.0f)
        return 0.0f;
    const STimeSample& end = timeSamples[timeSampleCount - 1];
    if (k >= end.keyValue)
        return end.time;
    int lo = 0, hi = timeSampleCount - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (k < timeSamples[mid].keyValue)
            hi = mid;
        else
            lo = mid;
    }
    const STimeSample& a = timeSamples[lo];
    const STimeSample& b = timeSamples[hi];
    if (k <= a.keyValue)
        return a.time;
    if (k >= b.keyValue)
        return b.time;
    const float f = (k - a.keyValue) / (b.keyValue - a.keyValue);
    return a.time * (1.0f - f) + b.time * f;
}

// ---- Evaluation ------------------------------------------------------------------------------------

void CSplinePath::bEval(float t, SSplineKey* out, SEvalResult* res) const
{
    if (!out)
        return;
    PROFILE_ENTER(gTagBEval);
    // Hands over one stored key whole, but keeps out->startTime at the requested time. Of res only
    // the two key pointers are set, so its time and weights stay as the caller left them.
    auto single = [&](const SSplineKey* key) {
        const float start = out->startTime;
        copyKey(key, out);
        out->startTime = start;
        if (res) {
            res->keyA = res->keyB = key;
        }
    };
    if (keyCount < 1) {
        const_cast<CSplinePath*>(this)->initKey(out);
        PROFILE_EXIT(gTagBEval);
        return;
    }
    out->startTime = t;
    const float total = getTotalTime();
    if (keyCount == 1 || total <= 0.0f) {
        single(getKey(0));
        PROFILE_EXIT(gTagBEval);
        return;
    }
    // With a total of 4, a time of 9 becomes 1. The test is strict, so a time of exactly 4 still
    // lands on the last key instead of jumping back to the first.
    if (loopType == 1 && t > total) {
        t -= floorf(t / total) * total;
    } else if (loopType == 2 && t > total) {
        const float n = floorf(t / total);
        t -= n * total;
        // Odd passes run backwards: with a total of 4, a time of 5 is 1 into pass one and becomes
        // 3, while 9 is 1 into pass two and stays 1.
        if (fmodf(n, 2.0f) != 0.0f)
            t = total - t;
    } else if (loopType != 1 && loopType != 2 && t >= total) {
        single(getKey(keyCount - 1));
        PROFILE_EXIT(gTagBEval);
        return;
    }
    // Negative times are not wrapped: they give the first key whatever the loop type.
    if (t <= 0.0f) {
        single(getKey(0));
        PROFILE_EXIT(gTagBEval);
        return;
    }
    const float k = getKeyForTime(t);
    const int i = (int)k;
    const float u = k - (float)i;
    if (i >= keyCount - 1) {
        single(getKey(keyCount - 1));
        PROFILE_EXIT(gTagBEval);
        return;
    }
    const SSplineKey* a = getKey(i);
    const SSplineKey* b = getKey(i + 1);
    // Guards the division by the duration below.
    if (a->duration <= 0.0f) {
        single(a);
        PROFILE_EXIT(gTagBEval);
        return;
    }
    out->position = a->spline.evaluate(u);
    out->tanIn = out->tanOut = a->spline.derivative(u);
    // Two parameters are in play: u comes from the time table and places the point on the curve,
    // while s is the plain fraction of the segment's time and drives the eases and orientation.
    const float s = (t - a->startTime) / a->duration;
    // Starts at a's easeOut and ends at minus b's easeIn, so the negated copy below arrives at b's
    // easeIn. An easeOut of 0.4 and an easeIn of 0.2 give 0.1 halfway, and -0.1 for the other.
    out->easeOut = a->easeOut * (1.0f - s) - b->easeIn * s;
    out->easeIn = -out->easeOut;
    out->orientationFollowPath = a->orientationFollowPath;
    evalOrientation(i, s, out->tanIn, out);
    if (res)
        *res = { t, 1.0f - s, s, a, b };
    PROFILE_EXIT(gTagBEval);
}

// Blends the orientation between keys i and i + 1, so i + 1 must be a valid index, which bEval
// checks before the call.
void CSplinePath::evalOrientation(int i, float s, const CVector& tangent, SSplineKey* out) const
{
    const SSplineKey* a = getKey(i);
    const SSplineKey* b = getKey(i + 1);
    // The outer keys take part only where the nearer key has a continuous or smooth mode.
    // Otherwise that key stands in for its own neighbour, so the turning on the far side of a
    // corner doesn't affect this segment.
    const SSplineKey* p = i > 0 && isCatmullRomMode(a->tangentMode) ? getKey(i - 1) : a;
    const SSplineKey* n = i + 1 < keyCount - 1 && isCatmullRomMode(b->tangentMode) ? getKey(i + 2) : b;
    const CSpline w = cardinalWeights(s);
    auto catmullRom = [&](float CEulerAngles::*angle) {
        return w.angleRadians(p->orient.*angle, a->orient.*angle, b->orient.*angle, n->orient.*angle);
    };
    auto linear = [&](float CEulerAngles::*angle) { return linearAngle(a->orient.*angle, b->orient.*angle, s); };
    // The tangent supplies pitch and heading but says nothing about roll, so bank alone is still
    // interpolated between the keys, by Catmull-Rom for types 1 and 3 and linearly for the rest.
    if (a->orientationFollowPath) {
        const CEulerAngles d = delta2Orient(tangent);
        out->orient.pitch = d.pitch;
        out->orient.heading = d.heading;
        out->orient.bank = orientInterpolation == 1 || orientInterpolation == 3 ? catmullRom(&CEulerAngles::bank)
                                                                                : linear(&CEulerAngles::bank);
        return;
    }
    switch (orientInterpolation) {
    case 0:
        out->orient = CEulerAngles(linear(&CEulerAngles::pitch), linear(&CEulerAngles::heading),
                                   linear(&CEulerAngles::bank));
        break;
    case 2:
        out->orient = quat2euler_L2P(slerp(a->quat, b->quat, s));
        break;
    case 3:
        out->orient = quat2euler_L2P(squad(a->quat, b->quat, a->squadQuat, b->squadQuat, s));
        break;
    default:
        out->orient = CEulerAngles(catmullRom(&CEulerAngles::pitch), catmullRom(&CEulerAngles::heading),
                                   catmullRom(&CEulerAngles::bank));
        break;
    }
}

// Changes the key in place, so it belongs on a copy and must be applied only once. Tangents are
// directions and are rotated without the actor's position being added. Orientations are combined
// as transforms, the key's first and then the actor's, because Euler angles can't simply be added.
void CSplinePath::keyToWorld(SSplineKey* key) const
{
    key->position = dirMat.xformB2I(key->position) + pos;
    key->tanIn = dirMat.xformB2I(key->tanIn);
    key->tanOut = dirMat.xformB2I(key->tanOut);
    CXForm local, path;
    local.setupLocalToParent(kZeroVector, key->orient);
    path.setupLocalToParent(kZeroVector, orient);
    key->orient = (local * path).extractPBH_L2P();
}

void CSplinePath::wEvalKey(float t, SSplineKey* out, SEvalResult* res) const
{
    bEval(t, out, res);
    keyToWorld(out);
}

// Builds a temporary key over a raw buffer, giving bEval and copyKey the constructed name they
// need. The destructor has to end the name by hand, since nothing else knows an object lives in
// the buffer.
CSplinePath::CScratchKey::CScratchKey(const CSplinePath& path)
{
    key = (SSplineKey*)buffer;
    new (&key->keyName) DynamicString;
    const_cast<CSplinePath&>(path).initKey(key);
}

CSplinePath::CScratchKey::~CScratchKey()
{
    key->keyName.~DynamicString();
}

CVector CSplinePath::getWPosForTime(float t) const
{
    CScratchKey key(*this);
    bEval(t, key.key, nullptr);
    return dirMat.xformB2I(key.key->position) + pos;
}

// Measures velocity from two positions, because the spline's derivative is per unit of u rather
// than per second. With forward false the second point lies earlier, so the result points back
// along the path. Without looping, sampling stops at the last key: 0.02 seconds before the end
// only 0.02 of the 0.05 step is travelled, so the result is about 40% of the speed.
CVector CSplinePath::getVelocity(float t, bool forward) const
{
    PROFILE_ENTER(gTagWEval);
    const CVector p1 = getWPosForTime(t);
    const CVector p2 = getWPosForTime(forward ? t + kVelocityStep : t - kVelocityStep);
    PROFILE_EXIT(gTagWEval);
    return (p2 - p1) / kVelocityStep;
}

// ---- Closest point and warping -----------------------------------------------------------------

float CSplinePath::findClosestTimeToPoint(const CVector& worldPoint, int* hintKey, float* hintParam) const
{
    if (keyCount < 1)
        return 0.0f;
    PROFILE_ENTER(gTagFindClosestTimeOnSegment);
    const CVector q = dirMat.xformI2B(worldPoint - pos);
    float bestTime = 0.0f, bestParam = 0.0f, bestSq = 1e30f;
    int first = 0;
    if (hintKey && hintParam && *hintKey >= 0 && *hintParam >= 0.0f) {
        first = *hintKey;
    } else {
        // The keys first: a segment replaces a key only when strictly closer.
        for (int i = 0; i < keyCount; i++) {
            const float d = (getKey(i)->position - q).lengthSq();
            if (d < bestSq) {
                bestSq = d;
                bestTime = getKey(i)->startTime;
            }
        }
    }
    auto searchSegment = [&](int i) {
        const SSplineKey* key = getKey(i);
        CVector p[4];
        bezierPoints(key->spline, p);
        const float u = key->spline.findClosestTimeOnSegment(q, bestSq, p[0], p[1], p[2], p[3], 0.0f, 1.0f);
        // A negative parameter means nothing better was found on this segment, so the best time
        // and parameter stay as they are.
        if (u >= 0.0f) {
            bestTime = getTimeForKey((float)i + u);
            bestParam = u;
        }
    };
    if (first < keyCount - 1)
        searchSegment(first);
    for (int i = 0; i < keyCount - 1; i++) {
        if (i == first)
            continue;
        CVector p[4];
        bezierPoints(getKey(i)->spline, p);
        // The box starts inside out, so the first point added sets both of its corners.
        CBoundingBox3D box(CVector(1e37f, 1e37f, 1e37f), CVector(-1e37f, -1e37f, -1e37f));
        for (const CVector& c : p)
            box.add(c);
        auto inside = [](float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; };
        const CVector nearest(inside(q.x, box.min.x, box.max.x), inside(q.y, box.min.y, box.max.y),
                              inside(q.z, box.min.z, box.max.z));
        // A Bezier curve stays within the box of its control points, so the distance to the box
        // can't exceed the distance to the curve. With a box corner at (10, 0, 0) nearest to q =
        // (13, 4, 0) the squared distance is 25, and a best of 20 rules the segment out without a
        // curve search.
        if ((nearest - q).lengthSq() <= bestSq)
            searchSegment(i);
    }
    if (hintKey && hintParam) {
        *hintKey = (int)getKeyForTime(bestTime);
        *hintParam = bestParam;
    }
    PROFILE_EXIT(gTagFindClosestTimeOnSegment);
    return bestTime;
}

// Takes world-space values and rebuilds the whole path. Moving key 0 moves the actor's origin with
// it, while the other keys stay where they are in the world. On a key that follows the path,
// setupPath may replace the given pitch and heading with the tangent's.
void CSplinePath::warpKey(int i, const CVector& newPos, const CEulerAngles& newOrient)
{
    SSplineKey* key = getKey(i);
    if (!key) {
        debugPrintf("*** ERROR *** invalid key '%d' sent to CSplinePath::warpKey() for %s\n", i, getName());
        return;
    }
    key->position = dirMat.xformI2B(newPos - pos);
    CXForm world, worldToPath;
    world.setupLocalToParent(kZeroVector, newOrient);
    worldToPath.setupParentToLocal(kZeroVector, orient);
    key->orient = (world * worldToPath).extractPBH_L2P();
    updateBoundingBoxAndPosFromKeyData();
    setupPath();
    // Comes last because the rebuild may have changed pos, and the actors resting on the path need
    // the final value.
    notifyActorsRestingOnMeThatIMoved(pos, dirMat);
}

void CSplinePath::warpKeyToActor(int i, CActor* destActor)
{
    if (!getKey(i)) {
        debugPrintf("*** ERROR *** invalid key '%d' sent to CSplinePath::warpKeyToActor() for %s\n", i, getName());
        return;
    }
    if (!destActor) {
        debugPrintf("*** ERROR *** NULL destActor sent to CSplinePath::warpKeyToActor() for %s\n", getName());
        return;
    }
    warpKey(i, destActor->getPos(), destActor->getOrient());
}

// ---- Editor drawing --------------------------------------------------------------------------------

void CSplinePath::addToDisplayList(CDisplayList& list)
{
    if (shouldRender())
        addBasicCallbackToDisplayList(list, 0, 0, (const void*)(intptr_t)kEditorNodeValue, true);
}

void CSplinePath::basicDisplayListCallback(SDisplayListCallbackInfo*, void*)
{
    renderEditor();
}

// Draws in two spaces: the segments under the actor's transform, the key markers in world space.
// The CMini3D state is static, so it is saved after the early return and put back at the end for
// whatever draws next.
void CSplinePath::renderEditor()
{
    if (keyCount < 1 || !gEd)
        return;
    const int saveBlend = CMini3D::blendFlag;
    const u32 savePolyFlag = CMini3D::polyFlag;
    const u32 saveColour = CMini3D::constantColorARGB;
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 0x40;
    CMini3D::setupFlags();

    // Uses three quarters of the line colour's alpha, so 255 becomes 191. An alpha of 0 or 1 comes
    // out as 0, which skips the key markers as well as the lines.
    const u32 alpha = ((renderLineColor >> 24) * 3) / 4;
    if (alpha != 0) {
        CMini3D::setARGB((renderLineColor & 0x00FFFFFFu) | (alpha << 24));
        CMini3D::setOrigin(kZeroVector);
        instance();
        for (int i = 0; i < keyCount; i++)
            gEd->drawSpline(getKey(i)->spline, kEditorSplinePiece);
        instanceRestore();
        if (keyMarkerSize > 0.0f) {
            const float size = keyMarkerSize;
            for (int i = 0; i < keyCount; i++) {
                CMini3D::setARGB(getRenderKeyColor(i));
                // Works on a copy, since keyToWorld would otherwise overwrite the stored key with
                // world-space values.
                CScratchKey key(*this);
                copyKey(getKey(i), key.key);
                keyToWorld(key.key);
                CMini3D::setOrigin(kZeroVector);
                CMini3D::instance(key.key->orient, key.key->position);
                gEd->drawCone(CVector(0.0f, 0.0f, size), CVector(0.0f, 0.0f, -size), size, 0.25f * size, true, true,
                              kEditorConeSides, false);
                CMini3D::instanceRestore();
            }
        }
    }
    CMini3D::blendFlag = saveBlend;
    CMini3D::polyFlag = savePolyFlag;
    // Applies the restored flags, as assigning the two fields above doesn't do it by itself.
    CMini3D::setupFlags();
    CMini3D::setARGB(saveColour);
}

// ---- Script functions ---------------------------------------------------------------------------------

namespace {

// Argument slots depend on the return type, which comes first. A returned vector fills slots 0 to
// 2, so the object is in 3 and its arguments start at 4. A single value puts the object in 1, and
// a void function puts it in 0. A null result makes the proxies return without setting anything.
CSplinePath* scriptSplinePath(const CScriptArgs& args, int slot, const char* function)
{
    return static_cast<CSplinePath*>(scriptActorObject(args, slot, "CSplinePath", function, &CSplinePath::classType));
}

void getKeyPosProxy(void* block)
{
    CScriptArgs args(block);
    CSplinePath* path = scriptSplinePath(args, 3, "dromel_getWKeyPos");
    if (!path)
        return;
    const int i = args.getInt(4);
    if (!path->getKey(i)) {
        debugPrintf("CSplinePath::dromel_getWKeyPos - invalid key '%d'\n", i);
        args.setVector(0, kZeroVector);
        return;
    }
    args.setVector(0, path->getWKeyPos(i));
}

void getKeyOrientProxy(void* block)
{
    CScriptArgs args(block);
    CSplinePath* path = scriptSplinePath(args, 3, "dromel_getWKeyOrient");
    if (!path)
        return;
    const int i = args.getInt(4);
    const CSplinePath::SSplineKey* key = path->getKey(i);
    if (!key) {
        debugPrintf("CSplinePath::dromel_getWKeyOrient - invalid key '%d'\n", i);
        args.setVector(0, kZeroVector);
        return;
    }
    CXForm local, actor;
    local.setupLocalToParent(kZeroVector, key->orient);
    actor.setupLocalToParent(kZeroVector, path->getOrient());
    const CEulerAngles a = (local * actor).extractPBH_L2P();
    // Packs pitch, heading and bank as x, y and z, the same order warpKeyProxy unpacks, so a
    // script can pass this result straight back to warpKey.
    args.setVector(0, CVector(a.pitch, a.heading, a.bank));
}

void getKeyNameProxy(void* block)
{
    CScriptArgs args(block);
    if (CSplinePath* path = scriptSplinePath(args, 1, "getKeyName"))
        args.setString(0, path->getKeyName(args.getInt(2)));
}

void findKeyByNameProxy(void* block)
{
    CScriptArgs args(block);
    CSplinePath* path = scriptSplinePath(args, 1, "findKeyByName");
    if (!path)
        return;
    const int i = path->findKeyByName(args.getString(2));
    // The result is set to -1 before the exception is raised. The graceful variant returns the
    // same -1 without raising one.
    args.setInt(0, i);
    if (i < 0)
        scriptNativeFunctionException("CSplinePath::findKeyByName - Key name not found", kScriptNativeExceptionCode);
}

void findKeyByNameGracefulProxy(void* block)
{
    CScriptArgs args(block);
    if (CSplinePath* path = scriptSplinePath(args, 1, "findKeyByNameGraceful"))
        args.setInt(0, path->findKeyByName(args.getString(2)));
}

void warpKeyProxy(void* block)
{
    CScriptArgs args(block);
    CSplinePath* path = scriptSplinePath(args, 0, "dromel_warpKey");
    if (!path)
        return;
    // The key index takes slot 1 and the position slots 2 to 4, so the orientation starts at 5.
    const CVector o = args.getVector(5);
    path->warpKey(args.getInt(1), args.getVector(2), CEulerAngles(o.x, o.y, o.z));
}

void warpKeyToActorProxy(void* block)
{
    CScriptArgs args(block);
    CSplinePath* path = scriptSplinePath(args, 0, "warpKeyToActor");
    CActorBase* actor = nullptr;
    if (!path || !scriptActorArgument(args, 2, "CSplinePath", "warpKeyToActor", &actor))
        return;
    path->warpKeyToActor(args.getInt(1), static_cast<CActor*>(actor));
}

void getTotalTimeProxy(void* block)
{
    CScriptArgs args(block);
    if (CSplinePath* path = scriptSplinePath(args, 1, "getTotalTime"))
        args.setFloat(0, path->getTotalTime());
}

void findClosestTimeToPointProxy(void* block)
{
    CScriptArgs args(block);
    if (CSplinePath* path = scriptSplinePath(args, 1, "dromel_findClosestTimeToPoint"))
        args.setFloat(0, path->findClosestTimeToPoint(args.getVector(2)));
}

} // namespace

void CSplinePath::initClass_IMPL()
{
    // Each declaration fixes the slot layout its proxy reads, so a changed return type or
    // parameter list here needs the matching slot numbers changed in the proxy.
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } kFunctions[] = {
        { "Vector getKeyPos(int keyIndex)", getKeyPosProxy },
        { "Vector getKeyOrient(int keyIndex)", getKeyOrientProxy },
        { "string getKeyName(int key)", getKeyNameProxy },
        { "int findKeyByName(string keyName)", findKeyByNameProxy },
        { "int findKeyByNameGraceful(string keyName)", findKeyByNameGracefulProxy },
        { "void warpKey(int whichKey, Vector newPos, Vector newOrient)", warpKeyProxy },
        { "void warpKeyToActor(int whichKey, @CActor destActor)", warpKeyToActorProxy },
        { "float getTotalTime()", getTotalTimeProxy },
        { "float findClosestTimeToPoint(Vector wSearchPos)", findClosestTimeToPointProxy },
    };
    for (const auto& f : kFunctions)
        DromelVirtualMachine::exportNativeFunction("CSplinePath", f.declaration, f.proxy);
}
