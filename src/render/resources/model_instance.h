// An instance of a shared model, known here by the model's name; the model
// itself is bound when the instance is set up.
#pragma once

#include "core/text/woxstring.h"

class CModelInstance {
public:
    // Copies the name and releases the model held.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }

private:
    DynamicString modelName;
};
