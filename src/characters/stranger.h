// The stranger: the main character's design on its own model and character
// definition. It has no key parts (its parts identify as nothing and it
// offers no aim points but while dodging), looks up no hand tags, has no
// control-mode toggle, steps its cloth after posing, and keeps its own copy
// of the tweakables.
#pragma once

#include "characters/main_character.h"

class CMainCharacterStranger : public CMainCharacter {
public:
    CMainCharacterStranger();

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CMainCharacterStranger); }
    // Registers "CMainCharacterStranger" under CHuman with its parent's
    // properties, its script class and its own tweakables.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;
    static STweaks sTweaks;

    // Only the nub parts switched off.
    bool findParts(String& error) override;
    int identifierForPart(int) override { return 0; }
    int getAimPointList(CVector* points) override;
    void processPresentationPostPose(float dt) override;
    bool hasViewToggle() const override { return false; }
    STweaks& tweaks() override { return sTweaks; }

protected:
    bool findHandTags(String&) override { return true; }
};
