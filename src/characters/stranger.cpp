/*
 * Binds a main character variant to its own model and character file and publishes its class to
 * the engine. initClass registers the type, then the tweakables and the script class where those
 * systems exist, while the constructor names the assets for each instance. The tweakables are
 * static, so one edit reaches all instances.
 */
#include "characters/stranger.h"

#include "core/vartable.h"
#include "framework/dromel.h"
#include "framework/entity_class.h"

int CMainCharacterStranger::fileVersion = CMainCharacter::kFileVersion;
CEntityClassType CMainCharacterStranger::classType("CMainCharacterStranger", &CMainCharacterStranger::CreateFunc,
                                                   &CMainCharacterStranger::fileVersion, CMainCharacter::kFileVersion,
                                                   &CHuman::classType, sizeof(CMainCharacterStranger));
CMainCharacter::STweaks CMainCharacterStranger::sTweaks;

CMainCharacterStranger::CMainCharacterStranger()
{
    modelInstance.setModelName("stranger.dfm");
    charInfoFilename = "stranger.cit";
}

void CMainCharacterStranger::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    if (gGVars) {
        gGVars->insertFloat("Controls", "Jump vertical", &sTweaks.jumpVertical, 1.0f, 30.0f, 1.0f);
        gGVars->insertFloat("Controls", "Jump horizontal", &sTweaks.jumpHorizontal, 1.0f, 30.0f, 1.0f);
        gGVars->insertBool("Controls", "Jump - use velocity override", &sTweaks.jumpUseVelOverride);
    }
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CMainCharacterStranger", "CHuman", -1);
}

bool CMainCharacterStranger::findParts(String&)
{
    switchOffNubParts();
    return true;
}

int CMainCharacterStranger::getAimPointList(CVector* points)
{
    if (!isDodging())
        return 0;
    // The caller's array needs room for one point, which is written only while dodging.
    points[0] = CVector(0.0f, 5.0f, 0.0f);
    return 1;
}

void CMainCharacterStranger::processPresentationPostPose(float dt)
{
    // The base call goes to CHuman, passing over CMainCharacter, and comes first so the cloth
    // steps after it.
    CHuman::processPresentationPostPose(dt);
    if (clothSim)
        processClothSim(dt);
}
