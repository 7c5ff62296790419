/*
 * Calls the script native for starting an effect with a name nothing has cached, on a freshly
 * started script machine, and checks that the call fails with a readable error.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/script_binding.h"
#include "effects/particle_fx.h"
#include "framework/dromel.h"
#include "support/script_support.h"

namespace {

class EffectScript : public testing::Test {
protected:
    void SetUp() override
    {
        DromelVirtualMachine::init();
        ParticleFxGlobals::initClass();
    }
    void TearDown() override { DromelVirtualMachine::kill(); }
};

TEST_F(EffectScript, StartingAnEffectThatWasNotCachedIsAScriptError)
{
    u32 name = 0;
    ASSERT_TRUE(scriptStringAssign(&name, "sparks"));
    // Laid out to match the signature: the result slot, then the arguments in declared order.
    struct {
        s32 result;
        u32 name;
        f32 position[3], orientation[3];
    } block = {77, name, {0, 0, 0}, {0, 0, 0}};
    std::string error;
    EXPECT_FALSE(callScriptNative(nullptr, "int startEffect(string effectName, vector position, vector orientation)",
                                  &block, &error));
    EXPECT_EQ("Cannot find effect 'sparks', did you cache it?", error);
    scriptStringRelease(&name);
}

}   // namespace
