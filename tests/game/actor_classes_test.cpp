// Every class the game registers with a create function: created by name,
// its level text written, read into a second one and written again the
// same, and that second one set up in a small level. The table names each
// creatable class with the property lines its set-up needs in the test's
// disc; a registered creatable class without a row, or a row whose class is
// not registered, fails.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/actor_kinds_fixture.h"
#include "animation/bonesim.h"
#include "animation/skeletal_system.h"
#include "core/io/woxstream_memory.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "framework/dromel.h"
#include "framework/entity_class.h"
#include "game/game.h"
#include "physics/world/physics_file.h"
#include "physics/world/physics_file_writer.h"
#include "support/class_registry_support.h"
#include "support/material_support.h"
#include "support/model_support.h"
#include "support/skeleton_support.h"

namespace {

// Sends each table row through one round trip: an object made by name reads the row's lines and is
// written out, then a second object reads that text and must write the same. The two text helpers
// use the same "actor" block, so the output of one is valid input for the other. The disc's files,
// the script machine and the floor have to be in place before the rows run, because only the
// second object is set up, and set-up is where the resources are needed. Registered names and rows
// are checked against each other in both directions.
struct SClassRow {
    const char* name;
    // Property lines read into the first copy: values other than the
    // defaults, so that reading them back is seen, and the disc's own
    // resources where the defaults name files the test disc lacks.
    const char* lines;
};

// The lines are searched for verbatim in the written text, so a value has to be spelled as the
// writer spells it: 0.5, not 0.50. Each line starts with a tab and ends with a newline, the last
// one too, because the search loop below cuts the rows at their newlines.
const SClassRow kClassRows[] = {
    { "CRuvuPlayer", "\tpos = 1, 0, 2\n" },
    { "CRuvuGuru", "\tpos = 0, 0, 3\n\tmodelInstance = figure.dfm\n\tTryPoseDuration = 4\n" },
    { "CRuvuGuide", "\tpos = -1, 0, 2\n\tmodelInstance = figure.dfm\n" },
    { "CRuvuNpc", "\tpos = 2, 0, 1\n\tmodelInstance = figure.dfm\n" },
    { "CBarrier", "\tsize = 3, 2, 1\n\tfilterBaseName = Ball*\n\tpushCamera = 1\n" },
    { "CBoxActor", "\tpos = 0, 2, 0\n\tmodelInstance = test_mirror.smb\n\tgeomType = 2\n\tsimMaterial = 4\n" },
    { "CBoxTest", "\tpos = 0, 0, 0\n\tmodelInstance = test_mirror.smb\n\tboxCount = 6\n" },
    { "CConbelt", "\tmovementSpeed = 3\n\tcurrentDirection = 4\n\tsize = 6, 0.5, 2\n" },
    { "CEmitter", "\tpos = 1, 1, 1\n" },
    { "CLiteBulb", "\tpos = 0, 3, 0\n\tuseFlicker = 1\n" },
    { "CMirror", "\tpos = 0, 0, -4\n\tmodelInstance = test_mirror.smb\n" },
    { "CMirrorGizmo", "\tpos = 0, 2, -4\n" },
    { "CCurtain", "\tcurtainSize = 3, 2, 0.1\n\tpatchSize = 0.5\n\tmaterialName = test_cloth\n" },
    { "CGlass", "\tglassSize = 2, 3, 0.1\n\tbreakOnCharCollision = 1\n" },
    { "CGrass", "\tsize = 4, 2, 4\n\tpieceCount = 12\n\tmodelInstance = test_tuft.smb\n" },
    { "CRTTGizmo", "\tpos = 0, 2, 2\n" },
    { "CSign", "\tpos = 0, 3, 4\n" },
    { "CTrigger", "\tpos = 2, 0, 2\n" },
    { "CVolFog", "\tpos = 0, 0, 0\n\tsize = 4, 3, 4\n\tpieceCount = 6\n" },
    { "CVolLite", "\tpos = 0, 4, 0\n" },
    { "CCameraPathActor", "\tpos = 0, 1, 0\n" },
    { "CPlatform", "\tmodelInstance = test_mirror.smb\n\tforwardMovementRate = 2\n\tloop = 1\n" },
    { "CWayPoint", "\tpos = 3, 0, 3\n" },
    { "CWindActor", "\tpos = 0, 4, 0\n" },
    { "CMainCharacter", "\tpos = 3, 0, -3\n\tmodelInstance = rig.dfm\n\tcharInfoFilename = \"\"\n\tspawnType = 0\n" },
    { "CMainCharacterStranger", "\tpos = -3, 0, -3\n\tmodelInstance = rig.dfm\n\tcharInfoFilename = \"\"\n" },
    { "CBoneSimActor", "\tpos = 0, 1, 0\n\tmodelInstance = figure.dfm\n\tselfCollision = 1\n" },
    { "CPhysicsObject", "\tpos = 0, 1, 2\n\tdefinitionName = test_crate.phys\n\tgoTransparent = 0\n" },
    { "CProp", "\tpos = 2, 0, -2\n\tmodelInstance = test_mirror.smb\n\tpropFlags = 2\n" },
    { "CAnimatedModel", "\tmodelInstance = test_mirror.smb\n\tplayPattern = 3\n\tspeed = 2\n" },
    { "CSpinner", "\tmodelInstance = test_mirror.smb\n\trpm = 30\n\taxisOfRotationType = 1\n" },
    { "CUniversalJointActor", "\tpos = 0, 5, 0\n\tminRot = -20\n\tbentHiRate = 40\n" },
    { "CWaterActor", "\tpos = 0, 1, 0\n\tmaxWaterX = 16\n\tisReflective = 0\n\tcalmH = 64\n" },
    { "CCinematicSkeletonModel", "\tpos = 1, 0, 1\n\tmodelInstance = figure.dfm\n\tcastShadows = 1\n"
                                 "\tcharInfoVariantName = autumn\n" },
    { "CAINode", "\tpos = 4, 0, 4\n\tidleTime = 2\n\tallowedClasses = *\n\theroCanUseMeFlag = 1\n" },
    { "CPathPoint", "\tpos = -4, 0, 4\n\tleftSide = 0\n\ttype = 6\n\tsize = 2, 3, 4\n" },
    { "CAiSplinePath", "\tpos = 0, 0, 5\n\tloopType = 1\n" },
    { "CSoundEmitter", "\tpos = 1, 2, 3\n\tsoundName = clock_tick\n\toverrideSoundVolume = 1\n\tsoundVolume = 0.5\n" },
    { "CHingeActor", "\tpos = 0, 4, 0\n\tminRot = -45\n\tratchet = 1\n\tbentSound = props/gate_creak\n" },
    { "CFixedJointActor", "\tpos = 1, 4, 0\n" },
};

// The inner scope ends the writer before the buffer is copied. The string is built from the buffer
// and its size, so no terminating zero is needed. Failures are only recorded, so the caller still
// gets whatever was written and can show it.
std::string writeText(CEntity* entity)
{
    COutStreamMemory out;
    DynamicString error;
    {
        CWriter writer(out);
        EXPECT_TRUE(writer.beginBlock("actor", error));
        EXPECT_TRUE(entity->writeText(writer, error)) << (const char*)error;
        EXPECT_TRUE(writer.endBlock(error));
    }
    return std::string((const char*)out.getBuffer(), out.getSize());
}

// The steps are chained, so the first failure stops the reading and error is left as that step set
// it. Closing the block is part of the check: text the entity leaves unread before the end tag is
// not passed over unnoticed.
bool readText(const std::string& text, CEntity* entity, String& error)
{
    CInStreamMemory in(text.data(), (int)text.size());
    CReader reader(in);
    return reader.beginBlock("actor", error) && entity->readText(reader, error) && reader.endBlock(error);
}

class ActorClassesTest : public ActorKindsTest {};

TEST_F(ActorClassesTest, EveryCreatableClassIsMadeByNameWrittenReadBackAndSetUp)
{
    CScopedGameClassRegistry classes;
    // The people's skinned model.
    initSkeletalSystem();
    // The rows ask for figure.dfm, while the files put on the disc carry the same base name with
    // the endings skb, bfm and sbs. Renaming one means renaming all of them and the rows.
    disc.addFile("skeletal/figure.skb", skeletonFileBytes(testModelSkeleton()));
    disc.addFile("skeletal/figure.bfm", deformableModelBytes(testModelSource()));
    // The people's head as a soft body hanging from the spine.
    CSkeletalSimFileCache::reset();
    disc.addFile("skeletal/figure.sbs", "Figure\n2\nBones\n1\nList\nhead\n0,1,0,0,-1,1,-1,1,0,0.5,0,0.4,1,0.4\n");
    // The main characters' humanoid rig, its head hanging as a soft body.
    disc.addFile("skeletal/rig.skb", skeletonFileBytes(humanoidRigSkeleton()));
    // The model is given the name of its skeleton file, which has to match the file added just
    // above.
    disc.addFile("skeletal/rig.bfm", deformableModelBytes(humanoidRigModel("rig.skb")));
    disc.addFile("skeletal/rig.sbs",
                 "Rig\n2\nBones\n1\nList\nbone_Head\n0,1,0,0,-1,1,-1,1,0,0.5,0,0.4,1,0.4\n");
    // The lights' and the fog's pictures and a mirror with its glass and stand-in.
    const std::string white = textureFileBytes(3, 8, 8, checkerPicture(8, 8, 8, 0xFFFFFFFFu, 0xFFFFFFFFu));
    // Both checker colours are the same, so the picture is plain white. One set of bytes serves
    // all seven names, volfog for example becoming art/volfog.tex.
    for (const char* name : { "lights/default_omni_falloff", "lights/default_spot", "volfog", "hotspot1", "spikeyglow",
                              "glowSoft2", "fx/dust_vollite" })
        disc.addFile(std::string("art/") + name + ".tex", white);
    SModelFile mirror;
    mirror.materials = { "plain" };
    // The reflection part lies 0.01 behind the intact glass along z, so the two faces do not
    // coincide.
    mirror.parts = { cubePart("intact_mirror", 0, CVector(0, 0, 0), 0.9f),
                     cubePart("mirror_reflection", 0, CVector(0, 0, -0.01f), 0.9f) };
    mirror.box = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1));
    disc.addFile("models/test_mirror.smb", modelFileBytes(mirror));
    // A physics object drawn as the mirror's first part, colliding as a box.
    SPhysicsFileSource crate;
    // The model is named without its ending, and the finished file goes to the disc as
    // test_crate.phys2b although the CPhysicsObject row asks for test_crate.phys.
    crate.models = { "test_mirror" };
    crate.definitions.resize(1);
    crate.definitions[0].name = "test_crate";
    crate.definitions[0].components.resize(1);
    crate.definitions[0].logicalParts.resize(1);
    crate.definitions[0].logicalParts[0].mass.mass = 0.05f;
    // Indices 0, 4 and 8 are the diagonal of a three by three matrix stored as nine numbers, so
    // the crate resists turning equally about each axis.
    for (int axis = 0; axis < 3; axis++)
        crate.definitions[0].logicalParts[0].mass.inertia[axis * 4] = 0.03f;
    crate.definitions[0].renderParts.resize(1);
    crate.definitions[0].collisionParts.resize(1);
    crate.properties.resize(1);
    std::string crateBytes, crateError;
    ASSERT_TRUE(writePhysicsFile(crate, crateBytes, crateError)) << crateError;
    disc.addFile("physics/test_crate.phys2b", crateBytes);
    resetPhysicsManager();
    // A fresh machine: every class exports its script functions once.
    DromelVirtualMachine::kill();
    DromelVirtualMachine::init();
    CGame::registerClasses();
    std::vector<STreeTri> floor;
    // A square from -20 to 20 at height 0. The table's positions stay within 5 units of its centre
    // along x and z, so each actor is placed over the floor.
    addFloor(floor, -20, -20, 20, 20, 0.0f);
    // A fatal failure inside a helper returns only from that helper; the macro makes it end this
    // test as well.
    ASSERT_NO_FATAL_FAILURE(loadFloor(floor));

    // Holds the names without a create function too, so that a row naming such a class is told
    // apart from one that is not registered at all.
    std::set<std::string> registered;
    for (int i = 0; i < CGame::getClassRegistrationCount(); i++) {
        const char* name = CGame::getClassRegistrationName(i);
        registered.insert(name);
        const CEntityClassType* type = gActorClassRegistry->findByClassName(name);
        // Classes that cannot be created need no row. They are skipped only after their name has
        // gone into the set.
        if (!type || !type->create)
            continue;
        bool hasRow = false;
        for (const SClassRow& row : kClassRows)
            hasRow = hasRow || strcmp(row.name, name) == 0;
        // Does not stop the test, so one run names all the classes that lack a row.
        EXPECT_TRUE(hasRow) << name << " is creatable and has no row";
    }

    for (const SClassRow& row : kClassRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(registered.count(row.name), 1u) << "not registered";
        DynamicString error;
        CEntity* first = gActorClassRegistry->createByClassName(row.name, error);
        ASSERT_NE(first, nullptr) << (const char*)error;
        // Catches a create function or descriptor wired to a different class than the name it is
        // registered under.
        EXPECT_STREQ(first->getClassName(), row.name);
        const std::string given = std::string("<actor>\n\tname = Kind\n") + row.lines + "</actor>\n";
        ASSERT_TRUE(readText(given, first, error)) << (const char*)error;
        const std::string written = writeText(first);
        // Takes the row one line at a time, newline included. The tab in front and the newline
        // behind keep "speed = 2" from being found inside "speed = 25".
        for (const char* line = row.lines; *line;) {
            const char* end = strchr(line, '\n');
            EXPECT_NE(written.find(std::string(line, end + 1)), std::string::npos) << written;
            line = end + 1;
        }

        CEntity* second = gActorClassRegistry->createByClassName(row.name, error);
        ASSERT_NE(second, nullptr) << (const char*)error;
        ASSERT_TRUE(readText(written, second, error)) << (const char*)error;
        // Comparing whole texts covers properties the row does not mention. A property that is
        // written but never read would show here, since the second copy would write its default
        // instead of the row's value.
        EXPECT_EQ(writeText(second), written);
        // The first copy never joins the game's actor list, so the test deletes it. The second
        // joins the list below and is not deleted here.
        delete first;

        // The cast by name hash consults the class descriptors; the static_cast alone checks
        // nothing at run time. The assertion then stops a row whose class is not below CActor
        // before the pointer is used.
        CActor* actor = static_cast<CActor*>(CEntity::cast(second, CActor::classType.getNameHash()));
        ASSERT_NE(actor, nullptr);
        game->addActorToList(actor);
        // Warnings are collected but not checked: only an error fails a row.
        CStrList warnings;
        EXPECT_TRUE(actor->setup(error, warnings)) << (const char*)error;
        // Unloading inside the loop keeps the actors of earlier rows from piling up in the level
        // of later ones.
        game->unloadLevel();
    }
    DromelVirtualMachine::kill();
    CSkeletalSimFileCache::reset();
    // Assets are dropped after the last level is unloaded and while the skeletal system still
    // exists.
    removeUnusedSkeletalAssets();
    killSkeletalSystem();
}

} // namespace
