/*
 * Resolves a character definition and variant name to a model name on an instance, and loads the
 * cloth that matches it. The cloth's path is built from the name the instance holds, so the model
 * has to be named before loadModelCloth is called. Both functions return false on failure and
 * share the caller's error string.
 */
#include "characters/model_variant.h"

#include <string.h>
#include <strings.h>

#include "animation/bonesim.h"
#include "animation/character_info.h"
#include "animation/character_info_variant.h"
#include "animation/dfm_instance.h"
#include "core/io/file_path_manip.h"

bool takeCharacterVariant(const char* file, const char* variantName, CDeformableModelInstance& model,
                          CCharacterInfo** info, CCharacterInfoVariant** variant, String& error,
                          CStrList& warnings)
{
    *variant = nullptr;
    *info = CCharacterInfoManager::getCharacterInfo(file, nullptr, 0, error, warnings);
    if (!*info)
        return false;
    FastString reason;
    if (!variantName || !variantName[0] || strcasecmp(variantName, "Random") == 0) {
        *variant = (*info)->getVariant(-1);
        if (!*variant)
            reason.printf("Error finding valid variant in cit file '%s'", file);
    } else {
        *variant = (*info)->getVariant(variantName);
        if (!*variant)
            reason.printf("Error finding variant '%s' in cit file '%s'", variantName, file);
    }
    if (!*variant) {
        error += reason;
        return false;
    }
    // A failed cache leaves both info and variant set, so callers must go by the return value and
    // not by the pointers.
    if (!(*variant)->cache(error, warnings))
        return false;
    model.setModelName((*variant)->getModelName());
    return true;
}

bool loadModelCloth(CClothSim& cloth, CDeformableModelInstance& model, String& error)
{
    char name[CDeformableModelInstance::kModelNameSize + 8];
    // Five bytes are held back for ".jug" and its terminator; strncpy writes no terminator when
    // the name fills the space.
    strncpy(name, model.getModelName(), sizeof name - 5);
    name[sizeof name - 5] = 0;
    changeExtension(name, ".jug");
    return cloth.load(name, error) && cloth.setup(&model, error);
}
