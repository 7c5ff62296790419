/*
 * Runs a scripted level actor around one skinned model, with optional cloth. setup picks the
 * character variant, loads the model and, for a non-zero cloth fidelity, allocates the cloth;
 * process then advances and finishes the model each frame and steps the cloth on the result. The
 * cloth's movement comes from previousPos, which setPos and setup keep beside pos. Animation
 * events arrive at animationEventHandler, and the variant name is saved and read by hand in
 * writeText and readPropertyText.
 */
#include "characters/csmodel.h"

#include <new>
#include <strings.h>

#include "animation/bonesim.h"
#include "animation/character_info.h"
#include "animation/character_info_variant.h"
#include "animation/dfm_model.h"
#include "animation/skeletal_animation.h"
#include "characters/animation_events.h"
#include "characters/model_variant.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/reader_writer.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"

int CCinematicSkeletonModel::fileVersion = CCinematicSkeletonModel::kFileVersion;
CEntityClassType CCinematicSkeletonModel::classType("CCinematicSkeletonModel", &CCinematicSkeletonModel::CreateFunc,
                                                    &CCinematicSkeletonModel::fileVersion,
                                                    CCinematicSkeletonModel::kFileVersion, &CActor::classType,
                                                    sizeof(CCinematicSkeletonModel));

namespace {

ProfileTag gTagProcess("CCinematicSkeletonModel_process");
ProfileTag gTagRender("CCinematicSkeletonModel_render");

const char* const kDefaultModel = "props\\pot_plant_vase.dfm";
// A move longer than this in one frame is a jump, not a motion the cloth
// should swing from.
const float kLongestClothMove = 1.0f;

enum { kSignalRaiseEvent = 1, kSignalIgnored = 2 };

} // namespace

CCinematicSkeletonModel::CCinematicSkeletonModel()
    : CSkeletonModelActor(kDefaultModel), previousPos(0.0f, 0.0f, 0.0f)
{
    variantName = "Random";
}

CCinematicSkeletonModel::~CCinematicSkeletonModel()
{
    delete clothSim;
    clothSim = nullptr;
}

void CCinematicSkeletonModel::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    classType.add(CEntityProperty::eString, "Character info file", "charInfoFilename",
                  ENTITY_MEMBER_OFFSET(CCinematicSkeletonModel, charInfoFilename), true, sizeof(String));
    addModelProperties<CCinematicSkeletonModel>(classType);
    // The script export is skipped when the virtual machine is not running, so the class can still
    // be registered without scripts.
    if (DromelVirtualMachine::isInitialised())
        exportModelFunctions<CCinematicSkeletonModel>(
            "bool syncWith(@CCinematicSkeletonModel withWhom, string animationName)");
}

int CCinematicSkeletonModel::getMemorySizeInBytes()
{
    return CSkeletonModelActor::getMemorySizeInBytes() + (clothSim ? (int)sizeof(CClothSim) : 0);
}

bool CCinematicSkeletonModel::readPropertyText(const char* name, CInStream& in, String& error)
{
    // Must match the name writeText uses, or a saved variant would not be read back; other names
    // go to the base.
    if (strcasecmp(name, "charInfoVariantName") == 0)
        return CRWBase::readText_String(in, &variantName, error) != 0;
    return CActorBase::readPropertyText(name, in, error);
}

bool CCinematicSkeletonModel::writeText(CWriter& writer, String& error)
{
    if (!CActorBase::writeText(writer, error))
        return false;
    return writer.write_String("charInfoVariantName", &variantName, error);
}

void CCinematicSkeletonModel::setPos(const CVector* newPos, const CMatrix* mat)
{
    // Taken before the base call changes pos; afterwards the old position would be lost and the
    // cloth would see no movement.
    previousPos = pos;
    CActorBase::setPos(newPos, mat);
}

bool CCinematicSkeletonModel::setup(String& error, CStrList& warnings)
{
    // Cleared first so that a repeated set-up without a character file does not keep the earlier
    // variant or its cloth fidelity.
    charInfo = nullptr;
    variant = nullptr;
    clothFidelity = 0;
    if (!charInfoFilename.isEmpty() &&
        !takeCharacterVariant(charInfoFilename, variantName, modelInstance, &charInfo, &variant, error, warnings))
        return false;
    if (!CActorBase::setup(error, warnings) || !modelInstance.cache(error, warnings, true))
        return false;
    // Applied only now because it works on the model instance that was cached just above.
    if (variant) {
        if (!charInfo->setupVariantModelInstance(variant, &modelInstance, error))
            return false;
        clothFidelity = variant->getClothFidelity();
        if (clothFidelity != 0) {
            // A repeated set-up reuses the cloth object. The nothrow form returns null, so running
            // out of memory reaches the fatal message.
            if (!clothSim) {
                clothSim = new (std::nothrow) CClothSim;
                if (!clothSim)
                    GTFO("CCinematicSkeletonModel::setup - Out of memory allocating cloth sim");
            }
            if (!loadModelCloth(*clothSim, modelInstance, error))
                return false;
        }
    }
    // Makes the first movement zero. Otherwise an actor placed at (0.8, 0, 0) could start with a
    // false move of 0.8 from the constructor's origin, short enough to pass as real motion.
    previousPos = pos;
    return setupModel(error, warnings);
}

void CCinematicSkeletonModel::process(float dt)
{
    // Returns before the profile tag is entered, so enter and exit stay paired.
    if (flags & kActorFlag_CinematControl)
        return;
    PROFILE_ENTER(gTagProcess);
    advanceModel(dt);
    finishModelFrame();
    processClothSim(dt);
    PROFILE_EXIT(gTagProcess);
}

void CCinematicSkeletonModel::processClothSim(float dt)
{
    // Both are tested: a set-up that ends with fidelity 0 can leave a cloth object from an earlier
    // one.
    if (clothFidelity == 0 || !clothSim)
        return;
    clothSim->pump();
    // Turned into body axes, which keeps its length: a move of 0.6 is passed on, one of 1.5 counts
    // as a jump and becomes zero.
    CVector movement = dirMat.xformI2B(pos - previousPos);
    if (movement.length() > kLongestClothMove)
        movement = CVector(0.0f, 0.0f, 0.0f);
    switch (clothFidelity) {
    case 1:
        clothSim->process(dt, &modelInstance, &movement, &pos, &dirMat, 1);
        break;
    case 2:
        // A frame of 0.04 s becomes two cloth steps of 0.02 s.
        clothSim->process(dt * 0.5f, &modelInstance, &movement, &pos, &dirMat, 1);
        clothSim->process(dt * 0.5f, &modelInstance, &movement, &pos, &dirMat, 1);
        break;
    case 3:
        clothSim->process(dt, 2, &modelInstance, &movement, &pos, &dirMat, 1);
        break;
    default:
        GTFO("CCharacter::processClothSim - Don't know how to handle cloth sim");
    }
}

void CCinematicSkeletonModel::addToDisplayList(CDisplayList& list)
{
    PROFILE_ENTER(gTagRender);
    // The box is in the actor's own space, so it is tested between instance and instanceRestore,
    // which must stay paired whether or not the model is visible.
    instance(list);
    int flagsWanted = modelInstance.getDisplayListFlags();
    if (!castShadows)
        flagsWanted &= ~eDLNodeCastsShadow;
    const int visible = list.checkBox(localBox, flagsWanted);
    if (visible & eDLNodeKeepMask) {
        lastVisibleFrame = (s32)gFrameNumber;
        SDeformableModelRenderOptions options;
        options.setDefaults();
        modelInstance.addToDisplayListNoTrivialReject(list, visible, options);
    }
    list.instanceRestore();
    PROFILE_EXIT(gTagRender);
}

bool CCinematicSkeletonModel::collideWithMe(CCollisionInfo& query)
{
    return collideWithMySkeletalModel(query, modelInstance);
}

void CCinematicSkeletonModel::animationEventHandler(const SAnimationEvent* event)
{
    if (!event)
        return;
    if (event->kind != SAnimationEvent::eSignal) {
        playAnimationSoundOrEffectEvent(event, modelInstance, this);
        return;
    }
    switch ((int)event->value) {
    case kSignalRaiseEvent:
        callEventCommandPassingThis(eventToRaiseAtSignal);
        break;
    case kSignalIgnored:
        break;
    default:
        debugPrintf("*** CCinematicSkeletonModel - unhandled signal, value '%d' in model %s\n", (int)event->value,
                    modelInstance.getModelName());
        break;
    }
}
