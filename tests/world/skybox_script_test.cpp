// The sky box's script class, called through the export table with the
// argument blocks scripts pass.
#include <gtest/gtest.h>

#include <string>

#include "framework/dromel.h"
#include "support/script_support.h"
#include "world/skybox.h"

namespace {

// These tests call the sky box's natives by class name and signature, as scripts reach them. Each
// argument block starts with the object and carries the arguments after it in declared order; the
// results are read from gSkyBox or from the error text. The fixture registers the class after the
// virtual machine starts, then puts one shown cloud in slot 2, so that slot is held and the others
// are empty.
const char kShowLayer[] = "void showLayer(int layer, bool show)";
const char kSetLightning[] = "void setLightning(float attack, float sustain, float decay)";

class SkyBoxScript : public testing::Test {
protected:
    void SetUp() override
    {
        DromelVirtualMachine::init();
        CSkyBox::initClass();
        gSkyBox->reset();
        ASSERT_EQ(1, gSkyBox->SetLayerType(2, eSkyBoxLayerCloud));
        gSkyBox->getLayer(2)->visible = 1;
    }
    void TearDown() override
    {
        gSkyBox->reset();
        DromelVirtualMachine::kill();
    }
    static u32 self() { return (u32)(uintptr_t)gSkyBox; }
};

TEST_F(SkyBoxScript, ShowLayerReachesOnlyHeldSlots)
{
    struct Block {
        u32 self;
        s32 layer;
        u32 show;
    };
    struct Case {
        Block block;
        const char* error;   // null: done
        int visible;         // slot 2 afterwards
    };
    // The rows share one sky box and run in order. The first hides slot 2 and the second shows it
    // again, storing 1 for an argument of 7. The failing rows that follow expect 1, so a call that
    // reached slot 2 in spite of its error would show.
    const Case cases[] = {
        {{self(), 2, 0}, nullptr, 0},
        {{self(), 2, 7}, nullptr, 1},
        {{self(), 3, 1}, "CSkyBox::showLayer called with invalid layer index.", 1},
        {{self(), 50, 0}, "CSkyBox::showLayer called with invalid layer index.", 1},
        {{self(), -1, 0}, "CSkyBox::showLayer called with invalid layer index.", 1},
        {{0, 2, 0}, "CSkyBox::showLayer - called on NULL object", 1},
    };
    for (const Case& c : cases) {
        Block block = c.block;
        std::string error;
        EXPECT_EQ(c.error == nullptr, callScriptNative("CSkyBox", kShowLayer, &block, &error)) << c.block.layer;
        if (c.error) {
            EXPECT_EQ(c.error, error);
        }
        EXPECT_EQ(c.visible, gSkyBox->getLayer(2)->visible) << c.block.layer;
    }
}

TEST_F(SkyBoxScript, SetLightningStartsASequenceOnTheGlobal)
{
    struct {
        u32 self;
        f32 attack, sustain, decay;
    } block = {self(), 0.5f, 1.0f, 2.0f};
    ASSERT_TRUE(callScriptNative("CSkyBox", kSetLightning, &block));
    // The countdown starts at the sum of the phases: 0.5 + 1 + 2 = 3.5.
    EXPECT_FLOAT_EQ(3.5f, gSkyBox->lightningTime);
    EXPECT_FLOAT_EQ(2.0f, gSkyBox->lightningDecay);
    block.self = 0;
    std::string error;
    EXPECT_FALSE(callScriptNative("CSkyBox", kSetLightning, &block, &error));
    EXPECT_EQ("CSkyBox::setLightning - called on NULL object", error);
    const DromelExport* global = DromelVirtualMachine::findExport("@CSkyBox gSkyBox");
    EXPECT_NE(nullptr, global);
}

}   // namespace
