// Animation variables: named values a skeleton defines (SAnimationVarDef)
// and blend nodes read normalised to [0, 1]; a context holds the values one
// owner (an instance's channel, say) has set, falling back on its parent
// context and then on the definition's default.
#pragma once

#include "console/types.h"

struct SAnimationVarDef {
    char name[24];        // looked up ignoring case
    bool firstFlag;       // kept from the file
    bool secondFlag;      // kept from the file
    f32 defaultValue;     // in a context that never set the variable
    f32 minimum = 0.0f;   // normalises to 0
    f32 maximum = 1.0f;   // normalises to 1
};

struct SAnimationVarValue {
    f32 value;
};

class CAnimationVarContext {
public:
    enum { kMaxEntries = 32 };

    // The value here, in the nearest parent that set it, else the default.
    const float* getValue(const SAnimationVarDef* def) const;
    // (value - minimum) / (maximum - minimum), not clamped.
    float getNormalizedValue(const SAnimationVarDef* def) const;
    // Sets the value here, clamped to the definition's range with a warning
    // when outside it. A 33rd distinct definition is refused with a warning.
    void set(const SAnimationVarDef* def, const SAnimationVarValue& value);

    const CAnimationVarContext* parent = nullptr;
    s32 entryCount = 0;
    struct SEntry {
        const SAnimationVarDef* definition;
        f32 value;
    } entries[kMaxEntries];
};
