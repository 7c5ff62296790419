// Reference frames of effects: the spaces in which modules place their
// shapes, emission points, particles, forces and drawing. An effect lists
// its own frames (the instance's placement, animated offsets and
// orientations relative to other frames, rotations alone); four frames are
// shared by all effects: the world, the screen (the viewer), and two markers
// that ask a renderer to align particles with their velocity or turn them to
// the camera.
//
// Each running instance keeps one frame instance per frame of its effect: a
// local-to-world transform (rows 0-2 the frame's axes in world space, row 3
// its origin) and its world-to-local inverse, recomputed every processed
// frame in frame order.
//
// Index codes name a frame wherever a file or a module does: -1 screen,
// -2 world, -3 none, -4 velocity, -5 face camera, 0 and up a frame of the
// effect's list.
//
// The frame list in an effect file (little-endian words): u32 count F, F ×
// u32 frame type (3 effect, 4 child, 5 orient), then each frame's record:
// an effect frame none; a child frame s32 position frame code, s32
// orientation frame code, a reference to a vector variable (the offset) and
// one to an orientation variable; an orient frame s32 parent frame code, a
// reference to an orientation variable and a u32 flag nothing reads.
// Another type, or a child or orient frame whose parent code names no
// frame, is refused when read (refuseVizarovevLoad).
#pragma once

#include "console/types.h"
#include "core/containers/woxarray.h"
#include "core/math/xform.h"

class CEffect;
class CEffectInstance;
class CInStream;
class COrientBase;
class CVectorBase;
class CVizarovevRefFrameArray;
class CVizarovevVariable;

enum EZfaFrameType {
    eZfaFrame_World = 1,
    eZfaFrame_Screen = 2,
    eZfaFrame_Effect = 3,
    eZfaFrame_Child = 4,
    eZfaFrame_Orient = 5,
    eZfaFrame_Velocity = 6,
    eZfaFrame_FaceCamera = 7,
};

enum EZfaFrameCode {
    eZfaFrameCode_Screen = -1,
    eZfaFrameCode_World = -2,
    eZfaFrameCode_None = -3,
    eZfaFrameCode_Velocity = -4,
    eZfaFrameCode_FaceCamera = -5,
};

// One frame's transforms for one instance.
struct SZfaFrameInstance {
    CXForm localToWorld;
    CXForm worldToLocal;
    CEffectInstance* owner;

    // Both transforms identity, no owner.
    void setIdentity();
};

// The frame instances of one effect instance, one per frame of its effect,
// each a block of the instance's memory.
struct SZfaFrameInstanceArray {
    enum { kMaxFrameInstances = 96 };

    SZfaFrameInstanceArray() : owner(nullptr), count(0) {}

    // Gives back what it held and takes count identity blocks of the
    // instance's memory. More than 96 prints "*** ERROR ***
    // SZfaFrameInstanceArray::setFrameInstanceCount - count %d exceeds max
    // of %d\n"; a block that can't be had "Vizarovev heap full, cannot
    // allocate frame instances." on the effects channel, after which every
    // block taken is given back. Both fail with the count 0.
    bool setFrameInstanceCount(int count, CEffectInstance* instance);
    // Gives every block back to the owner; count 0, no owner.
    void reset();
    // The shared instance for -1, -2, -4 and -5, the instance of that index
    // for 0 up to the count; null for -3 and anything else.
    SZfaFrameInstance* getFrameInstance(int code) const;
    int getInstanceMemoryUsed() const { return count * (int)sizeof(SZfaFrameInstance); }
    int getCount() const { return count; }

    CEffectInstance* owner;
    int count;
    SZfaFrameInstance* instances[kMaxFrameInstances];
};

class CVizarovevRefFrame {
public:
    CVizarovevRefFrame(CVizarovevRefFrameArray* array, int index) : array(array), index(index) {}
    virtual ~CVizarovevRefFrame() {}
    // Sets the frame instance's transforms for the time (the instance's age).
    virtual void computeXForms(float time, SZfaFrameInstance* frameInstance) = 0;
    virtual int getFrameType() const = 0;   // EZfaFrameType
    virtual int getMemorySizeInBytes() const { return sizeof(CVizarovevRefFrame); }
    virtual bool isSameAsParent(const CVizarovevRefFrame** parent) const { return false; }
    // Replaces each parent pointer equal to oldFrame; true when one was.
    virtual bool updateParentFrames(CVizarovevRefFrame* oldFrame, CVizarovevRefFrame* newFrame) { return false; }
    virtual void loadBinary(CInStream& in) {}
    // True when a parent is the frame or depends on it.
    virtual bool dependsOnFrame(const CVizarovevRefFrame* frame) const;
    // Writes the parent frames (at most 2) and answers their number.
    virtual int getParentFrames(CVizarovevRefFrame** parents) const { return 0; }
    virtual void removeVariablePointer(CVizarovevVariable* victim) {}

    // The index code: the shared frames' codes, else the index in the list.
    int getFrameIndex() const;

    CVizarovevRefFrameArray* array;   // null for the shared frames
    int index;
};

// Both transforms identity.
class CZfaWorldFrame : public CVizarovevRefFrame {
public:
    CZfaWorldFrame() : CVizarovevRefFrame(nullptr, eZfaFrameCode_World) {}
    void computeXForms(float time, SZfaFrameInstance* frameInstance) override;
    int getFrameType() const override { return eZfaFrame_World; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

// The renderer's current view position and orientation.
class CZfaScreenFrame : public CVizarovevRefFrame {
public:
    CZfaScreenFrame() : CVizarovevRefFrame(nullptr, eZfaFrameCode_Screen) {}
    void computeXForms(float time, SZfaFrameInstance* frameInstance) override;
    int getFrameType() const override { return eZfaFrame_Screen; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

// The instance's placement: its orientation's columns as the axes, its
// position as the origin.
class CZfaEffectFrame : public CVizarovevRefFrame {
public:
    CZfaEffectFrame(CVizarovevRefFrameArray* array, int index) : CVizarovevRefFrame(array, index) {}
    void computeXForms(float time, SZfaFrameInstance* frameInstance) override;
    int getFrameType() const override { return eZfaFrame_Effect; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

// An animated offset placed in one frame and an animated orientation
// relative to another: the origin is the offset transformed by the position
// frame, the orientation the orientation frame's rotation times the
// variable's, both at the time (offset evaluated first).
class CZfaChildFrame : public CVizarovevRefFrame {
public:
    CZfaChildFrame(CVizarovevRefFrameArray* array, int index);
    void computeXForms(float time, SZfaFrameInstance* frameInstance) override;
    int getFrameType() const override { return eZfaFrame_Child; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool updateParentFrames(CVizarovevRefFrame* oldFrame, CVizarovevRefFrame* newFrame) override;
    void loadBinary(CInStream& in) override;
    int getParentFrames(CVizarovevRefFrame** parents) const override;
    // The shared zero vector or orientation takes a removed variable's place.
    void removeVariablePointer(CVizarovevVariable* victim) override;

    CVizarovevRefFrame* positionFrame;
    CVectorBase* position;
    CVizarovevRefFrame* orientationFrame;
    COrientBase* orientation;
};

// An animated orientation relative to a parent frame, its origin at the
// world origin.
class CZfaOrientFrame : public CVizarovevRefFrame {
public:
    CZfaOrientFrame(CVizarovevRefFrameArray* array, int index);
    void computeXForms(float time, SZfaFrameInstance* frameInstance) override;
    int getFrameType() const override { return eZfaFrame_Orient; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    bool updateParentFrames(CVizarovevRefFrame* oldFrame, CVizarovevRefFrame* newFrame) override;
    void loadBinary(CInStream& in) override;
    int getParentFrames(CVizarovevRefFrame** parents) const override;
    void removeVariablePointer(CVizarovevVariable* victim) override;

    CVizarovevRefFrame* parentFrame;
    COrientBase* orientation;
    bool flag;   // read from the file; nothing uses it
};

// Markers, read by renderers as the first parent of their frame: 6 aligns
// particles with their velocity, 7 turns them to the camera. As parents
// they act like the world frame.
class CZfaVelocityFrame : public CVizarovevRefFrame {
public:
    CZfaVelocityFrame() : CVizarovevRefFrame(nullptr, eZfaFrameCode_Velocity) {}
    void computeXForms(float time, SZfaFrameInstance* frameInstance) override {}
    int getFrameType() const override { return eZfaFrame_Velocity; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

class CZfaFaceCameraFrame : public CVizarovevRefFrame {
public:
    CZfaFaceCameraFrame() : CVizarovevRefFrame(nullptr, eZfaFrameCode_FaceCamera) {}
    void computeXForms(float time, SZfaFrameInstance* frameInstance) override {}
    int getFrameType() const override { return eZfaFrame_FaceCamera; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

// The shared frames and their one frame instance each (identity, no owner;
// only the screen's changes, written by the effects manager).
extern CZfaWorldFrame gZfaWorldFrame;
extern CZfaScreenFrame gZfaScreenFrame;
extern CZfaVelocityFrame gZfaVelocityFrame;
extern CZfaFaceCameraFrame gZfaFaceCameraFrame;
extern SZfaFrameInstance gZfaWorldFrameInstance;
extern SZfaFrameInstance gZfaScreenFrameInstance;
extern SZfaFrameInstance gZfaVelocityFrameInstance;
extern SZfaFrameInstance gZfaFaceCameraFrameInstance;

// The frame list of an effect, which owns the frames.
class CVizarovevRefFrameArray {
public:
    explicit CVizarovevRefFrameArray(CEffect* effect) : effect(effect) {}
    ~CVizarovevRefFrameArray();

    // Reads the frame list (above). Refused (refuseVizarovevLoad): a count larger than the
    // bytes left, a type other than 3, 4 or 5 ("createNewReferenceFrame() -
    // Unknown frame type %d"), a parent code that names no frame.
    void loadBinary(CInStream& in);
    // The frame an index code names: the shared frames, the list's entries,
    // null for -3 and anything out of range.
    CVizarovevRefFrame* getFrame(int code) const;
    int getFrameCount() const { return frames.n(); }
    // Each frame's computeXForms with the instance's frame instance of the
    // same index, in frame order.
    void computeAllXForms(float time, CEffectInstance* instance);
    void removeVariablePointer(CVizarovevVariable* victim);
    int getMemorySizeInBytes() const;
    // Deletes every frame.
    void removeAll();

    CEffect* effect;
    Array<CVizarovevRefFrame*> frames;
};
