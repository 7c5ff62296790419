/*
 * Polygon flags, fog and blend enable go back by direct assignment to the CMini3D variable, while
 * cull mode, destination blend and multi-texture blend go back through CMini3D's setters. The
 * constructors only read, so setting a new state is left to the code inside the scope.
 */
#include "effects/render_savers.h"

#include "render/resources/mini3d.h"

CSavePolyType::CSavePolyType() : saved(CMini3D::polyFlag) {}
CSaveCullMode::CSaveCullMode() : saved(CMini3D::cullMode) {}
CSaveDestBlend::CSaveDestBlend() : saved(CMini3D::destBlendFlag) {}
CSaveMultiTextureBlend::CSaveMultiTextureBlend() : saved(CMini3D::mtb) {}
CSaveFogEnable::CSaveFogEnable() : saved(CMini3D::fogFlag) {}
CSaveBlendEnable::CSaveBlendEnable() : saved(CMini3D::blendFlag) {}

CSavePolyType::~CSavePolyType()
{
    CMini3D::polyFlag = saved;
}

CSaveCullMode::~CSaveCullMode()
{
    CMini3D::setCullMode(saved);
}

CSaveDestBlend::~CSaveDestBlend()
{
    CMini3D::setDestBlend(saved);
}

CSaveMultiTextureBlend::~CSaveMultiTextureBlend()
{
    CMini3D::setMultiTextureBlend(saved);
}

CSaveFogEnable::~CSaveFogEnable()
{
    CMini3D::fogFlag = saved;
}
CSaveBlendEnable::~CSaveBlendEnable()
{
    CMini3D::blendFlag = saved;
}
