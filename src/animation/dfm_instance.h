// The animated instance of a skinned (deformable) model, known here by the
// model's name; model and skeleton are bound when the instance is set up.
#pragma once

#include "core/text/woxstring.h"

class CXForm;

class CDeformableModelInstance {
public:
    // Copies the name, releases the model and skeleton held and marks the
    // matrices for rebuilding.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    bool matricesNeedRebuild() const { return rebuildMatrices; }
    // The tag's transform in the model's body frame; false when the model
    // has no such tag (always while no model is bound).
    bool getTagToBodyMatrix(const char* tag, CXForm* out, float* scale, int lod) const { return false; }

private:
    DynamicString modelName;
    bool rebuildMatrices = true;
};
