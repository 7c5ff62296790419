/*
 * Keeps a small unsorted table of values and searches it from the start, matching a variable by
 * the address of its definition and not by its name; reads climb the parent chain, while set
 * writes to its own context only.
 */
#include "animation/anim_vars.h"

#include "core/memory/debug_print.h"

// The result points into a context's table or into the definition, so these must outlive its use.
const float* CAnimationVarContext::getValue(const SAnimationVarDef* def) const
{
    for (const CAnimationVarContext* c = this; c; c = c->parent)
        for (int i = 0; i < c->entryCount; i++)
            if (c->entries[i].definition == def)
                return &c->entries[i].value;
    return &def->defaultValue;
}

float CAnimationVarContext::getNormalizedValue(const SAnimationVarDef* def) const
{
    // A range of 10 to 30 turns 15 into 0.25; the two ends must differ.
    return (*getValue(def) - def->minimum) / (def->maximum - def->minimum);
}

void CAnimationVarContext::set(const SAnimationVarDef* def, const SAnimationVarValue& value)
{
    int i = 0;
    while (i < entryCount && entries[i].definition != def)
        i++;
    if (i == entryCount) {
        // The table holds 32 entries; a further variable would write past it.
        if (entryCount == kMaxEntries) {
            debugPrintf("WARNING! set animation variable '%s' refused - a context holds at most %d variables\n",
                        def->name, (int)kMaxEntries);
            return;
        }
        entries[i].definition = def;
        entries[i].value = def->defaultValue;
        entryCount++;
    }
    float v = value.value;
    if (v < def->minimum) {
        debugPrintf("WARNING! set animation variable out of range - Value %.3f less than min %.3f\n", v, def->minimum);
        v = def->minimum;
    } else if (v > def->maximum) {
        debugPrintf("WARNING! set animation variable out of range - Value %.3f greater than max %.3f\n", v,
                    def->maximum);
        v = def->maximum;
    }
    // With a range of 0 to 1, a request for 1.5 is stored as 1.
    entries[i].value = v;
}
