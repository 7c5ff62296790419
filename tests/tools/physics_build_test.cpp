// The disc builder's physics object definitions: the sample disc's crate
// and brass bowl read from their sources, their parts found by name in
// their glTF models and their weights spread over their shapes, the file
// read back by the engine's reader; and the sources it refuses.
#include <gtest/gtest.h>

#include <string>

#include "core/io/woxstream_memory.h"
#include "discbuild/host_file.h"
#include "discbuild/physics_build.h"
#include "physics/world/geomutil.h"
#include "physics/world/physics_file.h"
#include "physics/world/physics_file_writer.h"
#include "support/disc_source_paths.h"

namespace {

const std::string kPhysics = RUVU_SOURCE_DIR "/disc-src/loose/physics";

} // namespace

TEST(PhysicsBuild, TheSampleObjectsReadBack)
{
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
        ASSERT_TRUE(buildPhysicsSource(kPhysics + "/" + c.source, discName, bytes, error)) << c.source << ": " << error;
        EXPECT_EQ(discName, std::string("physics/") + c.name + ".phys2b");
        CPhysicsFile file;
        file.name = c.source;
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
        EXPECT_NEAR(d.logicalParts[0].mass.mass, c.weight / 1000.0f, 1e-6f) << c.source;
        EXPECT_NEAR(d.logicalParts[0].mass.centerOfMass[1], c.size / 2, 0.01f) << c.source;
        EXPECT_GT(d.logicalParts[0].mass.inertia[0], 0.0f) << c.source;
        EXPECT_NEAR(d.totalMass.mass, c.weight / 1000.0f, 1e-6f) << c.source;
        EXPECT_STREQ(file.properties[0].rollingSoundName.text, c.rolling);
    }
}

TEST(PhysicsBuild, RefusesWhatItCannotPlace)
{
    const std::string model = "model crate ../../pods/WIIMODEL.POD/models/crate.gltf\nproperties p\n";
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
        EXPECT_EQ(error, c.error) << c.text;
    }
}
