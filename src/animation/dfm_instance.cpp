#include "animation/dfm_instance.h"

#include "animation/skeleton.h"
#include "core/text/reader_writer.h"

void CDeformableModelInstance::setModelName(const char* name)
{
    modelName = name ? name : "";
    rebuildMatrices = true;
    model = nullptr;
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

CSkeleton* CDeformableModelInstance::getSkeletonPtr() const
{
    return model ? model->getSkeletonPtr() : nullptr;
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

bool CDeformableModelInstance::cache(String& error, CStrList&, bool)
{
    if (modelName.isEmpty()) {
        error = "No model name";
        return false;
    }
    rebuildMatrices = true;
    return true;
}

void CDeformableModelInstance::setAnimation(int animation, float startFrame, float, int channel)
{
    if (channel < 0 || channel >= kChannels)
        return;
    channels[channel].animation = animation;
    channels[channel].frame = startFrame;
    channels[channel].endMode = CAnimInfo::eEndOwn;
}

void CDeformableModelInstance::setAnimation(const CAnimInfo& info)
{
    setAnimation(info.animation, info.startFrame, info.blend, info.channel);
    if (info.channel >= 0 && info.channel < kChannels)
        channels[info.channel].endMode = info.endMode;
}

int CDeformableModelInstance::getCurrentAnimation(int channel) const
{
    return channel >= 0 && channel < kChannels ? channels[channel].animation : -1;
}

float CDeformableModelInstance::getCurrentFrame(int channel) const
{
    return channel >= 0 && channel < kChannels ? channels[channel].frame : 0.0f;
}

int CDeformableModelInstance::getEndMode(int channel) const
{
    return channel >= 0 && channel < kChannels ? channels[channel].endMode : CAnimInfo::eEndOwn;
}

float CDeformableModelInstance::getCurrentAnimationLength(int) const
{
    return 0.0f;
}

void CDeformableModelInstance::advance(float)
{
    // Frames advance once skeletons give the animations their frames.
}

CBoundingBox3D CDeformableModelInstance::getGoodBoundingBox() const
{
    return CBoundingBox3D(CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 1.8f, 0.5f));
}
