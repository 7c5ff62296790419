/*
 * Fills the record that describes a physics joint and exposes it to scripts. A record starts from
 * setDefaults, and setPosFromTag can then place the joint at a tag on an actor. Scripts reach both
 * through the proxies, which unpack and check the call's argument slots before touching the
 * record. They read and write the fields directly at the offsets that initClass registers, so the
 * struct's layout is part of the script interface.
 */
#include "physics/world/joint_data.h"

#include <stddef.h>

#include "core/math/xform.h"
#include "core/script_checks.h"
#include "framework/actor_base.h"
#include "framework/actor_base_globals.h"

static_assert(sizeof(SJointData) == 48, "compiled scripts rely on the record's size");
// The vectors take 12 bytes each: axis fills 4 to 15, so loStop starts at 16, and wPos fills 32 to
// 43, so actor starts at 44. Inserting or reordering a field breaks this.
static_assert(offsetof(SJointData, axis) == 4 && offsetof(SJointData, loStop) == 16 &&
                  offsetof(SJointData, hiStop) == 20 && offsetof(SJointData, stopERP) == 24 &&
                  offsetof(SJointData, stopCFM) == 28 && offsetof(SJointData, wPos) == 32 &&
                  offsetof(SJointData, actor) == 44,
              "compiled scripts rely on the members' offsets");

void SJointData::setDefaults()
{
    type = ePhysicsJointBasic;
    axis = CVector(0.0f, 0.0f, 0.0f);
    loStop = 0.0f;
    hiStop = 0.0f;
    stopERP = 0.8f;
    stopCFM = 0.2f;
    wPos = CVector(0.0f, 0.0f, 0.0f);
    actor = HActor();
}

// Returns false with wPos unchanged when the partner or name is null or the tag is not found. The
// actor field is not set here, so a caller that wants the partner recorded must do that itself.
bool SJointData::setPosFromTag(CActor* partner, const char* tagName)
{
    if (!partner || !tagName)
        return false;
    CXForm tag;
    if (!partner->getTagToBodyMatrix(tagName, &tag))
        return false;
    // The tag's offset is in the partner's body frame, so it is rotated before the position is
    // added. An unrotated partner at (10, 0, 0) with a tag at (0, 0, 2) gives (10, 0, 2). The
    // point is computed once and does not follow the partner afterwards.
    wPos = partner->getPos() + partner->getDirMat().xformB2I(tag.extractTrans());
    return true;
}

// ---- Script bindings -------------------------------------------------------------------

namespace {

// Null when the address fails the check, so callers must test the result before using it.
SJointData* scriptJointData(const CScriptArgs& args, int slot, const char* function)
{
    return (SJointData*)(uintptr_t)scriptObjectAddress(args, slot, "SJointData", function,
                                                       scriptReachableRecord<SJointData>);
}

// "void constructor()"
void SJointData_constructor_proxy(void* block)
{
    CScriptArgs args(block);
    // A null record is left alone without an error.
    if (args.getWord(0) == 0)
        return;
    if (SJointData* data = scriptJointData(args, 0, "constructor"))
        data->setDefaults();
}

// "void destructor()"
void SJointData_destructor_proxy(void*) {}

// "bool setPosFromTag(@CActor actor, string tagName)": slot 0 the result.
void SJointData_setPosFromTag_proxy(void* block)
{
    CScriptArgs args(block);
    // The result occupies slot 0, which shifts the record to slot 1; the constructor returns
    // nothing and finds its record in slot 0.
    SJointData* data = scriptJointData(args, 1, "setPosFromTag");
    if (!data)
        return;
    CActorBase* partner = nullptr;
    if (!scriptActorArgument(args, 2, "SJointData", "setPosFromTag", &partner))
        return;
    const char* tagName = scriptStringArgument(args, 3, "SJointData", "setPosFromTag");
    if (!tagName)
        return;
    // A null actor that passes the argument check ends up in the same failure branch as a missing
    // tag.
    CActor* asActor = partner ? static_cast<CActor*>(partner) : nullptr;
    if (!data->setPosFromTag(asActor, tagName)) {
        // The result is written before the exception is raised, so slot 0 holds false on this
        // path.
        args.setBool(0, false);
        scriptNativeFunctionException("Can't get tag position from actor.  Missing tag?", kScriptNativeExceptionCode);
        return;
    }
    args.setBool(0, true);
}

} // namespace

void SJointData::initClass()
{
    scriptExportClass("SJointData", nullptr, sizeof(SJointData));
    scriptExportNativeFunction("SJointData", "void constructor()", SJointData_constructor_proxy);
    scriptExportNativeFunction("SJointData", "void destructor()", SJointData_destructor_proxy);
    scriptExportNativeFunction("SJointData", "bool setPosFromTag(@CActor actor, string tagName)",
                               SJointData_setPosFromTag_proxy);
    scriptExportMemberVariable("SJointData", "EPhysicsJointType type", offsetof(SJointData, type));
    scriptExportMemberVariable("SJointData", "vector axis", offsetof(SJointData, axis));
    scriptExportMemberVariable("SJointData", "float loStop", offsetof(SJointData, loStop));
    scriptExportMemberVariable("SJointData", "float hiStop", offsetof(SJointData, hiStop));
    scriptExportMemberVariable("SJointData", "float stopERP", offsetof(SJointData, stopERP));
    scriptExportMemberVariable("SJointData", "float stopCFM", offsetof(SJointData, stopCFM));
    scriptExportMemberVariable("SJointData", "vector wPos", offsetof(SJointData, wPos));
    scriptExportMemberVariable("SJointData", "@CActor actor", offsetof(SJointData, actor));
}

void PhysicsJointGlobals::initClass()
{
    static const struct {
        const char* name;
        int value;
    } kValues[] = {
        { "ePhysicsJointBasic", ePhysicsJointBasic },   { "ePhysicsJointUniversal", ePhysicsJointUniversal },
        { "ePhysicsJointBall", ePhysicsJointBall },     { "ePhysicsJointHinge", ePhysicsJointHinge },
        { "ePhysicsJointSlider", ePhysicsJointSlider }, { "ePhysicsJointFixed", ePhysicsJointFixed },
        { "ePhysicsJointHinge2", ePhysicsJointHinge2 }, { "ePhysicsJointMax", ePhysicsJointMax },
    };
    scriptExportEnum("EPhysicsJointType");
    // A joint type added to the enum needs its own row in the table to be visible to scripts.
    for (const auto& v : kValues)
        scriptExportEnumValue("EPhysicsJointType", v.name, v.value);
}
