// The navigation mesh's script classes: "CNavMesh" through the global
// gNavMesh, and "STerrainTypeInfo", called through the export table with the
// argument blocks scripts pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/woxstream_memory.h"
#include "core/script_binding.h"
#include "support/script_support.h"
#include "world/navmesh.h"
#include "world/navmesh_writer.h"

namespace {

const char kEnablePart[] = "void enablePart(String partName, bool enable)";
const char kIsPartEnabled[] = "bool isPartEnabled(String partName)";
const char kSetTerrain[] = "void setPartTerrainType(String partName, @STerrainTypeInfo info)";

class NavMeshScript : public testing::Test {
protected:
    void SetUp() override
    {
        // The virtual machine must exist before the two classes register with it, and it is killed
        // again after each test.
        DromelVirtualMachine::init();
        CNavMesh::initClass();
        STerrainTypeInfo::initClass();
        // One quad of the part "Gate".
        const std::vector<CVector> corners = { CVector(0, 0, 0), CVector(4, 0, 0), CVector(4, 0, 4), CVector(0, 0, 4) };
        SNavPartSource gate;
        gate.name = "Gate";
        SNavMeshSource source;
        DynamicString error;
        ASSERT_TRUE(buildNavMeshSource(corners, { SNavFace{ { 0, 1, 2, 3 }, 0 } }, { gate }, 10, source, error));
        // The mesh goes through the real block format, written to memory and read back, so the
        // scripts work on a mesh loaded the usual way.
        const std::vector<u8> block = writeNavMeshBlock(source);
        CInStreamMemory in(block.data(), (int)block.size());
        ASSERT_TRUE(gNavMesh->loadBinary(in));
    }
    void TearDown() override
    {
        // The mesh is a global that outlives the fixture, so its contents are dropped here for the
        // next test.
        gNavMesh->empty();
        DromelVirtualMachine::kill();
    }
    // Argument blocks are made of 32-bit slots, so an object is passed as its address narrowed to
    // 32 bits.
    static u32 mesh() { return (u32)(uintptr_t)gNavMesh; }
};

TEST_F(NavMeshScript, PartsAreSwitchedAndAskedByName)
{
    // A void method's block is the object, then the arguments: here the part name and the flag,
    // which starts as 0 to disable. The name is written "gate" although the part is "Gate", so the
    // lookup ignores case.
    u32 enable[3] = { mesh(), 0, 0 };
    ASSERT_TRUE(scriptStringAssign(&enable[1], "gate"));
    EXPECT_TRUE(callScriptNative("CNavMesh", kEnablePart, enable));
    EXPECT_FALSE(gNavMesh->getPart(0)->enabled);
    // A method with a result has the result slot first and the object second. The 7 is a filler
    // that the call must overwrite with 0.
    u32 asked[3] = { 7, mesh(), 0 };
    ASSERT_TRUE(scriptStringAssign(&asked[2], "Gate"));
    EXPECT_TRUE(callScriptNative("CNavMesh", kIsPartEnabled, asked));
    EXPECT_EQ(0u, asked[0]);
    enable[2] = 1;
    EXPECT_TRUE(callScriptNative("CNavMesh", kEnablePart, enable));
    EXPECT_TRUE(callScriptNative("CNavMesh", kIsPartEnabled, asked));
    EXPECT_EQ(1u, asked[0]);

    // The nines make the script constructor's work visible: it has to zero memory that already
    // holds other values.
    STerrainTypeInfo* info = new STerrainTypeInfo{ 9, 9, 9 };
    u32 construct[1] = { (u32)(uintptr_t)info };
    EXPECT_TRUE(callScriptNative("STerrainTypeInfo", "void constructor()", construct));
    EXPECT_EQ(0, info->land + info->air + info->sea);
    info->air = 1;
    info->sea = 1;
    u32 terrain[3] = { mesh(), 0, (u32)(uintptr_t)info };
    ASSERT_TRUE(scriptStringAssign(&terrain[1], "Gate"));
    EXPECT_TRUE(callScriptNative("CNavMesh", kSetTerrain, terrain));
    // Air is bit 2 and sea is bit 4, giving 6. The land bit, 1, is gone because the whole mask is
    // replaced.
    EXPECT_EQ(6, gNavMesh->getPart(0)->terrainMask);
    delete info;

    struct SNull {
        const char* declaration;
        const char* error;
    } const nulls[] = {
        { kEnablePart, "CNavMesh::enablePartByName - called on NULL object" },
        { kIsPartEnabled, "CNavMesh::getPartEnabledByName - called on NULL object" },
        { kSetTerrain, "CNavMesh::setPartTerrainTypeByName - called on NULL object" },
    };
    for (const SNull& c : nulls) {
        // With all slots zero the object is null whether it comes first or after the result slot,
        // so one block serves the three declarations.
        u32 block[3] = { 0, 0, 0 };
        std::string error;
        EXPECT_FALSE(callScriptNative("CNavMesh", c.declaration, block, &error));
        EXPECT_EQ(c.error, error);
    }
    // The strings were assigned into raw slots that have no destructor, so the test releases them
    // itself.
    scriptStringRelease(&enable[1]);
    scriptStringRelease(&asked[2]);
    scriptStringRelease(&terrain[1]);
}

} // namespace
