// An actor class with one property of every type that has a text form, a
// group of properties between markers, and one property never written (and
// none of the actor base's, so that its list is the same in every test):
// the fixture of the entity text tests and of the entity text fuzz target.
#pragma once

#include <string.h>

#include "animation/dfm_instance.h"
#include "actorbase/actor_base.h"
#include "core/math/vector.h"
#include "core/text/text_depot.h"
#include "framework/entity.h"
#include "framework/eventobj.h"
#include "render/resources/keyframed_argb.h"
#include "render/resources/model_instance.h"
#include "render/resources/texture_struct.h"

class CEveryProperty : public CActor {
public:
    CEveryProperty() : onUse("void onUse()", 0), canUse("bool canUse()", 4) {}
    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CEveryProperty); }
    // Adds the properties once; registers the class when a registry is given.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;

    int count = 0;
    unsigned mask = 0;
    float speed = 0.0f;
    bool open = false;
    char label[8] = "";
    HActor target;
    DynamicString note;
    CVector pos{ 0, 0, 0 };
    CEulerAngles orient{ 0, 0, 0 };
    CEventCommand onUse;
    CEventCondition canUse;
    CModelInstance model;
    CDeformableModelInstance skin;
    textureStruct picture;
    CKeyFramedARGB glow;
    CTextDepotTag line;
    int levelSection = 0;   // flag 2: never written
};

inline CEntityClassType CEveryProperty::classType("CEveryProperty", &CEveryProperty::CreateFunc, nullptr, 1,
                                                  &CActor::classType, sizeof(CEveryProperty));

inline void CEveryProperty::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&classType);
    if (classType.getPropertyCount() > 0)
        return;
    // The list is the class's own whether or not the actor classes have
    // registered their properties, so its property indices never move.
    classType.properties.n(0);
    classType.propertyCount = 0;
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CEveryProperty, member)
    classType.add(CEntityProperty::eInt, "Count", "count", OFFSET(count), true, 4);
    classType.add(CEntityProperty::eUnsigned, "Mask", "mask", OFFSET(mask), true, 4);
    classType.add(CEntityProperty::eFloat, "Speed", "speed", OFFSET(speed), true, 4);
    classType.add(CEntityProperty::eBool, "Open", "open", OFFSET(open), true, 1);
    classType.add(CEntityProperty::eCString, "Label", "label", OFFSET(label), true, sizeof label);
    classType.add(CEntityProperty::eHActor, "Target", "target", OFFSET(target), true, 4);
    classType.add(CEntityProperty::eString, "Note", "note", OFFSET(note), true, 4);
    classType.add(CEntityProperty::eGroupBegin, "Placement", "placement", 0, false, 0);
    classType.add(CEntityProperty::eCVector, "Position (x, y, z)", "pos", OFFSET(pos), true, 12);
    classType.add(CEntityProperty::eCEulerAngles, "Orientation", "orient", OFFSET(orient), true, 12);
    classType.add(CEntityProperty::eGroupEnd, "", "placementEnd", 0, false, 0);
    classType.add(CEntityProperty::eCEventCommand, "On use", "onUse", OFFSET(onUse), true, 0);
    classType.add(CEntityProperty::eCEventCondition, "Can use", "canUse", OFFSET(canUse), true, 4);
    classType.add(CEntityProperty::eCModelInstance, "Model", "model", OFFSET(model), true, 0);
    classType.add(CEntityProperty::eCDeformableModelInstance, "Skin", "skin", OFFSET(skin), true, 0);
    classType.add(CEntityProperty::eTextureStruct, "Picture", "picture", OFFSET(picture), true, 0);
    classType.add(CEntityProperty::eCKeyFramedARGB, "Glow", "glow", OFFSET(glow), true, 0);
    classType.add(CEntityProperty::eCTextDepotTag, "Line", "line", OFFSET(line), true, 0);
    classType.add(CEntityProperty::eInt, "", "levelSection", OFFSET(levelSection), true, 4)
        ->setFlag(CEntityProperty::eNotWritten, true);
#undef OFFSET
}
