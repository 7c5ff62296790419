// An instance of a shared model, known here by the model's name; the model
// itself is bound when the instance is set up.
#pragma once

#include "core/text/woxstring.h"

class CXForm;

class CModelInstance {
public:
    // Copies the name and releases the model held.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    // The tag's transform in the model's body frame; false when the model
    // has no such tag (always while no model is bound).
    bool getTagToBodyMatrix(const char* tag, CXForm* out) const { return false; }

private:
    DynamicString modelName;
};
