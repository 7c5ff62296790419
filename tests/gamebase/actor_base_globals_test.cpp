// The script class "CActorBase": its member functions called through the
// export table, with the argument blocks scripts pass.

#include <math.h>

#include <memory>

#include "actorbase/actor_base.h"
#include "actorbase/actor_base_globals.h"
#include "actorbase/damage_info.h"
#include "core/math/vector.h"
#include "framework/dromel_fixture.h"
#include "actorbase/test_entities.h"
#include "gamebase/gamebase.h"
#include "support/test_support.h"

namespace {

// Gives the tests a script machine and an actor at (1, 2, 3) turned a quarter turn. A member
// function's block holds the result words first, if there are any, then the object, then the
// arguments. Objects travel as 32-bit words, so their addresses have to fit in 32 bits.
class ActorBaseScript : public DromelMachine {
protected:
    void SetUp() override
    {
        DromelMachine::SetUp();
        CActorBase::initClass_IMPL();
        ActorBaseGlobals::initClass();
        actor.reset(new CActor());
        actor->setName("Door01");
        actor->pos = CVector(1.0f, 2.0f, 3.0f);
        actor->orient = CEulerAngles(0.0f, kPiOver2, 0.0f);
        // orient is written straight into the field, so the matrix is brought into step by hand.
        // FrameConversions and GetHurtTakesTheActorsFrame rely on the body z axis it gives.
        actor->dirMat.genMatrix(actor->orient);
    }
    void TearDown() override
    {
        actor.reset();
        DromelMachine::TearDown();
    }
    // Calls the member function through its export; false with the error.
    static bool call(const char* text, void* block, std::string* error = nullptr)
    {
        const DromelExport* e = DromelVirtualMachine::findExport(text);
        // EXPECT_TRUE records a missing export but does not stop the call; the test of e further
        // down keeps a null one from being read.
        EXPECT_TRUE(e && e->kind == DromelExport::eNative) << text;
        DynamicString why;
        bool ok = e && DromelVirtualMachine::callNativeFunction((u32)e->value, block, why);
        if (error)
            *error = (const char*)why;
        return ok;
    }
    // Zero once the actor has been reset, so a deleted actor's address has to be taken beforehand.
    u32 self() const { return (u32)(uintptr_t)actor.get(); }

    std::unique_ptr<CActor> actor;
};

// A Vector result fills three words, which puts the object in word 3.
struct SVectorBlock {
    f32 result[3];
    u32 self;
    f32 point[3];
};

// b2w and w2b use turn and position, b2i and i2b the turn alone, i2w and w2i the position alone.
// For b2w, (0, 0, 1) turns into (1, 0, 0) and the position makes it (2, 2, 3); for w2i, (1, 1, 1)
// less (1, 2, 3) is (0, -1, -2).
TEST_F(ActorBaseScript, FrameConversions)
{
    // Turned 90 degrees about y, the body z axis points along world x.
    const CVector bodyZ = actor->dirMat.getBodyZAxisInInertialSpace();
    ASSERT_NEAR(bodyZ.x, 1.0f, 1e-6f);
    struct SCase {
        const char* function;
        CVector point;
        CVector expected;
    } const kCases[] = {
        { "Vector CActorBase::b2w{@CActorBase}(Vector)", CVector(0, 0, 1), CVector(1, 2, 3) + bodyZ },
        { "Vector CActorBase::w2b{@CActorBase}(Vector)", CVector(1, 2, 3) + bodyZ, CVector(0, 0, 1) },
        { "Vector CActorBase::b2i{@CActorBase}(Vector)", CVector(0, 0, 1), bodyZ },
        { "Vector CActorBase::i2b{@CActorBase}(Vector)", bodyZ, CVector(0, 0, 1) },
        { "Vector CActorBase::i2w{@CActorBase}(Vector)", CVector(1, 1, 1), CVector(2, 3, 4) },
        { "Vector CActorBase::w2i{@CActorBase}(Vector)", CVector(1, 1, 1), CVector(0, -1, -2) },
    };
    for (const SCase& c : kCases) {
        // No expected vector contains a 9, so a result left unwritten shows up as a mismatch.
        SVectorBlock block = { { 9, 9, 9 }, self(), { c.point.x, c.point.y, c.point.z } };
        ASSERT_TRUE(call(c.function, &block));
        EXPECT_NEAR(block.result[0], c.expected.x, 1e-5f) << c.function;
        EXPECT_NEAR(block.result[1], c.expected.y, 1e-5f) << c.function;
        EXPECT_NEAR(block.result[2], c.expected.z, 1e-5f) << c.function;
    }

    // One infinite component is enough: b2w reports the point and gives the zero vector in place
    // of the 9s.
    SVectorBlock garbage = { { 9, 9, 9 }, self(), { 0.0f, INFINITY, 0.0f } };
    std::string output = captureReport([&] { call("Vector CActorBase::b2w{@CActorBase}(Vector)", &garbage); });
    EXPECT_NE(output.find("CActor::b2w() - supplied 'point' vector is garbage\n"), std::string::npos);
    EXPECT_EQ(garbage.result[0], 0.0f);
    EXPECT_EQ(garbage.result[1], 0.0f);
    EXPECT_EQ(garbage.result[2], 0.0f);
}

TEST_F(ActorBaseScript, StateAnswers)
{
    u32 block[4] = { 0, self(), 0, 0 };
    ASSERT_TRUE(call("bool CActorBase::isEnabled{@CActorBase}()", block));
    EXPECT_EQ(block[0], 1u);
    actor->createStatus = kActorStatusDisabled;
    ASSERT_TRUE(call("bool CActorBase::isEnabled{@CActorBase}()", block));
    EXPECT_EQ(block[0], 0u);
    // Right after construction the actor was last seen 999 frames back.
    ASSERT_TRUE(call("bool CActorBase::wasVisible{@CActorBase}()", block));
    EXPECT_EQ(block[0], 0u);

    f32 radius[2];
    u32 radiusBlock[2] = { 0, self() };
    ASSERT_TRUE(call("float CActorBase::getBoundingSphereRadius{@CActorBase}()", radiusBlock));
    // The float comes back as raw bits in an integer word, so its bytes are copied, not converted.
    // The default box reaches 4 units each way from its centre, hence 4 * sqrt(3), about 6.93.
    memcpy(radius, radiusBlock, 4);
    EXPECT_NEAR(radius[0], 4.0f * sqrtf(3.0f), 1e-5f);

    u32 name[2] = { 0, self() };
    ASSERT_TRUE(call("string CActorBase::getName{@CActorBase}()", name));
    EXPECT_STREQ(scriptStringText(name[0]), "Door01");
    scriptStringRelease(name);

    // setProcessRadius keeps the previous radius for a negative one.
    f32 setBlock[2];
    // The address has to lie in the float block bit for bit; assigning it to a float would change
    // the bits.
    u32 selfWord = self();
    memcpy(&setBlock[0], &selfWord, 4);
    setBlock[1] = -1.0f;
    ASSERT_TRUE(call("void CActorBase::setProcessRadius{@CActorBase}(float)", setBlock));
    EXPECT_EQ(actor->getProcessRadius(), 250.0f);
    setBlock[1] = 0.0f;
    ASSERT_TRUE(call("void CActorBase::setProcessRadius{@CActorBase}(float)", setBlock));
    EXPECT_EQ(actor->getProcessRadius(), 0.0f);

    // The damage filter takes a script function's address.
    u32 filter[2] = { self(), 0x1234 };
    ASSERT_TRUE(call("void CActorBase::setDamageFilterEvent{@CActorBase}((void(@CActor,@SDamageInfo)))", filter));
    EXPECT_EQ(actor->getDamageFilterEvent().getKind(), eEventScript);
    EXPECT_EQ(actor->getDamageFilterEvent().getFunction(), 0x1234u);
}

// A null object and an address that is not an actor's both make the call fail, with different
// texts. The name in the message can differ from the one in the signature: getPos reports itself
// as dromel_getPos.
TEST_F(ActorBaseScript, NullAndForgedObjectsRaiseTheScriptError)
{
    struct SCase {
        const char* function;
        // The word that holds the object: 0 with no result, 1 after a one-word result, 3 after a
        // Vector.
        int selfSlot;
        const char* name;
    } const kCases[] = {
        { "bool CActorBase::isEnabled{@CActorBase}()", 1, "isEnabled" },
        { "bool CActorBase::wasVisible{@CActorBase}()", 1, "dromel_wasVisible" },
        { "Vector CActorBase::getPos{@CActorBase}()", 3, "dromel_getPos" },
        { "Vector CActorBase::w2i{@CActorBase}(Vector)", 3, "dromel_w2i" },
        { "string CActorBase::getName{@CActorBase}()", 1, "getName" },
        { "void CActorBase::setProcessRadius{@CActorBase}(float)", 0, "setProcessRadius" },
        { "@CActor CActorBase::getAttachParent{@CActorBase}()", 1, "getAttachParent" },
    };
    std::unique_ptr<CEntity> plain(new CGlobalEntity());   // an entity, but no actor
    for (const SCase& c : kCases) {
        // With all words zero the object is null whatever its slot. The longest block in the
        // table, w2i's, needs seven words: three, one and three.
        u32 block[8] = {};
        std::string error;
        EXPECT_FALSE(call(c.function, block, &error));
        EXPECT_EQ(error, std::string("CActorBase::") + c.name + " - called on NULL object");
        // An address inside the actor, an arbitrary number, and a live entity of another class:
        // being an entity is not enough.
        for (u32 forged : { (u32)(uintptr_t)actor.get() + 4, (u32)0x12345678, (u32)(uintptr_t)plain.get() }) {
            block[c.selfSlot] = forged;
            EXPECT_FALSE(call(c.function, block, &error));
            EXPECT_EQ(error, std::string("CActorBase::") + c.name + " - called on an invalid object");
        }
    }
    // A deleted actor's address is no longer an actor's.
    u32 stale = self();
    actor.reset();
    u32 block[2] = { 0, stale };
    std::string error;
    EXPECT_FALSE(call("bool CActorBase::isHidden{@CActorBase}()", block, &error));
    EXPECT_EQ(error, "CActorBase::isHidden - called on an invalid object");
}

struct SWarpBlock {
    u32 self;
    f32 pos[3];
    f32 orient[3];
};

TEST_F(ActorBaseScript, PlacementAndAttachment)
{
    SWarpBlock warp = { self(), { 5, 6, 7 }, { 0.0f, 0.5f, 0.0f } };
    ASSERT_TRUE(call("void CActorBase::warpTo{@CActorBase}(Vector,Vector)", &warp));
    EXPECT_EQ(actor->getPos().x, 5.0f);
    EXPECT_EQ(actor->getPos().z, 7.0f);
    EXPECT_FLOAT_EQ(actor->getOrient().heading, 0.5f);

    std::unique_ptr<CActor> other(new CActor());
    other->setName("Other");
    // The object moved is other, and its destination is the actor, which the warp above put at (5,
    // 6, 7); hence the y of 6.
    u32 toOther[2] = { (u32)(uintptr_t)other.get(), self() };
    ASSERT_TRUE(call("void CActorBase::warpToActor{@CActorBase}(@CActor)", toOther));
    EXPECT_EQ(other->getPos().y, 6.0f);
    // The object is good and the argument null, so the error names destActor instead of the object
    // called on.
    u32 toNull[2] = { self(), 0 };
    std::string error;
    EXPECT_FALSE(call("void CActorBase::warpToActor{@CActorBase}(@CActor)", toNull, &error));
    EXPECT_EQ(error, "CActor::warpToActor - passed a NULL destActor");

    // attachToActorTag with a null parent detaches, whatever the tag.
    u32 attach[2] = { (u32)(uintptr_t)other.get(), self() };
    ASSERT_TRUE(call("void CActorBase::attachToActor{@CActorBase}(@CActor)", attach));
    EXPECT_EQ(other->getAttachParent(), actor.get());
    u32 parentBlock[2] = { 0, (u32)(uintptr_t)other.get() };
    ASSERT_TRUE(call("@CActor CActorBase::getAttachParent{@CActorBase}()", parentBlock));
    EXPECT_EQ(parentBlock[0], self());
    // Object, null parent, tag, bool. The attachment made above is still in place, so finding no
    // parent afterwards shows that this call removed it.
    u32 tagBlock[4] = { (u32)(uintptr_t)other.get(), 0, 0, 0 };
    ASSERT_TRUE(scriptStringAssign(&tagBlock[2], "hand"));
    ASSERT_TRUE(call("void CActorBase::attachToActorTag{@CActorBase}(@CActor,string,bool)", tagBlock));
    EXPECT_EQ(other->getAttachParent(), nullptr);
    scriptStringRelease(&tagBlock[2]);
}

TEST_F(ActorBaseScript, GetHurtTakesTheActorsFrame)
{
    std::unique_ptr<SDamageInfo> info(new SDamageInfo());
    u32 block[2] = { self(), (u32)(uintptr_t)info.get() };
    ASSERT_TRUE(call("void CActorBase::getHurt{@CActorBase}(@SDamageInfo)", block));
    EXPECT_EQ(info->notify.result.point.z, 3.0f);
    EXPECT_NEAR(info->notify.result.normal.x, 1.0f, 1e-6f);   // the body z axis, turned to world x
    block[1] = 0;
    std::string error;
    EXPECT_FALSE(call("void CActorBase::getHurt{@CActorBase}(@SDamageInfo)", block, &error));
    EXPECT_EQ(error, "CActor::getHurt - called on a NULL object");
}

TEST_F(ActorBaseScript, CreateActorOfType)
{
    struct SCase {
        const char* className;
    } const kCases[] = { { "CActorBase" }, { "CNoSuchClass" } };
    for (const SCase& c : kCases) {
        // One word of result, one of string, three of vector. The zero expected below has to
        // overwrite this pattern, and the call itself succeeds: finding no class to create is not
        // a script error.
        u32 block[5] = { 0xAAAAAAAAu, 0, 0, 0, 0 };
        ASSERT_TRUE(scriptStringAssign(&block[1], c.className));
        ASSERT_TRUE(call("@CActor createActorOfType(string,vector)", block));
        EXPECT_EQ(block[0], 0u) << c.className;   // abstract or unknown: no actor
        scriptStringRelease(&block[1]);
    }
}

// Class tests: the script function's expression, and the CAST instruction
// with a class-name hash.
TEST_F(ActorBaseScript, ClassTests)
{
    std::unique_ptr<CPropStandIn> prop(new CPropStandIn());
    struct SCase {
        const char* expression;
        bool expected;
    } const kCases[] = {
        { "CActor", true }, { "CTrigger", false }, { "CProp & !CTrigger", true }, { "CTrigger | CActorBase", true },
    };
    for (const SCase& c : kCases) {
        // 7 is neither answer, so the function has to write the 0 or 1 itself. The prop is a CProp
        // but no CTrigger: the third expression is true and true, the fourth false or true.
        u32 block[3] = { 7, (u32)(uintptr_t)prop.get(), 0 };
        ASSERT_TRUE(scriptStringAssign(&block[2], c.expression));
        ASSERT_TRUE(call("bool CActorBase::isOfType{@CActorBase}(String)", block));
        EXPECT_EQ(block[0], c.expected ? 1u : 0u) << c.expression;
        scriptStringRelease(&block[2]);
    }

    // The export is given this variable's address, and TearDown runs after the test body has
    // returned; static storage keeps the address good until then.
    static u32 object;
    object = (u32)(uintptr_t)prop.get();
    char why[256];
    ASSERT_NE(DromelVirtualMachine::exportGlobalVariable("@CActor gObject", &object, nullptr, why), nullptr);
    // CAST gives the object's address when the class fits and 0 when it does not. The lower-case
    // "cprop" matches too, so letter case does not count in the class hash. ADDI builds the
    // address plus 4 in the frame, and casting that gives 0.
    load("t", "var asProp 4 \"int gAsProp\"\nvar asTrigger 4 \"int gAsTrigger\"\nvar asForged 4 \"int gAsForged\"\n"
              "func \"void __t_init()\"\n"
              "  CAST [asProp], [global(\"@CActor gObject\")], classhash(\"cprop\")\n"
              "  CAST [asTrigger], [global(\"@CActor gObject\")], classhash(\"CTrigger\")\n"
              "  ADDI [fp+8], [global(\"@CActor gObject\")], 4\n"
              "  CAST [asForged], [fp+8], classhash(\"CProp\")\n"
              "  RET\n");
    EXPECT_EQ((u32)intVariable("int gAsProp"), object);
    EXPECT_EQ(intVariable("int gAsTrigger"), 0);
    EXPECT_EQ(intVariable("int gAsForged"), 0);
}

} // namespace
