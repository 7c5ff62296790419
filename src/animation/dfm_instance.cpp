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
