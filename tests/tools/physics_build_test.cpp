// The disc builder's physics object definitions: the sample disc's crate
// and brass bowl read from their sources, their parts found by name in
// their glTF models and their weights spread over their shapes, the file
// read back by the engine's reader; and the sources it refuses.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "discbuild/host_file.h"
#include "discbuild/physics_build.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics_file.h"
#include "physics/world/physics_file_writer.h"
#include "support/disc_source_paths.h"

namespace {

// Besides locating the sources, this is the folder from which the reader resolves model paths, so
// "../../pods" in a source leads to disc-src/pods.
const std::string kPhysics = RUVU_SOURCE_DIR "/disc-src/loose/physics";

} // namespace

TEST(PhysicsBuild, TheSampleObjectsReadBack)
{
    // The size is the expected height. Both objects stand on y = 0, so their shape and centre of
    // mass lie at half of it: 0.8 for the crate, 0.6 for the bowl.
    const struct {
        const char* source;
        const char* name;
        int renderParts;
        int geomType;
        float size;
        float weight;
        const char* rolling;
    } kCases[] = {
        { "crate.phys", "crate", 1, eGeomTypeBox, 1.6f, 30.0f, "" },
        { "brass_bowl.phys", "brass_bowl", 2, eGeomTypeSphere, 1.2f, 25.0f, "props/bowl_roll" },
    };
    for (const auto& c : kCases) {
        std::string discName = std::string("physics/") + c.source, bytes, error;
        // discName is passed in with the source's ending and comes back ending in ".phys2b".
        ASSERT_TRUE(buildPhysicsSource(kPhysics + "/" + c.source, discName, bytes, error)) << c.source << ": " << error;
        EXPECT_EQ(discName, std::string("physics/") + c.name + ".phys2b");
        CPhysicsFile file;
        file.name = c.source;
        // The stream is given a pointer into bytes, so bytes has to stay unchanged until the file
        // is loaded.
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        DynamicString reason;
        ASSERT_TRUE(file.loadBinary(in, reason)) << reason.text;
        ASSERT_EQ(file.definitions.n(), 1);
        const CPhysicsObjectDefinition& d = file.definitions[0];
        EXPECT_STREQ(d.name.text, c.name);
        EXPECT_STREQ(file.models[0].name.text, c.name);
        EXPECT_EQ(d.renderParts.n(), c.renderParts) << c.source;
        ASSERT_EQ(d.collisionParts.n(), 1);
        EXPECT_EQ(d.collisionParts[0].geomInfo.type, c.geomType) << c.source;
        EXPECT_NEAR(d.collisionParts[0].geomInfo.size.y, c.size, 0.01f) << c.source;
        EXPECT_NEAR(d.collisionParts[0].geomInfo.position.y, c.size / 2, 0.01f) << c.source;
        // The file stores the source's weight divided by 1000: the crate's 30 is read back as
        // 0.03.
        EXPECT_NEAR(d.logicalParts[0].mass.mass, c.weight / 1000.0f, 1e-6f) << c.source;
        EXPECT_NEAR(d.logicalParts[0].mass.centerOfMass[1], c.size / 2, 0.01f) << c.source;
        // The inertia only has to be positive, which shows that the weight was spread over a shape
        // and not left at a point.
        EXPECT_GT(d.logicalParts[0].mass.inertia[0], 0.0f) << c.source;
        // The weight sits in one logical part, so the total is the same number.
        EXPECT_NEAR(d.totalMass.mass, c.weight / 1000.0f, 1e-6f) << c.source;
        EXPECT_STREQ(file.properties[0].rollingSoundName.text, c.rolling);
    }
}

TEST(PhysicsBuild, RefusesWhatItCannotPlace)
{
    const std::string model = "model crate ../../pods/WIIMODEL.POD/models/crate.gltf\nproperties p\n";
    // Names have to be declared before they are used, which is why 'q', 'e' and 'x' are refused at
    // the line that mentions them. The crate model does have a render part 'crate', as the fifth
    // case gets past that name, but no collision part so called. The missing collision part in
    // that case shows only once the definition is complete, so the error carries the definition's
    // last line, 6. A source without a definition has no line to blame.
    const struct {
        std::string text;
        const char* error;
    } kCases[] = {
        { model, "no definition" },
        { model + "definition d q\n", "line 3: no properties 'q' before this line" },
        { model + "definition d p\ncomponent c 1 10\nlogical l 1 c 5\nrender l crate lid\n",
          "line 6: model 'crate' has no part 'lid'" },
        { model + "definition d p\ncomponent c 1 10\nlogical l 1 c 5\ncollision l crate crate\n",
          "line 6: model 'crate' has no collision part 'crate'" },
        { model + "definition d p\ncomponent c 1 10\nlogical l 1 c 5\nrender l crate crate\n",
          "line 6: definition 'd': a logical part with a weight has no collision part" },
        { model + "definition d p\ncomponent c 1 10 sub e\n", "line 4: no definition 'e' before this line" },
        { model + "colour red\n", "line 3: unknown property 'colour'" },
        { model + "definition d p\nlogical l 1 x 5\n", "line 4: no component 'x' before this line" },
    };
    for (const auto& c : kCases) {
        SPhysicsFileSource source;
        std::string error;
        EXPECT_FALSE(readPhysicsSource(c.text, kPhysics, source, error)) << c.text;
        // The whole message is compared, so a change of wording in the reader has to be repeated
        // in the table.
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Soft-body descriptions go on the disc as written, once the game's reader
// takes them: the disc's own do, garbage and a bone the collision core
// cannot build do not.
TEST(PhysicsBuild, SoftBodyTextsGoOnOnlyWhenTheGameReadsThem)
{
    const std::string skeletal = RUVU_SOURCE_DIR "/disc-src/loose/skeletal/";
    for (const char* name : { "figure.sbs", "lantern_chain.sbs", "stranger.sbs" }) {
        std::string discName = std::string("skeletal/") + name, bytes, text, error;
        ASSERT_TRUE(buildSoftBodySource(skeletal + name, discName, bytes, error)) << name << ": " << error;
        // The source is read again on its own, so the comparison is with the file itself and not
        // with something the builder returned.
        ASSERT_TRUE(readHostFile(skeletal + name, text));
        EXPECT_EQ(bytes, text) << name;
        EXPECT_EQ(discName, std::string("skeletal/") + name);
    }

    std::string figure;
    ASSERT_TRUE(readHostFile(skeletal + "figure.sbs", figure));
    // The first bone made a cylinder: its shape 1.0,0.6,0.6 leaves no length.
    std::string cylinder = figure;
    // The searched text includes the type 0, so the character replaced below is known to be a type
    // and the first such entry is taken.
    const size_t geom = cylinder.find("Geom type\n0");
    // Without this check a missing entry would turn the index below into a position outside the
    // text.
    ASSERT_NE(geom, std::string::npos);
    // Exchanging one digit leaves the bone's sizes as they were. The expected message agrees with
    // them: 1.0 / 2 gives the radius 0.5 and 0.6 - 1.0 the length -0.4.
    cylinder[geom + strlen("Geom type\n")] = '3';
    // Text that has no readable bone count is taken as 0 bones, so garbage fails the same 1 to 32
    // range test as 9999 does.
    const struct {
        std::string text;
        const char* error;
    } kCases[] = {
        { "\x7f\x45LF garbage\n\x01\x02", "Soft body bone count 0 is outside 1-32" },
        { "v\n13\nn\n9999\nl\n", "Soft body bone count 9999 is outside 1-32" },
        { cylinder, "Bone 'bone_Pelvis' is a cylinder of radius 0.5 and length -0.4, below 0.01" },
    };
    for (const auto& c : kCases) {
        std::string error;
        EXPECT_FALSE(checkSoftBodyText(c.text, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// The vase: a body crazing over three levels, a lip leaving as its own
// definition, two shards bursting through theirs; every piece touches the
// body and the body touches each, though it is named first.
TEST(PhysicsBuild, TheVaseReadsWithItsPiecesAndTheirNeighbours)
{
    std::string text, error;
    ASSERT_TRUE(readHostFile(kPhysics + "/vase.phys", text));
    SPhysicsFileSource source;
    ASSERT_TRUE(readPhysicsSource(text, kPhysics, source, error)) << error;
    ASSERT_EQ(source.definitions.size(), 3u);
    // A definition used as a "sub" has to come earlier in the source, so the lip and the shard
    // come first and the vase that uses them is last.
    const SPhysicsFileSource::SDefinition& vase = source.definitions.back();
    EXPECT_EQ(vase.name, "vase");
    // Neighbours are indices into the vase's components. The body is 0 and lists 1, 2 and 3, while
    // the pieces list only 0 and not one another. The vectors are compared whole, so their order
    // counts as well.
    const struct {
        int kind;
        float hitPoints;
        int levels;
        const char* sub;
        int gibs;   // entries of its gib set, -1 none
        std::vector<int> neighbours;
    } kComponents[] = {
        { 1, 20.0f, 3, "", 8, { 1, 2, 3 } },
        { 2, 4.0f, 1, "vase_lip", -1, { 0 } },
        { 3, 2.0f, 1, "vase_shard", -1, { 0 } },
        { 3, 2.0f, 1, "vase_shard", -1, { 0 } },
    };
    // Asserted before the loop, which indexes four components without a further check.
    ASSERT_EQ(vase.components.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        const auto& want = kComponents[i];
        const SPhysicsFileSource::SComponent& c = vase.components[i];
        EXPECT_EQ(c.kind, want.kind) << i;
        EXPECT_EQ(c.maxHitPoints, want.hitPoints) << i;
        EXPECT_EQ(c.damageLevelCount, want.levels) << i;
        EXPECT_EQ(c.subDefinition, want.sub) << i;
        // A negative index means the component has no gib set. It is mapped to -1 and not 0, so
        // that having no set and having an empty one stay apart.
        EXPECT_EQ(c.gibSetIndex < 0 ? -1 : (int)source.gibSets[(size_t)c.gibSetIndex].size(), want.gibs) << i;
        EXPECT_EQ(c.neighbours, want.neighbours) << i;
    }
    // Definitions refer to their properties by index, so the vase's sounds and effects are looked
    // up in the source's shared list.
    const SPhysicsFileSource::SProperties& p = source.properties[(size_t)vase.propertiesIndex];
    EXPECT_EQ(p.breakSound, "props/vase_break");
    EXPECT_EQ(p.breakEffect, "vase_dust");
    // Definition 0 is the lip, the first one in the source; -1 is the value that switches the
    // bursting off.
    EXPECT_EQ(source.definitions[0].wholeObjectTossValue, -1) << "the lip never bursts";
    // A component can't touch itself.
    const std::string selfTouching = "model vase ../../pods/WIIMODEL.POD/models/vase.gltf\nproperties p\n"
                                     "definition d p\ncomponent c 1 10\nneighbours c\n";
    // This call is handed the same source to fill, so the references vase and p taken above must
    // not be used after it.
    EXPECT_FALSE(readPhysicsSource(selfTouching, kPhysics, source, error));
    EXPECT_EQ(error, "line 5: component 'c' can't neighbour itself");
}
