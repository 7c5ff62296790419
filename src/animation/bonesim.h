// Bone-chain and cloth simulation on top of an animated skinned-model
// instance, and the cache of the simulation text files (cloth ".jug" and
// soft-body ".sbs") that feeds them.
//
// SBoneSim makes one bone swing: its tip is a point in the instance's body
// space pulled by gravity, a spring toward where the animation puts it and
// the body's own acceleration, then held at its rest length from the bone's
// animated origin, within its links, outside the collide bones, inside
// optional pitch and heading limits and above an optional ground; the bone
// is then turned so that it points at the tip. CClothSim owns the bones,
// the collide bones and the links of one instance, steps them in order and
// sleeps once every bone has been slow for a second of simulated time.
//
// Vectors are rows: a point goes from one frame to the next as p × X (a
// CXForm). A body orientation (CMatrix, columns the body axes) takes a world
// vector w to body space as w × O and a body point p to the world as O × p
// plus the body position.
#pragma once

#include "console/types.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "core/math/xform.h"

class CDeformableModelInstance;
class CInStream;
class CInStreamMemory;
class String;
struct SPoseBone;

// The shape one skeleton bone carries for the simulated bones to stay out
// of: an elliptic cylinder from z = 0 to z = length of its own frame, radii
// radiusX and radiusY, closed by half-ellipsoids of depth capRadius.
struct SCollideBone {
    char name[32];
    f32 radiusX;
    f32 radiusY;
    f32 capRadius;             // (radiusX + radiusY) * 0.5, set up by the cloth
    CVector offset;            // of the shape in the bone-to-child frame
    CEulerAngles angles;       // likewise
    f32 lengthOverride;        // from the file; used when above 0
    s32 boneIndex;
    f32 length;
    CXForm boneToShape;
    CMatrix bodyToShape;       // row-major: v × bodyToShape is v in the shape frame
    CVector centre;            // the shape origin in body space
};

struct SBoneSim {
    enum { kMaxLinks = 8, kNameSize = 32 };

    CVector position;          // the tip, in body space
    CVector velocity;          // body-space units per second
    CVector previousPosition;  // the tip after the previous Verlet step
    f32 stiffness;
    f32 damping;               // on the velocity once a step, whatever its length
    f32 gravity;               // along -y of the world
    f32 inertia;               // share of the body's own acceleration felt by the tip
    s32 collide;
    f32 collisionRadius;
    f32 groundFriction;        // on the whole velocity at ground contact
    f32 reservedFactor;        // read from files, unused
    s32 limitAngles;
    s32 collideMidpoints;      // Euler step only
    f32 midpointRadius;        // Euler step only
    s32 useVerlet;
    CVector restOffset;        // rest of the tip in the bone's own space
    f32 restLength;
    char boneName[kNameSize];
    s32 boneIndex;
    s32 parentBoneIndex;
    s32 reservedFlag;          // read from files, unused
    f32 minPitch, maxPitch;    // radians; ±9999.9 mean no limit
    f32 minHeading, maxHeading;
    s32 linkCount;
    SBoneSim* links[kMaxLinks];
    f32 linkLength[kMaxLinks];

    // Every field of the table to its reset value.
    void reset();
    // reset, then one bone record line of the format of currentVersion; the
    // number of fields read.
    int load(CInStream& in);
    // Binds the record to a bone of the instance, which is left in its home
    // pose; an index outside the instance's bones is fatal.
    void setup(CDeformableModelInstance* instance, int boneIndex);
    // One step of dt seconds. movement: the body's displacement since the
    // previous step in body space, or null. bodyPosition and
    // bodyOrientation place the body in the world (the orientation may be
    // null). groundMode: 0 none, 1 the ground in body space, 2 in world
    // space. The unused vector is not read. Hands everything to
    // processVerlet when useVerlet is set.
    void process(float dt, CDeformableModelInstance* instance, CVector* movement, int collideBoneCount,
                 SCollideBone* collideBones, CVector* unused, const CVector* bodyPosition,
                 const CMatrix* bodyOrientation, int groundMode);
    void processVerlet(float dt, CDeformableModelInstance* instance, CVector* movement, int collideBoneCount,
                       SCollideBone* collideBones, CVector* unused, const CVector* bodyPosition,
                       const CMatrix* bodyOrientation, int groundMode);

    // Pushes the point p, with an extra radius, out of the collide bone onto
    // its scaled surface along the point's own direction; false when it is
    // not inside.
    static bool collidePoint(CVector& p, float radius, const SCollideBone& bone);

    // The ground height the steps use; the cloth writes it before each step.
    static f32 worldGroundHeight;
    // The version of the last simulation text file read; kept between files.
    static s32 currentVersion;

private:
    void step(float dt, CDeformableModelInstance* instance, const CVector* movement, int collideBoneCount,
              SCollideBone* collideBones, const CVector* bodyPosition, const CMatrix* bodyOrientation,
              int groundMode, bool verlet);
    void collideEuler(const CVector& origin, float invDt, int collideBoneCount, const SCollideBone* collideBones);
    void collideVerlet(float invDt, int collideBoneCount, const SCollideBone* collideBones);
    void collideTip(float invDt, int collideBoneCount, const SCollideBone* collideBones);
    void limitDirection(CDeformableModelInstance* instance, const CVector& origin, float invDt);
    void collideGround(float invDt, const CVector* bodyPosition, const CMatrix* bodyOrientation, int groundMode);
    void writeBack(CDeformableModelInstance* instance, const CXForm& parentInverse);
};

// One record of a cloth file's link section.
struct SBoneLink {
    s32 firstBone;             // index in the cloth's bones
    s32 secondBone;
    f32 length;                // replaced at setup
    char firstName[32];        // empty in files below version 13
    char secondName[32];
};

class CClothSim {
public:
    enum { kMaxBones = 200, kMaxCollideBones = 200, kMaxLinks = 800 };

    CClothSim();
    ~CClothSim();

    // Frees the arrays; the counts to 0, linkLengthScale and activity to
    // 1.0. The ground height stays.
    void reset();
    // The named file from the simulation file cache; false with the cache's
    // message, or the parser's refusal of a count beyond the arrays' limits.
    bool load(const char* name, String& error);
    // reset, then the cloth text file; false with the reason when a count is
    // beyond the limits (the cloth is then left empty).
    bool load(CInStream& in, String& error);
    // Binds the bones, the collide bones and the links to the instance.
    // Every failure is fatal; always true. Must follow this cloth's own
    // load before another simulation file is read.
    bool setup(CDeformableModelInstance* instance, String& error);
    void setupCollideBone(int index, CDeformableModelInstance* instance);
    void setupBoneLinks(CDeformableModelInstance* instance);
    void setWorldGroundHeight(float height) { groundHeight = height; }

    // One step, dt clamped to [1/60, 1/30]; see SBoneSim::process.
    void process(float dt, CDeformableModelInstance* instance, CVector* movement, const CVector* bodyPosition,
                 const CMatrix* bodyOrientation, int groundMode);
    // One step in that many sub-steps of dt / steps (each clamped), the pose
    // tweened from the last step's end toward the fresh animation.
    void process(float dt, int steps, CDeformableModelInstance* instance, CVector* movement,
                 const CVector* bodyPosition, const CMatrix* bodyOrientation, int groundMode);
    // Every bone pushed by the force with ±10% noise per component (three
    // draws of the shared generator per bone); wakes the cloth.
    void applyForceToSystem(const CVector& force);
    // The bone nearest the location pushed; wakes the cloth.
    void applyForceToLocation(const CVector& location, const CVector& force);
    void pump() { activity = 1.0f; }
    bool isAsleep() const { return activity <= 0.0f; }

    s32 collideBoneCount;
    SCollideBone* collideBones;
    s32 linkCount;
    SBoneLink* links;
    s32 boneCount;
    SBoneSim* bones;
    s32 reservedValue;         // read from files of version 15 on, unused
    s32 instanceBoneCount;
    SPoseBone* savedPose;      // the pose at the end of the last sub-stepped step
    f32 groundHeight;
    f32 linkLengthScale;
    f32 activity;              // asleep while 0

private:
    CClothSim(const CClothSim&) = delete;
    CClothSim& operator=(const CClothSim&) = delete;
};

// The raw bytes of every simulation text file met, by name, handed out as
// memory streams.
class CSkeletalSimFileCache {
public:
    enum { kMaxEntries = 64, kNameSize = 64, kChunkVersion = 1 };
    struct SEntry {
        u8* data;
        s32 size;
        char name[kNameSize];
    };

    // Frees every entry's data and empties the cache.
    static void reset();
    // "_sbs" and "_jug" with the package loader.
    static void addPackageLoadHandlers();
    // Caches one chunk (version word 1, size word, the text); a name already
    // cached is not read again. A full cache, a wrong version and a short
    // chunk are fatal.
    static void packageHandler__sbs(int, const char* name, CInStream& in);
    static void packageHandler__jug(int, const char* name, CInStream& in);
    // stream reads the named file in place (valid until reset): cached, or
    // read from "skeletal" and cached; false with "Can't find file %s",
    // "Can't open file %s" or "Can't load file %s: %s".
    static bool cache(const char* name, CInStreamMemory& stream, String& error);

    static int getUsedCount() { return cacheUsedCount; }

    static SEntry cacheList[kMaxEntries];
    static s32 cacheUsedCount;
    static const char* const kBoneSimDirectory;

private:
    static int find(const char* name);
    static void cacheChunk(const char* name, CInStream& in);
};
