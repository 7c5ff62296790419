/*
 * Computes the coordinate frames of an effect: for each frame of a running instance, a
 * local-to-world transform and its inverse. The frame objects hold the definition read from the
 * effect file, the parents and the position or orientation variables, while an SZfaFrameInstance
 * holds the result for one effect instance; the two lists are matched by index. The frame list is
 * loaded first, setFrameInstanceCount then gives an instance its blocks, and computeAllXForms
 * fills them. Parents are frames of the same list or one of four shared frames, whose results lie
 * in global instances used by every effect.
 */
#include "effects/vizarovev_frame.h"

#include <new>

#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "effects/vizarovev_binary.h"
#include "effects/vizarovev_effect.h"
#include "effects/vizarovev_variables.h"
#include "render/resources/mini3d.h"

// These shared frames are told apart by address in getFrameIndex, and getFrame hands out these
// very objects. They are never entries of a frame list, so removeAll doesn't delete them and
// computeAllXForms doesn't compute them.
CZfaWorldFrame gZfaWorldFrame;
CZfaScreenFrame gZfaScreenFrame;
CZfaVelocityFrame gZfaVelocityFrame;
CZfaFaceCameraFrame gZfaFaceCameraFrame;

// Identity with no owner until the manager writes the screen's; constant
// data, so that they hold before any other static object looks at them.
static constexpr CXForm kIdentity = { { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 } };
SZfaFrameInstance gZfaWorldFrameInstance = { kIdentity, kIdentity, nullptr };
SZfaFrameInstance gZfaScreenFrameInstance = { kIdentity, kIdentity, nullptr };
SZfaFrameInstance gZfaVelocityFrameInstance = { kIdentity, kIdentity, nullptr };
SZfaFrameInstance gZfaFaceCameraFrameInstance = { kIdentity, kIdentity, nullptr };

void SZfaFrameInstance::setIdentity()
{
    localToWorld.identity();
    worldToLocal.identity();
    owner = nullptr;
}

// ---- Frame instances ---------------------------------------------------------------

bool SZfaFrameInstanceArray::setFrameInstanceCount(int newCount, CEffectInstance* instance)
{
    // The old blocks go back first, while owner still names the instance they came from; reset
    // also clears owner, so the new one is set after it.
    reset();
    owner = instance;
    if (newCount > kMaxFrameInstances) {
        count = 0;
        debugPrintf("*** ERROR *** SZfaFrameInstanceArray::setFrameInstanceCount - count %d exceeds max of %d\n",
                    newCount, (int)kMaxFrameInstances);
        return false;
    }
    for (int i = 0; i < newCount; i++) {
        void* block = instance->allocInstanceMemory(sizeof(SZfaFrameInstance));
        if (!block) {
            debugTextFunc(DEBUG_CHANNEL_VIZAROVEV, "SZfaFrameInstanceArray::setFrameInstanceCount",
                          "Vizarovev heap full, cannot allocate frame instances.");
            reset();
            return false;
        }
        instances[i] = new (block) SZfaFrameInstance;
        instances[i]->setIdentity();
        // The count grows with each finished block, so that a failure at, say, the third block
        // makes reset free exactly the two already made.
        count = i + 1;
    }
    return true;
}

// Gives each block back to the instance that allocated it, so it has to run while that instance
// can still free memory. Calling it again does nothing, as the count is then 0.
void SZfaFrameInstanceArray::reset()
{
    for (int i = 0; i < count; i++) {
        instances[i]->setIdentity();
        if (owner)
            owner->freeInstanceMemory(instances[i]);
        instances[i] = nullptr;
    }
    count = 0;
    owner = nullptr;
}

// The shared codes are answered before the range test and lead to the global instances. Any other
// code is an index into this instance's own blocks, and null comes back when it lies outside them.
SZfaFrameInstance* SZfaFrameInstanceArray::getFrameInstance(int code) const
{
    switch (code) {
    case eZfaFrameCode_World: return &gZfaWorldFrameInstance;
    case eZfaFrameCode_Screen: return &gZfaScreenFrameInstance;
    case eZfaFrameCode_Velocity: return &gZfaVelocityFrameInstance;
    case eZfaFrameCode_FaceCamera: return &gZfaFaceCameraFrameInstance;
    default: break;
    }
    return code >= 0 && code < count ? instances[code] : nullptr;
}

// ---- Frames ------------------------------------------------------------------------

int CVizarovevRefFrame::getFrameIndex() const
{
    if (this == &gZfaWorldFrame)
        return eZfaFrameCode_World;
    if (this == &gZfaScreenFrame)
        return eZfaFrameCode_Screen;
    if (this == &gZfaVelocityFrame)
        return eZfaFrameCode_Velocity;
    if (this == &gZfaFaceCameraFrame)
        return eZfaFrameCode_FaceCamera;
    return index;
}

// True when the frame is a parent at any depth. If A has parent B and B has parent C, A depends on
// C. A frame depends on itself only when the parents form a circle.
bool CVizarovevRefFrame::dependsOnFrame(const CVizarovevRefFrame* frame) const
{
    // A walk over the parents that visits each frame of the list once, so
    // that parents shared along several roads, or a circle in a damaged
    // file, cost no more than the list.
    const int count = array ? array->getFrameCount() : 0;
    Array<u8> seen;
    seen.n(count);
    Array<const CVizarovevRefFrame*> pending;
    pending.add(this);
    while (!pending.isEmpty()) {
        const CVizarovevRefFrame* from = pending[pending.n() - 1];
        pending.n(pending.n() - 1);
        CVizarovevRefFrame* parents[2];
        const int n = from->getParentFrames(parents);
        for (int i = 0; i < n; i++) {
            // Tested before the list lookup, so a shared frame can be found as a parent too.
            if (parents[i] == frame)
                return true;
            // A parent outside this list gets -1 and is not followed further.
            const int k = parents[i]->array == array ? parents[i]->index : -1;
            if (k >= 0 && k < count && !seen[k]) {
                seen[k] = 1;
                pending.add(parents[i]);
            }
        }
    }
    return false;
}

// Both transforms from an origin and an orientation whose columns are the
// frame's axes; the world-to-local one is the rigid inverse.
static void setFrameInstance(SZfaFrameInstance* fi, const CVector& origin, const CMatrix& axes)
{
    fi->localToWorld.setupLocalToParent(origin, axes);
    fi->worldToLocal.setupParentToLocal(origin, axes);
}

void CZfaWorldFrame::computeXForms(float time, SZfaFrameInstance* fi)
{
    fi->localToWorld.identity();
    fi->worldToLocal.identity();
}

void CZfaScreenFrame::computeXForms(float time, SZfaFrameInstance* fi)
{
    const CVector eye(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    const CEulerAngles view = CMini3D::getViewOrientation();
    fi->localToWorld.setupLocalToParent(eye, view);
    fi->worldToLocal.setupParentToLocal(eye, view);
}

// The frame instance takes the placement of its owner as it stands now, so the instance must be
// moved before its frames are computed. Without an owner the transforms stay as they were.
void CZfaEffectFrame::computeXForms(float time, SZfaFrameInstance* fi)
{
    if (fi->owner)
        setFrameInstance(fi, fi->owner->position, fi->owner->orientation);
}

// The frame instance of a parent frame for an instance: the shared one of a
// shared frame, the instance's own of that index otherwise.
static const SZfaFrameInstance* parentInstance(const CVizarovevRefFrame* frame, const CEffectInstance* instance)
{
    const SZfaFrameInstance* fi = instance->frameInstances.getFrameInstance(frame->getFrameIndex());
    // A parent without a frame instance in this effect instance is replaced by the world's, so
    // callers never get null.
    return fi ? fi : &gZfaWorldFrameInstance;
}

// R · O, where R's columns are the frame instance's axes (the rows of its
// local-to-world transform).
static CMatrix rotateByFrame(const SZfaFrameInstance* parent, const CMatrix& o)
{
    const float* e = parent->localToWorld.e;
    // R[i][k] is axis k's component i: e[4k + i].
    CMatrix m;
    for (int i = 0; i < 3; i++) {
        // With the parent turned 90 degrees about z, its x axis (0, 1, 0) is e[0..2] and its y
        // axis (-1, 0, 0) is e[4..6]. For an identity o this gives m.m[0] = 0, m.m[1] = -1 and
        // m.m[3] = 1, so the axes end up as columns, as setFrameInstance expects.
        for (int j = 0; j < 3; j++)
            m.m[3 * i + j] = e[i] * o.m[j] + e[4 + i] * o.m[3 + j] + e[8 + i] * o.m[6 + j];
    }
    return m;
}

// A parent frame code of a record, looked up in the frame's own list; a code
// that names no frame is refused.
static CVizarovevRefFrame* readParentFrame(CInStream& in, const CVizarovevRefFrameArray* array, int index)
{
    s32 code = eZfaFrameCode_None;
    readBinary(in, &code);
    CVizarovevRefFrame* frame = array->getFrame(code);
    if (!frame) {
        // The world frame stands in; the refused effect is never run.
        refuseVizarovevLoad("VIZAROVEV: Reference frame %d names parent frame %d, which is not a frame", index, code);
        return &gZfaWorldFrame;
    }
    return frame;
}

CZfaChildFrame::CZfaChildFrame(CVizarovevRefFrameArray* array, int index)
    : CVizarovevRefFrame(array, index), positionFrame(&gZfaWorldFrame), position(&kVizarovevConstantZeroVector),
      orientationFrame(&gZfaWorldFrame), orientation(&kVizarovevConstantZeroOrient)
{
}

// Position and orientation may hang on different parents. The position goes through the whole
// transform of its parent, the orientation only through the rotation of its own. With a position
// parent at (10, 0, 0) and unturned, a position of (1, 2, 0) gives the origin (11, 2, 0), whatever
// the orientation parent is.
void CZfaChildFrame::computeXForms(float time, SZfaFrameInstance* fi)
{
    CEffectInstance* instance = fi->owner;
    if (!instance)
        return;
    const CVector p = position->get(time, instance);
    const CMatrix o = orientation->getAsMatrix(time, instance);
    const CVector origin = p * parentInstance(positionFrame, instance)->localToWorld;
    setFrameInstance(fi, origin, rotateByFrame(parentInstance(orientationFrame, instance), o));
}

bool CZfaChildFrame::updateParentFrames(CVizarovevRefFrame* oldFrame, CVizarovevRefFrame* newFrame)
{
    bool replaced = false;
    if (positionFrame == oldFrame) {
        positionFrame = newFrame;
        replaced = true;
    }
    // Not an else: both slots may name the same frame, and then both must change.
    if (orientationFrame == oldFrame) {
        orientationFrame = newFrame;
        replaced = true;
    }
    return replaced;
}

void CZfaChildFrame::loadBinary(CInStream& in)
{
    // The reads follow the record's order: position parent, orientation parent, position,
    // orientation. The variables are looked up in the effect, so its variable list has to be
    // loaded before its frames.
    positionFrame = readParentFrame(in, array, index);
    orientationFrame = readParentFrame(in, array, index);
    array->effect->readAndAssignVariableBinary(&position, in);
    array->effect->readAndAssignVariableBinary(&orientation, in);
}

// Writes two entries, so the caller's array must have room for them; dependsOnFrame passes one of
// exactly that size. Both may be the same frame.
int CZfaChildFrame::getParentFrames(CVizarovevRefFrame** parents) const
{
    parents[0] = positionFrame;
    parents[1] = orientationFrame;
    return 2;
}

void CZfaChildFrame::removeVariablePointer(CVizarovevVariable* victim)
{
    // The shared constant takes the victim's place because computeXForms uses the pointer without
    // a null test.
    if (position == victim)
        position = &kVizarovevConstantZeroVector;
    if (orientation == victim)
        orientation = &kVizarovevConstantZeroOrient;
}

CZfaOrientFrame::CZfaOrientFrame(CVizarovevRefFrameArray* array, int index)
    : CVizarovevRefFrame(array, index), parentFrame(&gZfaWorldFrame), orientation(&kVizarovevConstantZeroOrient),
      flag(false)
{
}

void CZfaOrientFrame::computeXForms(float time, SZfaFrameInstance* fi)
{
    CEffectInstance* instance = fi->owner;
    if (!instance)
        return;
    const CMatrix o = orientation->getAsMatrix(time, instance);
    // Only the parent's rotation is taken: the origin stays at the world's origin wherever the
    // parent stands.
    setFrameInstance(fi, CVector(0.0f, 0.0f, 0.0f), rotateByFrame(parentInstance(parentFrame, instance), o));
}

bool CZfaOrientFrame::updateParentFrames(CVizarovevRefFrame* oldFrame, CVizarovevRefFrame* newFrame)
{
    if (parentFrame != oldFrame)
        return false;
    parentFrame = newFrame;
    return true;
}

void CZfaOrientFrame::loadBinary(CInStream& in)
{
    parentFrame = readParentFrame(in, array, index);
    array->effect->readAndAssignVariableBinary(&orientation, in);
    readVizarovevFlag(in, &flag);
}

int CZfaOrientFrame::getParentFrames(CVizarovevRefFrame** parents) const
{
    parents[0] = parentFrame;
    return 1;
}

void CZfaOrientFrame::removeVariablePointer(CVizarovevVariable* victim)
{
    if (orientation == victim)
        orientation = &kVizarovevConstantZeroOrient;
}

// ---- The frame list ----------------------------------------------------------------

CVizarovevRefFrameArray::~CVizarovevRefFrameArray()
{
    removeAll();
}

void CVizarovevRefFrameArray::removeAll()
{
    for (int i = 0; i < frames.n(); i++)
        delete frames[i];
    frames.freeMemory();
}

// The new frame belongs to the caller, who must add it to the list at the given index. An unknown
// type refuses the load and gives null.
static CVizarovevRefFrame* createNewReferenceFrame(u32 type, CVizarovevRefFrameArray* array, int index)
{
    CVizarovevRefFrame* frame = nullptr;
    switch (type) {
    case eZfaFrame_Effect: frame = new CZfaEffectFrame(array, index); break;
    case eZfaFrame_Child: frame = new CZfaChildFrame(array, index); break;
    case eZfaFrame_Orient: frame = new CZfaOrientFrame(array, index); break;
    default: refuseVizarovevLoad("createNewReferenceFrame() - Unknown frame type %u", type); return nullptr;
    }
    if (!frame)
        GTFO("createNewReferenceFrame() - Out of memory\n");
    return frame;
}

void CVizarovevRefFrameArray::loadBinary(CInStream& in)
{
    removeAll();
    u32 count = 0;
    readBinary(in, &count);
    // Each frame takes at least the 4 bytes of its type number, which is the size the count is
    // checked against.
    checkVizarovevCount(in, count, 4, "CVizarovevRefFrameArray");
    for (u32 i = 0; i < count && !isVizarovevLoadRefused(); i++) {
        u32 type = 0;
        readBinary(in, &type);
        CVizarovevRefFrame* frame = createNewReferenceFrame(type, this, (int)i);
        if (!frame)
            return;
        // Frames are added in the order of their indices, so a frame's index equals its place in
        // the list. Parent codes, getFrameIndex and the instance's blocks all depend on that.
        frames.add(frame);
    }
    if (isVizarovevLoadRefused())
        return;
    // Every frame exists before any record is read, so parents may come later.
    for (int i = 0; i < frames.n() && !isVizarovevLoadRefused(); i++)
        frames[i]->loadBinary(in);
}

CVizarovevRefFrame* CVizarovevRefFrameArray::getFrame(int code) const
{
    switch (code) {
    case eZfaFrameCode_Screen: return &gZfaScreenFrame;
    case eZfaFrameCode_World: return &gZfaWorldFrame;
    case eZfaFrameCode_Velocity: return &gZfaVelocityFrame;
    case eZfaFrameCode_FaceCamera: return &gZfaFaceCameraFrame;
    default: break;
    }
    return code >= 0 && code < frames.n() ? frames[code] : nullptr;
}

// Runs in list order. A child therefore reads the new transform of a parent with a lower index,
// but the one left by the previous pass, or identity on the first, of a parent with a higher
// index.
void CVizarovevRefFrameArray::computeAllXForms(float time, CEffectInstance* instance)
{
    for (int i = 0; i < frames.n(); i++) {
        SZfaFrameInstance* fi = instance->frameInstances.getFrameInstance(i);
        if (fi)
            frames[i]->computeXForms(time, fi);
    }
}

void CVizarovevRefFrameArray::removeVariablePointer(CVizarovevVariable* victim)
{
    for (int i = 0; i < frames.n(); i++)
        frames[i]->removeVariablePointer(victim);
}

int CVizarovevRefFrameArray::getMemorySizeInBytes() const
{
    // Counts the reserved pointer slots, not just the used ones: room for 4 with 3 frames in it
    // counts 4 pointers, plus the 3 frames.
    int bytes = (int)sizeof(CVizarovevRefFrame*) * frames.allocated;
    for (int i = 0; i < frames.n(); i++)
        bytes += frames[i]->getMemorySizeInBytes();
    return bytes;
}
