// Taking a skinned model from a character definition's variant, and the
// cloth that goes with it: the characters, the cinematic skeleton model and
// the bone-simulation actor place their models this way.
#pragma once

#include "core/text/woxstring.h"

class CCharacterInfo;
class CCharacterInfoVariant;
class CClothSim;
class CDeformableModelInstance;
class CStrList;

// Loads the character definition `file`, picks its variant `variantName`
// (a random one for a null or empty name or "Random" in any case), caches
// the variant and names its model in the instance. False with the reason
// appended to error: the manager's own message when the file does not load,
// "Error finding variant '%s' in cit file '%s'" or "Error finding valid
// variant in cit file '%s'", or the variant's cache message.
bool takeCharacterVariant(const char* file, const char* variantName, CDeformableModelInstance& model,
                          CCharacterInfo** info, CCharacterInfoVariant** variant, String& error,
                          CStrList& warnings);

// Loads the cloth description of the instance's model (its name with the
// extension ".jug") into cloth and binds it to the instance; false with the
// reason.
bool loadModelCloth(CClothSim& cloth, CDeformableModelInstance& model, String& error);
