/*
 * Exercises class types and their registry: type expressions, lookup by name and hash, creation by
 * name, property lists and file versions. Lookups hash the letters and digits of a name in lower
 * case, which is why spelling variants meet the same entry. The registry tests fill local
 * registries with local types, so they leave the global one as it was.
 */
#include "framework/entity_class.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/text/woxstring.h"
#include "framework/entity.h"
#include "actorbase/test_entities.h"
#include "support/test_support.h"

namespace {

TEST(ClassTypeExpressions, AgainstATrigger)
{
    // The answer is 1 for a match, 0 for none and -1 for an expression that can't be parsed.
    // Without precedence, "CActor | CTrigger & CProp" goes (1 | 1) & 0 = 0, where the usual
    // precedence would give 1 | (1 & 0) = 1.
    struct SCase {
        const char* expression;
        int answer;
    } const kCases[] = {
        { "CActor", 1 },
        { "!CActor", 0 },
        { "CTrigger & !CActor", 0 },
        { "CProp | CTrigger", 1 },
        { "CProp CTrigger", 1 },               // no operator: OR-ed in
        { "*", 1 },
        { "CProp & CTrigger | CActor", 1 },    // (CProp & CTrigger) | CActor
        { "CActor | CTrigger & CProp", 0 },    // left to right, no precedence
        { "CProp && CTrigger || CActorBase", 1 },
        { "cactorbase", 1 },
        { "  CEntity  ", 1 },
        { "CProp", 0 },
        { "~CProp", 1 },
        { "!(CProp | CTrigger)", 0 },
        { "(CProp | CTrigger) & !CEntity", 0 },
        { "C_Trigger", 0 },                    // "C", then "_Trigger" with its underscore
        { "_CTrigger", 0 },                    // a leading underscore is hashed
        { "CActor)", 1 },                      // stops at the parenthesis
        { "(CActor", -1 },
        { "CActor &", -1 },
        { "CActor | $", -1 },
        { "", -1 },
        { "()", -1 },
    };
    for (const SCase& c : kCases) {
        // The parser gets its own pointer, so c.expression still names the whole text for the
        // messages and the validity check below.
        const char* p = c.expression;
        std::string report = captureReport([&] {
            EXPECT_EQ(CEntityClassTypeRegistry::isOfTypeExp(&CTriggerStandIn::classType, p), c.answer) << c.expression;
        });
        // The report must appear exactly when the answer is -1; a plain mismatch, answer 0, has to
        // stay silent.
        EXPECT_EQ(report.find("isOfTypeUnary has just encountered an undefined expression") != std::string::npos,
                  c.answer < 0)
            << c.expression << ": " << report;
        // Validity is about syntax alone: an expression that answers 0 is as valid as one that
        // answers 1.
        EXPECT_EQ(CEntityClassTypeRegistry::isValidClassTypeExp(c.expression), c.answer >= 0) << c.expression;
    }
    EXPECT_FALSE(CEntityClassTypeRegistry::isValidClassTypeExp(nullptr));

    CTriggerStandIn trigger;
    EXPECT_TRUE(trigger.isOfType("CActor & !CProp"));
    // The -1 of a malformed expression must not turn into true when it is reduced to a bool.
    EXPECT_FALSE(trigger.isOfType("(CActor"));
}

TEST(ClassRegistry, NamesMatchIgnoringCaseAndPunctuation)
{
    // The local types are declared before the registry that points at them, so they outlive it.
    CEntityClassType guru("CRuvuGuru", nullptr, nullptr, 1, &CEntity::classType, sizeof(CPlainEntity));
    CEntityClassType longName("CAVeryLongClassNameOfThirtyThree", nullptr, nullptr, 1, &CEntity::classType,
                              sizeof(CPlainEntity));
    ASSERT_EQ(strlen(longName.getName()), 32u);
    // tooLong.name points into this string, so it has to live as long as that type does.
    const std::string thirtyThree = std::string(longName.getName()) + "X";
    CEntityClassType tooLong(nullptr, nullptr, nullptr, 1, nullptr, 0);
    tooLong.name = thirtyThree.c_str();
    // The name and hash are set by hand so that the entry holds the very hash a lookup would
    // compute. The failed lookup below is then down to the name's length and not to a differing
    // hash.
    tooLong.nameHash = CEntityClassTypeRegistry::computeHash(tooLong.name);
    CEntityClassTypeRegistry registry(4);
    registry.registerEntityClassType(&guru);
    registry.registerEntityClassType(&longName);
    registry.registerEntityClassType(&tooLong);

    struct SCase {
        const char* name;
        const CEntityClassType* found;
    } const kCases[] = {
        { "CRuvuGuru", &guru },
        { "cruvuguru", &guru },
        { "C-Ruvu_Guru", &guru },
        { "CRuvuGuru2", nullptr },
        { "", nullptr },
        { "CAVeryLongClassNameOfThirtyThree", &longName },   // 32 characters
        { thirtyThree.c_str(), nullptr },                     // 33: never found, though registered
        { nullptr, nullptr },
    };
    for (const SCase& c : kCases)
        EXPECT_EQ(registry.findByClassName(c.name), c.found) << (c.name ? c.name : "(null)");
    // These are the same letters as in the registered name with the "c" moved to the end; the
    // rotation makes the hash depend on their order, so it must not match.
    EXPECT_EQ(registry.findByHash(CEntityClassTypeRegistry::computeHash("RUVUGURU.c")), nullptr);
    EXPECT_EQ(registry.findByHash(guru.getNameHash()), &guru);
}

TEST(ClassRegistry, HashRotatesAndMultiplies)
{
    // h = c * 0x20001 + rotl(h, 7) over the lower-cased letters and digits.
    const u32 a = 'a' * 0x20001u;
    const u32 ab = 'b' * 0x20001u + ((a << 7) | (a >> 25));
    EXPECT_EQ(CEntityClassTypeRegistry::computeHash("A"), a);
    EXPECT_EQ(CEntityClassTypeRegistry::computeHash("a-B"), ab);
    EXPECT_EQ(CEntityClassTypeRegistry::computeHash(""), 0u);
}

// A create function that fails, standing for an allocation that returns null.
void* createNothing()
{
    return nullptr;
}

TEST(ClassRegistry, CreateByClassName)
{
    // Unlike the abstract classes this one has a create function, so creation gets past that check
    // and fails on the null it returns.
    CEntityClassType outOfMemory("CHungry", &createNothing, nullptr, 1, &CEntity::classType, sizeof(CPlainEntity));
    CEntityClassTypeRegistry registry(8);
    for (CEntityClassType* t : { &CEntity::classType, &CActor::classType, &CTriggerStandIn::classType, &outOfMemory })
        registry.registerEntityClassType(t);

    struct SCase {
        const char* name;
        const CEntityClassType* made;   // null: fails with the message
        const char* message;
    } const kCases[] = {
        { "ctrigger", &CTriggerStandIn::classType, "" },
        { "CNope", nullptr, "Can't create entity of unknown class type: CNope" },
        { "CActor", nullptr, "Can't create instance of abstract type CActor" },
        { "CEntity", nullptr, "Can't create instance of abstract type CEntity" },
        { "CHungry", nullptr, "Not enough memory to create an instance of CHungry" },
    };
    for (const SCase& c : kCases) {
        DynamicString error;
        // The registry hands over a raw pointer; the unique_ptr deletes the entity at the end of
        // each round.
        std::unique_ptr<CEntity> made(registry.createByClassName(c.name, error));
        if (c.made) {
            ASSERT_NE(made, nullptr) << c.name;
            EXPECT_EQ(made->getClassType(), c.made);
            // A created entity must also have been given a slot other than 0.
            EXPECT_NE(made->getSlot(), 0);
        } else {
            EXPECT_EQ(made, nullptr) << c.name;
            EXPECT_STREQ(error, c.message);
        }
    }

    // A runaway name from a level is refused, and its message stays bounded.
    const std::string runaway(5000, 'Q');
    DynamicString error;
    EXPECT_EQ(registry.createByClassName(runaway.c_str(), error), nullptr);
    // The message must start with the usual text and the beginning of the name; the bound below
    // then shows that the 5000 characters were cut.
    EXPECT_EQ(std::string(error).rfind("Can't create entity of unknown class type: QQQ", 0), 0u);
    EXPECT_LT(strlen(error), 1100u);
}

TEST(ClassRegistry, The171stClassIsIgnored)
{
    EXPECT_EQ(gActorClassRegistry->getCapacity(), 170);
    // All names are made before a type takes a c_str(), since a later push_back could move the
    // strings and leave those pointers dangling.
    std::vector<std::string> names;
    for (int i = 0; i < 171; i++)
        names.push_back("CClass" + std::to_string(i));
    // Held by pointer so that each type keeps its address while the vector grows; the registry is
    // given those addresses.
    std::vector<std::unique_ptr<CEntityClassType>> types;
    CEntityClassTypeRegistry registry(170);
    for (const std::string& n : names) {
        types.push_back(std::make_unique<CEntityClassType>(n.c_str(), nullptr, nullptr, 1, &CEntity::classType, 8));
        registry.registerEntityClassType(types.back().get());
    }
    // The names run from 0 to 170. The first 170 fill the registry, so CClass169 is the last one
    // found and CClass170 is dropped without an error.
    EXPECT_EQ(registry.getCount(), 170);
    EXPECT_EQ(registry.findByClassName("CClass169"), types[169].get());
    EXPECT_EQ(registry.findByClassName("CClass170"), nullptr);
}

// Inheriting has to come before the child's own add() calls: the parent's two properties take
// indices 0 and 1, and the child's follow at 2 and 3.
TEST(ClassTypes, InheritedPropertiesComeFirstWithTheirIndices)
{
    CEntityClassType parent("CParentThing", nullptr, nullptr, 1, &CEntity::classType, 64);
    parent.inheritParentProperties();
    // Set before the child inherits, because the child takes over the parent's flags at that
    // moment.
    parent.classFlags = 1;
    parent.add(CEntityProperty::eInt, "Health", "health", 8, true, 4);
    parent.add(CEntityProperty::eFloat, "Speed", "speed", 12, true, 4);
    CEntityClassType child("CChildThing", nullptr, nullptr, 1, &parent, 64);
    child.inheritParentProperties();
    CEntityProperty* group = child.add(CEntityProperty::eGroupBegin, "Group", "group", 0, false, 12);
    child.add(CEntityProperty::eCString, "Label", "label", 16, true, 32);

    EXPECT_EQ(child.getPropertyCount(), 4);
    EXPECT_EQ(child.classFlags & 1u, 1u);
    const char* const kNames[] = { "health", "speed", "group", "label" };
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(child.getPropertyByIndex(i)->name, kNames[i]);
        EXPECT_EQ(child.getPropertyByIndex(i)->index, i);
    }
    EXPECT_EQ(group->size, -1);   // group markers have no size
    EXPECT_EQ(child.findProperty("LABEL"), child.getPropertyByIndex(3));
    EXPECT_EQ(child.findProperty("nothing"), nullptr);
    // Adding to the child must not grow the parent's own list.
    EXPECT_EQ(parent.getPropertyCount(), 2);

    // The value's address: member offsets are relative to the entity.
    CPlainEntity entity;
    // The address is compared and never read, so the entity needs no real member at offset 8.
    EXPECT_EQ(child.getPropertyByIndex(0)->getAs_void(&entity), (u8*)&entity + 8);
    // A group marker has no storage, so its address is the pointer with all bits set and not null.
    EXPECT_EQ(group->getAs_void(&entity), (void*)~(uintptr_t)0);
}

TEST(ClassTypesDeathTest, Limits)
{
    // The loop makes 129 adds, which must end in the fatal report. Death tests run the statement
    // in a child process, so the aborted state does not reach the other tests.
    EXPECT_DEATH(
        {
            CEntityClassType full("CFull", nullptr, nullptr, 1, &CEntity::classType, 8);
            for (int i = 0; i < 129; i++)
                full.add(CEntityProperty::eInt, "", "p", 0, true, 4);
        },
        "CEntityClassType::addMember - Too many entity properties!");
    // With one property, index 0 is the last valid one, so index 1 is the nearest value out of
    // bounds.
    EXPECT_DEATH(
        {
            CEntityClassType one("COne", nullptr, nullptr, 1, &CEntity::classType, 8);
            one.add(CEntityProperty::eInt, "", "p", 0, true, 4);
            one.getPropertyByIndex(1);
        },
        "COne Property Index 1 Out of Bounds");
}

// Each type may point at a version variable owned by its class. The call must write 1 through the
// pointers it has, turning 7 and 3 into 1, and pass over the third type, whose pointer is null.
TEST(ClassTypes, OriginalFileVersions)
{
    int versionA = 7;
    int versionB = 3;
    CEntityClassType a("CA", nullptr, &versionA, 7, &CEntity::classType, 8);
    CEntityClassType b("CB", nullptr, &versionB, 3, &CEntity::classType, 8);
    CEntityClassType c("CC", nullptr, nullptr, 1, &CEntity::classType, 8);
    CEntityClassTypeRegistry registry(4);
    registry.registerEntityClassType(&a);
    registry.registerEntityClassType(&b);
    registry.registerEntityClassType(&c);
    registry.goOriginalFileVersions();
    EXPECT_EQ(versionA, 1);
    EXPECT_EQ(versionB, 1);
}

} // namespace
