// The scene renderer's script bindings as scripts call them: the
// post-processing object and the effects' global functions, their argument
// slots and their script errors.
#include <gtest/gtest.h>

#include <string>

#include "core/script_binding.h"
#include "framework/dromel.h"
#include "render/scene/post_process_fx.h"
#include "support/script_support.h"

namespace {

// Starts a fresh virtual machine for each test and registers the two classes with it, which has to
// happen after init(). reset() keeps settings made by one test out of the next.
class SceneScript : public testing::Test {
protected:
    void SetUp() override
    {
        DromelVirtualMachine::init();
        SDOFPlanes::initClass();
        CPostProcessFx::initClass();
        CPostProcessFx::reset();
    }
    void TearDown() override
    {
        DromelVirtualMachine::kill();
        DromelVirtualMachine::scriptExceptionReporter = nullptr;
    }
};

// A script argument slot is 32 bits wide, so an address is narrowed to fit; the step through
// uintptr_t makes that conversion explicit.
u32 slotOf(const void* p)
{
    return (u32)(uintptr_t)p;
}

TEST_F(SceneScript, PostProcessingSettersAndTheirErrors)
{
    struct Case {
        const char* declaration;
        u32 self;
        f32 value;
        const char* error;   // "" when accepted
    };
    const u32 fx = slotOf(gPostProcessFx);
    const Case cases[] = {
        {"void setExposure(float exp)", fx, 0.5f, ""},
        {"void setExposure(float exp)", 0, 0.5f, "CPostProcessFx::setExposure - called on NULL object"},
        {"void setBrightThreshold(float threshold)", fx, 0.0f,
         "CPostProcessFx::setBrightThreshold - threshold must be greater than 0"},
        {"void setBlueMax(float value)", 0, 1.0f, "CPostProcessFx::setBlueMax - called on NULL object"},
        {"void setBlueMax(float value)", fx, 200.0f, ""},
    };
    for (const Case& c : cases) {
        // The arguments lie one after another in 4-byte slots, with the object first, as the
        // native function reads them.
        struct {
            u32 self;
            f32 value;
        } block = {c.self, c.value};
        std::string error;
        const bool ok = callScriptNative("CPostProcessFx", c.declaration, &block, &error);
        // An empty expected text means the call must succeed; on success the error string is not
        // compared.
        EXPECT_EQ(c.error[0] == 0, ok) << c.declaration;
        EXPECT_EQ(c.error, ok ? std::string() : error) << c.declaration;
    }
    // The accepted calls must have reached the stored settings: 0.5 from the first row and 200
    // from the last.
    EXPECT_FLOAT_EQ(0.5f, CPostProcessFx::desiredExposure);
    EXPECT_FLOAT_EQ(200.0f, CPostProcessFx::desiredColourLevel[2][2]);
    struct {
        u32 self;
        // A step of 501 is the first value above the range, as the message allows 1 to 500.
        s32 start, step, opacity;
    } gen2 = {fx, 10, 501, 0};
    std::string error;
    EXPECT_FALSE(callScriptNative("CPostProcessFx", "void setDOFSettings_Gen2(int startDistance, int step, int opacity)",
                                  &gen2, &error));
    EXPECT_EQ("CPostProcessFx::setDOFSettings_Gen2 - step must be greater than 0 and less than 501", error);
}

}   // namespace
