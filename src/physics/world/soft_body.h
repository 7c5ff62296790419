// The soft-body simulation of a character's ragdoll and of dangling props:
// a chain or tree of rigid bodies built from a ".sbs" description for a
// skinned-model instance, joined by joints in the main physics world, whose
// motion is written back into the instance's skeleton.
//
// The description is plain text (soft_body_load.cpp): a version, a bone
// count and one block per bone (the skeleton bone's name, its end point,
// joint stops, body offset, shape, weight, joint and geom kinds, and from
// later versions the pinned flag, the ball-joint lock and a fixed joint's
// ERP and CFM), then from version 12 on the rigid links between bone pairs.
// Versions above 13 read as 13, below 2 as the oldest layout.
//
// Life of a soft body: load (the description) → setup (bound to an
// instance: bodies and geoms made, disabled) → startSBS (the joints attached
// to the animated pose, the bodies enabled) → process or processBonesim once
// a frame before the world steps → tweenToAnimation or stopSBS.
//
// Frames: P and O are the owner's position and orientation (O a CMatrix,
// columns the owner's axes); a bone's "model" values are in the owner's
// frame, its "world" values in the world. A bone's body frame is its
// skeleton bone's canonical frame (the bone's axes turned by the skeleton's
// track axes).
#pragma once

#include "console/types.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "core/timefact.h"

class CCollisionInfo;
class CDeformableModelInstance;
class CInStream;
class String;
struct phBody;
struct phGeom;
struct phJoint;
struct phJointContactGroup;
struct phSpace;
struct phWorld;

// Joints from a bone to its parent, and collision shapes.
enum ESoftBodyJointType { eSoftBodyJointBall = 0, eSoftBodyJointHinge = 1, eSoftBodyJointUniversal = 2,
                          eSoftBodyJointFixed = 3, eSoftBodyJointSlider = 4 };
enum ESoftBodyGeomType { eSoftBodyGeomBox = 0, eSoftBodyGeomSphere = 1, eSoftBodyGeomCapsule = 2,
                         eSoftBodyGeomCylinder = 3 };

class CSoftBodyBone {
public:
    enum { kNameSize = 24 };

    CSoftBodyBone() { reset(); }
    // Destroys the body, the geom, the joint and the motor.
    ~CSoftBodyBone();

    // The description's defaults; no parent, identity body orientation, no
    // physics objects (those present are forgotten, not destroyed), the
    // separation timer and the saved collide bits 0.
    void reset();
    // reset, then the bone's values in the layout of the file's version
    // (the name line is the caller's); false with the reason for a joint
    // kind outside 0-4, a geom kind outside 0-3 or a hinge axis outside 0-1.
    bool load(CInStream& in, String& error);

    // Binds the bone to the instance's skeleton bone (fatal outside the
    // skeleton): its length, its model position at its end, its skeleton
    // parent, the skeleton's spelling of its name; then the physics objects.
    void setup(CDeformableModelInstance* instance, int bone, phWorld* world, phSpace* space);
    // Makes what is missing of the body, the geom (resized when present),
    // the joint and the motor; the body and geom are left disabled.
    void createBodyAndJoints(phWorld* world, phSpace* space);
    // The body's pose in the owner's frame from the instance's current
    // pose; then setWorld gives the world values.
    void pose(CDeformableModelInstance* instance);
    void setWorld(const CVector& P, const CMatrix& O);
    // Puts the body at the world values.
    void placeBody();
    // One step (the bone's step of the per-frame step).
    void process(float dt, CDeformableModelInstance* instance, const CVector* P, const CMatrix* O);

    // Description.
    char name[kNameSize];
    CVector boneEnd;
    float stops[3][2];          // per axis: low, high (radians); low above high is free
    CVector bodyOffset;
    CVector shapeSize;
    float weightLbs;
    s32 jointType;
    s32 hingeAxis;
    s32 geomType;
    s32 pinned;
    s32 lockBallJoint;
    float fixedErp;
    float fixedCfm;

    // Run time.
    CVector modelPos;
    CMatrix modelRot;
    CVector worldPos;
    CMatrix worldRot;
    float boneLength;
    s32 skelIndex;
    s32 parentSkelIndex;
    CSoftBodyBone* parent;
    phBody* body;
    phGeom* geom;
    phJoint* joint;
    phJoint* motor;
    float separationTimer;
    u32 savedCollideBits;
    CVector savedBodyPos;
    CMatrix savedBodyRot;

private:
    CSoftBodyBone(const CSoftBodyBone&) = delete;
    CSoftBodyBone& operator=(const CSoftBodyBone&) = delete;
    void destroyPhysics();
    // The world anchor of the joint (ball, hinge or universal); false for
    // other kinds.
    bool getAnchors(float* a1, float* a2);
};

struct SSoftBodyLink {
    s32 boneIndex1;             // -1 until the joints are attached
    s32 boneIndex2;
    char boneName1[CSoftBodyBone::kNameSize];
    char boneName2[CSoftBodyBone::kNameSize];
    phJoint* joint;
};

class CSoftBodySim {
public:
    enum { kMaxBones = 32, kMaxLinks = 10, kMaxPoseBones = 200 };
    static constexpr u32 kDefaultCollideBits = 0x10D7;
    static constexpr u32 kBoneCategoryBits = 2;
    static constexpr float kStartRestTime = 10.0f;

    CSoftBodySim();
    ~CSoftBodySim();

    // Destroys the bones, the links and their joints; every field to its
    // default.
    void reset();
    // The named description from the skeletal-simulation file cache; false
    // with the cache's message ("Can't find file %s" and its siblings) or
    // with the parser's reason.
    bool load(const char* name, String& error);
    // reset, then the description; false with the reason (the soft body is
    // then left empty) for a bone count outside 1-32, a link count outside
    // 0-10 or a bone the bone loader refuses. The reasons of a named load
    // end with " in 'NAME'".
    bool load(CInStream& in, String& error);

    // Binds the description to the instance (null world or space: the main
    // world's); false with "Bone '%s' not found in skeleton." (and the
    // description's file, when it was loaded by name).
    bool setup(CDeformableModelInstance* instance, String& error, phWorld* world, phSpace* space);
    // Starts the simulation from the instance's current pose; impulse (a
    // change of velocity in the owner's frame) and hitPoint (owner's frame)
    // may be null. The owner is what the bones' geoms and bodies keep as
    // theirs, opaque here as in the physics core.
    void startSBS(void* owner, CDeformableModelInstance* instance, const CVector* P, const CMatrix* O,
                  CVector* impulse, CVector* hitPoint, int keepPose);
    void stopSBS();

    // The character's step and the bone-simulation actor's step; the third
    // argument is not read.
    void process(float dt, CDeformableModelInstance* instance, CVector* unused, const CVector* P, const CMatrix* O,
                 int useAnimation, int keepPose);
    void processBonesim(float dt, CDeformableModelInstance* instance, CVector* unused, const CVector* P,
                        const CMatrix* O);
    // The offset of the root body (half its width below its centre) from
    // the owner's origin, taken out of every bone's model position; zero
    // while tweening.
    CVector getDelta();
    // Starts the blend back into the animation; the heading of bone 0's
    // body.
    float tweenToAnimation(int animation, float startFrame, float duration);

    int isSBSActive() const { return active; }
    int isTweeningActive() const { return tweening; }
    bool isSBSAtRest();
    bool isSBSNearRest();
    float getMass(bool all);
    phBody* getClosestBodyToPoint(const CVector& point);
    // The query against bone i's box (i below the bone count).
    bool collideWithPart(CCollisionInfo& query, int i);
    void setOwner(void* owner);
    void setNotifyContactCallback(void (*callback)(void* context, const phJointContactGroup*), void* context);
    void setCollideWithHero(bool on) { collideWithHero = on; }
    bool getCollideWithHero() const { return collideWithHero; }
    void setSelfCollide(bool on);
    void maskCollideBits(int mask, int extra);
    // Attaches the joints and links to the pose (startSBS's step).
    void attachJoints(CDeformableModelInstance* instance, const CVector& P, const CMatrix& O);

    int getBoneCount() const { return boneCount; }
    CSoftBodyBone* getBone(int i) const { return bones[i]; }
    int getLinkCount() const { return linkCount; }
    SSoftBodyLink* getLink(int i) const { return links[i]; }
    u32 getCollideBits() const { return collideBits; }
    float getRestTimer() const { return restTimer; }
    int isAttached() const { return attached; }

    // The file version the loader reads bones with (kept for the load).
    static s32 loadVersion;

    s32 boneCount;
    CSoftBodyBone* bones[kMaxBones];
    s32 linkCount;
    SSoftBodyLink* links[kMaxLinks];
    CLocalTimeFactor timeFactor;
    s32 active;
    s32 attached;
    u32 collideBits;
    s32 tweening;
    s32 tweenAnimation;
    float tweenStartFrame;
    float tweenTime;
    float tweenDuration;
    float restTimer;
    bool collideWithHero;
    phWorld* world;
    phSpace* space;
    // The file the description was loaded from, for the errors that name it
    // ("" for a description read from a stream).
    char fileName[64];

private:
    CSoftBodySim(const CSoftBodySim&) = delete;
    CSoftBodySim& operator=(const CSoftBodySim&) = delete;
    void findParentSim(CDeformableModelInstance* instance);
    void disableAll(bool geomsToo);
    void stopState();
};

// The directory the soft-body owners take off a model's file name before
// changing its extension to ".sbs".
extern const char* const kSoftBodySimDirectory;
