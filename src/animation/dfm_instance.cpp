#include "animation/dfm_instance.h"

#include <stdio.h>

#include <new>

#include "animation/dfm_model.h"
#include "animation/model_poser.h"
#include "animation/skeleton.h"
#include "core/text/reader_writer.h"

CDefaultDeformableModelPoser theDefaultDeformableModelPoser;

void CDeformableModelInstance::setModelName(const char* name)
{
    modelName = name ? name : "";
    rebuildMatrices = true;
    model = nullptr;
    current = -1;
    frame = 0.0f;
    bones.freeMemory();
}

void CDeformableModelInstance::setModel(CDeformableModel* newModel)
{
    model = newModel;
    CSkeleton* skeleton = getSkeletonPtr();
    bones.n(skeleton ? skeleton->getBoneCount() : 0);
    poseToHome(nullptr);
    rebuildMatrices = true;
}

bool CDeformableModelInstance::cache(String& error, CStrList&, bool)
{
    if (CDeformableModel* cached = CDeformableModelCache::find(modelName)) {
        setModel(cached);
        return true;
    }
    // Seam: the skinned model's own file arrives with the skinned models;
    // until then a model is bound to the skeleton of its own name
    // ("guru.dfm" to "skeletal\guru.skb").
    DynamicString why;
    CSkeleton* skeleton = CSkeletonCache::load(modelName, why);
    CDeformableModel* made = skeleton ? new (std::nothrow) CDeformableModel : nullptr;
    if (!made) {
        error.printf("Can't load %s.  %s", (const char*)modelName, (const char*)why);
        return false;
    }
    snprintf(made->name, sizeof made->name, "%s", (const char*)modelName);
    made->skeleton = skeleton;
    if (!CDeformableModelCache::add(made)) {
        error.printf("Can't load %s.  The model cache is full", (const char*)modelName);
        return false;
    }
    setModel(made);
    return true;
}

CSkeleton* CDeformableModelInstance::getSkeletonPtr() const
{
    return model ? model->getSkeletonPtr() : nullptr;
}

void CDeformableModelInstance::setAnimation(int animation, float startFrame, float, int channel)
{
    const CSkeleton* skeleton = getSkeletonPtr();
    if (channel != 0 || !skeleton || animation < 0 || animation >= skeleton->getAnimationCount())
        return;
    current = animation;
    frame = startFrame;
    stillFired = false;
    endMode = CAnimInfo::kEndOwn;
}

void CDeformableModelInstance::setAnimation(const CAnimInfo& info)
{
    const int before = current;
    const float keptFrame = frame;
    setAnimation(info.animation, 0.0f, -1.0f, 0);
    if (current != info.animation)
        return;
    // Re-applying the playing animation keeps its place.
    if (before == info.animation)
        frame = keptFrame;
    endMode = info.endMode;
}

const CSkeletalAnimation* CDeformableModelInstance::getCurrentAnimationPtr(int channel) const
{
    const CSkeleton* skeleton = getSkeletonPtr();
    if (channel != 0 || !skeleton || current < 0)
        return nullptr;
    return skeleton->animation(current);
}

float CDeformableModelInstance::getCurrentAnimationLength(int channel) const
{
    const CSkeletalAnimation* a = getCurrentAnimationPtr(channel);
    return a ? a->getLengthInSeconds() : 0.0f;
}

void CDeformableModelInstance::zeroRootMotion()
{
    rootTranslation = CVector(0.0f, 0.0f, 0.0f);
    rootRotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
}

CBoundingBox3D CDeformableModelInstance::getGoodBoundingBox() const
{
    return CBoundingBox3D(CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 1.8f, 0.5f));
}

void CDeformableModelInstance::advance(float dt)
{
    const CSkeletalAnimation* a = getCurrentAnimationPtr(0);
    if (!a || dt <= 0.0f)
        return;
    IDeformableModelPoser* p = poser ? poser : &theDefaultDeformableModelPoser;
    const float last = (float)(a->frameCount - 1);
    const float to = frame + dt * a->framesPerSecond;
    // Events fire when the frame passes theirs (from the start, frame 0's
    // too); a loop fires the frames it wraps over.
    auto fire = [&](float start, float end) {
        for (int i = 0; i < a->eventCount; i++) {
            const float f = a->events[i].frame;
            if ((f > start || (start == 0.0f && f == 0.0f)) && f <= end)
                p->animationEventHandler(this, &a->events[i]);
        }
    };
    if (last <= 0.0f) {
        if (frame == 0.0f && !stillFired)
            fire(0.0f, 0.0f);
        stillFired = true;
        return;
    }
    if (to <= last) {
        fire(frame, to);
        frame = to;
        return;
    }
    fire(frame, last);
    if (endMode == CAnimInfo::kEndLoop) {
        float wrapped = to - last;
        while (wrapped > last)
            wrapped -= last;
        fire(0.0f, wrapped);
        frame = wrapped;
    } else {
        frame = last;
    }
}

int CDeformableModelInstance::getPartCount() const
{
    return model ? model->partCount : 0;
}

const char* CDeformableModelInstance::getPartName(int part) const
{
    return model && part >= 0 && part < model->partCount ? model->partNames[part] : "";
}

void CDeformableModelInstance::setPartStatus(int part, bool on)
{
    if (part < 0 || part >= 32)
        return;
    if (on)
        partsOff &= ~(1u << part);
    else
        partsOff |= 1u << part;
}

bool CDeformableModelInstance::getPartStatus(int part) const
{
    return part >= 0 && part < getPartCount() && !(partsOff & (1u << part));
}

void CDeformableModelInstance::poseToHome(const CBoneSet*)
{
    for (int i = 0; i < bones.n(); i++) {
        bones[i].origin = kZeroVector;
        bones[i].orient.identity();
    }
    rebuildMatrices = true;
}

void CDeformableModelInstance::setBoneOrgInBodySpace(int bone, const CVector& origin)
{
    if (bone >= 0 && bone < bones.n()) {
        bones[bone].origin = origin;
        rebuildMatrices = true;
    }
}

void CDeformableModelInstance::setBoneOrientInBodySpace(int bone, const CQuat& orient)
{
    if (bone >= 0 && bone < bones.n()) {
        bones[bone].orient = orient;
        rebuildMatrices = true;
    }
}

int CRWBase::readText_CDFMInstance(CInStream& in, CDFMInstance* value, String& err)
{
    char text[kRWLineBufferSize];
    if (!readText_cstring(in, text, kRWLineBufferSize - 1, err))
        return 0;
    value->setModelName(text);
    return 1;
}

int CRWBase::writeText_CDFMInstance(COutStream& out, const CDFMInstance* value, String& err)
{
    return writeText_cstring(out, value ? value->getModelName() : nullptr, err);
}
