// The soft-body description text: the bone blocks of every version and the
// links. A value line that does not match its format leaves the fields it
// did not fill at their defaults; counts beyond the tables, and joint, geom
// and hinge kinds the simulation cannot build, refuse the file.
#include <new>
#include <stdio.h>
#include <string.h>

#include "animation/bonesim.h"
#include "core/io/woxstream.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/gtfo.h"
#include "core/text/woxstring.h"
#include "physics/world/soft_body.h"

s32 CSoftBodySim::loadVersion = 0;
const char* const kSoftBodySimDirectory = "skeletal";

void CSoftBodyBone::reset()
{
    name[0] = 0;
    boneEnd = CVector(0.0f, 0.0f, 0.0f);
    for (int a = 0; a < 3; a++) {
        stops[a][0] = 9999.9f;
        stops[a][1] = -9999.9f;
    }
    bodyOffset = CVector(0.0f, 0.0f, 0.0f);
    shapeSize = CVector(0.5f, 0.5f, 0.0f);
    weightLbs = 16.0f;
    jointType = eSoftBodyJointBall;
    hingeAxis = 1;
    geomType = eSoftBodyGeomBox;
    pinned = 0;
    lockBallJoint = 0;
    fixedErp = 0.5f;
    fixedCfm = 0.1f;
    modelPos = worldPos = savedBodyPos = CVector(0.0f, 0.0f, 0.0f);
    modelRot.identity();
    worldRot.identity();
    savedBodyRot.identity();
    boneLength = 0.0f;
    skelIndex = -1;
    parentSkelIndex = -1;
    parent = nullptr;
    body = nullptr;
    geom = nullptr;
    joint = nullptr;
    motor = nullptr;
    separationTimer = 0.0f;
    savedCollideBits = 0;
}

namespace {

// The largest size, offset or weight (feet, pounds) a bone may give, and the
// thinnest and shortest cylinder the collision core builds a hull for.
const float kMaxSize = 99999.9f;
const float kMinCylinderSize = 0.01f;

// The one-line layouts of versions 0 to 6.
void loadOneLine(CSoftBodyBone& b, CInStream& in, int version)
{
    float f0, f1, f2, f3;
    int i0;
    float (&s)[3][2] = b.stops;
    if (version < 2) {
        float f4, f5, f6;
        int i1, i2;
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%f,%f,%f\n", &f0, &f1, &f2, &f3, &i0,
                 &b.boneEnd.x, &b.boneEnd.y, &b.boneEnd.z, &i1, &f4, &s[0][0], &s[0][1], &s[1][0], &s[1][1], &f5,
                 &f6, &i2, &b.shapeSize.x, &b.shapeSize.y, &b.shapeSize.z);
        b.bodyOffset = CVector(0.0f, 0.0f, 0.5f * b.boneEnd.length());
        return;
    }
    const int count = version == 2 ? 14 : version == 3 ? 15 : version == 4 ? 18 : version == 5 ? 19 : 20;
    // One format with as many fields as the version has: the tail of the
    // longest layout is cut at its count.
    static const char* const kFormats[] = {
        "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f\n",
        "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f\n",
        "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f\n",
        "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f,%d\n",
        "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f,%d,%f\n",
    };
    const int which = count == 14 ? 0 : count == 15 ? 1 : count == 18 ? 2 : count == 19 ? 3 : 4;
    // Extra pointers beyond a format's fields are not read.
    in.scanf(kFormats[which], &b.boneEnd.x, &b.boneEnd.y, &b.boneEnd.z, &i0, &s[0][0], &s[0][1], &s[1][0], &s[1][1],
             &b.bodyOffset.x, &b.bodyOffset.y, &b.bodyOffset.z, &b.shapeSize.x, &b.shapeSize.y, &b.shapeSize.z,
             &b.weightLbs, &b.jointType, &b.hingeAxis, &f1, &b.geomType, &f2);
}

// The labelled lines of versions 7 on.
void loadLines(CSoftBodyBone& b, CInStream& in, int version)
{
    float ignored;
    in.skipLine(1);
    in.scanf("%f,%f,%f\n", &b.boneEnd.x, &b.boneEnd.y, &b.boneEnd.z);
    for (int a = 0; a < 3; a++) {
        in.skipLine(1);
        in.scanf("%f,%f\n", &b.stops[a][0], &b.stops[a][1]);
    }
    in.skipLine(1);
    in.scanf("%f,%f,%f\n", &b.bodyOffset.x, &b.bodyOffset.y, &b.bodyOffset.z);
    in.skipLine(1);
    in.scanf("%f,%f,%f\n", &b.shapeSize.x, &b.shapeSize.y, &b.shapeSize.z);
    in.skipLine(1);
    in.scanf("%f\n", &b.weightLbs);
    in.skipLine(1);
    if (version == 7)
        in.scanf("%d,%d,%f\n", &b.jointType, &b.hingeAxis, &ignored);
    else
        in.scanf("%d,%d\n", &b.jointType, &b.hingeAxis);
    in.skipLine(1);
    in.scanf("%d\n", &b.geomType);
    if (version == 7) {
        in.skipLine(1);
        in.scanf("%f\n", &ignored);
    }
    if (version >= 10) {
        in.skipLine(1);
        in.scanf("%d\n", &b.pinned);
    }
    if (version >= 11) {
        in.skipLine(1);
        in.scanf("%d\n", &b.lockBallJoint);
    }
    if (version >= 13) {
        in.skipLine(1);
        in.scanf("%f,%f\n", &b.fixedErp, &b.fixedCfm);
    }
    if (version == 8)
        b.weightLbs = 16.0f;
}

} // namespace

bool CSoftBodyBone::load(CInStream& in, String& error)
{
    char kept[kNameSize];
    memcpy(kept, name, sizeof kept);
    reset();
    memcpy(name, kept, sizeof name);
    const int version = CSoftBodySim::loadVersion > 13 ? 13 : CSoftBodySim::loadVersion;
    if (version <= 6)
        loadOneLine(*this, in, version);
    else
        loadLines(*this, in, version);
    // The simulation builds only these; anything else would leave a bone
    // without the joint or geom its owner then uses.
    if (jointType < eSoftBodyJointBall || jointType > eSoftBodyJointSlider) {
        error.printf("Bone '%s' has an unknown joint type %d", name, jointType);
        return false;
    }
    if (geomType < eSoftBodyGeomBox || geomType > eSoftBodyGeomCylinder) {
        error.printf("Bone '%s' has an unknown geom type %d", name, geomType);
        return false;
    }
    if (hingeAxis != 0 && hingeAxis != 1) {
        error.printf("Bone '%s' has an unknown hinge axis %d", name, hingeAxis);
        return false;
    }
    // Sizes no figure can mean, and cylinders too thin or too short to have
    // a hull: the collision core cannot build those shapes.
    const float sizes[] = { shapeSize.x, shapeSize.y, shapeSize.z, bodyOffset.x, bodyOffset.y, bodyOffset.z,
                            boneEnd.x,   boneEnd.y,   boneEnd.z,   weightLbs };
    for (float v : sizes) {
        if (!(v >= -kMaxSize && v <= kMaxSize)) {
            error.printf("Bone '%s' has a size or weight of %g, outside +-%g", name, (double)v, (double)kMaxSize);
            return false;
        }
    }
    if (shapeSize.x < 0.0f || shapeSize.y < 0.0f || shapeSize.z < 0.0f || weightLbs < 0.0f) {
        error.printf("Bone '%s' has a negative size or weight", name);
        return false;
    }
    if (geomType == eSoftBodyGeomCylinder) {
        const float radius = 0.5f * shapeSize.x, length = shapeSize.z - shapeSize.x;
        if (radius < kMinCylinderSize || length < kMinCylinderSize) {
            error.printf("Bone '%s' is a cylinder of radius %g and length %g, below %g", name, (double)radius,
                         (double)length, (double)kMinCylinderSize);
            return false;
        }
    }
    return true;
}

bool CSoftBodySim::load(const char* name, String& error)
{
    CInStreamMemory stream;
    if (!CSkeletalSimFileCache::cache(name, stream, error))
        return false;
    const bool ok = load(stream, error);
    stream.close();
    if (!ok) {
        DynamicString reason;
        reason.printf("%s in '%s'", error.text, name);
        error = reason;
        return false;
    }
    snprintf(fileName, sizeof fileName, "%s", name);
    return true;
}

bool CSoftBodySim::load(CInStream& in, String& error)
{
    reset();
    int version = 0, count = 0;
    in.skipLine(1);
    in.scanf("%d\n", &version);
    loadVersion = version;
    in.skipLine(1);
    in.scanf("%d\n", &count);
    // Every owner relies on bone 0; the tables hold 32 bones and 10 links.
    if (count < 1 || count > kMaxBones) {
        error.printf("Soft body bone count %d is outside 1-%d", count, (int)kMaxBones);
        return false;
    }
    in.skipLine(1);
    for (int i = 0; i < count; i++) {
        CSoftBodyBone* bone = new (std::nothrow) CSoftBodyBone;
        if (!bone)
            GTFO("CSoftBodySim::load - Out of memory");
        bones[i] = bone;
        boneCount = i + 1;
        in.getLine(bone->name, CSoftBodyBone::kNameSize);
        if (!bone->load(in, error)) {
            reset();
            return false;
        }
    }
    if (version < 12)
        return true;
    int linkTotal = 0;
    in.skipLine(1);
    in.scanf("%d\n", &linkTotal);
    if (linkTotal < 0 || linkTotal > kMaxLinks) {
        error.printf("Soft body link count %d is outside 0-%d", linkTotal, (int)kMaxLinks);
        reset();
        return false;
    }
    in.skipLine(1);
    for (int i = 0; i < linkTotal; i++) {
        SSoftBodyLink* link = new (std::nothrow) SSoftBodyLink;
        if (!link)
            GTFO("CSoftBodySim::load - Out of memory");
        link->boneIndex1 = link->boneIndex2 = -1;
        link->boneName1[0] = link->boneName2[0] = 0;
        link->joint = nullptr;
        links[i] = link;
        linkCount = i + 1;
        in.skipLine(1);
        in.getLine(link->boneName1, CSoftBodyBone::kNameSize);
        in.skipLine(1);
        in.getLine(link->boneName2, CSoftBodyBone::kNameSize);
    }
    return true;
}
