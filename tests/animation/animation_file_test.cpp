/*
 * Builds animation files in memory with animationFileBytes, loads them with CSkeletalAnimationFile
 * and checks what the loader accepts and what the loaded keys yield. The first tests overwrite or
 * cut the bytes at fixed offsets, so they depend on the layout that the source helper writes. The
 * KeyFrameList tests sample keys between frames, partly from arrays made by hand and partly from a
 * loaded track. The last ones cover tag matrices, the root's movement between two frames and the
 * size statistics. Nothing is shared between tests; each loads a file object of its own.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "animation/animation_file.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "support/math_support.h"
#include "support/skeleton_support.h"

namespace {

// Some callers pass a temporary string that is gone before they sample the tracks, so the loaded
// file must keep its own copy of the keys.
bool read(CSkeletalAnimationFile& file, const std::string& bytes, DynamicString& error)
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    return file.loadStreamBinary(in, error);
}

// Makes the smallest useful source: one track named bone over 20 frames, in version 7 unless told
// otherwise. An empty key list is allowed and gives a track without keys.
SAnimationFileSource oneTrack(int keyType, std::vector<SAnimationKey> keys, int version = 7)
{
    SAnimationFileSource s;
    s.version = version;
    s.frameCount = 20;
    s.tracks.push_back({ "bone", { keyType, keys } });
    return s;
}

void expectQuatEitherSign(const CQuat& q, const CQuat& e, const char* what, float tolerance = 2e-4f)
{
    // q and -q are the same rotation.
    const float sign = q.w * e.w + q.x * e.x + q.y * e.y + q.z * e.z < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(q.w, sign * e.w, tolerance) << what;
    EXPECT_NEAR(q.x, sign * e.x, tolerance) << what;
    EXPECT_NEAR(q.y, sign * e.y, tolerance) << what;
    EXPECT_NEAR(q.z, sign * e.z, tolerance) << what;
}

TEST(AnimationFile, VersionsOutsideThreeToSevenAreRefused)
{
    const struct {
        unsigned version;
        const char* error;
    } kCases[] = {
        { 8, "Incorrect version 8.  Current version is 7." },
        { 2, "Legacy version 2 not supported.  Current version is 7." },
        { 0xFFFFFFFF, "Legacy version -1 not supported.  Current version is 7." },
    };
    std::string bytes = animationFileBytes(oneTrack(eKeyAngleY, { { 0, { 1 } } }));
    for (const auto& c : kCases) {
        // The version is the first four bytes of the file. The rest stays a valid version 7 file,
        // so the version alone causes the refusal. The value 0xFFFFFFFF is read as signed, which
        // makes it -1 and a legacy version rather than one too new.
        memcpy(&bytes[0], &c.version, 4);
        CSkeletalAnimationFile file;
        DynamicString error;
        EXPECT_FALSE(read(file, bytes, error));
        EXPECT_STREQ(error, c.error);
    }
}

// Each version's header puts the key block's size where the reader looks
// for it, and every version reads back the same keys.
TEST(AnimationFile, EachVersionsHeaderPlacesTheKeyBlock)
{
    const struct {
        int version;
        size_t keyBlockSizeAt;
    } kCases[] = { { 3, 16 }, { 4, 24 }, { 5, 28 }, { 6, 28 }, { 7, 28 } };
    for (const auto& c : kCases) {
        // Two single-angle keys of 4 bytes each make a key block of 8 bytes, the number looked for
        // at each version's offset.
        const std::string bytes = animationFileBytes(oneTrack(eKeyAngleY, { { 0, { 0.5f } }, { 10, { 1.0f } } }, c.version));
        u32 size;
        memcpy(&size, &bytes[c.keyBlockSizeAt], 4);
        EXPECT_EQ(size, 8u) << c.version;
        CSkeletalAnimationFile file;
        DynamicString error;
        ASSERT_TRUE(read(file, bytes, error)) << c.version << ": " << (const char*)error;
        EXPECT_EQ(file.frameCount, 20);
        ASSERT_EQ(file.trackCount, 1);
        // Names are stored as hashes that ignore case, so the upper-case name finds the track
        // written as bone.
        EXPECT_EQ(file.tracks[0].nameHash, (s32)computeStringHashIgnoreCase("BONE", 0));
        EXPECT_NEAR(interpAngle1(2, (const SAngle1KeyFrame*)file.tracks[0].keys, 5.0f), 0.75f, 1e-3f);
    }
}

// Keys of 16-bit fields take their size times the count, rounded up to 4.
TEST(AnimationFile, ListsTakeTheirKeysRoundedUpToFourBytes)
{
    // Each list has three keys. A two-angle key takes 6 bytes, so 18 are rounded up to 20; a full
    // quaternion key takes 10, so 30 become 32. The other sizes are already multiples of 4.
    const struct {
        int keyType;
        u32 bytes;
    } kCases[] = { { eKeyAngleY, 12 }, { eKeyAngleYX, 20 }, { eKeyHPB, 24 }, { eKeyQuat, 32 }, { eKeyQuat3, 24 },
                   { eKeyPosition, 48 } };
    for (const auto& c : kCases) {
        const std::string bytes = animationFileBytes(
            oneTrack(c.keyType, { { 0, { 0, 0, 0, 1 } }, { 1, { 0, 0, 0, 1 } }, { 2, { 0, 0, 0, 1 } } }));
        u32 size;
        memcpy(&size, &bytes[28], 4);
        EXPECT_EQ(size, c.bytes) << c.keyType;
    }
}

// Short files, unknown key types, lists of more keys than 16 bits hold and
// lists the key block cannot hold are refused with the reason.
TEST(AnimationFile, DamagedFilesAreRefusedWithTheReason)
{
    SAnimationFileSource source = oneTrack(eKeyAngleYX, { { 0, { 1, 2 } }, { 5, { 2, 1 } } });
    source.tags = { { "grip", "bone", { { 0, { 1, 2, 3 } } }, {}, {} } };
    const std::string bytes = animationFileBytes(source);
    std::string unknownType = bytes, tooMany = bytes, blockShort = bytes;
    // The track header follows the 32-byte header and the key block: the
    // track's two 6-byte keys and the tag's position key, 28 bytes.
    const size_t header = 32 + 12 + 16;
    const u32 eleven = 11, lots = 40000, five = 5;
    // Within the track's header the key type lies at offset 24 and the number of keys at 28. Five
    // keys of 6 bytes round up to 32, more than the 28 the block holds, while 40000 fails on the
    // count itself.
    memcpy(&unknownType[header + 24], &eleven, 4);
    memcpy(&tooMany[header + 28], &lots, 4);
    memcpy(&blockShort[header + 28], &five, 4);
    const struct {
        std::string bytes;
        const char* error;
    } kCases[] = {
        { bytes.substr(0, 10), "The animation file ends early" },
        { bytes.substr(0, 40), "The animation file ends early" },
        { bytes.substr(0, bytes.size() - 2), "The animation file ends early" },
        { unknownType, "Unknown key type 11" },
        { tooMany, "A key-frame list of 40000 keys (at most 32767)" },
        { blockShort, "The key block is too short for its lists" },
    };
    // A message the caller's error already holds neither stops the read
    // nor stays as the reason.
    for (const auto& c : kCases) {
        CSkeletalAnimationFile file;
        DynamicString error;
        error = "an earlier message";
        EXPECT_FALSE(read(file, c.bytes, error)) << c.error;
        EXPECT_STREQ(error, c.error);
        // A refused file must not keep the parts read before the error, or a caller could use
        // tracks whose keys are gone.
        EXPECT_EQ(file.trackCount, 0) << "cleared";
        EXPECT_EQ(file.keyBlock, nullptr);
    }
    CSkeletalAnimationFile file;
    DynamicString error;
    error = "an earlier message";
    ASSERT_TRUE(read(file, bytes, error)) << (const char*)error;
    ASSERT_EQ(file.tagCount, 1);
    EXPECT_EQ(file.findTagByName("GRIP"), 0);
}

TEST(KeyFrameList, AnglesTurnTheShortWayAcross180Degrees)
{
    // Angles are stored in 16 bits, where a full turn wraps round, so the step from 170 to -170
    // degrees is 20 and not -340. A quarter of the way gives 175. The middle may come out as 180
    // or -180, hence the absolute value.
    const SAngle1KeyFrame keys[] = { { 0, (s16)radiansToAngle(170 * kDegree) },
                                     { 10, (s16)radiansToAngle(-170 * kDegree) } };
    const float middle = interpAngle1(2, keys, 5.0f);
    EXPECT_NEAR(fabsf(middle), 180 * kDegree, 1e-3f) << "through 180, not 0";
    EXPECT_NEAR(interpAngle1(2, keys, 2.5f), 175 * kDegree, 1e-3f);
}

// Before the first key, on a key, between keys, after the last, and a
// single key: the lookup of every key type.
TEST(KeyFrameList, FramesFindTheirKeys)
{
    // The keys are unevenly spaced, so the share has to come from the two keys around the frame: 6
    // is half-way from 4 to 8 and gives 200 + 400 / 2 = 400. Frames outside the keys take the
    // nearest one without extrapolating.
    const SAngle1KeyFrame keys[] = { { 2, 100 }, { 4, 200 }, { 8, 600 } };
    const struct {
        float frame;
        float units;
    } kCases[] = { { -3, 100 }, { 0, 100 }, { 2, 100 }, { 3, 150 }, { 4, 200 }, { 6, 400 }, { 8, 600 }, { 50, 600 } };
    for (const auto& c : kCases)
        EXPECT_NEAR(interpAngle1(3, keys, c.frame), angleToRadians((int)c.units), 1e-6f) << c.frame;
    EXPECT_NEAR(interpAngle1(1, keys + 1, 7.0f), angleToRadians(200), 1e-6f) << "one key everywhere";
}

// Every rotation type decodes to the products of single-axis rotations its
// table gives: a about Y then b about X is Ry(a) followed, in Hamilton
// terms inside, by Rx(b), which the engine's product writes Rx(b) * Ry(a).
TEST(KeyFrameList, RotationTypesComposeTheirAxes)
{
    // Three different angles, one of them negative, make a swapped axis or a reversed order show
    // up in the result.
    const float a = 40 * kDegree, b = -25 * kDegree, c = 60 * kDegree;
    const CQuat ry = quatRotAxis(a, CVector(0, 1, 0)), rxa = quatRotAxis(a, CVector(1, 0, 0)),
                rza = quatRotAxis(a, CVector(0, 0, 1));
    const CQuat rxb = quatRotAxis(b, CVector(1, 0, 0)), rzb = quatRotAxis(b, CVector(0, 0, 1));
    // The key lists its angles as Y, X, Z, while the product is written the other way round, with
    // the Y turn on the right. The quaternion keys below store w first.
    const CQuat hpb = quatRotAxis(c, CVector(0, 0, 1)) * quatRotAxis(b, CVector(1, 0, 0)) * ry;
    const struct {
        int type;
        float v[4];
        CQuat expected;
    } kCases[] = {
        { eKeyAngleY, { a }, ry },
        { eKeyAngleX, { a }, rxa },
        { eKeyAngleZ, { a }, rza },
        { eKeyAngleYX, { a, b }, rxb * ry },
        { eKeyAngleXZ, { a, b }, rzb * rxa },
        { eKeyAngleYZ, { a, b }, rzb * ry },
        { eKeyHPB, { a, b, c }, hpb },
        { eKeyQuat, { hpb.w, hpb.x, hpb.y, hpb.z }, hpb },
        { eKeyQuat3, { hpb.w, hpb.x, hpb.y, hpb.z }, hpb },
        { eKeyQuat3, { -hpb.w, -hpb.x, -hpb.y, -hpb.z }, hpb },
    };
    for (const auto& k : kCases) {
        CSkeletalAnimationFile file;
        DynamicString error;
        ASSERT_TRUE(read(file, animationFileBytes(oneTrack(k.type, { { 0, { k.v[0], k.v[1], k.v[2], k.v[3] } } })),
                         error));
        // With a single key the frame doesn't matter, so any frame tests the decoding alone.
        expectQuatEitherSign(file.tracks[0].quat(3.0f), k.expected, std::to_string(k.type).c_str());
    }
}

TEST(KeyFrameList, ACompressedKeyOfZerosIsTheIdentity)
{
    // Three components are stored and the fourth is rebuilt from the unit length. With zeros in
    // all fields the one left out is w, which becomes sqrt(1 - 0) = 1.
    const SQuat3KeyFrame zero = { 0, { 0, 0, 0 } };
    const CQuat q = decodeQuat3(zero);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    // The top two bits tell which component was left out, counting from w, so 2 means y; the 14
    // bits below hold the frame, here 77. Full scale stands for 1/sqrt 2, so w squared is 0.5 and
    // y becomes the root of the remaining 0.5.
    const SQuat3KeyFrame framed = { (u16)(2 << 14 | 77), { 32767, 0, 0 } };
    EXPECT_NEAR(decodeQuat3(framed).w, sqrtf(0.5f), 1e-4f) << "1/sqrt 2 at full scale";
    EXPECT_NEAR(decodeQuat3(framed).y, sqrtf(0.5f), 1e-4f) << "y rebuilt from the others";
}

// A list without keys gives nothing: no move, unit scale, no turn.
TEST(KeyFrameList, AListWithoutKeysIsTheIdentity)
{
    for (int type : { eKeyPosition, eKeyScale, eKeyAngleY, eKeyHPB, eKeyQuat3 }) {
        CSkeletalAnimationFile file;
        DynamicString error;
        ASSERT_TRUE(read(file, animationFileBytes(oneTrack(type, {})), error));
        const SKeyFrameList& list = file.tracks[0];
        // Position and scale come before the rotation types in the enumeration, so this comparison
        // decides between vector() and quat().
        if (type <= eKeyScale) {
            const float unit = type == eKeyScale ? 1.0f : 0.0f;
            EXPECT_EQ(list.vector(4.0f), CVector(unit, unit, unit)) << type;
        } else {
            expectQuatEitherSign(list.quat(4.0f), CQuat(1, 0, 0, 0), "no keys", 0.0f);
        }
    }
}

TEST(AnimationFile, TagsMirrorTheirTranslationAndRotation)
{
    SAnimationFileSource source = oneTrack(eKeyAngleY, {});
    // The uniform scale of 2 should appear in every element of the rotation part, in the plain and
    // in the mirrored matrix.
    source.tags = { { "grip", "hand", { { 0, { 1, 2, 3 } } }, { { 0, { 30 * kDegree, 0, 0 } } },
                    { { 0, { 2, 2, 2 } } } } };
    CSkeletalAnimationFile file;
    DynamicString error;
    ASSERT_TRUE(read(file, animationFileBytes(source), error));
    EXPECT_EQ(file.tags[0].boneHash, (s32)computeStringHashIgnoreCase("hand", 0));
    const CXForm plain = file.tags[0].getTagToBoneMatrixForFrame(0, false);
    // Mirroring negates the translation's x and the rotation's w and x. For a turn about y only w
    // changes sign, and (-w, 0, y, 0) is the same turn as (w, 0, -y, 0), which is -30 degrees.
    const CXForm mirrored = file.tags[0].getTagToBoneMatrixForFrame(0, true);
    EXPECT_EQ(plain.extractTrans(), CVector(1, 2, 3));
    EXPECT_EQ(mirrored.extractTrans(), CVector(-1, 2, 3));
    CXForm turn;
    turn.identity();
    turn.setRotationFromQuat(quatRotAxis(30 * kDegree, CVector(0, 1, 0)));
    CXForm back;
    back.identity();
    back.setRotationFromQuat(quatRotAxis(-30 * kDegree, CVector(0, 1, 0)));
    // These nine elements are the rotation and scale part of the matrix; the skipped ones belong
    // to the fourth row and column.
    for (int k : { 0, 1, 2, 4, 5, 6, 8, 9, 10 }) {
        EXPECT_NEAR(plain.e[k], 2 * turn.e[k], 1e-3f) << k;
        EXPECT_NEAR(mirrored.e[k], 2 * back.e[k], 1e-3f) << "mirrored: w and x negated " << k;
    }
}

TEST(AnimationFile, RootMotionIsSeenFromTheStartFrame)
{
    // The result is a set of bits, 1 for a movement and 2 for a turn, so 3 means both. Equal
    // frames give 0 even though the file has keys, and whatever is missing still comes back as no
    // move or no turn.
    const struct {
        bool positions, rotations;
        float from, to;
        int result;
        CVector position;
        float turnDegrees;
    } kCases[] = {
        { true, true, 4, 4, 0, CVector(0, 0, 0), 0 },
        { false, false, 0, 10, 0, CVector(0, 0, 0), 0 },
        { true, false, 0, 10, 1, CVector(0, 0, 10), 0 },
        { false, true, 0, 10, 2, CVector(0, 0, 0), 90 },
        // From frame 10 back to 5 the root moves 5 along -z and turns back
        // 45 degrees; seen from frame 10's heading of 90 degrees the move is
        // 5 along +x.
        { true, true, 10, 5, 3, CVector(5, 0, 0), -45 },
    };
    for (const auto& c : kCases) {
        // The track has no keys, so only the root's keys can contribute.
        SAnimationFileSource source = oneTrack(eKeyAngleY, {});
        if (c.positions)
            source.rootPosition = { { 0, { 0, 0, 0 } }, { 10, { 0, 0, 10 } } };
        if (c.rotations)
            source.rootRotation = { { 0, { 0, 0, 0 } }, { 10, { 90 * kDegree, 0, 0 } } };
        CSkeletalAnimationFile file;
        DynamicString error;
        ASSERT_TRUE(read(file, animationFileBytes(source), error));
        CVector p;
        CQuat q;
        EXPECT_EQ(file.sumCanceledMovement(c.from, c.to, &p, &q), c.result);
        EXPECT_NEAR(p.x, c.position.x, 1e-3f) << c.result;
        EXPECT_NEAR(p.z, c.position.z, 1e-3f) << c.result;
        expectQuatEitherSign(q, quatRotAxis(c.turnDegrees * kDegree, CVector(0, 1, 0)), "turn", 1e-3f);
    }
}

TEST(AnimationFile, StatsCountKeysAndBytes)
{
    SAnimationFileSource source = oneTrack(eKeyAngleY, { { 0, { 0 } }, { 3, { 1 } }, { 6, { 2 } } });
    source.rootPosition = { { 0, { 0, 0, 0 } } };
    source.tags = { { "grip", "bone", {}, { { 0, { 1, 0, 0 } } }, {} } };
    CSkeletalAnimationFile file;
    DynamicString error;
    ASSERT_TRUE(read(file, animationFileBytes(source), error));
    SSkeletalAnimationFileStats stats;
    file.getStats(&stats);
    EXPECT_EQ(stats.keyCount, 5);
    // Three angle keys of 4 bytes, one root position of 16 and one tag rotation of 8 make 36
    // bytes. Root and tag keys count as well as those of the tracks, which gives the five above.
    EXPECT_EQ(stats.keyDataBytes, 12 + 16 + 8);
    // The overhead includes more than the file object itself, so it must exceed that size.
    EXPECT_GT(stats.overheadBytes, (int)sizeof(CSkeletalAnimationFile));
}

} // namespace
